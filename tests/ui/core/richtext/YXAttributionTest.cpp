/*
 * Tests addAttribute and the defaults of YXAttributionImage. Each table case copies a start list,
 * adds attributions one at a time and compares describe's short form. The cases show a run
 * appended at the end whatever its range, while an image is placed by location and takes one
 * character out of any run covering it, leaving a head before it and a tail after it.
 */
#include "ui/core/richtext/YXAttribution.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "tests/ui/core/richtext/RichTextTestSupport.h"

namespace qv::ui {
namespace {

using testing::describe;
using testing::image;
using testing::run;

TEST(YXAttributionTest, AddAttributeKeepsTheTextOrder) {
  struct Case {
    const char* name;
    YXAttributionList list;
    YXAttributionList added;
    std::string expected;
  };
  // Worked split: run(2,6) covers 2 to 7, so an image at 5 leaves T(2,3) for 2 to 4 and T(6,2) for
  // 6 and 7; at 2 the head is empty and at 7 the tail is, and neither is kept. In the last case
  // the run's end would pass UINT64_MAX, and the tail after the image at UINT64_MAX-2 is cut to
  // end there: T(UINT64_MAX-1,1).
  const Case cases[] = {
      {"an image into an empty list", {}, {image(3)}, "I3"},
      {"a run is appended whatever its range", {run(5, 2)}, {run(0, 3)}, "T(5,2) T(0,3)"},
      {"a run is appended after a later image", {image(7)}, {run(0, 10)}, "I7 T(0,10)"},
      {"an image strictly inside splits the run", {run(2, 6)}, {image(5)}, "T(2,3) I5 T(6,2)"},
      {"an image on the first character", {run(2, 6)}, {image(2)}, "I2 T(3,5)"},
      {"an image on the last character", {run(2, 6)}, {image(7)}, "T(2,5) I7"},
      {"an image on a one-character run's only character", {run(4, 1)}, {image(4)}, "I4"},
      {"an image on the character after a run", {run(0, 3), run(3, 1)}, {image(3)}, "T(0,3) I3"},
      {"an image between two runs", {run(0, 2), run(5, 3)}, {image(3)}, "T(0,2) I3 T(5,3)"},
      {"an image beyond every run", {run(0, 2)}, {image(9)}, "T(0,2) I9"},
      {"two images at one location keep their order",
       {run(0, 2), run(5, 3)},
       {image(3, "a"), image(3, "b")},
       "T(0,2) I3[a] I3[b] T(5,3)"},
      {"two images at one location at the end", {run(0, 2)}, {image(3, "a"), image(3, "b")}, "T(0,2) I3[a] I3[b]"},
      {"icons one after another", {}, {image(0), image(1), image(2)}, "I0 I1 I2"},
      // An empty run holds no character: the image does not shorten it.
      {"an empty run at the image's location", {run(3, 0), run(3, 3)}, {image(3)}, "T(3,0) I3 T(4,2)"},
      {"an empty run just after the image", {run(4, 0)}, {image(3)}, "I3 T(4,0)"},
      {"a run reaching the end of all positions", {run(UINT64_MAX - 4, 10)}, {image(UINT64_MAX - 2)},
       "T(18446744073709551611,2) I18446744073709551613 T(18446744073709551614,1)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    YXAttributionList list = c.list;
    // Adding in table order is what the same-location cases check: a second image at 3 lands after
    // the first, not before it.
    for (const auto& attribution : c.added) addAttribute(list, attribution);
    EXPECT_EQ(describe(list), c.expected);
  }
}

// Splitting a linked YXAttributionBoxText keeps the head as a box run, but the tail comes back as
// a plain YXAttributionText that still carries colour, font name, font size and text.
TEST(YXAttributionTest, TheTailOfASplitIsAPlainRunWithTheSameLook) {
  auto name = std::make_shared<YXAttributionBoxText>();
  name->range = {2, 6};
  name->textColor = "318dd9";
  name->fontName = "Sys11";
  name->fontSize = "14";
  name->text = "kept";
  name->hyperLink = "42(QuaverMACUserID)";
  YXAttributionList list{name};
  addAttribute(list, image(5));

  ASSERT_EQ(describe(list), "B(2,3) I5 T(6,2)");
  // The ASSERT above shows index 2 is a "T" entry, so the cast to YXAttributionText matches the
  // printed type.
  const auto& tail = static_cast<const YXAttributionText&>(*list[2]);
  EXPECT_EQ(tail.attributionType(), YXAttribution::kText);
  EXPECT_EQ(tail.textColor, "318dd9");
  EXPECT_EQ(tail.fontName, "Sys11");
  EXPECT_EQ(tail.fontSize, "14");
  EXPECT_EQ(tail.text, "kept");
}

// A default-built image has every path and the type unset and aligns top; the four-argument form
// sets path, type, location and size, with the range fixed at one character and still no down or
// default path.
TEST(YXAttributionTest, AnImageIsMadeForOneCharacterAlignedTop) {
  const YXAttributionImage empty;
  EXPECT_EQ(empty.attributionType(), YXAttribution::kImage);
  EXPECT_EQ(empty.alignString, "top");
  EXPECT_FALSE(empty.imagePath || empty.imageDownPath || empty.defaultImagePath || empty.imageType);

  const YXAttributionImage icon("Icon_user_power3.png", "png", 7, {20, 20});
  EXPECT_EQ(icon.range, (YXRange{7, 1}));
  EXPECT_EQ(icon.imagePath, "Icon_user_power3.png");
  EXPECT_EQ(icon.imageType, "png");
  EXPECT_EQ(icon.imageSize, (YXSize{20, 20}));
  EXPECT_EQ(icon.alignString, "top");
  EXPECT_FALSE(icon.imageDownPath || icon.defaultImagePath);
}

}  // namespace
}  // namespace qv::ui
