#pragma once

#include "ui/core/Font.h"

namespace qv::ui {

// Fonts as Qt lays them out: the application's font family as the system
// font, and sizes measured with its font metrics. GUI thread only.
class QtFontSystem final : public IFontSystem {
 public:
  Font systemFontOfSize(double pointSize) const override;
  TextSize sizeOfText(std::string_view text, const TextAttributes& attributes) const override;
};

}  // namespace qv::ui
