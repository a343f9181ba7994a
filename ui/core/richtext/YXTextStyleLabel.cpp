/*
 * Turns a label's text and styled ranges into HTML. The setAttribution methods build attributions
 * and place them in mAttributionList through addAttribute, with positions in UTF-16 units.
 * exchangeHtmlText first parses the label's control or HTML text into more attributions, then
 * parseDefault walks the ordered list and rebuilds mStyleList so that the nodes cover the text
 * from start to end, and write joins the nodes' HTML. parseDefault clips text ranges in
 * mAttributionList in place, so the list is changed by a conversion.
 */
#include "ui/core/richtext/YXTextStyleLabel.h"

#include <algorithm>
#include <cstdio>

#include "client/model/QVUtf16.h"
#include "ui/core/richtext/YXHtml.h"
#include "ui/core/richtext/YXStringCategory.h"
#include "ui/core/richtext/YXStyle.h"
#include "ui/core/richtext/YXTextContext.h"
#include "ui/core/richtext/YXTextStyleParse.h"

namespace qv::ui {

namespace {

constexpr double kLabelSystemPointSize = 14;
// Four wide characters: their line height is the pixel size a font is
// written with.
constexpr std::string_view kMeasureText = "字体大小";

std::string substring(const std::string& text, std::uint64_t location, std::uint64_t length) {
  return std::string(utf16::substring(text, location, length));
}

}  // namespace

YXTextStyleLabel::YXTextStyleLabel(const YXTextContext& context, std::string text)
    : mContext(context), mText(std::move(text)), mFont(context.fonts.systemFontOfSize(kLabelSystemPointSize)) {}

YXTextStyleLabel::~YXTextStyleLabel() = default;

// Only the attributions are cleared; mStyleList is rebuilt on each parseDefault.
void YXTextStyleLabel::startAddAttribution() { mAttributionList.clear(); }

std::string YXTextStyleLabel::measuredFontSize(const Font& font) const {
  // A font's size is recorded as the line height of the measure text, rounded by "%.f" to a whole
  // number, so 16.7 gives "17".
  const double height = YXStringCategory::sizeWithWidth(kMeasureText, 0, font, mContext.fonts).height;
  char text[400];  // the widest double, 309 digits
  std::snprintf(text, sizeof(text), "%.f", height);
  return text;
}

void YXTextStyleLabel::setAttributionText(const Font& font, std::string textColor, YXRange range) {
  auto attribution = std::make_shared<YXAttributionText>();
  attribution->range = range;
  attribution->textColor = std::move(textColor);
  attribution->fontName = font.familyName;
  attribution->fontSize = measuredFontSize(font);
  addAttribute(std::move(attribution));
}

void YXTextStyleLabel::setAttributionBoxText(YXRange range, const Font& font, std::string textColor,
                                             std::string backColor, std::string highLightColor,
                                             std::int64_t tag, std::string hyperLink) {
  setAttributionBoxText(range, font, std::move(textColor), std::move(backColor), std::move(highLightColor), tag);
  // The overload below adds a run, and addAttribute appends runs, so the new box attribution is
  // the last one in the list.
  static_cast<YXAttributionBoxText&>(*mAttributionList.back()).hyperLink = std::move(hyperLink);
}

void YXTextStyleLabel::setAttributionBoxText(YXRange range, const Font& font, std::string textColor,
                                             std::string backColor, std::string highLightColor,
                                             std::int64_t /*tag*/) {
  auto attribution = std::make_shared<YXAttributionBoxText>();
  attribution->range = range;
  attribution->textColor = std::move(textColor);
  attribution->backgroundColor = std::move(backColor);
  attribution->highLightColor = std::move(highLightColor);
  attribution->fontName = font.familyName;
  attribution->fontSize = measuredFontSize(font);
  addAttribute(std::move(attribution));
}

void YXTextStyleLabel::setAttributionImage(std::optional<std::string> imagePath,
                                           std::optional<std::string> imageType,
                                           std::optional<std::string> imageDownPath,
                                           std::optional<std::string> imageDefaultPath, std::uint64_t location,
                                           YXSize imageSize, std::string align) {
  auto attribution =
      std::make_shared<YXAttributionImage>(std::move(imagePath), std::move(imageType), location, imageSize);
  attribution->imageDownPath = std::move(imageDownPath);
  attribution->defaultImagePath = std::move(imageDefaultPath);
  attribution->alignString = std::move(align);
  addAttribute(std::move(attribution));
}

void YXTextStyleLabel::addAttribute(std::shared_ptr<YXAttribution> attribution) {
  qv::ui::addAttribute(mAttributionList, std::move(attribution));
}

std::string YXTextStyleLabel::exchangeHtmlText() {
  // The order is required: parse adds attributions, parseDefault turns them into nodes, and write
  // reads the nodes.
  parse();
  parseDefault();
  return write();
}

void YXTextStyleLabel::parse() {
  // Control parsing also needs mControl; any other parse type leaves the attributions as they
  // were.
  if (mTextParseType == kParseControl && mControl) {
    parseControl();
  } else if (mTextParseType == kParseHTML) {
    parseHTML();
  }
}

void YXTextStyleLabel::parseControl() {
  YXTextStyleParse parser(*this);
  parser.setIsParseText(mIsParseText);
  parser.parse();
}

void YXTextStyleLabel::parseDefault() {
  // The node list is rebuilt from scratch, so repeated conversions do not stack nodes.
  mStyleList.clear();
  const std::uint64_t length = utf16::length(mText);
  const Font& font = mFont;
  // Text not covered by any attribution is shown in the label's own font, colour and measured
  // size.
  const std::string defaultSize = measuredFontSize(font);
  const auto addUncovered = [&](std::uint64_t from, std::uint64_t to) {
    auto node = std::make_shared<YXTextStyle>();
    node->text = substring(mText, from, to - from);
    node->fontName = font.familyName;
    node->fontSize = defaultSize;
    node->textColor = mTextColor;
    mStyleList.push_back(std::move(node));
  };

  for (std::size_t i = 0; i < mAttributionList.size(); ++i) {
    YXAttribution& current = *mAttributionList[i];
    if (current.isText()) {
      // A text run that starts at or beyond the end of the text stops the walk, so neither it nor
      // anything after it produces a node.
      if (current.range.location >= length) break;
      // The stored range is clipped, so the next step reads the clipped end: with a text length of
      // 10, location 8 and length 5 becomes length 2.
      if (current.range.end() > length) current.range.length = length - current.range.location;
    }

    // The text before this attribution that nothing covers. A picture placed
    // beyond the end of the text still comes after the whole text.
    const std::uint64_t before = std::min(current.range.location, length);
    // The gap begins where the previous attribution ended: if a run ends at 4 and the next one
    // starts at 7, units 4 to 6 become a default node.
    const std::uint64_t from = i == 0 ? 0 : mAttributionList[i - 1]->range.end();
    if (from < before) addUncovered(from, before);

    if (current.attributionType() == YXAttribution::kImage) {
      mStyleList.push_back(std::make_shared<YXImageStyle>(static_cast<const YXAttributionImage&>(current)));
    } else {
      const auto& run = static_cast<const YXAttributionText&>(current);
      std::string shown = substring(mText, run.range.location, run.range.length);
      // A run that selects no characters gives no node but still counts as covering its range for
      // the gap computation.
      if (!shown.empty()) {
        std::shared_ptr<YXTextStyle> node;
        if (run.attributionType() == YXAttribution::kBoxText) {
          const auto& box = static_cast<const YXAttributionBoxText&>(run);
          auto boxNode = std::make_shared<YXBoxTextStyle>();
          boxNode->highLightColor = box.highLightColor;
          boxNode->backgroundColor = box.backgroundColor;
          boxNode->hyperLink = box.hyperLink;
          node = std::move(boxNode);
        } else {
          node = std::make_shared<YXTextStyle>();
        }
        node->text = std::move(shown);
        // Properties that are unset stay unset here and are filled with the node's defaults when
        // it writes itself.
        node->fontSize = run.fontSize;
        node->textColor = run.textColor;
        node->fontName = run.fontName;
        mStyleList.push_back(std::move(node));
      }
    }

    // Only the last attribution adds the rest of the text; a picture placed beyond the end has an
    // end past the length, so nothing is added.
    if (i + 1 == mAttributionList.size() && current.range.end() < length) {
      addUncovered(current.range.end(), length);
    }
  }
}

std::string YXTextStyleLabel::write() {
  std::string html;
  // Nodes exist only when there are attributions, so a label with none is written as one run in
  // its own colour and font, with the size given in pt.
  if (mStyleList.empty()) {
    html = "<a style=\"COLOR: #" + yxhtml::escape(yxhtml::styleValue(mTextColor)) +
           ";font-size: " + yxhtml::escape(yxhtml::styleValue(measuredFontSize(mFont))) +
           "pt;font-family: " + yxhtml::escape(yxhtml::styleValue(mFont.familyName)) + "\">" +
           yxhtml::escape(mText) + "</a>";
  } else {
    // Each node fills its unset properties as it writes, so the nodes keep those defaults
    // afterwards.
    const YXStyleWriting writing{mContext.fonts, mContext.artDir};
    for (const auto& node : mStyleList) html += node->setFrameValue(writing);
  }
  // The joined HTML of all nodes is checked as one fragment.
  return yxhtml::closeUnbalancedTags(std::move(html));
}

}  // namespace qv::ui
