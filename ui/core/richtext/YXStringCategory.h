#pragma once

#include <string>
#include <string_view>

#include "ui/core/Font.h"

namespace qv::ui {

// Text operations of the rich-text classes and the input views.
struct YXStringCategory {
  // The size of `text` laid out in one line with the font's default text
  // attributes; `width` does not limit it.
  static TextSize sizeWithWidth(std::string_view text, double width, const Font& font,
                                const IFontSystem& fonts);
  // The part of a file name before its first "."; empty without one (unlike
  // the client's QVStringCategory::getImageName, which keeps the whole name).
  static std::string getImageName(std::string_view fileName);
  // The part after the first "."; empty without one.
  static std::string getImageType(std::string_view fileName);
  // The name before the first "." with `type` behind a ".".
  static std::string replaceImageType(std::string_view fileName, std::string_view type);
};

}  // namespace qv::ui
