#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace qv::ui {

// A stretch of a label's text, in UTF-16 units.
struct YXRange {
  std::uint64_t location = 0;
  std::uint64_t length = 0;

  // One past the last unit; stays at the largest value rather than wrap, so
  // that positions read from a peer never fold back into the text.
  std::uint64_t end() const { return length > UINT64_MAX - location ? UINT64_MAX : location + length; }
  bool operator==(const YXRange&) const = default;
};

// An image's size in pixels; a width of 0 leaves the size to the picture.
struct YXSize {
  double width = 0;
  double height = 0;
  bool operator==(const YXSize&) const = default;
};

// How one range of a label's text is shown. Attributions are shared between
// a label's list and whoever made them; unset texts are std::nullopt.
class YXAttribution {
 public:
  static constexpr std::int32_t kText = 0;
  static constexpr std::int32_t kImage = 1;
  static constexpr std::int32_t kBoxText = 2;

  virtual ~YXAttribution() = default;

  std::int32_t attributionType() const { return mAttributionType; }
  // Text and boxed text: runs whose characters are shown.
  bool isText() const { return mAttributionType != kImage; }

  YXRange range;

 protected:
  explicit YXAttribution(std::int32_t type) : mAttributionType(type) {}

 private:
  std::int32_t mAttributionType;
};

// A coloured run in a font. `text` is kept, never shown: the characters come
// from the label's text over the range.
class YXAttributionText : public YXAttribution {
 public:
  YXAttributionText() : YXAttribution(kText) {}

  std::optional<std::string> text;
  std::optional<std::string> fontName;
  std::optional<std::string> fontSize;   // decimal pixels, "15"
  std::optional<std::string> textColor;  // hexadecimal RGB, "318dd9"

 protected:
  explicit YXAttributionText(std::int32_t type) : YXAttribution(type) {}
};

// A linked run (a user's name).
class YXAttributionBoxText : public YXAttributionText {
 public:
  YXAttributionBoxText() : YXAttributionText(kBoxText) {}

  std::optional<std::string> backgroundColor;
  std::optional<std::string> highLightColor;
  std::int64_t tag = 0;
  std::optional<std::string> hyperLink;
};

// A picture that stands in for the one character of its range.
class YXAttributionImage : public YXAttribution {
 public:
  YXAttributionImage() : YXAttribution(kImage) {}
  YXAttributionImage(std::optional<std::string> imagePath, std::optional<std::string> imageType,
                     std::uint64_t location, YXSize imageSize);

  std::optional<std::string> imagePath;        // a bundled name or an address
  std::optional<std::string> imageType;        // "png", "gif"
  std::optional<std::string> imageDownPath;    // the source written into the HTML
  std::optional<std::string> defaultImagePath; // the alternative text
  YXSize imageSize;
  std::optional<std::string> alignString = "top";
};

using YXAttributionList = std::vector<std::shared_ptr<YXAttribution>>;

// Makes the run that follows an image placed inside `split`.
using YXTailMaker = std::function<std::shared_ptr<YXAttributionText>(const YXAttributionText& split)>;

// The plain run a label puts after an image placed inside a run: the run's
// colour, font, size and text, and no link.
std::shared_ptr<YXAttributionText> plainTailOf(const YXAttributionText& split);

// Puts `attribution` into `list` so that, read from the front, the
// attributions follow each other through the text. Runs are appended in the
// order they come. An image goes before the first attribution that lies
// after it, after earlier images at its location, and takes its character
// out of the run that holds it: the first or last character is cut off (a
// run left empty goes), a character inside splits the run, `makeTail` making
// the part after the image.
void addAttribute(YXAttributionList& list, std::shared_ptr<YXAttribution> attribution,
                  const YXTailMaker& makeTail = plainTailOf);

}  // namespace qv::ui
