#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace qv::ui {

// A font as the windows name it: a family and a size in points.
struct Font {
  std::string familyName;
  double pointSize = 0;

  bool operator==(const Font&) const = default;
};

// The size a text takes when laid out.
struct TextSize {
  double width = 0;
  double height = 0;
};

enum class TextAlignment { kLeft, kNatural };
enum class LineBreakMode { kWordWrapping };
enum class WritingDirection { kLeftToRight, kNatural };

// How a text is laid out: its colour, font and paragraph style.
struct TextAttributes {
  std::string foregroundColor = "000000";  // hexadecimal RGB, no "#"
  std::optional<Font> font;                // the toolkit's default when unset
  TextAlignment alignment = TextAlignment::kNatural;
  LineBreakMode lineBreakMode = LineBreakMode::kWordWrapping;
  WritingDirection writingDirection = WritingDirection::kNatural;
};

// What only the toolkit knows about fonts. The window layer passes the real
// one; tests pass fixed numbers. Main thread only.
class IFontSystem {
 public:
  virtual ~IFontSystem() = default;

  // The system's user-interface font at `pointSize`.
  virtual Font systemFontOfSize(double pointSize) const = 0;
  // The size of `text` laid out in one line with `attributes`.
  virtual TextSize sizeOfText(std::string_view text, const TextAttributes& attributes) const = 0;
};

}  // namespace qv::ui
