#include "ui/core/chat/QVChatHtmlFilter.h"

#include <libxml/HTMLparser.h>
#include <libxml/tree.h>

#include <algorithm>
#include <array>
#include <climits>
#include <memory>
#include <optional>

#include "client/platform/Log.h"
#include "ui/core/richtext/YXHtml.h"

namespace qv::ui {

namespace {

constexpr std::array<std::string_view, 9> kKeptElements{"div", "p", "b", "i", "br", "span", "font", "a", "img"};
// Dropped with everything inside: their content is not text to show.
constexpr std::array<std::string_view, 12> kDroppedWhole{"script", "style",  "iframe", "frame", "frameset", "object",
                                                         "embed",  "applet", "noscript", "template", "svg", "math"};
// Deeper nesting than a chat line needs is cut off, so that a hostile
// fragment cannot make the walk exhaust the stack.
constexpr int kMaxDepth = 64;

std::string_view nameOf(const xmlNode* node) {
  return node->name != nullptr ? std::string_view(reinterpret_cast<const char*>(node->name)) : std::string_view();
}

template <std::size_t N>
bool isOneOf(std::string_view name, const std::array<std::string_view, N>& names) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

std::optional<std::string> attribute(const xmlNode* node, const char* name) {
  xmlChar* value = xmlGetProp(node, reinterpret_cast<const xmlChar*>(name));
  if (value == nullptr) return std::nullopt;
  std::string text(reinterpret_cast<const char*>(value));
  xmlFree(value);
  return text;
}

std::string_view trimmed(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t' || text.front() == '\n' || text.front() == '\r'))
    text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\n' || text.back() == '\r'))
    text.remove_suffix(1);
  return text;
}

// Declarations "name: value" whose name is letters and hyphens and whose
// value survives yxhtml::styleValue whole; the rest are left out.
std::string filterStyle(std::string_view style) {
  std::string kept;
  while (!style.empty()) {
    const std::size_t end = std::min(style.find(';'), style.size());
    const std::string_view declaration = style.substr(0, end);
    style.remove_prefix(std::min(end + 1, style.size()));
    const std::size_t colon = declaration.find(':');
    if (colon == std::string_view::npos) continue;
    const std::string_view property = trimmed(declaration.substr(0, colon));
    const std::string_view value = trimmed(declaration.substr(colon + 1));
    const bool plainName = !property.empty() && std::all_of(property.begin(), property.end(), [](char c) {
      return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
    });
    if (!plainName || value.empty() || yxhtml::styleValue(value) != value) continue;
    kept.append(property).append(":").append(value).append(";");
  }
  return kept;
}

class Writer {
 public:
  explicit Writer(const std::filesystem::path& artDir) : mArtDir(artDir) {}

  void children(const xmlNode* node, int depth) {
    if (depth > kMaxDepth) return;
    for (const xmlNode* child = node->children; child != nullptr; child = child->next) write(child, depth + 1);
  }

  std::string out;

 private:
  void write(const xmlNode* node, int depth) {
    if (node->type == XML_TEXT_NODE || node->type == XML_CDATA_SECTION_NODE) {
      if (node->content != nullptr) out += yxhtml::escape(reinterpret_cast<const char*>(node->content));
      return;
    }
    if (node->type != XML_ELEMENT_NODE) return;  // comments, processing instructions
    const std::string_view name = nameOf(node);
    if (isOneOf(name, kDroppedWhole)) return;
    // A link inside a link (the parser keeps some) would leave the click to
    // whichever the browser picks: the inner one keeps only its content.
    if (!isOneOf(name, kKeptElements) || (name == "a" && mInLink)) {
      children(node, depth);
      return;
    }
    out.append("<").append(name);
    for (const char* kept : {"class", "style"}) {
      std::optional<std::string> value = attribute(node, kept);
      if (!value) continue;
      if (std::string_view(kept) == "style") value = filterStyle(*value);
      if (!value->empty()) out.append(" ").append(kept).append("=\"").append(yxhtml::escape(*value)).append("\"");
    }
    if (name == "a") {
      const auto href = attribute(node, "href");
      if (href && yxhtml::isWebAddress(trimmed(*href))) {
        out.append(" href=\"").append(yxhtml::escape(trimmed(*href))).append("\"");
      }
    } else if (name == "img") {
      const auto src = attribute(node, "src");
      const auto source = src ? yxhtml::imageSource(trimmed(*src), mArtDir) : std::nullopt;
      if (source) out.append(" src=\"").append(yxhtml::escape(*source)).append("\"");
    }
    out += ">";
    if (name == "br" || name == "img") return;
    const bool outerLink = mInLink;
    mInLink = mInLink || name == "a";
    children(node, depth);
    mInLink = outerLink;
    out.append("</").append(name).append(">");
  }

  const std::filesystem::path& mArtDir;
  bool mInLink = false;
};

struct DocumentFree {
  void operator()(xmlDoc* document) const { xmlFreeDoc(document); }
};

}  // namespace

std::string filterChatHtml(std::string_view html, const std::filesystem::path& artDir) {
  if (html.empty()) return {};
  if (html.size() > static_cast<std::size_t>(INT_MAX) - 64) {
    Log("chat html: a fragment of %zu bytes is too long to show", html.size());
    return {};
  }
  // The fragment goes into a body of its own, so that the parser neither
  // wraps its text in an implied paragraph nor reorders it.
  const std::string wrapped = "<html><body>" + std::string(html) + "</body></html>";
  const std::unique_ptr<xmlDoc, DocumentFree> document(
      htmlReadMemory(wrapped.data(), static_cast<int>(wrapped.size()), nullptr, "UTF-8",
                     HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING | HTML_PARSE_NONET));
  const xmlNode* root = document ? xmlDocGetRootElement(document.get()) : nullptr;
  const xmlNode* body = root != nullptr ? root->children : nullptr;
  while (body != nullptr && !(body->type == XML_ELEMENT_NODE && nameOf(body) == "body")) body = body->next;
  if (body == nullptr) {
    Log("chat html: a fragment could not be read; it is left out");
    return {};
  }
  Writer writer(artDir);
  writer.children(body, 0);
  return writer.out;
}

}  // namespace qv::ui
