#pragma once

#include <memory>
#include <string_view>

namespace qv::ui {

class YXAttributionImage;
class YXAttributionText;
class YXTextStyleLabel;

// Reads a label's chat control string into attributions of that label:
//
//   control   = textPart [ "|" imagePart ]
//   textPart  = textRun *( ";" textRun )
//   textRun   = length ":" font "," third "," fourth "," colour
//   imagePart = imageRun *( ";" imageRun )
//   imageRun  = position ":" name *( ":" ignored )
//
// Faces are always read; text runs only with isParseText. The string comes
// from peers: any text gives some set of attributions, never a failure.
class YXTextStyleParse {
 public:
  // `label` must outlive the reader.
  explicit YXTextStyleParse(YXTextStyleLabel& label);
  ~YXTextStyleParse();
  YXTextStyleParse(const YXTextStyleParse&) = delete;
  YXTextStyleParse& operator=(const YXTextStyleParse&) = delete;

  bool isParseText() const { return mIsParseText; }
  void setIsParseText(bool on) { mIsParseText = on; }

  // The whole control string of the label; nothing without one.
  void parse();
  // The text runs: each starts where the run before it ended.
  void parseText(std::string_view textPart);
  void parseTextPart(std::string_view run);
  // The face runs.
  void parseImage(std::string_view imagePart);
  void parseImagePart(std::string_view run);

 private:
  YXTextStyleLabel& mTextStyleLabel;
  // The run read last; it marks where the next run starts.
  std::shared_ptr<YXAttributionText> mCurrentTextAtt;
  std::shared_ptr<YXAttributionImage> mCurrentImageAtt;
  bool mIsParseText = false;
};

}  // namespace qv::ui
