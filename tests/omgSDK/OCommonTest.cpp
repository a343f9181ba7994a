#include <gtest/gtest.h>
#include <openssl/md5.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "omgSDK/RoomKernel/base/OCommon.h"

namespace {

TEST(OCommonTest, MD5HexOfTheReferenceTexts) {
  const struct {
    std::string mText;
    const char* mHex;
  } cases[] = {
      {"", "d41d8cd98f00b204e9800998ecf8427e"},
      {"abc", "900150983cd24fb0d6963f7d28e17f72"},
      {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
  };
  for (const auto& c : cases) {
    char out[33];
    EXPECT_EQ(COCommon::MakeMD5WithBuffer32(reinterpret_cast<const std::uint8_t*>(c.mText.data()),
                                            static_cast<unsigned>(c.mText.size()), out),
              0);
    EXPECT_STREQ(out, c.mHex);
  }
}

TEST(OCommonTest, MD5HexMatchesOpenSsl) {
  std::mt19937 random(5);
  for (const std::size_t n : {1u, 55u, 56u, 63u, 64u, 65u, 1000u}) {
    SCOPED_TRACE(n);
    std::vector<std::uint8_t> data(n);
    for (auto& b : data) b = static_cast<std::uint8_t>(random());
    std::uint8_t digest[MD5_DIGEST_LENGTH];
    MD5(data.data(), data.size(), digest);
    char expected[33];
    for (int i = 0; i < 16; ++i) std::snprintf(expected + 2 * i, 3, "%02x", digest[i]);
    char out[33];
    COCommon::MakeMD5WithBuffer32(data.data(), static_cast<unsigned>(n), out);
    EXPECT_STREQ(out, expected);
  }
}

TEST(OCommonTest, ConvertStringWritesHighHalfFirst) {
  const std::uint8_t digest[16] = {0x00, 0xAB, 0xFF, 0x10, 0x01, 0x9F, 0xF9, 0x7E,
                                   0xE7, 0x20, 0x02, 0xC3, 0x3C, 0x55, 0xAA, 0x80};
  char out[33];
  COCommon::ConvertString(digest, out);
  EXPECT_STREQ(out, "00abff10019ff97ee72002c33c55aa80");
}

TEST(OCommonTest, IsDigitString) {
  const struct {
    const char* mText;
    bool mDigits;
  } cases[] = {{"", true},    {"0", true},   {"0123", true}, {"12345", true}, {"12a", false},
               {"-1", false}, {" 1", false}, {"1.5", false}, {"abc", false},  {"\xB0\xA1", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mText);
    EXPECT_EQ(COCommon::IsDigitString(c.mText), c.mDigits);
  }
}

TEST(OCommonTest, Gb18030PrefixEndsOnACharacterBoundary) {
  // "a", a two-byte character, a four-byte character, "b".
  const char* kText =
      "a\xD6\xD0\x81\x30\x81\x30"
      "b";
  const struct {
    const char* mText;
    std::size_t muiMax;
    std::size_t muiExpected;
  } cases[] = {
      {kText, 0, 0},
      {kText, 1, 1},
      {kText, 2, 1},
      {kText, 3, 3},
      {kText, 4, 3},
      {kText, 6, 3},
      {kText, 7, 7},
      {kText, 8, 8},
      {kText, 99, 8},
      {nullptr, 5, 0},
      {"", 5, 0},
      // A lead byte at the very end stands alone; a four-byte character that
      // the text cuts short is taken as a two-byte one.
      {"ab\x81", 3, 3},
      {"a\x81\x30", 3, 3},
      {"a\x81\x30", 2, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message()
                 << (c.mText != nullptr ? c.mText : "(null)") << " max " << c.muiMax);
    EXPECT_EQ(COCommon::Gb18030PrefixLength(c.mText, c.muiMax), c.muiExpected);
  }
}

}  // namespace
