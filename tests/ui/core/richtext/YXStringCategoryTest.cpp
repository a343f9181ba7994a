/*
 * Tests YXStringCategory's file-name helpers and its text measure through FixedFontSystem.
 */
#include "ui/core/richtext/YXStringCategory.h"

#include <gtest/gtest.h>

#include "tests/ui/support/FixedFontSystem.h"

namespace qv::ui {
namespace {

TEST(YXStringCategoryTest, FileNameHelpers) {
  struct Case {
    const char* fileName;
    const char* name;
    const char* type;
    const char* png;
  };
  // The name ends at the first dot and the type is everything after it, so "a.b.gif" gives "a" and
  // "b.gif"; without a dot both are empty, and replaceImageType still joins name, dot and new
  // type, giving ".png".
  const Case cases[] = {
      {"12.gif", "12", "gif", "12.png"},
      {"12", "", "", ".png"},
      {"a.b.gif", "a", "b.gif", "a.png"},
      {".gif", "", "gif", ".png"},
      {"", "", "", ".png"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fileName);
    EXPECT_EQ(YXStringCategory::getImageName(c.fileName), c.name);
    EXPECT_EQ(YXStringCategory::getImageType(c.fileName), c.type);
    EXPECT_EQ(YXStringCategory::replaceImageType(c.fileName, "png"), c.png);
  }
}

TEST(YXStringCategoryTest, SizeIsOneLineWhateverTheWidth) {
  testing::FixedFontSystem fonts;
  // A width of 1 does not wrap: four characters at 10 points measure 40 wide and one line high,
  // and the font passed in is the one handed to the font system.
  const TextSize size = YXStringCategory::sizeWithWidth("abcd", 1, {"F", 10}, fonts);
  EXPECT_EQ(size.width, 40);
  EXPECT_EQ(size.height, 10 + testing::FixedFontSystem::kExtraHeight);
  EXPECT_EQ(fonts.lastAttributes.font, (Font{"F", 10}));
}

}  // namespace
}  // namespace qv::ui
