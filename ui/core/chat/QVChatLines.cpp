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

std::string wrap(std::string_view open, std::string_view span, std::string_view html) {
  std::string line(open);
  line += span;
  line += html;
  line += kClose;
  return line;
}

}  // namespace

std::string publicLine(std::string_view span, std::string_view html) { return wrap(kPublicOpen, span, html); }

std::string privateLine(std::string_view span, std::string_view html) { return wrap(kPrivateOpen, span, html); }

std::string loudSpeakerLine(std::string_view html, std::int64_t roomID, std::string_view roomName) {
  std::string line(kLoudSpeakerOpen);
  line += html;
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
