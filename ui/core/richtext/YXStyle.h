#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "ui/core/richtext/YXAttribution.h"

namespace qv::ui {

class IFontSystem;

// What a node needs to write itself: the system font's family for its
// defaults, and the folder of the bundled pictures its image sources may
// name.
struct YXStyleWriting {
  const IFontSystem& fonts;
  const std::filesystem::path& artDir;
};

// One piece of a rendered label. `setFrameValue` fills the properties still
// unset with the node's defaults (they stay filled) and returns the node's
// HTML; every text and attribute value in it is escaped, and sources and
// links are written only where they are safe to follow (YXHtml.h).
class YXBaseStyle {
 public:
  virtual ~YXBaseStyle() = default;
  std::int32_t styleType() const { return mStyleType; }
  virtual std::string setFrameValue(const YXStyleWriting& writing);

 protected:
  YXBaseStyle() = default;
  explicit YXBaseStyle(std::int32_t styleType) : mStyleType(styleType) {}

 private:
  std::int32_t mStyleType = 0;
};

// A coloured run: colour "0", size "15" and the family of the 12-point
// system font unless set.
class YXTextStyle : public YXBaseStyle {
 public:
  YXTextStyle() = default;
  std::string setFrameValue(const YXStyleWriting& writing) override;

  std::optional<std::string> text;
  std::optional<std::string> fontName;
  std::optional<std::string> fontSize;
  std::optional<std::string> textColor;

 protected:
  explicit YXTextStyle(std::int32_t styleType) : YXBaseStyle(styleType) {}
  void applyDefaults(const YXStyleWriting& writing, double systemPointSize);
};

// A linked run: as a run, with the 14-point system font's family and an
// empty link unless set.
class YXBoxTextStyle : public YXTextStyle {
 public:
  static constexpr std::int32_t kStyleType = 2;
  YXBoxTextStyle() : YXTextStyle(kStyleType) {}
  std::string setFrameValue(const YXStyleWriting& writing) override;

  std::optional<std::string> backgroundColor;
  std::optional<std::string> highLightColor;
  std::int64_t tag = 0;
  std::optional<std::string> hyperLink;
};

// A picture.
class YXImageStyle : public YXBaseStyle {
 public:
  explicit YXImageStyle(const YXAttributionImage& attribution);
  std::string setFrameValue(const YXStyleWriting& writing) override;

  std::optional<std::string> imagePath;
  std::optional<std::string> imageDownPath;
  std::optional<std::string> imageType;
  std::optional<std::string> defaultImagePath;
  std::optional<std::string> alignString;
  YXSize size;
};

}  // namespace qv::ui
