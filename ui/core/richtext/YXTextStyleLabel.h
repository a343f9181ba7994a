#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "ui/core/Font.h"
#include "ui/core/richtext/YXAttribution.h"

namespace qv::ui {

class YXBaseStyle;
struct YXTextContext;

// One rich text: a plain text, and the attributions that say how ranges of
// it are shown (coloured runs, linked runs, pictures standing in for one
// character each). It renders as one HTML fragment for a chat document.
// Positions are UTF-16 units of the text. Main thread only.
//
// A label is long-lived: its owner refills it for each message
// (startAddAttribution, new text and control string, new attributions) and
// renders it.
class YXTextStyleLabel {
 public:
  static constexpr std::int32_t kParseNone = 0;
  static constexpr std::int32_t kParseHTML = 1;
  static constexpr std::int32_t kParseControl = 2;
  static constexpr std::int32_t kControlHex = 1;

  // `context` must outlive the label. The font starts as the 14-point
  // system font, the colour as "0".
  explicit YXTextStyleLabel(const YXTextContext& context, std::string text = {});
  ~YXTextStyleLabel();
  YXTextStyleLabel(const YXTextStyleLabel&) = delete;
  YXTextStyleLabel& operator=(const YXTextStyleLabel&) = delete;

  // Empties the attributions before a refill.
  void startAddAttribution();
  // A run in `textColor`, with the font's family and measured size.
  void setAttributionText(const Font& font, std::string textColor, YXRange range);
  // A linked run. `tag` is accepted and not kept: the attribution's stays 0.
  void setAttributionBoxText(YXRange range, const Font& font, std::string textColor, std::string backColor,
                             std::string highLightColor, std::int64_t tag, std::string hyperLink);
  void setAttributionBoxText(YXRange range, const Font& font, std::string textColor, std::string backColor,
                             std::string highLightColor, std::int64_t tag);
  // A picture over the one character at `location`; `imageDownPath` is the
  // source written into the HTML, `imageDefaultPath` its alternative text.
  void setAttributionImage(std::optional<std::string> imagePath, std::optional<std::string> imageType,
                           std::optional<std::string> imageDownPath,
                           std::optional<std::string> imageDefaultPath, std::uint64_t location,
                           YXSize imageSize, std::string align = "top");
  // Every setter ends here; see qv::ui::addAttribute for the order kept.
  void addAttribute(std::shared_ptr<YXAttribution> attribution);

  // Reads the control string when the parse type asks for it, rebuilds the
  // style nodes and writes them. Faces read from the control string stay
  // among the attributions until the next startAddAttribution.
  std::string exchangeHtmlText();
  // The control string's faces (and, with isParseText, its runs) become
  // attributions when the parse type is kParseControl; kParseHTML reads
  // nothing.
  void parse();
  void parseControl();
  void parseHTML() {}
  // The style nodes of the attributions and of the text they leave uncovered.
  void parseDefault();

  // The size written for a font: the height of "字体大小" laid out in one
  // line, in whole pixels.
  std::string measuredFontSize(const Font& font) const;

  const std::string& text() const { return mText; }
  void setText(std::string text) { mText = std::move(text); }
  const std::optional<std::string>& control() const { return mControl; }
  void setControl(std::optional<std::string> control) { mControl = std::move(control); }
  const Font& font() const { return mFont; }
  void setFont(Font font) { mFont = std::move(font); }
  const std::string& textColor() const { return mTextColor; }
  void setTextColor(std::string color) { mTextColor = std::move(color); }
  std::int32_t textParseType() const { return mTextParseType; }
  void setTextParseType(std::int32_t type) { mTextParseType = type; }
  std::int32_t controlType() const { return mControlType; }
  void setControlType(std::int32_t type) { mControlType = type; }
  bool isParseText() const { return mIsParseText; }
  void setIsParseText(bool on) { mIsParseText = on; }
  const YXAttributionList& attributionList() const { return mAttributionList; }
  const std::vector<std::shared_ptr<YXBaseStyle>>& styleList() const { return mStyleList; }
  const YXTextContext& context() const { return mContext; }

 private:
  std::string write();

  const YXTextContext& mContext;
  std::string mText;
  std::optional<std::string> mControl;
  Font mFont;
  std::string mTextColor = "0";
  YXAttributionList mAttributionList;
  std::vector<std::shared_ptr<YXBaseStyle>> mStyleList;
  std::int32_t mTextParseType = kParseNone;
  std::int32_t mControlType = kControlHex;
  bool mIsParseText = false;
};

}  // namespace qv::ui
