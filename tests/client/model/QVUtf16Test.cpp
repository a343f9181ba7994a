#include "client/model/QVUtf16.h"

#include <gtest/gtest.h>

namespace qv {
namespace {

TEST(QVUtf16Test, LengthsCountUtf16Units) {
  struct Case {
    const char* text;
    std::size_t units;
  };
  const Case cases[] = {
      {"", 0},
      {"abc", 3},
      {"中文", 2},
      {"😀", 2},           // outside the Basic Multilingual Plane: a surrogate pair
      {"a😀b\x02", 5},
      {"\xff\xfe", 2},     // malformed bytes count one each
      {"\xe4\xb8", 2},     // a character cut short
      {"\xed\xa0\x80", 3},  // an encoded surrogate is not a character
      {"\xc0\xaf", 2},     // nor an overlong form
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(utf16::length(c.text), c.units);
  }
}

TEST(QVUtf16Test, PositionsAndByteOffsetsMapBothWays) {
  const std::string text = "a😀中b";  // bytes: a(0) 😀(1-4) 中(5-7) b(8); units: a 0, 😀 1-2, 中 3, b 4
  EXPECT_EQ(utf16::byteOffsetOf(text, 0), 0u);
  EXPECT_EQ(utf16::byteOffsetOf(text, 1), 1u);
  EXPECT_EQ(utf16::byteOffsetOf(text, 2), 1u) << "inside the pair: its character's start";
  EXPECT_EQ(utf16::byteOffsetOf(text, 3), 5u);
  EXPECT_EQ(utf16::byteOffsetOf(text, 4), 8u);
  EXPECT_EQ(utf16::byteOffsetOf(text, 99), text.size());
  EXPECT_EQ(utf16::positionOfByte(text, 5), 3u);
  EXPECT_EQ(utf16::positionOfByte(text, 6), 3u) << "inside a character: its position";
  EXPECT_EQ(utf16::positionOfByte(text, 8), 4u);
  EXPECT_EQ(utf16::substring(text, 1, 3), "😀中");
  EXPECT_EQ(utf16::substring(text, 3, 100), "中b");
  EXPECT_EQ(utf16::substring(text, 0, 2), "a") << "half a pair is not taken";
  EXPECT_EQ(utf16::units("a😀"), (std::u16string{u'a', 0xD83D, 0xDE00}));
}

TEST(QVUtf16Test, DecodeAndAppendRoundTrip) {
  for (char32_t c : {U'a', U'\x7f', U'\x80', U'é', U'中', U'\xffff', U'😀', U'\x10ffff'}) {
    std::string encoded;
    utf16::append(encoded, c);
    std::size_t at = 0;
    EXPECT_EQ(utf16::decode(encoded, at), c);
    EXPECT_EQ(at, encoded.size());
  }
}

}  // namespace
}  // namespace qv
