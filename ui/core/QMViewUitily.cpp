#include "ui/core/QMViewUitily.h"

namespace qv::ui {

TextAttributes QMViewUitily::defaultTextAttributes(const std::optional<Font>& font) {
  TextAttributes attributes;
  attributes.foregroundColor = "000000";
  attributes.font = font;
  attributes.alignment = TextAlignment::kLeft;
  attributes.lineBreakMode = LineBreakMode::kWordWrapping;
  attributes.writingDirection = WritingDirection::kLeftToRight;
  return attributes;
}

}  // namespace qv::ui
