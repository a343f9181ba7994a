/*
 * Builds and reads back the faces inside editable text. faceAttachment chooses a face's picture: a
 * download address wins, then the table's bundled picture, else the default.
 * faceAttachmentForAddress names a panel face by its address. textWithFaceCodes turns an input
 * text into the text to send, replacing each U+FFFC with its face's code. limitedLength clamps a
 * length in UTF-16 units.
 */
#include "ui/core/input/QMFaceAttachment.h"

#include <utility>

#include "client/model/QVFaceTable.h"
#include "client/model/QVUtf16.h"
#include "ui/core/ApplicationImages.h"
#include "ui/core/ImageCache.h"

namespace qv::ui {

namespace {
constexpr char32_t kObjectReplacementCharacter = 0xFFFC;
}  // namespace

// find gives npos without a dot, so the whole name is kept: "5.gif" gives "5" and "a.b.png" gives
// "a".
std::string faceKeyOf(std::string_view imageName) { return std::string(imageName.substr(0, imageName.find('.'))); }

QMFaceAttachment faceAttachment(const QMFaceContext& context, std::string imageName, std::string_view fileType,
                                YXSize size, std::optional<std::string> downloadAddress) {
  QMFaceAttachment face;
  const std::string key = faceKeyOf(imageName);
  // With a download address the bundled picture is not used even when the table holds the key, so
  // the default picture is set below.
  if (downloadAddress) {
    face.downloadAddress = std::move(downloadAddress);
  } else if (context.faces.containsImageName(key)) {
    // Only table faces take a bundled picture by name: any other name could
    // hit one of the application's other pictures.
    face.picture = applicationImagePath(context.artDir, key);
  }
  if (!face.picture) face.picture = applicationImagePath(context.artDir, QMFaceAttachment::kDefaultPicture);
  face.imageName = std::move(imageName);
  face.fileType = fileType;
  face.size = size;
  return face;
}

std::optional<QMFaceAttachment> faceAttachmentForAddress(const QMFaceContext& context, std::string_view address,
                                                         std::string_view fileType, YXSize size) {
  std::optional<std::string> name = addressFileName(address);
  if (!name) return std::nullopt;
  return faceAttachment(context, std::move(*name), fileType, size);
}

std::string textWithFaceCodes(const QMInputText& input, const QVFaceTable& faces) {
  std::string sent;
  // Counts the U+FFFC characters seen so far, indexing the attachments in text order. Any U+FFFC
  // beyond the list has no name and is dropped.
  std::size_t attachment = 0;
  const std::string_view text = input.text;
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t start = at;
    // decode moves `at` past one whole character, so other characters are copied byte for byte,
    // multi-byte ones included.
    if (utf16::decode(text, at) != kObjectReplacementCharacter) {
      sent.append(text.substr(start, at - start));
      continue;
    }
    const std::optional<std::string>& name =
        attachment < input.attachments.size() ? input.attachments[attachment] : std::nullopt;
    ++attachment;
    if (!name) continue;
    // The code is looked up by key, so "5.gif" is found as "5". A name with no code sends nothing.
    if (const std::optional<std::string> code = faces.codeForImageName(faceKeyOf(*name))) sent += *code;
  }
  return sent;
}

std::size_t limitedLength(std::string_view text, std::size_t limit) {
  // A position inside a surrogate pair falls back to its character's start.
  return utf16::positionOfByte(text, utf16::byteOffsetOf(text, limit));
}

}  // namespace qv::ui
