#pragma once

#include <optional>

#include "ui/core/Font.h"

namespace qv::ui {

// The view utility every window uses. So far it holds the text attributes
// that texts are measured and shown with.
class QMViewUitily {
 public:
  // A fresh set: black, the font when one is given, left-aligned, wrapped at
  // words, written left to right.
  static TextAttributes defaultTextAttributes(const std::optional<Font>& font);
};

}  // namespace qv::ui
