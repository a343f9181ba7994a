#pragma once

#include <cstdio>
#include <string>
#include <string_view>

#include "ui/core/Font.h"

namespace qv::ui::testing {

// Fonts with fixed numbers: the system font at N points is the family
// "SysN", and a text laid out with a font is its point size plus 3.3 high
// (so the measured size of a 14-point font is "17"). Remembers the last
// measurement.
class FixedFontSystem : public IFontSystem {
 public:
  static constexpr double kExtraHeight = 3.3;

  Font systemFontOfSize(double pointSize) const override {
    char family[32];
    std::snprintf(family, sizeof(family), "Sys%g", pointSize);
    return {family, pointSize};
  }
  TextSize sizeOfText(std::string_view text, const TextAttributes& attributes) const override {
    lastText = std::string(text);
    lastAttributes = attributes;
    const double points = attributes.font ? attributes.font->pointSize : 0;
    return {points * static_cast<double>(text.size()), points + kExtraHeight};
  }

  mutable std::string lastText;
  mutable TextAttributes lastAttributes;
};

}  // namespace qv::ui::testing
