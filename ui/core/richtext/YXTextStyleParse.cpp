/*
 * Turns the label's control string into attributions of that label. parse copies the control
 * string, splits it into a text part and an optional face part, and hands each ';'-separated run
 * to parseTextPart or parseImagePart. Text runs are chained: each starts where the last accepted
 * run ended, as kept in mCurrentTextAtt, and an empty or rejected run sends the next one back to
 * position 0. Face runs become one-character picture attributions whose address comes from the
 * context's emotion image server. Every accepted run goes through the label's addAttribute, and
 * parse never clears mCurrentTextAtt, so a later parse on the same reader goes on from the last
 * accepted run.
 */
#include "ui/core/richtext/YXTextStyleParse.h"

#include <cstdint>
#include <string>
#include <vector>

#include "client/model/QVStringCategory.h"
#include "client/model/QVUtf16.h"
#include "ui/core/Font.h"
#include "ui/core/richtext/YXAttribution.h"
#include "ui/core/richtext/YXControlFields.h"
#include "ui/core/richtext/YXTextContext.h"
#include "ui/core/richtext/YXTextStyleLabel.h"

namespace qv::ui {

namespace {

constexpr std::string_view kDefaultFacePicture = "IM_default_chatFace.png";
constexpr std::string_view kDefaultRunColor = "0";
constexpr double kRunSystemPointSize = 12;

// Only these three field indices are read; fields 2 and 3 of a run are skipped.
enum TextRunField { kRunLength = 0, kRunFont = 1, kRunColor = 4 };

}  // namespace

YXTextStyleParse::YXTextStyleParse(YXTextStyleLabel& label) : mTextStyleLabel(label) {}

YXTextStyleParse::~YXTextStyleParse() = default;

void YXTextStyleParse::parse() {
  if (!mTextStyleLabel.control()) return;
  // A copy: reading adds attributions to the label, never its control.
  const std::string control = *mTextStyleLabel.control();
  const control_fields::ControlParts parts = control_fields::controlParts(control);
  if (mIsParseText) parseText(parts.text);
  if (parts.images) parseImage(*parts.images);
}

void YXTextStyleParse::parseText(std::string_view textPart) {
  for (const std::string_view run : control_fields::split(textPart, ';')) parseTextPart(run);
}

void YXTextStyleParse::parseTextPart(std::string_view run) {
  // The start is taken before the reset, from the end of the last accepted run's range; after an
  // empty or rejected run there is none, so the next run starts at 0.
  const std::uint64_t start = mCurrentTextAtt ? mCurrentTextAtt->range.end() : 0;
  mCurrentTextAtt.reset();
  if (run.empty()) return;

  auto attribution = std::make_shared<YXAttributionText>();
  std::int64_t length = 0;
  // The defaults: the 12-point system font's family and the colour "0", kept for any field that is
  // empty or missing.
  std::string fontName = mTextStyleLabel.context().fonts.systemFontOfSize(kRunSystemPointSize).familyName;
  std::string color(kDefaultRunColor);
  const std::vector<std::string_view> fields = control_fields::textRunFields(run);
  for (std::size_t i = 0; i < fields.size(); ++i) {
    const std::string_view field = fields[i];
    if (field.empty()) continue;
    if (i == kRunLength) {
      // The length is read with exchageValue when the label's controlType is kControlHex, which is
      // its default, and with intValue otherwise.
      length = mTextStyleLabel.controlType() == YXTextStyleLabel::kControlHex
                   ? QVStringCategory::exchageValue(field)
                   : QVStringCategory::intValue(field);
    } else if (i == kRunFont) {
      fontName = field;
    } else if (i == kRunColor) {
      color = field;
    }
  }
  // A run is kept only with a positive length and a start that does not lie past the text's UTF-16
  // length; only the start is checked against the text, not the run's end.
  if (length > 0 && utf16::length(mTextStyleLabel.text()) >= start) {
    attribution->range = {start, static_cast<std::uint64_t>(length)};
    attribution->fontName = std::move(fontName);
    attribution->textColor = std::move(color);
    // Kept before the move, so the next run can start at this one's end.
    mCurrentTextAtt = attribution;
    mTextStyleLabel.addAttribute(std::move(attribution));
  }
}

void YXTextStyleParse::parseImage(std::string_view imagePart) {
  for (const std::string_view run : control_fields::split(imagePart, ';')) parseImagePart(run);
}

void YXTextStyleParse::parseImagePart(std::string_view run) {
  // A new face attribution for each run, replacing the previous one even when this run is then
  // rejected.
  mCurrentImageAtt = std::make_shared<YXAttributionImage>();
  const std::optional<control_fields::FaceRun> read = control_fields::faceRun(run);
  if (!read) return;
  const std::optional<std::string> address =
      control_fields::faceAddress(mTextStyleLabel.context().emotionImageServer, read->name);
  // A run that cannot be read, or a name that gives no address, adds nothing.
  if (!address) return;

  YXAttributionImage& face = *mCurrentImageAtt;
  // The face covers the one character at its position, with an empty size, the default face
  // picture as its alternative and top alignment.
  face.range = {read->position, 1};
  face.imagePath = *address;
  face.imageDownPath = *address;
  face.imageSize = {};
  face.defaultImagePath = std::string(kDefaultFacePicture);
  face.alignString = "top";
  mTextStyleLabel.addAttribute(mCurrentImageAtt);
}

}  // namespace qv::ui
