/*
 * Checks getColorFromRGBString: the first pair fills the third component and the third pair the
 * first, so "336699" gives 0x99/255 first; "ffffff" and "" both give opaque black, and in "0000"
 * the missing third pair counts as 255.
 */
#include "ui/core/richtext/YXColorCategory.h"

#include <gtest/gtest.h>

namespace qv::ui {
namespace {

TEST(YXColorCategoryTest, PairsAreBlueGreenRedAndWhiteIsBlack) {
  struct Case {
    const char* text;
    YXColor color;
  };
  const Case cases[] = {
      {"ffffff", {0, 0, 0, 1}},
      {"", {0, 0, 0, 1}},
      {"0000ff", {1, 0, 0, 1}},
      {"00ff00", {0, 1, 0, 1}},
      {"ff0000", {0, 0, 1, 1}},
      {"000000", {0, 0, 0, 1}},
      {"336699", {0x99 / 255.0, 0x66 / 255.0, 0x33 / 255.0, 1}},
      {"0000", {1, 0, 0, 1}},  // red's pair is missing: 255
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(getColorFromRGBString(c.text), c.color);
  }
}

}  // namespace
}  // namespace qv::ui
