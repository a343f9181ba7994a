#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The pieces a chat control string is cut into, shared by its readers (the
// chat lines' and the input views'). A control string comes from peers: any
// text gives some set of pieces, never a failure.
namespace qv::ui::control_fields {

// A control string cut at its first "|": the text part (the whole string
// without one) and the image part (none without one).
struct ControlParts {
  std::string_view text;
  std::optional<std::string_view> images;
};
ControlParts controlParts(std::string_view control);
// The text cut at every `separator`; an empty text is one empty piece.
std::vector<std::string_view> split(std::string_view text, char separator);
// A text run's fields: they end at ":" while one is left, then at ",".
std::vector<std::string_view> textRunFields(std::string_view run);
// One image run: the placeholder's position in hexadecimal (either case; a
// character that is not a digit counts 0; an empty field 0; wrapped to 32
// bits as the wire holds it), ":", the face's name; further fields are
// ignored. Nothing when the name is missing or empty.
struct FaceRun {
  std::uint64_t position = 0;
  std::string_view name;
};
std::optional<FaceRun> faceRun(std::string_view run);
// The address of the face picture `name` on the emotion-image server
// ("http://host[:port]"): the name becomes one escaped path segment under
// "/zell/EmotionsImage/", so a peer's name can neither climb out of the face
// folder nor add a query. Nothing for "." and "..".
std::optional<std::string> faceAddress(std::string_view server, std::string_view name);

}  // namespace qv::ui::control_fields
