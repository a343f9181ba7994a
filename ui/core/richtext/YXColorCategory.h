#pragma once

#include <string_view>

namespace qv::ui {

// A colour as the toolkit takes it: components from 0 to 1.
struct YXColor {
  double red = 0;
  double green = 0;
  double blue = 0;
  double alpha = 1;
  bool operator==(const YXColor&) const = default;
};

// The colour of a chat control string's colour field: hexadecimal pairs in
// the order blue, green, red, a missing pair counting 255. White (and so the
// empty text) is the chat's default colour and gives black. Opaque.
YXColor getColorFromRGBString(std::string_view text);

}  // namespace qv::ui
