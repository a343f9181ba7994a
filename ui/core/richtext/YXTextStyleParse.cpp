#include "ui/core/richtext/YXTextStyleParse.h"

#include <cstdint>
#include <string>
#include <vector>

#include "client/model/QVStringCategory.h"
#include "client/model/QVUtf16.h"
#include "ui/core/Font.h"
#include "ui/core/richtext/YXAttribution.h"
#include "ui/core/richtext/YXTextContext.h"
#include "ui/core/richtext/YXTextStyleLabel.h"

namespace qv::ui {

namespace {

constexpr std::string_view kFacePath = "/zell/EmotionsImage/";
constexpr std::string_view kDefaultFacePicture = "IM_default_chatFace.png";
constexpr std::string_view kDefaultRunColor = "0";
constexpr double kRunSystemPointSize = 12;

enum TextRunField { kRunLength = 0, kRunFont = 1, kRunColor = 4 };
enum ImageRunField { kImagePosition = 0, kImageName = 1 };

std::vector<std::string_view> split(std::string_view text, char separator) {
  std::vector<std::string_view> pieces;
  for (std::size_t cut = text.find(separator); cut != std::string_view::npos; cut = text.find(separator)) {
    pieces.push_back(text.substr(0, cut));
    text.remove_prefix(cut + 1);
  }
  pieces.push_back(text);
  return pieces;
}

// A text run's fields end at ":" while one is left, then at ",".
std::vector<std::string_view> runFields(std::string_view run) {
  std::vector<std::string_view> fields;
  for (;;) {
    std::size_t cut = run.find(':');
    if (cut == std::string_view::npos) cut = run.find(',');
    if (cut == std::string_view::npos) break;
    fields.push_back(run.substr(0, cut));
    run.remove_prefix(cut + 1);
  }
  fields.push_back(run);
  return fields;
}

// The face's name as one path segment of its address: a peer's name can
// neither climb out of the face folder nor add a query.
std::optional<std::string> faceSegment(std::string_view name) {
  if (name == "." || name == "..") return std::nullopt;
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string segment;
  for (const char c : name) {
    const auto byte = static_cast<unsigned char>(c);
    const bool unreserved = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                            c == '-' || c == '.' || c == '_' || c == '~';
    if (unreserved) {
      segment += c;
    } else {
      segment += '%';
      segment += kHex[byte >> 4];
      segment += kHex[byte & 0x0F];
    }
  }
  return segment;
}

}  // namespace

YXTextStyleParse::YXTextStyleParse(YXTextStyleLabel& label) : mTextStyleLabel(label) {}

YXTextStyleParse::~YXTextStyleParse() = default;

void YXTextStyleParse::parse() {
  if (!mTextStyleLabel.control()) return;
  // A copy: reading adds attributions to the label, never its control.
  const std::string control = *mTextStyleLabel.control();
  const std::size_t bar = control.find('|');
  const std::string_view whole(control);
  if (mIsParseText) parseText(whole.substr(0, bar));
  if (bar != std::string_view::npos) parseImage(whole.substr(bar + 1));
}

void YXTextStyleParse::parseText(std::string_view textPart) {
  for (const std::string_view run : split(textPart, ';')) parseTextPart(run);
}

void YXTextStyleParse::parseTextPart(std::string_view run) {
  const std::uint64_t start = mCurrentTextAtt ? mCurrentTextAtt->range.end() : 0;
  mCurrentTextAtt.reset();
  if (run.empty()) return;

  auto attribution = std::make_shared<YXAttributionText>();
  std::int64_t length = 0;
  std::string fontName = mTextStyleLabel.context().fonts.systemFontOfSize(kRunSystemPointSize).familyName;
  std::string color(kDefaultRunColor);
  const std::vector<std::string_view> fields = runFields(run);
  for (std::size_t i = 0; i < fields.size(); ++i) {
    const std::string_view field = fields[i];
    if (field.empty()) continue;
    if (i == kRunLength) {
      length = mTextStyleLabel.controlType() == YXTextStyleLabel::kControlHex
                   ? QVStringCategory::exchageValue(field)
                   : QVStringCategory::intValue(field);
    } else if (i == kRunFont) {
      fontName = field;
    } else if (i == kRunColor) {
      color = field;
    }
  }
  if (length > 0 && utf16::length(mTextStyleLabel.text()) >= start) {
    attribution->range = {start, static_cast<std::uint64_t>(length)};
    attribution->fontName = std::move(fontName);
    attribution->textColor = std::move(color);
    mCurrentTextAtt = attribution;
    mTextStyleLabel.addAttribute(std::move(attribution));
  }
}

void YXTextStyleParse::parseImage(std::string_view imagePart) {
  for (const std::string_view run : split(imagePart, ';')) parseImagePart(run);
}

void YXTextStyleParse::parseImagePart(std::string_view run) {
  mCurrentImageAtt = std::make_shared<YXAttributionImage>();
  std::uint64_t position = 0;
  std::string_view name;
  const std::vector<std::string_view> fields = split(run, ':');
  if (!fields[kImagePosition].empty()) {
    // Positions are 32-bit on the wire; a longer one wraps as it always has.
    position = static_cast<std::uint32_t>(QVStringCategory::exchageValue(fields[kImagePosition]));
  }
  if (fields.size() > kImageName) name = fields[kImageName];
  if (name.empty()) return;
  const std::optional<std::string> segment = faceSegment(name);
  if (!segment) return;

  const std::string address = mTextStyleLabel.context().emotionImageServer + std::string(kFacePath) + *segment;
  YXAttributionImage& face = *mCurrentImageAtt;
  face.range = {position, 1};
  face.imagePath = address;
  face.imageDownPath = address;
  face.imageSize = {};
  face.defaultImagePath = std::string(kDefaultFacePicture);
  face.alignString = "top";
  mTextStyleLabel.addAttribute(mCurrentImageAtt);
}

}  // namespace qv::ui
