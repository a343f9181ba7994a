/*
 * Measures text with the font system and splits file names at their first ".", so "a.b.png" gives
 * the name "a" and the type "b.png".
 */
#include "ui/core/richtext/YXStringCategory.h"

#include "ui/core/QMViewUitily.h"

namespace qv::ui {

TextSize YXStringCategory::sizeWithWidth(std::string_view text, double /*width*/, const Font& font,
                                         const IFontSystem& fonts) {
  return fonts.sizeOfText(text, QMViewUitily::defaultTextAttributes(font));
}

std::string YXStringCategory::getImageName(std::string_view fileName) {
  const std::size_t dot = fileName.find('.');
  // The name is kept only when a dot exists; "face" gives an empty name.
  return dot == std::string_view::npos ? std::string() : std::string(fileName.substr(0, dot));
}

std::string YXStringCategory::getImageType(std::string_view fileName) {
  const std::size_t dot = fileName.find('.');
  return dot == std::string_view::npos ? std::string() : std::string(fileName.substr(dot + 1));
}

std::string YXStringCategory::replaceImageType(std::string_view fileName, std::string_view type) {
  // A name with no dot has an empty name part, so "face" with "gif" gives ".gif".
  return getImageName(fileName) + "." + std::string(type);
}

}  // namespace qv::ui
