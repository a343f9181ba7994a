#include "ui/core/chat/QVChatLines.h"

#include "ui/core/richtext/YXHtml.h"

namespace qv::ui::chatlines {

namespace {

constexpr std::string_view kPublicOpen =
    R"(<DIV style="PADDING-BOTTOM: 3px; LINE-HEIGHT: 20px; PADDING-LEFT: 3px; PADDING-RIGHT: 3px; WORD-BREAK: break-all; PADDING-TOP: 3px">)";
constexpr std::string_view kPrivateOpen =
    R"(<DIV style="PADDING-BOTTOM: 4px; LINE-HEIGHT: 16px; PADDING-LEFT: 3px; PADDING-RIGHT: 3px; WORD-BREAK: break-all; PADDING-TOP: 4px">)";
constexpr std::string_view kLoudSpeakerOpen =
    R"(<DIV style="PADDING-BOTTOM: 3px; LINE-HEIGHT: 20px; PADDING-LEFT: 5px; PADDING-RIGHT: 5px; WORD-BREAK: break-all; PADDING-TOP: 3px">)";
constexpr std::string_view kClose = "</DIV>";
constexpr char kPlaceholder = '\x02';
// U+200B ZERO WIDTH SPACE, one UTF-16 unit like the placeholder.
constexpr std::string_view kZeroWidthSpace = "\u200B";

// A placeholder no picture claimed (an icon the user has not, a notice's or
// broadcast's icon place) stays in the label's text, so that every position
// after it holds; written as it is, the web view would draw it as a box.
std::string hidePlaceholders(std::string_view html) {
  std::string shown;
  shown.reserve(html.size());
  for (const char c : html) {
    if (c == kPlaceholder) {
      shown += kZeroWidthSpace;
    } else {
      shown += c;
    }
  }
  return shown;
}

std::string wrap(std::string_view open, std::string_view span, std::string_view html) {
  std::string line(open);
  line += span;
  line += hidePlaceholders(html);
  line += kClose;
  return line;
}

}  // namespace

std::string publicLine(std::string_view span, std::string_view html) { return wrap(kPublicOpen, span, html); }

std::string privateLine(std::string_view span, std::string_view html) { return wrap(kPrivateOpen, span, html); }

std::string loudSpeakerLine(std::string_view html, std::int64_t roomID, std::string_view roomName) {
  std::string line(kLoudSpeakerOpen);
  line += hidePlaceholders(html);
  if (roomID >= 1) {
    const std::string id = std::to_string(roomID);
    const std::string name = yxhtml::escape(roomName);
    line += R"(<P><FONT style="FONT-SIZE: 12px">来自<A href="enterroom:)" + id + "," + name + "\">" + name + "(" +
            id + ")</A></FONT></P>";
  }
  line += kClose;
  return line;
}

}  // namespace qv::ui::chatlines
