#include "ui/core/richtext/YXStyle.h"

#include <cstdio>

#include "ui/core/Font.h"
#include "ui/core/richtext/YXHtml.h"

namespace qv::ui {

namespace {

constexpr std::string_view kDefaultColor = "0";
constexpr std::string_view kDefaultFontSize = "15";
constexpr double kTextSystemPointSize = 12;
constexpr double kBoxTextSystemPointSize = 14;

void fill(std::optional<std::string>& property, std::string_view value) {
  if (!property) property = std::string(value);
}

std::string styleOf(const std::optional<std::string>& value) {
  return yxhtml::escape(yxhtml::styleValue(value.value_or("")));
}

std::string sixDecimals(double value) {
  char text[400];  // the widest double, 309 digits, with six decimals
  std::snprintf(text, sizeof(text), "%f", value);
  return text;
}

}  // namespace

std::string YXBaseStyle::setFrameValue(const YXStyleWriting&) { return {}; }

void YXTextStyle::applyDefaults(const YXStyleWriting& writing, double systemPointSize) {
  fill(textColor, kDefaultColor);
  fill(fontSize, kDefaultFontSize);
  if (!fontName) fontName = writing.fonts.systemFontOfSize(systemPointSize).familyName;
  fill(text, "");
}

std::string YXTextStyle::setFrameValue(const YXStyleWriting& writing) {
  applyDefaults(writing, kTextSystemPointSize);
  return "<a style=\"COLOR: #" + styleOf(textColor) + ";margin:2px 5px 0 0; font-size: " + styleOf(fontSize) +
         "px;font-family: " + styleOf(fontName) + "\">" + yxhtml::escape(*text) + "</a>";
}

std::string YXBoxTextStyle::setFrameValue(const YXStyleWriting& writing) {
  applyDefaults(writing, kBoxTextSystemPointSize);
  fill(hyperLink, "");
  std::string html = "<a style=\"COLOR: #" + styleOf(textColor) + ";font-size: " + styleOf(fontSize) +
                     "px;font-family: " + styleOf(fontName) + ";\"";
  // A link that could run a script or open a local file is left out: the
  // name still shows, it just cannot be clicked.
  if (const auto target = yxhtml::linkTarget(*hyperLink)) html += " href=\"" + yxhtml::escape(*target) + "\"";
  return html + ">" + yxhtml::escape(*text) + "</a>";
}

YXImageStyle::YXImageStyle(const YXAttributionImage& attribution)
    : imagePath(attribution.imagePath),
      imageDownPath(attribution.imageDownPath),
      imageType(attribution.imageType),
      defaultImagePath(attribution.defaultImagePath),
      alignString(attribution.alignString),
      size(attribution.imageSize) {}

std::string YXImageStyle::setFrameValue(const YXStyleWriting& writing) {
  fill(imageDownPath, "");
  std::string html = "<img align=\"" + yxhtml::escape(alignString.value_or("")) + "\"";
  std::optional<std::string> source = yxhtml::imageSource(*imageDownPath, writing.artDir);
  // Without a usable address the bundled default picture shows, not its
  // file name as the alternative text.
  if (!source && defaultImagePath) source = yxhtml::imageSource(*defaultImagePath, writing.artDir);
  if (source) html += " src=\"" + yxhtml::escape(*source) + "\"";
  // A picture without a default one gets an empty alternative text.
  html += " alt=\"" + yxhtml::escape(defaultImagePath.value_or("")) + "\"";
  if (size.width != 0) {
    html += " height=\"" + sixDecimals(size.height) + "\" width=\"" + sixDecimals(size.width) + "\"";
  }
  return html + ">";
}

}  // namespace qv::ui
