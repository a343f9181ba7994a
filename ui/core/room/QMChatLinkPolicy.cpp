#include "ui/core/room/QMChatLinkPolicy.h"

#include <cctype>
#include <limits>
#include <optional>

#include "ui/core/richtext/YXHtml.h"

namespace qv::ui {

namespace {

constexpr std::string_view kRoomScheme = "enterroom:";

std::string lowerScheme(std::string_view url) {
  const std::size_t colon = url.find(':');
  if (colon == std::string_view::npos) return {};
  std::string scheme;
  for (const char c : url.substr(0, colon)) scheme += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return scheme;
}

// The value of the leading digits; nothing without one or past the range.
std::optional<std::int64_t> leadingNumber(std::string_view text) {
  std::int64_t value = 0;
  std::size_t at = 0;
  for (; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at) {
    const int digit = text[at] - '0';
    if (value > (std::numeric_limits<std::int64_t>::max() - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  if (at == 0) return std::nullopt;
  return value;
}

}  // namespace

QMChatLink chatLinkOf(std::string_view url) {
  QMChatLink link;
  const std::string scheme = lowerScheme(url);
  if (scheme == "file" && url.find(yxhtml::kUserLinkMarker) != std::string_view::npos) {
    // The name link was resolved against the document's folder; the id is
    // the last path component's leading digits.
    std::string_view path = url.substr(0, url.find_first_of("?#"));
    path = path.substr(path.rfind('/') + 1);
    if (const auto id = leadingNumber(path)) {
      link.kind = QMChatLink::Kind::kUser;
      link.id = *id;
    }
    return link;
  }
  // Only a link whose scheme it is enters a room: an address that merely
  // mentions the scheme in its path or query is no room link.
  if (scheme + ":" == kRoomScheme) {
    const std::string_view rest = url.substr(kRoomScheme.size());
    const auto id = rest.size() >= 2 ? leadingNumber(rest) : std::nullopt;
    link.kind = id && *id > 0 ? QMChatLink::Kind::kRoom : QMChatLink::Kind::kIgnored;
    link.id = id.value_or(0);
    return link;
  }
  if (yxhtml::isWebAddress(url)) {
    link.kind = QMChatLink::Kind::kBrowser;
    link.address = std::string(url);
  }
  return link;
}

}  // namespace qv::ui
