// Texts from peers and web answers through the string helpers and the chat
// control string writers: no crash, no hang, and every image run the face
// encoder writes points at a placeholder of its text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "client/model/QVChatControl.h"
#include "client/model/QVFaceTable.h"
#include "client/model/QVStringCategory.h"
#include "client/model/QVUtf16.h"

using qv::QVStringCategory;

namespace {

// Built once on first use and shared by every run. The names overlap on purpose ("/sm" is a prefix
// of "/smile"), one is a bare "/" and one is empty, so the encoder and the deleter meet prefix,
// one-byte and empty face names.
const qv::QVFaceTable& faces() {
  static const qv::QVFaceTable table({{"1", "/sm"}, {"2", "/smile"}, {"3", "/cry"}, {"4", "/"}, {"5", ""}});
  return table;
}

// Every image run "position:name" after the "|" names a placeholder.
void checkImageRuns(const std::string& content, const std::string& control) {
  // This is only called when the encoder returned a control string, and such a string must hold a
  // "|" before its image runs.
  const std::size_t bar = control.find('|');
  if (bar == std::string::npos) std::abort();
  std::size_t at = bar + 1;
  // Each run ends at the next ';' or at the end of the string. For "a|3:1;7:2", bar is 1 and the
  // runs are "3:1" and "7:2". After the last run, end is 9 and at becomes 10, which ends the loop.
  // A "|" with nothing after it gives one empty run with no colon, and that aborts.
  while (at <= control.size()) {
    std::size_t end = control.find(';', at);
    if (end == std::string::npos) end = control.size();
    const std::string run = control.substr(at, end - at);
    const std::size_t colon = run.find(':');
    if (colon == std::string::npos) std::abort();
    // The text before the colon is read as a number. The one-long UTF-16 substring of the content
    // at that position must be the face placeholder.
    const auto position = static_cast<std::size_t>(QVStringCategory::exchageValue(run.substr(0, colon)));
    if (qv::utf16::substring(content, position, 1) != qv::QVChatControl::kFacePlaceholder) std::abort();
    at = end + 1;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);

  static_cast<void>(QVStringCategory::keyValues(text));
  static_cast<void>(QVStringCategory::deleteHTML(text));
  static_cast<void>(QVStringCategory::deleteUnNumAnd(text));
  static_cast<void>(QVStringCategory::deleteUnLetterAndNumAndHanZi(text));
  static_cast<void>(QVStringCategory::onlyLetterAndNumAndHanZi(text));
  static_cast<void>(QVStringCategory::exchageValue(text));
  static_cast<void>(QVStringCategory::getRGBr(text));
  static_cast<void>(QVStringCategory::exchangeRMBToZ(text));
  static_cast<void>(QVStringCategory::replaceAllString(text, "/Sm", "x"));
  static_cast<void>(QVStringCategory::deleteChatFaceString(text, faces()));
  // The first byte is read as signed, so offsets run from -128 to 127. For example, 0xFF gives -1,
  // so negative offsets are tried too.
  const std::int64_t offset = size > 0 ? static_cast<std::int8_t>(data[0]) : 0;
  static_cast<void>(QVStringCategory::backwardControlImageLocation(text, offset, true));
  static_cast<void>(QVStringCategory::backwardControlImageLocation(text, offset, false));

  const qv::QVChatControl::EncodedFaces encoded = qv::QVChatControl::encodeFaces(text, faces());
  if (encoded.control) checkImageRuns(encoded.content, *encoded.control);
  // Encoding may replace names with placeholders but must never make the content longer in UTF-16
  // units than the input.
  if (qv::utf16::length(encoded.content) > qv::utf16::length(text)) std::abort();
  static_cast<void>(qv::QVChatControl::defaultControl(text));
  // The same text fills all three text slots.
  static_cast<void>(qv::QVChatControl::receivedControl(0, false, text, text, text));
  return 0;
}
