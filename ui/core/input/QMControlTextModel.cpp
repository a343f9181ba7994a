/*
 * Rebuilds an editable chat text from a peer's control string. parse clears the previous reading,
 * splits the control string into its text part and optional image part, and reads each
 * ';'-separated run of both into attributions merged into mAttributionList. Text runs are laid end
 * to end, each starting where mCurrentTextAtt ended, while a face sits at its own position with
 * length 1. Merging goes through qv::ui::addAttribute with colourOnlyTail for any tail it makes.
 * mutStringPieces then walks the list in order, giving each run's slice of the text and each face
 * an attachment.
 */
#include "ui/core/input/QMControlTextModel.h"

#include <algorithm>
#include <cstdint>
#include <utility>

#include "client/model/QVFaceTable.h"
#include "client/model/QVStringCategory.h"
#include "client/model/QVUtf16.h"
#include "ui/core/richtext/YXControlFields.h"

namespace qv::ui {

namespace {

constexpr std::string_view kTailColor = "0";

// The run after a face placed inside a run: its colour only, the view's own
// font and colour being what it is shown in anyway.
std::shared_ptr<YXAttributionText> colourOnlyTail(const YXAttributionText& /*split*/) {
  auto tail = std::make_shared<YXAttributionText>();
  tail->textColor = std::string(kTailColor);
  return tail;
}

// rfind gives npos when there is no '/', and npos + 1 wraps to 0, so the whole path is kept:
// "faces/5.png" gives "5.png" and "5.png" stays "5.png".
std::string lastPathComponent(std::string_view path) { return std::string(path.substr(path.rfind('/') + 1)); }

}  // namespace

QMControlTextModel::QMControlTextModel(const QMFaceContext& context) : mContext(context) {}

void QMControlTextModel::parse(const std::optional<std::string>& control) {
  // The reset comes before the null check, so a missing control string leaves an empty list rather
  // than the previous reading.
  mCurrentTextAtt.reset();
  mAttributionList.clear();
  if (!control) return;
  const control_fields::ControlParts parts = control_fields::controlParts(*control);
  parseText(parts.text);
  if (parts.images) parseImage(*parts.images);
}

void QMControlTextModel::parseText(std::string_view textPart) {
  for (const std::string_view run : control_fields::split(textPart, ';')) parseTextPart(run);
}

void QMControlTextModel::parseTextPart(std::string_view run) {
  // Runs of lengths 3 and 4 cover [0,3) and [3,7). The reset below happens before the empty check,
  // so an empty run leaves no current run and the run after it starts again at 0.
  const std::uint64_t start = mCurrentTextAtt ? mCurrentTextAtt->range.end() : 0;
  mCurrentTextAtt.reset();
  if (run.empty()) return;
  // Font and colour fields are there too; the view writes every run in its
  // own. A negative length covers nothing.
  const std::int32_t length = QVStringCategory::intValue(control_fields::textRunFields(run).front());
  auto attribution = std::make_shared<YXAttributionText>();
  attribution->range = {start, static_cast<std::uint64_t>(std::max(length, 0))};
  mCurrentTextAtt = attribution;
  addAttribute(std::move(attribution));
}

void QMControlTextModel::parseImage(std::string_view imagePart) {
  for (const std::string_view run : control_fields::split(imagePart, ';')) parseImagePart(run);
}

void QMControlTextModel::parseImagePart(std::string_view run) {
  const std::optional<control_fields::FaceRun> read = control_fields::faceRun(run);
  // A run faceRun cannot read adds nothing, and reading goes on with the next run.
  if (!read) return;
  auto face = std::make_shared<YXAttributionImage>();
  face->range = {read->position, 1};
  face->defaultImagePath = std::string(QMFaceAttachment::kDefaultPicture);
  // For a name such as "5.gif" the key is "5". A table face becomes "5.png" at 25 by 25. Any other
  // name keeps its own name at 30 by 30, with a download address, and is dropped when no address
  // can be built.
  const std::string key = faceKeyOf(read->name);
  if (mContext.faces.containsImageName(key)) {
    face->imagePath = key + "." + std::string(QMFaceAttachment::kPngType);
    face->imageSize = kTableFaceSize;
  } else {
    face->imageDownPath = control_fields::faceAddress(mContext.emotionImageServer, read->name);
    if (!face->imageDownPath) return;
    face->imagePath = std::string(read->name);
    face->imageSize = kServerFaceSize;
  }
  addAttribute(std::move(face));
}

void QMControlTextModel::addAttribute(std::shared_ptr<YXAttribution> attribution) {
  qv::ui::addAttribute(mAttributionList, std::move(attribution), colourOnlyTail);
}

std::vector<QMControlTextPiece> QMControlTextModel::mutStringPieces(std::string_view text,
                                                                    const std::optional<std::string>& control) {
  parse(control);
  std::vector<QMControlTextPiece> pieces;
  for (const std::shared_ptr<YXAttribution>& attribution : mAttributionList) {
    if (attribution->isText()) {
      const std::string_view part = utf16::substring(text, attribution->range.location, attribution->range.length);
      if (!part.empty()) pieces.push_back({std::string(part), std::nullopt});
      continue;
    }
    // The only non-text attributions this model adds are made in parseImagePart, so each one is a
    // YXAttributionImage.
    const auto& image = static_cast<const YXAttributionImage&>(*attribution);
    // The type passed is always png. A downloadAddress makes faceAttachment show the default
    // picture until the face is fetched.
    pieces.push_back({std::nullopt, faceAttachment(mContext, lastPathComponent(image.imagePath.value_or("")),
                                                   QMFaceAttachment::kPngType, image.imageSize, image.imageDownPath)});
  }
  return pieces;
}

}  // namespace qv::ui
