#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ui/core/richtext/YXAttribution.h"

namespace qv {
class QVFaceTable;
}

namespace qv::ui {

// What the input views need to show faces. It and its table must outlive
// every view made with it.
struct QMFaceContext {
  // Face picture names and the codes that stand for them in a sent text.
  const QVFaceTable& faces;
  // The generated pictures (ApplicationImages.h): every face of the table
  // has its own picture there, so an inserted face never waits for the
  // network.
  std::filesystem::path artDir;
  // The emotion-image server, "http://host[:port]", no "/" at the end.
  std::string emotionImageServer;
};

// A face inside an editable text: one U+FFFC whose attachment carries these
// file attributes (kImageNameKey and the others) and shows `picture` at `size`.
struct QMFaceAttachment {
  static constexpr std::string_view kImageNameKey = "imageName";
  static constexpr std::string_view kFileTypeKey = "NSFileType";
  static constexpr std::string_view kPosixPermissionsKey = "NSFilePosixPermissions";
  // The input views' file types; nothing reads them back.
  static constexpr std::string_view kPngType = "png";
  static constexpr std::string_view kGifType = "gif";
  // Shown until a face's own picture is had.
  static constexpr std::string_view kDefaultPicture = "IM_default_chatFace.png";

  // The face picture's file name with its type ("5.gif"); the sender finds
  // the face's code by it.
  std::string imageName;
  std::string fileType;
  YXSize size;
  // The bundled picture shown now: the face's own, or the default one.
  std::optional<std::filesystem::path> picture;
  // Where the face's own picture is fetched when none is bundled (a face
  // from a peer that the table does not hold).
  std::optional<std::string> downloadAddress;
};

// The name a face is listed under in the table: its picture name before the
// first "." (the whole name without one).
std::string faceKeyOf(std::string_view imageName);

// A face named `imageName`. With `downloadAddress` it shows the default
// picture until its own is fetched from there; otherwise the table's bundled
// picture when the table holds it, else the default picture.
QMFaceAttachment faceAttachment(const QMFaceContext& context, std::string imageName, std::string_view fileType,
                                YXSize size, std::optional<std::string> downloadAddress = std::nullopt);
// The face the face panel offers at `address`: named by the address's last
// path component. Nothing when that cannot be a picture name.
std::optional<QMFaceAttachment> faceAttachmentForAddress(const QMFaceContext& context, std::string_view address,
                                                         std::string_view fileType, YXSize size);

// An editable text as the input views hold it: UTF-8, one U+FFFC for each
// attachment, and the "imageName" of each attachment in text order (nothing
// for an attachment without one).
struct QMInputText {
  static constexpr std::string_view kObjectReplacement = "\xEF\xBF\xBC";  // U+FFFC

  std::string text;
  std::vector<std::optional<std::string>> attachments;
};

// The text to send: each face replaced in place by its code. A face whose
// name the table does not list (or an attachment without a name) is
// dropped: its character means nothing to the other side.
std::string textWithFaceCodes(const QMInputText& input, const QVFaceTable& faces);

// How many UTF-16 units of `text` to keep so that it holds at most `limit`:
// all of it when it fits, else `limit`, or one less where that would cut a
// character outside the Basic Multilingual Plane in half.
std::size_t limitedLength(std::string_view text, std::size_t limit);

}  // namespace qv::ui
