#include "ui/core/chat/QVChatHtmlFilter.h"

#include <libxml/HTMLparser.h>
#include <libxml/tree.h>

#include <algorithm>
#include <array>
#include <climits>
#include <charconv>
#include <cmath>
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

// What a line may change about its own look: colours, the font and its
// decoration. Anything that places or sizes a box (position, z-index, top,
// margins, width, height, line height, transforms) is left out, so that a
// line cannot cover or imitate the rest of the log.
constexpr std::array<std::string_view, 9> kKeptProperties{
    "color",           "background-color",     "font-style",           "font-weight", "font-family",
    "text-decoration", "text-decoration-line", "text-decoration-color", "text-decoration-style"};
// Font sizes are kept within these bounds (CSS pixels): large enough to
// read, small enough not to swallow the view.
constexpr double kMinFontSizePx = 8;
constexpr double kMaxFontSizePx = 24;
// The web engine's default font size, which an em is taken to be.
constexpr double kEmPx = 16;
constexpr double kPxPerPt = 4.0 / 3.0;
// The keywords up to this size are kept as written; larger ones are clamped.
constexpr std::array<std::string_view, 6> kModerateFontSizes{"xx-small", "x-small", "small",
                                                             "medium",   "large",   "x-large"};

std::string lowered(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return lower;
}

std::string pixels(double size) {
  return std::to_string(static_cast<int>(std::lround(std::clamp(size, kMinFontSizePx, kMaxFontSizePx)))) + "px";
}

// A font size as a line may keep it: absolute sizes within the bounds as
// written, outside them clamped; relative ones (em) turned into pixels first,
// since nested they would multiply past any bound. Nothing for a value that
// is not a size (percentages never pass yxhtml::styleValue).
std::optional<std::string> fontSize(std::string_view value) {
  const std::string lower = lowered(value);
  if (isOneOf(std::string_view(lower), kModerateFontSizes)) return std::string(value);
  if (lower == "xx-large" || lower == "xxx-large") return pixels(kMaxFontSizePx);
  std::size_t digits = 0;
  bool point = false;
  while (digits < lower.size() && ((lower[digits] >= '0' && lower[digits] <= '9') || (lower[digits] == '.' && !point))) {
    point = point || lower[digits] == '.';
    ++digits;
  }
  if (digits == 0 || (digits == 1 && point)) return std::nullopt;
  // Not strtod: the process's locale may write its decimal point otherwise.
  double number = 0;
  std::from_chars(lower.data(), lower.data() + digits, number);
  const std::string_view unit = std::string_view(lower).substr(digits);
  double px = 0;
  if (unit == "px") {
    px = number;
  } else if (unit == "pt") {
    px = number * kPxPerPt;
  } else if (unit == "em" || unit == "rem") {
    px = number * kEmPx;
  } else {
    return std::nullopt;
  }
  const bool absolute = unit == "px" || unit == "pt";
  if (absolute && px >= kMinFontSizePx && px <= kMaxFontSizePx) return std::string(value);
  return pixels(px);
}

// Declarations "name: value" of the kept properties whose value survives
// yxhtml::styleValue whole; the rest are left out.
std::string filterStyle(std::string_view style) {
  std::string kept;
  while (!style.empty()) {
    const std::size_t end = std::min(style.find(';'), style.size());
    const std::string_view declaration = style.substr(0, end);
    style.remove_prefix(std::min(end + 1, style.size()));
    const std::size_t colon = declaration.find(':');
    if (colon == std::string_view::npos) continue;
    const std::string_view property = trimmed(declaration.substr(0, colon));
    std::optional<std::string> value(trimmed(declaration.substr(colon + 1)));
    if (value->empty() || yxhtml::styleValue(*value) != *value) continue;
    const std::string name = lowered(property);
    if (name == "font-size") {
      value = fontSize(*value);
    } else if (!isOneOf(std::string_view(name), kKeptProperties)) {
      value.reset();
    }
    if (value) kept.append(property).append(":").append(*value).append(";");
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
