/*
 * Turns a colour field into an opaque toolkit colour by reading its three components through
 * QVStringCategory and scaling each one to the range 0 to 1.
 */
#include "ui/core/richtext/YXColorCategory.h"

#include "client/model/QVStringCategory.h"

namespace qv::ui {

namespace {
constexpr int kFull = 255;
}  // namespace

YXColor getColorFromRGBString(std::string_view text) {
  const int red = QVStringCategory::getRGBr(text);
  const int green = QVStringCategory::getRGBg(text);
  const int blue = QVStringCategory::getRGBb(text);
  // White returns the default YXColor, which is opaque black.
  if (red == kFull && green == kFull && blue == kFull) return {};
  // Each component is divided by 255, so 128 gives about 0.502.
  return {red / double{kFull}, green / double{kFull}, blue / double{kFull}, 1};
}

}  // namespace qv::ui
