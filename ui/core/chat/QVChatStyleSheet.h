#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace qv {
class Paths;
}

namespace qv::ui {

// The chat style sheet: the application resource "html_css" of type "htm",
// which the public and private chat logs put into their heads. It draws the
// picture in front of each kind of line and the badges of a lucky gift's
// awards from the generated pictures, named relative to the logs' base
// address (the folder of the application's pictures), and keeps runs of
// spaces in chat lines visible.
namespace chatstyle {

// The classes of the pictures in front of lines (QVChatSpan).
inline constexpr std::array<std::string_view, 6> kSpanClasses{
    "PropsPic", "RoomMsgPic", "QuestionPic", "WarnningPic", "HintInfoPic", "CallBoardPic",
};
// The classes of the award badges, each drawn from a picture of its own.
inline constexpr std::array<std::string_view, 4> kAwardBadgeClasses{"b_10", "b_50", "b_500", "b_1000"};
// The box around the awards and its summing-up sentence.
inline constexpr std::string_view kAwardBoxClass = "luckyprops";
inline constexpr std::string_view kAwardTextClass = "p_1";

// The style sheet's text (UTF-8) from the application's resources; nothing
// when it cannot be read.
std::optional<std::string> load(const Paths& paths);

}  // namespace chatstyle

}  // namespace qv::ui
