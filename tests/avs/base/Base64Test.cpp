/*
 * Tests avs::CBase64 against the standard encoding vectors, its line breaking, its lenient
 * decoding rules, and OpenSSL's EVP_EncodeBlock on random data. Decoding goes through a small
 * helper that turns the returned bytes into a string, so results compare directly with text
 * literals.
 */
#include "avs/base/Base64.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <random>
#include <string>
#include <vector>

namespace {

// Passes the error flag pointer through unchanged; the decoder also accepts null there, as the
// test of decoding rules shows.
std::string Decoded(std::string_view aText, bool* apError) {
  const std::vector<std::uint8_t> bytes = avs::CBase64::Decode(aText, apError);
  return std::string(bytes.begin(), bytes.end());
}

TEST(Base64Test, EncodesTheStandardVectors) {
  const std::pair<const char*, const char*> cases[] = {
      {"", ""},         {"f", "Zg=="},         {"fo", "Zm8="},         {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"},
  };
  for (const auto& [plain, encoded] : cases) {
    EXPECT_EQ(avs::CBase64::Encode(std::string_view(plain)), encoded);
    bool bError = false;
    EXPECT_EQ(Decoded(encoded, &bError), plain);
    EXPECT_FALSE(bError);
  }
}

// 57 bytes are 19 groups of three, so 76 characters, and a CRLF follows even the last full line,
// giving 78. With 58 bytes, the odd byte becomes "YQ==" on a second line. With 114 bytes there are
// two full lines, so 2 × 78 = 156 characters, with breaks at 76 and at 154.
TEST(Base64Test, BreaksTheLineAfterEverySeventySixCharacters) {
  const std::string line57(57, 'a');  // 57 bytes fill one line exactly
  const std::string encoded57 = avs::CBase64::Encode(line57);
  ASSERT_EQ(encoded57.size(), 78u);
  EXPECT_EQ(encoded57.substr(0, 4), "YWFh");
  EXPECT_EQ(encoded57.substr(76), "\r\n") << "also after a last line of exactly 76";

  EXPECT_EQ(avs::CBase64::Encode(std::string(58, 'a')).substr(76), "\r\nYQ==");
  const std::string encoded114 = avs::CBase64::Encode(std::string(114, 'a'));
  ASSERT_EQ(encoded114.size(), 156u);
  EXPECT_EQ(encoded114.substr(76, 2), "\r\n");
  EXPECT_EQ(encoded114.substr(154), "\r\n");

  bool bError = false;
  EXPECT_EQ(Decoded(encoded114, &bError), std::string(114, 'a'));
  EXPECT_FALSE(bError) << "line breaks are not errors";
}

// Decoding ends at the first '=' even mid-text, so "=Zm9v" gives nothing. Unpadded final groups
// still give their bytes. A space or '!' is skipped but raises the error flag, while CR and LF are
// skipped silently.
TEST(Base64Test, DecodingStopsAtPaddingAndSkipsForeignCharacters) {
  struct {
    const char* mpText;
    const char* mpPlain;
    bool mbError;
  } const cases[] = {
      {"Zg==", "f", false},
      {"Zg", "f", false},  // a final group of two characters gives one byte
      {"Zm8", "fo", false},
      {"Z", "", false},  // six bits make no byte
      {"=Zm9v", "", false},
      {"Zm9v=YmFy", "foo", false},
      {"Zm 9v", "foo", true},
      {"Zm9v!YmFy", "foobar", true},
      {"Zm9v\r\nYmFy", "foobar", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mpText);
    bool bError = false;
    EXPECT_EQ(Decoded(c.mpText, &bError), c.mpPlain);
    EXPECT_EQ(bError, c.mbError);
  }
  EXPECT_EQ(Decoded("Zm 9v", nullptr), "foo") << "the error flag is optional";
}

// The fixed seed makes every run repeat the same data. Lengths 0 to 299 cover each remainder mod 3
// and outputs that span several lines.
TEST(Base64Test, AgreesWithOpenSslOnRandomData) {
  std::mt19937 generator(7);
  for (std::size_t length = 0; length < 300; ++length) {
    std::vector<std::uint8_t> data(length);
    for (auto& byte : data) byte = static_cast<std::uint8_t>(generator());
    // EVP_EncodeBlock writes four characters per started group of three plus a terminating NUL,
    // e.g. length 4 → 2 groups → 9. It returns the count without the NUL, hence the resize.
    std::string reference((length + 2) / 3 * 4 + 1, '\0');
    const int written = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(reference.data()),
                                        data.data(), static_cast<int>(length));
    reference.resize(static_cast<std::size_t>(written));

    std::string ours = avs::CBase64::Encode(data);
    // The reference output has no line breaks, so CR and LF are stripped before comparing.
    std::erase(ours, '\r');
    std::erase(ours, '\n');
    ASSERT_EQ(ours, reference) << "length " << length;
    bool bError = false;
    // The decoder is fed the output with its breaks, so the round trip checks that they are
    // ignored.
    ASSERT_EQ(avs::CBase64::Decode(avs::CBase64::Encode(data), &bError), data);
    ASSERT_FALSE(bError);
  }
}

}  // namespace
