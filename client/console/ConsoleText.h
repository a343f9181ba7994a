#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace qv {
class QVFaceTable;
}

namespace qv::console {

// Text from a peer made fit for one terminal line: controls that could forge
// lines, move the cursor or reorder what follows (C0, DEL, C1, the line and
// paragraph separators, the bidirectional marks, embeddings, overrides and
// isolates) are shown escaped as "\u{XXXX}"; a byte that is not UTF-8
// becomes U+FFFD.
std::string printable(std::string_view text);

// A received chat text with each face placeholder replaced by "[name]", the
// face's code without its "/" (the pictures are named by the control
// string's image runs, in order); "[?]" for a face the table lacks.
std::string withFaceNames(std::string_view content, const std::optional<std::string>& control,
                          const QVFaceTable* faces);

// "name(id)"; the bare id when the name is unknown or empty.
std::string nameWithId(std::string_view name, std::int64_t id);

// The answers the managers give, as the words the windows show them in; a
// refusal or failure is followed by its code in brackets: "tip (code)".
std::string chatAnswerText(std::int32_t answer);
std::string queuedChatText(std::int32_t result);
std::string micApplyText(std::int32_t answer);
std::string micResultText(std::uint8_t result);
std::string flowerText(std::int32_t answer);
std::string giftSendText(std::int32_t answer);
std::string giftResultText(std::uint8_t result);
std::string loginAnswerText(std::int32_t answer);
// What the room window says when speaking began without a device; empty
// when both are there.
std::string missingDevicesText(bool camera, bool microphone);

}  // namespace qv::console
