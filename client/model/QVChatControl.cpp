/*
 * Writes the control strings for chat text. encodeFaces walks the content's "/" characters and
 * swaps each matched face code for one placeholder. It then appends an image run at that
 * placeholder's UTF-16 position behind a fixed text run. defaultControl and receivedControl build
 * text runs whose lengths are UTF-16 counts in lower-case hexadecimal, with receivedControl
 * prefixing the runs of the chat head.
 */
#include "client/model/QVChatControl.h"

#include <cstdio>

#include "client/model/QVFaceTable.h"
#include "client/model/QVUtf16.h"

namespace qv {

namespace {

// The text run the face encoder writes: 255 characters, plain.
constexpr std::string_view kFaceTextRun = "ff:,B,0,0";
constexpr std::int64_t kChatTypePublic = 0;
constexpr std::int64_t kChatTypePrivate = 2;

// The 24-byte buffer holds the 16 hex digits of any 64-bit value plus the terminator.
std::string lowerHex(std::uint64_t value) {
  char text[24];
  std::snprintf(text, sizeof(text), "%llx", static_cast<unsigned long long>(value));
  return text;
}

std::string upperHex(std::uint64_t value) {
  char text[24];
  std::snprintf(text, sizeof(text), "%llX", static_cast<unsigned long long>(value));
  return text;
}

}  // namespace

QVChatControl::EncodedFaces QVChatControl::encodeFaces(std::string_view content, const QVFaceTable& faces) {
  EncodedFaces encoded{std::string(content), std::nullopt};
  if (content.empty()) return encoded;
  std::string& text = encoded.content;
  // After a replacement, slash + 1 is just past the placeholder, so replaced text is never scanned
  // again; an unmatched "/" just moves on one byte.
  for (std::size_t slash = text.find('/'); slash != std::string::npos; slash = text.find('/', slash + 1)) {
    const QVFaceTable::Face* match = nullptr;
    // Table order decides: if "/a" is listed before "/ab", the text "/ab" matches "/a".
    for (const QVFaceTable::Face& face : faces.faces()) {
      if (!face.code.empty() && face.code.front() == '/' &&
          std::string_view(text).substr(slash).starts_with(face.code)) {
        match = &face;
        break;
      }
    }
    if (match == nullptr) continue;  // a "/" of the text itself, as in 1/2
    text.replace(slash, match->code.size(), kFacePlaceholder);
    // The first face creates the control with the fixed text run and joins its image run with "|";
    // later ones use ";". For example, "hi/x" with "/x" mapped to image name "smile" gives content
    // "hi" plus a placeholder and control "ff:,B,0,0|2:smile.gif".
    std::string& control = encoded.control ? *encoded.control : encoded.control.emplace(kFaceTextRun);
    control += control.size() == kFaceTextRun.size() ? '|' : ';';
    control += upperHex(utf16::positionOfByte(text, slash));
    control += ':';
    control += match->imageName;
    control += ".gif";
  }
  return encoded;
}

// For example, "abc" gives "3:,B,0,0", and a 26-unit text gives "1a:,B,0,0".
std::string QVChatControl::defaultControl(std::string_view text) { return runLength(text) + ":,B,0,0"; }

std::string QVChatControl::runLength(std::string_view text) { return lowerHex(utf16::length(text)); }

std::string QVChatControl::receivedControl(std::int64_t chatType, bool isPublic, std::string_view fromName,
                                           std::string_view toName, std::string_view control) {
  if (chatType == kChatTypePublic) {
    // Six runs cover the head in chatHead's order: 3 icon units, the sender's name, " 对 " (3
    // units), 3 icon units, the receiver's name, and " 说：" (3 units). A 20-unit sender name writes
    // "14".
    return "3:,,,;" + runLength(fromName) + ":,,,;3:,,,;3:,,,;" + runLength(toName) + ":,,,;3:,,,;" +
           std::string(control);
  }
  if (chatType == kChatTypePrivate && !isPublic) return "9:,,,;" + std::string(control);
  // Other chat types, and private chat shown to the room, keep their control unchanged.
  return std::string(control);
}

}  // namespace qv
