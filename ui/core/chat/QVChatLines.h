#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// The DIV each chat log wraps a line in: the line's icon span, then the
// label's HTML, in which placeholders that no picture took are written as
// zero-width spaces.
namespace qv::ui::chatlines {

std::string publicLine(std::string_view span, std::string_view html);
std::string privateLine(std::string_view span, std::string_view html);
// A loudspeaker line; with a source room (an id of 1 or more) it ends with a
// paragraph that links the room: "enterroom:<id>,<name>", shown as
// "<name>(<id>)". The name is escaped here: it comes from the sender.
std::string loudSpeakerLine(std::string_view html, std::int64_t roomID, std::string_view roomName);

}  // namespace qv::ui::chatlines
