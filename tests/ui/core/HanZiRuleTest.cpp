#include "ui/core/HanZiRule.h"

#include <gtest/gtest.h>

#include <string>

namespace qv::ui {
namespace {

std::string repeated(const std::string& piece, int times) {
  std::string text;
  for (int i = 0; i < times; ++i) text += piece;
  return text;
}

TEST(HanZiRuleTest, TakesLettersDigitsAndChineseUpToTwentyCharacters) {
  struct Case {
    std::string text;
    bool valid;
  };
  const Case cases[] = {
      {"", true},                          // an emptied field
      {"中文abc123", true},                // two Han-zi, three letters, three digits
      {"Zz09", true},
      {"\xE4\xB8\x80\xE9\xBE\xA5", true},  // U+4E00 and U+9FA5, both ends of the range
      {repeated("中", 20), true},
      {repeated("a", 19) + "中", true},
      {"中文 abc", false},                 // a space
      {"abc!", false},                     // punctuation
      {"中，文", false},                   // Chinese punctuation
      {"caf\xC3\xA9", false},              // an accented letter
      {"\xEF\xBC\x91", false},             // a full-width digit
      {"\xE4\xB7\xBF", false},             // U+4DFF, just below the range
      {"\xE9\xBE\xA6", false},             // U+9FA6, just above it
      {"\xF0\x9F\x98\x80", false},         // an emoji
      {repeated("中", 21), false},         // a 21st character
      {repeated("a", 20) + "1", false},
      {"ab\xFF", false},                   // not UTF-8
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(isHanZiPartialStringValid(c.text), c.valid);
  }
}

}  // namespace
}  // namespace qv::ui
