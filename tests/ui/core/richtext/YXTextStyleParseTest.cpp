/*
 * Tests YXTextStyleParse, which reads a label's control string into the label's attribution list.
 * Text runs come before "|" and faces after it; runs are read only when isParseText is set, with
 * lengths in hex or decimal by control type, while faces are read either way. The read helper
 * builds a fresh label over 40 "x" characters per call, parses, returns describe's short form and
 * keeps the label for field checks.
 */
#include "ui/core/richtext/YXTextStyleParse.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/ui/core/richtext/RichTextTestSupport.h"
#include "tests/ui/support/FixedFontSystem.h"
#include "ui/core/richtext/YXTextContext.h"
#include "ui/core/richtext/YXTextStyleLabel.h"

namespace qv::ui {
namespace {

using testing::describe;

constexpr const char* kFaces = "http://faces.test/zell/EmotionsImage/";

class YXTextStyleParseTest : public ::testing::Test {
 protected:
  // Reads `control` into a fresh label over 40 characters.
  std::string read(const std::string& control, bool isParseText = false,
                   std::int32_t controlType = YXTextStyleLabel::kControlHex, std::string text = std::string(40, 'x')) {
    // A new label on each call means no attribution survives from an earlier case; the parser
    // writes into the label it is given by reference.
    label = std::make_unique<YXTextStyleLabel>(context, std::move(text));
    label->setControl(control);
    label->setControlType(controlType);
    YXTextStyleParse parser(*label);
    parser.setIsParseText(isParseText);
    parser.parse();
    return describe(label->attributionList());
  }

  testing::FixedFontSystem fonts;
  YXTextContext context{fonts, {}, "http://faces.test"};
  std::unique_ptr<YXTextStyleLabel> label;
};

TEST_F(YXTextStyleParseTest, FacesAreReadFromTheImageRuns) {
  struct Case {
    const char* control;
    std::string expected;
  };
  const std::string face5 = std::string("[") + kFaces + "5.gif]";
  // A face piece is "hex position:file": a to f count in either case and any other character as a
  // 0 digit, so "1g" is 16 and "g1" is 1, and 0x100000003 wraps to 3. Anything after a second
  // colon is ignored, a piece without a file, or with "." or "..", adds nothing, and other names
  // are percent-encoded as one path segment. Faces end up in position order.
  const Case cases[] = {
      {"|1a:5.gif", "I26" + face5},
      {"|1A:5.gif", "I26" + face5},
      {"|1a", ""},
      {"|1a:", ""},
      {"|1a:5.gif:x", "I26" + face5},
      {"1a:5.gif", ""},  // no "|": no faces
      {"", ""},
      {"|", ""},
      {"|;;2:5.gif;", "I2" + face5},  // empty pieces add nothing
      {"|:5.gif", "I0" + face5},      // an empty position stays 0
      {"|1g:5.gif", "I16" + face5},   // a non-hex digit counts 0
      {"|g1:5.gif", "I1" + face5},
      {"|2:5.gif;0:5.gif", "I0" + face5 + " I2" + face5},
      // Positions wrap at 32 bits as they are read.
      {"|100000003:5.gif", "I3" + face5},
      // A peer's name stays one segment of the face folder's address.
      {"|2:../x.gif", std::string("I2[") + kFaces + "..%2Fx.gif]"},
      {"|2:a b?c#d", std::string("I2[") + kFaces + "a%20b%3Fc%23d]"},
      {"|2:..", ""},
      {"|2:.", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.control);
    EXPECT_EQ(read(c.control), c.expected);
  }
}

TEST_F(YXTextStyleParseTest, AFaceGetsTheDefaultPictureAndNoSize) {
  read("|1a:5.gif");
  ASSERT_EQ(label->attributionList().size(), 1u);
  // The face covers one character and gets the faces address as both path and download path, the
  // chat-face default and a zero size.
  const auto& face = static_cast<const YXAttributionImage&>(*label->attributionList()[0]);
  EXPECT_EQ(face.range, (YXRange{26, 1}));
  EXPECT_EQ(face.imageDownPath, std::string(kFaces) + "5.gif");
  EXPECT_EQ(face.imagePath, face.imageDownPath);
  EXPECT_EQ(face.defaultImagePath, "IM_default_chatFace.png");
  EXPECT_EQ(face.alignString, "top");
  EXPECT_EQ(face.imageSize, (YXSize{0, 0}));
}

TEST_F(YXTextStyleParseTest, TextRunsFollowEachOtherWhenAsked) {
  struct Case {
    const char* control;
    std::int32_t controlType;
    std::string expected;
  };
  // Runs are laid end to end from 0, each start being the previous start plus its length. An empty
  // piece, or a run whose length reads 0 or wraps to -1, adds nothing and resets the next start to
  // 0. A run is still added when it starts at the text end of 40, but after T(40,1) the next start
  // of 41 adds nothing. In the last case the face at 2 splits T(0,3) and its empty tail is
  // dropped.
  const Case cases[] = {
      {"3:,B,0,0;2:,B,0,0", YXTextStyleLabel::kControlHex, "T(0,3) T(3,2)"},
      {"10:,,,", YXTextStyleLabel::kControlHex, "T(0,16)"},
      {"10:,,,", 0, "T(0,10)"},
      {"a:,,,", YXTextStyleLabel::kControlHex, "T(0,10)"},
      {"a:,,,", 0, ""},
      {"3:;;2:", YXTextStyleLabel::kControlHex, "T(0,3) T(0,2)"},  // an empty piece restarts at 0
      {"0:;2:", YXTextStyleLabel::kControlHex, "T(0,2)"},          // so does a run that added nothing
      {"ffffffff:;2:", YXTextStyleLabel::kControlHex, "T(0,2)"},   // -1 after the 32-bit wrap
      {"20:;8:;1:;1:", YXTextStyleLabel::kControlHex, "T(0,32) T(32,8) T(40,1)"},  // starts up to the end
      {"3:;1|2:5.gif", YXTextStyleLabel::kControlHex,
       std::string("T(0,2) I2[") + kFaces + "5.gif] T(3,1)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.control);
    EXPECT_EQ(read(c.control, true, c.controlType), c.expected);
  }
  // With text parsing off the runs are skipped but the face after "|" is still read.
  EXPECT_EQ(read("3:,B,0,0;2:,B,0,0|2:5.gif", false), std::string("I2[") + kFaces + "5.gif]");
}

TEST_F(YXTextStyleParseTest, RunFieldsEndAtColonsWhileOneIsLeftThenAtCommas) {
  struct Case {
    const char* control;
    const char* fontName;
    const char* textColor;
  };
  // The first field is the length, the second the font name and the fifth the colour:
  // "5:a:b,c,d,e" splits into 5, a, b, c, d, e. Empty fields keep the defaults "Sys12" and "0",
  // extra fields are ignored, and fontSize is left unset.
  const Case cases[] = {
      {"5:Arial,B,0,ff0000", "Arial", "ff0000"},
      {"5:a:b,c,d,e", "a", "d"},  // fields 5 a b c d e
      {"5:,,,,", "Sys12", "0"},   // empty fields keep the defaults
      {"5", "Sys12", "0"},
      {"5:Serif,B,0,318dd9,extra,more", "Serif", "318dd9"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.control);
    ASSERT_EQ(read(c.control, true), "T(0,5)");
    const auto& run = static_cast<const YXAttributionText&>(*label->attributionList()[0]);
    EXPECT_EQ(run.fontName, c.fontName);
    EXPECT_EQ(run.textColor, c.textColor);
    EXPECT_FALSE(run.fontSize);
  }
}

}  // namespace
}  // namespace qv::ui
