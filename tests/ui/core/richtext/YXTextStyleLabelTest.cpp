/*
 * Tests YXTextStyleLabel, which holds a text, an ordered attribution list and a style list, and
 * writes them as HTML with exchangeHtmlText. Attributions come either from the setters or from a
 * control string read when the parse type asks for it. The written walk puts text covered by no
 * attribution in anchors in the label's own font, each run or name in its own anchor and each
 * picture as an img, dropping the placeholder character under a picture. All text and values go
 * through the escaping and filtering checked in YXHtmlTest.
 */
#include "ui/core/richtext/YXTextStyleLabel.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "tests/client/support/TempDir.h"
#include "tests/ui/core/richtext/RichTextTestSupport.h"
#include "tests/ui/support/FixedFontSystem.h"
#include "ui/core/richtext/YXStyle.h"
#include "ui/core/richtext/YXTextContext.h"

namespace qv::ui {
namespace {

using testing::describe;

// The label's own font is the 14-point system font: family "Sys14",
// measured "17". Names are written at 11 points: "Sys11", "14".
constexpr const char* kPlain = R"(<a style="COLOR: #0;margin:2px 5px 0 0; font-size: 17px;font-family: Sys14">)";
// Start of the img written for a face read from a control string: the context's faces address
// joined with the face folder; a test appends the file name and the alt.
constexpr const char* kFace = R"(<img align="top" src="http://faces.test/zell/EmotionsImage/)";

class YXTextStyleLabelTest : public ::testing::Test {
 protected:
  // The icon must exist before a test runs, since a bundled image source is written only when its
  // file is found under app.
  YXTextStyleLabelTest() {
    std::filesystem::create_directories(art.path() / "app");
    std::ofstream(art.path() / "app" / "Icon_user_power3.png") << "png";
  }

  // Runs and names use this 11-point font, which measures "14"; that measured value is the
  // font-size the attributions carry.
  const Font small{"Sys11", 11};
  testing::FixedFontSystem fonts;
  qv::testing::TempDir art;
  // Members are built in declaration order, so fonts and art exist before context refers to them,
  // and context before label.
  YXTextContext context{fonts, art.path(), "http://faces.test"};
  YXTextStyleLabel label{context};
};

TEST_F(YXTextStyleLabelTest, StartsWithTheSystemFontAndBlackAndReadsNothing) {
  // A new label starts in the 14-point system font, colour "0", with no parsing and hex control
  // lengths.
  EXPECT_EQ(label.font(), (Font{"Sys14", 14}));
  EXPECT_EQ(label.textColor(), "0");
  EXPECT_EQ(label.textParseType(), YXTextStyleLabel::kParseNone);
  EXPECT_EQ(label.controlType(), YXTextStyleLabel::kControlHex);
  EXPECT_FALSE(label.isParseText());
  EXPECT_TRUE(label.attributionList().empty());
  EXPECT_TRUE(label.styleList().empty());
}

TEST_F(YXTextStyleLabelTest, FontsAreMeasuredByTheirLineWithTheDefaultAttributes) {
  // The sample line and default attributes are measured with the given font, and the result is
  // rounded to the nearest whole number and returned as text: 14.7 becomes "15".
  EXPECT_EQ(label.measuredFontSize({"Any", 14}), "17");
  EXPECT_EQ(fonts.lastText, "字体大小");
  EXPECT_EQ(fonts.lastAttributes.font, (Font{"Any", 14}));
  EXPECT_EQ(fonts.lastAttributes.foregroundColor, "000000");
  EXPECT_EQ(fonts.lastAttributes.alignment, TextAlignment::kLeft);
  EXPECT_EQ(fonts.lastAttributes.lineBreakMode, LineBreakMode::kWordWrapping);
  EXPECT_EQ(fonts.lastAttributes.writingDirection, WritingDirection::kLeftToRight);
  EXPECT_EQ(label.measuredFontSize({"Any", 11.4}), "15");  // 14.7 rounds to nearest
}

TEST_F(YXTextStyleLabelTest, SettersFillTheAttributions) {
  // Insertion follows the same order rules as in YXAttributionTest: the icon at 1 splits {0,3}
  // into T(0,1) I1 T(2,1), and the badge at 9 goes after B(8,1).
  label.setAttributionText(small, "ff0000", {0, 3});
  // The argument 42 is a tag, the last one the optional link; the next call leaves the link out.
  label.setAttributionBoxText({3, 5}, small, "318dd9", "0", "0", 42, "42(QuaverMACUserID)");
  label.setAttributionBoxText({8, 1}, small, "318dd9", "0", "0", 7);
  // The arguments are path, type, download path, default path, location, size and an optional
  // align that otherwise stays "top".
  label.setAttributionImage("Icon_user_power3.png", "png", "Icon_user_power3.png", std::nullopt, 1, {20, 20});
  label.setAttributionImage("badge", std::nullopt, "http://img.test/b.gif", "d.png", 9, {}, "bottom");
  ASSERT_EQ(describe(label.attributionList()), "T(0,1) I1[Icon_user_power3.png] T(2,1) B(3,5) B(8,1) I9[badge]");

  const auto& run = static_cast<const YXAttributionText&>(*label.attributionList()[0]);
  EXPECT_EQ(run.textColor, "ff0000");
  EXPECT_EQ(run.fontName, "Sys11");
  // The stored size is the measured "14" of the 11-point font, not 11.
  EXPECT_EQ(run.fontSize, "14");
  const auto& name = static_cast<const YXAttributionBoxText&>(*label.attributionList()[3]);
  EXPECT_EQ(name.tag, 0);  // the tag is not kept
  EXPECT_EQ(name.hyperLink, "42(QuaverMACUserID)");
  EXPECT_EQ(name.backgroundColor, "0");
  EXPECT_EQ(name.highLightColor, "0");
  EXPECT_EQ(name.fontSize, "14");
  const auto& unlinked = static_cast<const YXAttributionBoxText&>(*label.attributionList()[4]);
  EXPECT_EQ(unlinked.tag, 0);
  EXPECT_FALSE(unlinked.hyperLink);
  const auto& badge = static_cast<const YXAttributionImage&>(*label.attributionList()[5]);
  EXPECT_EQ(badge.imageDownPath, "http://img.test/b.gif");
  EXPECT_EQ(badge.defaultImagePath, "d.png");
  EXPECT_EQ(badge.alignString, "bottom");

  // startAddAttribution empties the list; the next test relies on it to start each case afresh on
  // one label.
  label.startAddAttribution();
  EXPECT_TRUE(label.attributionList().empty());
}

TEST_F(YXTextStyleLabelTest, WritesTheNodesOfTheAttributionsAndTheUncoveredText) {
  struct Case {
    const char* name;
    std::string text;
    std::function<void(YXTextStyleLabel&)> fill;
    std::string expected;
  };
  // A plain run's anchor carries margin and a px size; the label's own font gets the pt form only
  // when the whole text is one anchor with no attribution written.
  const std::string red = R"(<a style="COLOR: #ff0000;margin:2px 5px 0 0; font-size: 14px;font-family: Sys11">)";
  // An icon with a size writes height and width with six decimals, and an empty alt when it has no
  // default picture.
  const std::string icon = R"(<img align="top" src="Icon_user_power3.png" alt="" height="20.000000" width="20.000000">)";
  // Positions count UTF-16 units: in "😀x\x02" the emoji takes 0 and 1, x is 2 and the placeholder
  // at 3 is replaced by the picture. A picture beyond the text is written after it, and a source
  // that is neither web nor bundled falls back to the bundled default.
  const Case cases[] = {
      {"three letters are one anchor sized in points", "abc", [](YXTextStyleLabel&) {},
       R"(<a style="COLOR: #0;font-size: 17pt;font-family: Sys14">abc</a>)"},
      {"the placeholder under a picture is never written", "ab\x02",
       [](YXTextStyleLabel& l) { l.setAttributionImage("x", std::nullopt, "http://img.test/x.png", "d.png", 2, {}); },
       std::string(kPlain) + R"(ab</a><img align="top" src="http://img.test/x.png" alt="d.png">)"},
      {"a run past the end is cut, one at the end ends the walk", "abcde",
       [this](YXTextStyleLabel& l) {
         // The run {2,10} is written only up to the text end, as "cde".
         l.setAttributionText(small, "ff0000", {2, 10});
         // This run starts at the text end, so the walk stops there and writes nothing for it.
         l.setAttributionText(small, "ff0000", {5, 1});
       },
       std::string(kPlain) + "ab</a>" + red + "cde</a>"},
      {"a first run at the end writes the whole text", "abcde",
       [this](YXTextStyleLabel& l) { l.setAttributionText(small, "ff0000", {5, 1}); },
       R"(<a style="COLOR: #0;font-size: 17pt;font-family: Sys14">abcde</a>)"},
      {"text after the last attribution", "abcde",
       [this](YXTextStyleLabel& l) { l.setAttributionText(small, "ff0000", {1, 2}); },
       std::string(kPlain) + "a</a>" + red + "bc</a>" + kPlain + "de</a>"},
      {"a picture beyond the end comes after the whole text", "ab",
       [](YXTextStyleLabel& l) { l.setAttributionImage("x", std::nullopt, "http://img.test/x.png", "d.png", 7, {}); },
       std::string(kPlain) + R"(ab</a><img align="top" src="http://img.test/x.png" alt="d.png">)"},
      {"icons with their size, a bundled source and no default picture", "\x02\x02z",
       [](YXTextStyleLabel& l) {
         // Both icons write the same img: the second names no extension, and the bundled lookup
         // finds the ".png" file.
         l.setAttributionImage("Icon_user_power3.png", "png", "Icon_user_power3.png", std::nullopt, 0, {20, 20});
         l.setAttributionImage("Icon_user_power3", "png", "Icon_user_power3", std::nullopt, 1, {20, 20});
       },
       icon + icon + kPlain + "z</a>"},
      {"a picture without a usable address shows its bundled default", "\x02",
       [](YXTextStyleLabel& l) { l.setAttributionImage("x", std::nullopt, "/gift/7_a_p.gif", "Icon_user_power3.png", 0, {}); },
       R"(<img align="top" src="Icon_user_power3.png" alt="Icon_user_power3.png">)"},
      {"a picture of width 0 has no size", "\x02",
       [](YXTextStyleLabel& l) { l.setAttributionImage("x", std::nullopt, "http://img.test/x.png", "", 0, {0, 20}); },
       R"(<img align="top" src="http://img.test/x.png" alt="">)"},
      {"a linked name", "Bob 说：",
       [this](YXTextStyleLabel& l) {
         // A name with an accepted link becomes an anchor with href and a style ending in ";"
         // without margin; the run after it keeps margin and px.
         l.setAttributionBoxText({0, 3}, small, "318dd9", "0", "0", 42, "42(QuaverMACUserID)");
         l.setAttributionText(small, "0", {3, 3});
       },
       R"~(<a style="COLOR: #318dd9;font-size: 14px;font-family: Sys11;" href="42(QuaverMACUserID)">Bob</a>)~"
       R"(<a style="COLOR: #0;margin:2px 5px 0 0; font-size: 14px;font-family: Sys11"> 说：</a>)"},
      {"an empty link leaves the name unlinked", "Bob",
       [this](YXTextStyleLabel& l) { l.setAttributionBoxText({0, 3}, small, "FF0000", "0", "0", 1, ""); },
       R"(<a style="COLOR: #FF0000;font-size: 14px;font-family: Sys11;">Bob</a>)"},
      {"a name without a link", "Bob",
       [this](YXTextStyleLabel& l) { l.setAttributionBoxText({0, 3}, small, "FF0000", "0", "0", 1); },
       R"(<a style="COLOR: #FF0000;font-size: 14px;font-family: Sys11;">Bob</a>)"},
      {"an empty text with nothing", "", [](YXTextStyleLabel&) {},
       R"(<a style="COLOR: #0;font-size: 17pt;font-family: Sys14"></a>)"},
      {"positions count UTF-16 units, an emoji two", "😀x\x02",
       [](YXTextStyleLabel& l) { l.setAttributionImage("x", std::nullopt, "http://img.test/x.png", "d", 3, {}); },
       std::string(kPlain) + R"(😀x</a><img align="top" src="http://img.test/x.png" alt="d">)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Every case resets attributions and text on the shared label, so no case sees another's
    // attributions.
    label.startAddAttribution();
    label.setText(c.text);
    c.fill(label);
    EXPECT_EQ(label.exchangeHtmlText(), c.expected);
  }
}

// exchangeHtmlText changes the label: the overlong run stays cut to T(2,3) afterwards, and the
// style list holds two entries for the two runs.
TEST_F(YXTextStyleLabelTest, TheWalkCutsRunsToTheText) {
  label.setText("abcde");
  label.setAttributionText(small, "ff0000", {2, 10});
  label.setAttributionText(small, "ff0000", {5, 1});
  label.exchangeHtmlText();
  EXPECT_EQ(describe(label.attributionList()), "T(2,3) T(5,1)");
  EXPECT_EQ(label.styleList().size(), 2u);
}

TEST_F(YXTextStyleLabelTest, FacesOfTheControlStringLandOnTheirPlaceholders) {
  // a < face b & " x " ' y ' 😀 face: the faces at 2 and 17 (hexadecimal 11),
  // the emoji counting two.
  label.setText("a<\x02" R"(b & "x" 'y' )" "😀\x02");
  // After "|" each "position:file" piece places a face, positions read as hex; the run before "|"
  // adds no styled anchor, as only plain text and faces appear below.
  label.setControl("ff:,B,0,0|2:5.gif;11:6.gif");
  label.setTextParseType(YXTextStyleLabel::kParseControl);

  // Faces take the default chat face as alt; the text between them is escaped, and their
  // placeholders are not written.
  const std::string expected = std::string(kPlain) + "a&lt;</a>" + kFace +
                               R"(5.gif" alt="IM_default_chatFace.png">)" + kPlain +
                               "b &amp; &quot;x&quot; &#39;y&#39; 😀</a>" + kFace +
                               R"(6.gif" alt="IM_default_chatFace.png">)";
  EXPECT_EQ(label.exchangeHtmlText(), expected);
}

TEST_F(YXTextStyleLabelTest, ControlStringsAreReadOnlyWhenAsked) {
  label.setText("ab\x02");
  label.setControl("|2:5.gif");
  // Under kParseNone and kParseHTML the control is ignored and the placeholder byte is written as
  // text inside the one plain anchor.
  for (const std::int32_t type : {YXTextStyleLabel::kParseNone, YXTextStyleLabel::kParseHTML}) {
    label.setTextParseType(type);
    EXPECT_EQ(label.exchangeHtmlText(), R"(<a style="COLOR: #0;font-size: 17pt;font-family: Sys14">ab)"
                                        "\x02</a>");
  }
  label.setTextParseType(YXTextStyleLabel::kParseControl);
  // With kParseControl but no control string no face is added, so no img is written.
  label.setControl(std::nullopt);
  EXPECT_TRUE(label.exchangeHtmlText().find("<img") == std::string::npos);
}

TEST_F(YXTextStyleLabelTest, HostileTextStaysText) {
  const std::string name = R"("><img src=x onerror=alert(1)>)";
  label.setText(name + " 说：<script>alert(1)</script>");
  // The name covers the 30 characters of the quoted markup; its javascript link is refused, so it
  // is written without href.
  label.setAttributionBoxText({0, 30}, small, "318dd9", "0", "0", 1, "javascript:alert(1)");
  // The image at 30 takes the space after the name; its javascript source is refused, so no src is
  // written, and the default path goes escaped into alt.
  label.setAttributionImage("x", std::nullopt, "javascript:alert(1)", R"(" onerror="alert(1))", 30, {});
  // The colour keeps only what styleValue allows, so it cannot add a declaration to the style.
  label.setAttributionText(small, R"(0;background:url(http://evil.test/))", {31, 3});

  EXPECT_EQ(label.exchangeHtmlText(),
            R"(<a style="COLOR: #318dd9;font-size: 14px;font-family: Sys11;">)"
            R"(&quot;&gt;&lt;img src=x onerror=alert(1)&gt;</a>)"
            R"~(<img align="top" alt="&quot; onerror=&quot;alert(1)">)~"
            R"(<a style="COLOR: #0backgroundurlhttpevil.test;margin:2px 5px 0 0; font-size: 14px;font-family: Sys11">)"
            R"(说：&lt;</a>)" +
                std::string(kPlain) + "script&gt;alert(1)&lt;/script&gt;</a>");
}

}  // namespace
}  // namespace qv::ui
