/*
 * Wraps libxml2: parse reads a reply once into a tree held by a shared Tree, and elements runs
 * XPath over it, copying each selected element into a QVXmlElement of plain strings that keeps no
 * pointer into the tree. The tree is freed when the last QVXmlDocument copy sharing it goes.
 * Attribute getters read only the copied name and value pairs. Numbers go through QVStringCategory
 * and booleans through boolValue.
 */
#include "client/model/QVXmlDocument.h"

#include <climits>
#include <mutex>

#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/xpath.h>

#include "client/model/QVStringCategory.h"
#include "client/platform/Log.h"

namespace qv {

namespace {

// No network, no entity substitution and no external subset: a reply is
// read as it stands, and an entity it declares never reaches a text.
constexpr int kReadOptions = XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING;

const char* chars(const xmlChar* text) { return reinterpret_cast<const char*>(text); }

// The character data below `node`, walked without recursion. Entity
// references are skipped rather than expanded: expanding them is how a
// hostile reply multiplies itself.
std::string textBelow(const xmlNode* node) {
  std::string text;
  const xmlNode* current = node->children;
  while (current != nullptr) {
    if ((current->type == XML_TEXT_NODE || current->type == XML_CDATA_SECTION_NODE) &&
        current->content != nullptr) {
      text += chars(current->content);
    }
    // Only elements are descended into, so an entity reference's subtree contributes nothing.
    if (current->type == XML_ELEMENT_NODE && current->children != nullptr) {
      current = current->children;
      continue;
    }
    while (current != nullptr && current->next == nullptr) {
      current = current->parent;
      if (current == node) return text;
    }
    if (current != nullptr) current = current->next;
  }
  return text;
}

std::string attributeValue(const xmlAttr* attribute) {
  std::string value;
  // Only the text parts are joined, so an entity reference inside a value is dropped.
  for (const xmlNode* part = attribute->children; part != nullptr; part = part->next) {
    if (part->type == XML_TEXT_NODE && part->content != nullptr) value += chars(part->content);
  }
  return value;
}

// The prefix as written, not the namespace it is bound to.
std::string qualifiedName(const xmlNode* node) {
  std::string name;
  if (node->ns != nullptr && node->ns->prefix != nullptr) {
    name = chars(node->ns->prefix);
    name += ':';
  }
  if (node->name != nullptr) name += chars(node->name);
  return name;
}

QVXmlElement detach(const xmlNode* node) {
  QVXmlElement element;
  element.name = qualifiedName(node);
  for (const xmlAttr* attribute = node->properties; attribute != nullptr; attribute = attribute->next) {
    std::string name;
    if (attribute->ns != nullptr && attribute->ns->prefix != nullptr) {
      name = chars(attribute->ns->prefix);
      name += ':';
    }
    if (attribute->name != nullptr) name += chars(attribute->name);
    // Duplicate names are all kept in order, and lookups take the first.
    element.attributes.emplace_back(std::move(name), attributeValue(attribute));
  }
  element.text = textBelow(node);
  return element;
}

}  // namespace

void initXmlLibrary() {
  static std::once_flag once;
  // Concurrent first callers wait until xmlInitParser has run once.
  std::call_once(once, [] { xmlInitParser(); });
}

bool boolValue(std::string_view text) {
  std::size_t at = 0;
  while (at < text.size() && (text[at] == ' ' || text[at] == '\t' || text[at] == '\n' || text[at] == '\r')) ++at;
  if (at < text.size() && (text[at] == '+' || text[at] == '-')) ++at;
  while (at < text.size() && text[at] == '0') ++at;
  if (at == text.size()) return false;
  const char first = text[at];
  // " -007" skips the blank, the sign and both zeros and is true on '7', while "0" and "-0" run
  // out of text and are false.
  return first == 'Y' || first == 'y' || first == 'T' || first == 't' || (first >= '1' && first <= '9');
}

std::optional<std::string> findAttribute(const QVXmlAttributes& attributes, std::string_view name) {
  for (const auto& [key, value] : attributes) {
    if (key == name) return value;
  }
  return std::nullopt;
}

std::optional<std::string> QVXmlElement::attribute(std::string_view attributeName) const {
  return findAttribute(attributes, attributeName);
}

std::int64_t QVXmlElement::longLongAttribute(std::string_view attributeName) const {
  return QVStringCategory::longLongValue(attribute(attributeName).value_or(""));
}

std::int32_t QVXmlElement::intAttribute(std::string_view attributeName) const {
  return QVStringCategory::intValue(attribute(attributeName).value_or(""));
}

bool QVXmlElement::boolAttribute(std::string_view attributeName) const {
  return boolValue(attribute(attributeName).value_or(""));
}

// Not copyable, so the document is freed once, by whichever QVXmlDocument copy drops the last
// reference.
struct QVXmlDocument::Tree {
  explicit Tree(xmlDocPtr document) : doc(document) {}
  ~Tree() { xmlFreeDoc(doc); }
  Tree(const Tree&) = delete;
  Tree& operator=(const Tree&) = delete;

  xmlDocPtr doc;
};

std::optional<QVXmlDocument> QVXmlDocument::parse(std::string_view bytes) {
  initXmlLibrary();
  // xmlReadMemory takes an int length, so larger input is refused before the cast.
  if (bytes.size() > static_cast<std::size_t>(INT_MAX)) {
    Log("XML reply of %zu bytes refused", bytes.size());
    return std::nullopt;
  }
  if (bytes.empty()) {
    Log("empty XML reply");
    return std::nullopt;
  }
  xmlDocPtr doc = xmlReadMemory(bytes.data(), static_cast<int>(bytes.size()), nullptr, nullptr, kReadOptions);
  if (doc == nullptr) {
    // libxml's global last error supplies the line and code, and it is cleared after logging.
    const xmlError* error = xmlGetLastError();
    Log("XML reply not well-formed (line %d, error %d)", error != nullptr ? error->line : 0,
        error != nullptr ? error->code : 0);
    xmlResetLastError();
    return std::nullopt;
  }
  return QVXmlDocument(std::make_shared<Tree>(doc));
}

std::vector<QVXmlElement> QVXmlDocument::elements(std::string_view xpath) const {
  std::vector<QVXmlElement> found;
  xmlXPathContextPtr context = xmlXPathNewContext(mTree->doc);
  if (context == nullptr) return found;
  context->error = [](void* /*user*/, xmlErrorPtr /*error*/) {};  // reported below, once
  const std::string expression(xpath);
  xmlXPathObjectPtr result = xmlXPathEvalExpression(reinterpret_cast<const xmlChar*>(expression.c_str()), context);
  if (result == nullptr) Log("XPath expression %s refused", expression.c_str());
  // Number, string and boolean results select nothing, so they give an empty list.
  if (result != nullptr && result->type == XPATH_NODESET && result->nodesetval != nullptr) {
    const xmlNodeSet* nodes = result->nodesetval;
    for (int i = 0; i < nodes->nodeNr; ++i) {
      // Attribute, text and other non-element nodes in the set are skipped.
      if (nodes->nodeTab[i] != nullptr && nodes->nodeTab[i]->type == XML_ELEMENT_NODE) {
        // Copied out before the result is freed, so the returned elements stay valid after this
        // call.
        found.push_back(detach(nodes->nodeTab[i]));
      }
    }
  }
  xmlXPathFreeObject(result);
  xmlXPathFreeContext(context);
  return found;
}

}  // namespace qv
