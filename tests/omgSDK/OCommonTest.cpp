/*
 * Checks the COCommon helpers and COMD5 against fixed expectations and against OpenSSL's MD5.
 * Covered are hex digests, digest-to-hex conversion, the digit-string test, cutting GB18030 text
 * on character boundaries, the timeout check, the executable path, directory creation and the IPv4
 * socket-address helpers. The tests call the helpers directly and share no state. The directory
 * test makes a fresh temporary directory and removes it at the end.
 */
#include <gtest/gtest.h>
#include <openssl/md5.h>

#include <arpa/inet.h>
#include <netinet/in.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "omgSDK/RoomKernel/base/OCommon.h"
#include "omgSDK/RoomKernel/base/OMD5.h"

namespace {

// The three texts are well-known MD5 test inputs with their lower-case hex digests; the empty text
// shows that a zero-length buffer still gives the digest of no bytes.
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
    // 32 hex digits and the terminating zero that EXPECT_STREQ needs.
    char out[33];
    EXPECT_EQ(COCommon::MakeMD5WithBuffer32(reinterpret_cast<const std::uint8_t*>(c.mText.data()),
                                            static_cast<unsigned>(c.mText.size()), out),
              0);
    EXPECT_STREQ(out, c.mHex);
  }
}

TEST(OCommonTest, MD5HexMatchesOpenSsl) {
  // A fixed seed gives the same bytes on every run, so a failure repeats.
  std::mt19937 random(5);
  // At 55 and 56 bytes the padding byte and the 8-byte length just fit, or no longer fit, in the
  // last 64-byte block; 63, 64 and 65 straddle a block edge; 1000 spans many blocks. Together they
  // compare each padding path.
  for (const std::size_t n : {1u, 55u, 56u, 63u, 64u, 65u, 1000u}) {
    SCOPED_TRACE(n);
    std::vector<std::uint8_t> data(n);
    for (auto& b : data) b = static_cast<std::uint8_t>(random());
    std::uint8_t digest[MD5_DIGEST_LENGTH];
    MD5(data.data(), data.size(), digest);
    char expected[33];
    // Each snprintf of size 3 writes two digits and a zero, and the next call overwrites that
    // zero; the sixteenth leaves expected terminated at index 32.
    for (int i = 0; i < 16; ++i) std::snprintf(expected + 2 * i, 3, "%02x", digest[i]);
    char out[33];
    COCommon::MakeMD5WithBuffer32(data.data(), static_cast<unsigned>(n), out);
    EXPECT_STREQ(out, expected);
  }
}

TEST(OCommonTest, ConvertStringWritesHighHalfFirst) {
  // The bytes hold 0 and F in either nibble and mirrored pairs such as 0x9F and 0xF9, so a swapped
  // or dropped half shows: 0xAB must come out "ab", not "ba".
  const std::uint8_t digest[16] = {0x00, 0xAB, 0xFF, 0x10, 0x01, 0x9F, 0xF9, 0x7E,
                                   0xE7, 0x20, 0x02, 0xC3, 0x3C, 0x55, 0xAA, 0x80};
  char out[33];
  COCommon::ConvertString(digest, out);
  EXPECT_STREQ(out, "00abff10019ff97ee72002c33c55aa80");
}

TEST(OCommonTest, IsDigitString) {
  // The empty text counts as a digit string, since no character fails; only '0' to '9' pass, so a
  // sign, space, point, letter or high byte makes the answer false.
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
  // kText holds "a" at byte 0, the two-byte character at 1–2, the four-byte one at 3–6 and "b" at
  // 7. The answer is the longest prefix of at most muiMax bytes that splits no character: max 2
  // gives 1 because the two-byte character would end past it, max 6 gives 3 because the four-byte
  // one ends at 7, and max 99 stops at the text's 8 bytes.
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
    // A null text is traced as "(null)" because streaming a null char pointer is undefined.
    SCOPED_TRACE(::testing::Message()
                 << (c.mText != nullptr ? c.mText : "(null)") << " max " << c.muiMax);
    EXPECT_EQ(COCommon::Gb18030PrefixLength(c.mText, c.muiMax), c.muiExpected);
  }
}

// The context fed in pieces of every size gives OpenSSL's digest; Final
// starts it over.
TEST(OMD5Test, PiecewiseDigestsMatchOpenSslAndFinalStartsOver) {
  // A fixed seed, so the 300 bytes are the same on every run.
  std::mt19937 random(7);
  std::vector<std::uint8_t> data(300);
  for (auto& b : data) b = static_cast<std::uint8_t>(random());
  std::uint8_t expected[MD5_DIGEST_LENGTH];
  MD5(data.data(), data.size(), expected);

  COMD5 md5;
  // Piece sizes below, at and just past the 64-byte block, and at the 56-byte padding edge, make
  // Update join a partly filled block with new bytes in each way.
  for (const unsigned piece : {1u, 7u, 55u, 56u, 63u, 64u, 65u}) {
    SCOPED_TRACE(piece);
    md5.Init();
    // Were the five counted, every digest below would differ from OpenSSL's.
    md5.Update(nullptr, 5);  // nothing to add
    for (std::size_t at = 0; at < data.size(); at += piece) {
      // The last piece is what is left: 300 bytes in pieces of 64 give four whole pieces and one
      // of 44.
      const auto count = static_cast<unsigned>(std::min<std::size_t>(piece, data.size() - at));
      md5.Update(data.data() + at, count);
    }
    std::uint8_t digest[COMD5::kDigestSize];
    md5.Final(digest);
    EXPECT_EQ(0, std::memcmp(digest, expected, sizeof(digest)));
  }
  // Without Init after Final: the digest of "abc" alone (RFC 1321).
  md5.Update(reinterpret_cast<const std::uint8_t*>("abc"), 3);
  std::uint8_t digest[COMD5::kDigestSize];
  md5.Final(digest);
  char hex[33];
  COCommon::ConvertString(digest, hex);
  EXPECT_STREQ(hex, "900150983cd24fb0d6963f7d28e17f72");
}

// With the start 10,000 ticks back, a 1,000-tick interval has run out and a 3,600,000-tick one has
// not; both values are passed by pointer.
TEST(OCommonTest, IsTimeoutOnlyPastTheInterval) {
  const std::int64_t now = COCommon::GetTickCount();
  const std::int64_t longAgo = now - 10'000;
  const std::int64_t shortInterval = 1'000;
  const std::int64_t longInterval = 3'600'000;
  EXPECT_TRUE(COCommon::IsTimeout(&longAgo, &shortInterval));
  EXPECT_FALSE(COCommon::IsTimeout(&longAgo, &longInterval));
}

TEST(OCommonTest, ExecutablePathIsWholeOrNothing) {
  const std::string expected = std::filesystem::read_symlink("/proc/self/exe").string();
  // Room for the path and its terminating zero and no more; the '#' fill shows whether a
  // terminator was written.
  std::vector<char> buffer(expected.size() + 1, '#');
  ASSERT_EQ(COCommon::GetExecutablePath(buffer.data(), buffer.size()),
            static_cast<int>(expected.size()));
  EXPECT_STREQ(buffer.data(), expected.c_str());

  // One byte short of the terminating zero: refused, buffer untouched.
  std::vector<char> tight(expected.size(), '#');
  EXPECT_EQ(COCommon::GetExecutablePath(tight.data(), tight.size()), -1);
  EXPECT_EQ(tight, std::vector<char>(expected.size(), '#'));
  // A null buffer is refused whatever size is given.
  EXPECT_EQ(COCommon::GetExecutablePath(nullptr, 100), -1);
}

TEST(OCommonTest, MakeDirectoryCreatesOnceAndReportsTheRest) {
  // mkdtemp replaces the X's with a unique name, so separate runs do not share a directory.
  char base[] = "/tmp/ocommon-test-XXXXXX";
  ASSERT_NE(mkdtemp(base), nullptr);
  const std::string path = std::string(base) + "/Resource";
  ASSERT_EQ(COCommon::MakeDirectory(path.c_str()), 0);
  EXPECT_TRUE(std::filesystem::is_directory(path));
  // A second make of the same path fails and leaves errno at EEXIST.
  EXPECT_EQ(COCommon::MakeDirectory(path.c_str()), -1);
  EXPECT_EQ(errno, EEXIST);
  // A leaf whose parent does not exist fails with ENOENT: MakeDirectory makes one level only, not
  // the missing parents.
  EXPECT_EQ(COCommon::MakeDirectory((path + "/missing/leaf").c_str()), -1);
  EXPECT_EQ(errno, ENOENT);
  // Skipped if an ASSERT above fails, and the directory then stays in /tmp.
  std::filesystem::remove_all(base);
}

TEST(OCommonTest, SocketAddressesInHostOrder) {
  sockaddr_in address;
  // Address and port go in in host order; the checks compare with htonl and htons, so sockaddr_in
  // holds them in network order as the sockets API expects.
  COCommon::MakeSockAddr(0x7F000001, 8007, &address);
  EXPECT_EQ(address.sin_addr.s_addr, htonl(0x7F000001));
  EXPECT_EQ(address.sin_port, htons(8007));
  COCommon::SetSockAddrIp(&address, 0x7F000203);
  EXPECT_EQ(COCommon::GetSockAddrIp(address), 0x7F000203u);
  std::uint32_t uiAddress = 0;
  std::uint16_t usPort = 0;
  COCommon::ReadSockAddr(address, &uiAddress, &usPort);
  EXPECT_EQ(uiAddress, 0x7F000203u);
  EXPECT_EQ(usPort, 8007);
  EXPECT_EQ(COCommon::FormatIPv4(uiAddress), "127.0.2.3");
  ASSERT_TRUE(COCommon::ParseIPv4("127.0.2.3", &uiAddress));
  EXPECT_EQ(uiAddress, 0x7F000203u);
  // Address and port as stored (network order), then the value.
  std::uint32_t storedAddress = 0;
  std::uint16_t storedPort = 0;
  // memcpy takes the bytes as stored, so the expected key holds on either byte order of the host.
  std::memcpy(&storedAddress, &address.sin_addr.s_addr, 4);
  std::memcpy(&storedPort, &address.sin_port, 2);
  EXPECT_EQ(COCommon::MakeAddrKey(address, 0x0102),
            static_cast<std::uint64_t>(storedAddress) << 32 |
                static_cast<std::uint64_t>(storedPort) << 16 | 0x0102u);
}

}  // namespace
