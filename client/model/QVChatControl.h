#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace qv {

class QVFaceTable;

// The control string that travels beside every chat text and says how to
// show it: text runs, then "|" and the face-image runs.
//
//   control    = textPart [ "|" imagePart ]
//   textPart   = textRun *( ";" textRun )
//   textRun    = length ":" font "," third "," fourth "," colour
//                (length: UTF-16 units covered, lower-case hexadecimal)
//   imagePart  = imageRun *( ";" imageRun )
//   imageRun   = position ":" name
//                (position: UTF-16 index of the face's placeholder U+0002 in
//                the text, upper-case hexadecimal written, either case read;
//                name: the face picture's file name with ".gif")
//
// These are its writers; readers belong to the rich-text views.
struct QVChatControl {
  // One face in a chat text.
  static constexpr std::string_view kFacePlaceholder = "\x02";

  struct EncodedFaces {
    std::string content;                 // face codes replaced by placeholders
    std::optional<std::string> control;  // only when a face was found
  };

  // Replaces the face codes of `content` (codes start with "/"; at each "/"
  // the first code of the table that begins there wins) by placeholders and
  // writes their image runs behind the text run "ff:,B,0,0".
  static EncodedFaces encodeFaces(std::string_view content, const QVFaceTable& faces);
  // The control string of a text without faces: one run over the whole text.
  static std::string defaultControl(std::string_view text);
  // The length field of a text run over `text`.
  static std::string runLength(std::string_view text);
  // The control string kept for a received message of `chatType`: public chat
  // (0) gains the runs of the head the chat views put before it (icons, the
  // two names, " 对 ", " 说："), private chat (2) not shown to the room one
  // run over its head; other types keep theirs.
  static std::string receivedControl(std::int64_t chatType, bool isPublic, std::string_view fromName,
                                     std::string_view toName, std::string_view control);
};

}  // namespace qv
