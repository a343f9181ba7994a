/*
 * Implements the HTML writer's conversions: character escaping, style values filtered one decoded
 * character at a time, and allow-list tests that decide whether a link target or an image source
 * is written at all. Link and source values are returned unescaped, and callers escape them for
 * the attribute. closeUnbalancedTags is applied to a finished fragment after its nodes have been
 * joined.
 */
#include "ui/core/richtext/YXHtml.h"

#include <array>
#include <utility>

#include "client/model/QVUtf16.h"
#include "ui/core/ApplicationImages.h"

namespace qv::ui::yxhtml {

namespace {

// Only `text` is lowered, and only in ASCII, so `prefix` must already be lower case.
bool startsWithIgnoringCase(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    char c = text[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != prefix[i]) return false;
  }
  return true;
}

bool isUserLink(std::string_view link) {
  // For example, "-42" followed by the marker passes, while the marker alone or "4a" followed by
  // the marker fails.
  if (!link.ends_with(kUserLinkMarker)) return false;
  std::string_view id = link.substr(0, link.size() - kUserLinkMarker.size());
  // A single leading minus is allowed, for negative ids.
  if (id.starts_with('-')) id.remove_prefix(1);
  if (id.empty()) return false;
  for (const char c : id) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

bool isStyleCharacter(char32_t c) {
  // Non-ASCII code points are kept, except utf16::kReplacement.
  if (c >= 0x80) return c != utf16::kReplacement;
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == ' ' ||
         c == '#' || c == '.' || c == ',' || c == '_' || c == '-';
}

}  // namespace

bool isWebAddress(std::string_view address) {
  return startsWithIgnoringCase(address, "http://") || startsWithIgnoringCase(address, "https://");
}

std::string escape(std::string_view text) {
  std::string escaped;
  escaped.reserve(text.size());
  for (const char c : text) {
    switch (c) {
      case '&': escaped += "&amp;"; break;
      case '<': escaped += "&lt;"; break;
      case '>': escaped += "&gt;"; break;
      case '"': escaped += "&quot;"; break;
      case '\'': escaped += "&#39;"; break;
      default: escaped += c;
    }
  }
  return escaped;
}

std::string styleValue(std::string_view value) {
  std::string kept;
  for (std::size_t at = 0; at < value.size();) {
    const std::size_t start = at;
    // decode moves `at` past one whole character, so the slice kept or dropped is that character's
    // full byte sequence; for example, "ff0000;x" becomes "ff0000x".
    if (isStyleCharacter(utf16::decode(value, at))) kept.append(value.substr(start, at - start));
  }
  return kept;
}

std::optional<std::string> linkTarget(std::string_view link) {
  // The link is returned unchanged; escaping it for the href attribute is left to the caller.
  if (isWebAddress(link) || isUserLink(link)) return std::string(link);
  return std::nullopt;
}

std::optional<std::string> imageSource(std::string_view source, const std::filesystem::path& artDir) {
  if (isWebAddress(source)) return std::string(source);
  // Only the bundled file's name is written, because the chat documents resolve bundled names
  // against the art folder.
  if (const auto file = applicationImagePath(artDir, source)) return file->filename().string();
  return std::nullopt;
}

std::string closeUnbalancedTags(std::string fragment) {
  // Both letter cases are listed because find is case-sensitive, and the table openers lack ">" so
  // that they also match tags that carry attributes.
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 7> kPairs{{
      {"<TR>", "</TR>"},
      {"<TBODY>", "</TBODY>"},
      {"<tr>", "</tr>"},
      {"<tbody>", "</tbody>"},
      {"<TABLE", "</TABLE>"},
      {"<table", "</table>"},
      {"<center>", "</center>"},
  }};
  for (const auto& [opening, closing] : kPairs) {
    // Only presence is tested: three "<tr>" and one "</tr>" append nothing, while "<table" with no
    // "</table>" appends one.
    if (fragment.find(opening) != std::string::npos && fragment.find(closing) == std::string::npos) {
      fragment += closing;
    }
  }
  return fragment;
}

}  // namespace qv::ui::yxhtml
