#include "client/model/QVBaseItem.h"

#include <climits>

#include <libxml/parser.h>
#include <libxml/parserInternals.h>

#include "client/model/QVStringCategory.h"
#include "client/platform/Log.h"

namespace qv {

namespace {

// Without entity substitution the reader writes an "&" inside an attribute
// value as "&#38;" (for a tree builder to decode later); a handler wants the
// character.
std::string attributeText(const xmlChar* begin, const xmlChar* end) {
  return QVStringCategory::replaceAllString(
      std::string_view(reinterpret_cast<const char*>(begin), static_cast<std::size_t>(end - begin)), "&#38;",
      "&");
}

std::string qualifiedName(const xmlChar* localName, const xmlChar* prefix) {
  std::string name;
  if (prefix != nullptr) {
    name = reinterpret_cast<const char*>(prefix);
    name += ':';
  }
  name += reinterpret_cast<const char*>(localName);
  return name;
}

}  // namespace

// The reader's callbacks, with the item as their user data.
struct QVBaseItem::Events {
  static void startElement(void* user, const xmlChar* localName, const xmlChar* prefix, const xmlChar* /*uri*/,
                           int /*namespaceCount*/, const xmlChar** /*namespaces*/, int attributeCount,
                           int /*defaultedCount*/, const xmlChar** attributes) {
    auto* item = static_cast<QVBaseItem*>(user);
    QVXmlAttributes list;
    list.reserve(static_cast<std::size_t>(attributeCount));
    // Five entries per attribute: local name, prefix, URI, value start, value end.
    for (int i = 0; i < attributeCount; ++i) {
      const xmlChar** attribute = attributes + 5 * i;
      list.emplace_back(qualifiedName(attribute[0], attribute[1]), attributeText(attribute[3], attribute[4]));
    }
    std::string name = qualifiedName(localName, prefix);
    item->mElementName = name;
    item->didStartElement(name, list);
  }

  static void endElement(void* user, const xmlChar* localName, const xmlChar* prefix, const xmlChar* /*uri*/) {
    auto* item = static_cast<QVBaseItem*>(user);
    item->mElementName.reset();
    item->didEndElement(qualifiedName(localName, prefix));
  }

  static void characters(void* user, const xmlChar* text, int length) {
    if (length <= 0) return;
    auto* item = static_cast<QVBaseItem*>(user);
    item->foundCharacters(std::string_view(reinterpret_cast<const char*>(text), static_cast<std::size_t>(length)));
  }

  static void ignore(void* /*user*/, const xmlChar* /*text*/, int /*length*/) {}
  static void quiet(void* /*user*/, xmlErrorPtr /*error*/) {}
};

bool QVBaseItem::parse() {
  if (!mReceivedData || mParser != nullptr) return false;
  initXmlLibrary();
  const std::string& data = *mReceivedData;
  if (data.size() > static_cast<std::size_t>(INT_MAX)) {
    Log("XML reply of %zu bytes refused", data.size());
    return false;
  }

  // Only the events the items use. No handler declares, resolves or loads
  // entities or subsets, so a reply's DTD can neither reach a file or the
  // network nor multiply itself; the reader still decodes the predefined
  // entities and character references.
  xmlSAXHandler events{};
  events.initialized = XML_SAX2_MAGIC;
  events.startElementNs = &Events::startElement;
  events.endElementNs = &Events::endElement;
  events.characters = &Events::characters;
  events.ignorableWhitespace = &Events::characters;
  events.cdataBlock = &Events::ignore;
  events.serror = &Events::quiet;

  xmlParserCtxtPtr context = xmlCreateMemoryParserCtxt(data.data(), static_cast<int>(data.size()));
  if (context == nullptr) return false;
  xmlSAXHandlerPtr ownEvents = context->sax;
  context->sax = &events;
  context->userData = this;
  xmlCtxtUseOptions(context, XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);

  mParser = context;
  xmlParseDocument(context);
  mParser = nullptr;
  mElementName.reset();

  const bool whole = context->wellFormed != 0 && context->disableSAX == 0;  // stop() disables the events
  if (context->wellFormed == 0) {
    Log("XML reply not well-formed (line %d, error %d)", context->lastError.line, context->lastError.code);
  }
  context->sax = ownEvents;
  if (context->myDoc != nullptr) {  // a declaration the reader kept for itself
    xmlFreeDoc(context->myDoc);
    context->myDoc = nullptr;
  }
  xmlFreeParserCtxt(context);
  return whole;
}

void QVBaseItem::stop() {
  if (mParser != nullptr) xmlStopParser(static_cast<xmlParserCtxtPtr>(mParser));
}

}  // namespace qv
