/*
 * Tests the CCommon helpers: MD5 hex text and its hex conversion, random draws, string mixing,
 * local time formatting, timeout checks, 64-bit byte swaps, dotted IPv4 parsing and formatting,
 * and building, reading and keying sockaddr_in values. The random-draw and time-formatting tests
 * run the helper from four threads. The time test compares each result with a value computed
 * beforehand on one thread, so unsynchronized shared state shows up as a mismatch. Byte-order
 * tests inspect stored bytes through memcpy, memcmp or htons/htonl, and pick the expected key by
 * std::endian, so they hold on either host byte order.
 */
#include "RoomKernel/base/Common.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>

#include <algorithm>
#include <bit>
#include <cstring>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

// The buffer is filled with '#' first, so a terminator missing at index 32 is caught rather than
// hidden by a stray zero.
std::string Md5Text(const std::string& astrInput) {
  char text[33];
  std::memset(text, '#', sizeof(text));
  CCommon::MakeMD5WithBuffer32(reinterpret_cast<const std::uint8_t*>(astrInput.data()),
                               static_cast<std::uint32_t>(astrInput.size()), text);
  EXPECT_EQ(text[32], '\0');
  return text;
}

TEST(CommonTest, Md5TextMatchesTheRfc1321Suite) {
  const struct {
    std::string mstrInput;
    const char* mpDigest;
  } kCases[] = {
      {"", "d41d8cd98f00b204e9800998ecf8427e"},
      {"a", "0cc175b9c0f1b6a831c399e269772661"},
      {"abc", "900150983cd24fb0d6963f7d28e17f72"},
      {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
      {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
       "d174ab98d277d9f5a5611c2c9f419d9f"},
      {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
       "57edf4a22be3c955ac49da2e2107b67a"},
  };
  for (const auto& testCase : kCases) {
    SCOPED_TRACE(testCase.mstrInput);
    EXPECT_EQ(Md5Text(testCase.mstrInput), testCase.mpDigest);
  }
}

TEST(CommonTest, ConvertStringWritesLowerCaseHighNibbleFirst) {
  // Each byte becomes two lowercase hex digits, high nibble first: 0xAB gives "ab" and 0x0F gives
  // "0f". 16 bytes give 32 digits plus the terminator.
  const std::uint8_t digest[16] = {0x00, 0xAB, 0xFF, 0x10, 0x01, 0x9C, 0xC9, 0x7F,
                                   0x80, 0x0F, 0xF0, 0x5A, 0xA5, 0x12, 0x34, 0xEE};
  char text[33];
  CCommon::ConvertString(digest, text);
  EXPECT_STREQ(text, "00abff10019cc97f800ff05aa51234ee");
}

TEST(CommonTest, GetRandIntStaysWithinOneToMaxFromSeveralThreads) {
  constexpr int kThreads = 4;
  constexpr int kDraws = 5000;
  for (unsigned uiMax : {2u, 7u}) {
    SCOPED_TRACE(uiMax);
    std::vector<std::set<unsigned>> seen(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([&seen, t, uiMax] {
        // Each thread inserts only into its own set, so the sets need no lock; they are read only
        // after join.
        for (int i = 0; i < kDraws; ++i) seen[t].insert(CCommon::GetRandInt(uiMax));
      });
    }
    for (auto& thread : threads) thread.join();
    std::set<unsigned> expected;
    for (unsigned v = 1; v <= uiMax; ++v) expected.insert(v);
    // Set equality checks both that no draw fell outside 1..max and that every value in that range
    // came up in each thread.
    for (const auto& values : seen) EXPECT_EQ(values, expected);
  }
}

// Greedy match: each needle character is searched from just past the previous match. So "cde" is
// found in "cadbe" (positions 0, 3, 4), but "ced" is not.
bool IsSubsequence(const std::string& astrNeedle, const std::string& astrHay) {
  auto it = astrHay.begin();
  for (char c : astrNeedle) {
    it = std::find(it, astrHay.end(), c);
    if (it == astrHay.end()) return false;
    ++it;
  }
  return true;
}

TEST(CommonTest, ChgStrInRandomSeqKeepsTheBytesAndTheOrderOfTheRest) {
  const std::string strText = "abcde";
  std::set<std::string> outcomes;
  for (int i = 0; i < 500; ++i) {
    // The result must hold the same bytes, with c, d and e still in their order. Only where a and
    // b land may vary.
    const std::string strMixed = CCommon::ChgStrInRandomSeq(strText, 1);
    ASSERT_TRUE(
        std::is_permutation(strMixed.begin(), strMixed.end(), strText.begin(), strText.end()))
        << strMixed;
    ASSERT_TRUE(IsSubsequence("cde", strMixed)) << strMixed;
    outcomes.insert(strMixed);
  }
  // "a" and "b" each land in one of 4 and 5 places: 20 outcomes, all likely.
  EXPECT_GT(outcomes.size(), 10u);

  // The two bytes above 0x7F are included; this case checks only that the same bytes come back.
  const std::string strLong = "0123456789abcdefghij\xBA\xC5";
  const std::string strMixed = CCommon::ChgStrInRandomSeq(strLong, 5);
  EXPECT_TRUE(
      std::is_permutation(strMixed.begin(), strMixed.end(), strLong.begin(), strLong.end()));
}

TEST(CommonTest, FormatTimeIsSafeFromSeveralThreads) {
  std::vector<std::time_t> times;
  std::vector<std::string> expected;
  for (std::time_t t = 0; t < 40; ++t) {
    // 86'413 s is one day plus 13 s, so the 40 times fall on different days and at different
    // seconds.
    times.push_back(t * 86'413 + 1'600'000'000);
    std::tm local{};
    // The expected strings come from localtime_r and the same format, so both sides use the local
    // time zone.
    ASSERT_NE(localtime_r(&times.back(), &local), nullptr);
    char text[32];
    std::strftime(text, sizeof(text), "%Y-%m-%d %H:%M:%S", &local);
    expected.emplace_back(text);
  }
  // The format "YYYY-MM-DD HH:MM:SS" is 19 characters.
  ASSERT_EQ(expected[0].size(), 19u);

  std::vector<int> mismatches(4, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (int round = 0; round < 200; ++round) {
        for (std::size_t i = 0; i < times.size(); ++i) {
          // The offset t * 7 makes the threads format different times at the same moment, so
          // results that overwrite one another would not match.
          const std::size_t uiPick = (i + static_cast<std::size_t>(t) * 7) % times.size();
          if (CCommon::FormatTime(times[uiPick]) != expected[uiPick]) ++mismatches[t];
        }
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(mismatches, std::vector<int>(4, 0));
}

TEST(CommonTest, TimedOutOnlyPastTheInterval) {
  // 31000 - 1000 = 30000 equals the interval and is not a timeout; 30001 is. The check is strictly
  // greater.
  EXPECT_FALSE(CCommon::IsTimedOut(1000, 30000, 31000));
  EXPECT_TRUE(CCommon::IsTimedOut(1000, 30000, 31001));
  const std::int64_t iFirst = CCommon::GetTickCount();
  EXPECT_GE(CCommon::GetTickCount(), iFirst);
}

TEST(CommonTest, SwapsSixtyFourBitValuesToNetworkOrder) {
  const std::uint64_t uiValue = 0x0102030405060708ULL;
  // The stored bytes must read 01 through 08, big-endian order, whatever the host order is.
  const std::uint64_t uiNet = CCommon::HostToNet64(uiValue);
  std::uint8_t bytes[8];
  std::memcpy(bytes, &uiNet, sizeof(bytes));
  // clang-format off
  const std::uint8_t kExpected[8] = {
      0x01, 0x02, 0x03, 0x04,
      0x05, 0x06, 0x07, 0x08,
  };
  // clang-format on
  EXPECT_EQ(0, std::memcmp(bytes, kExpected, sizeof(bytes)));
  EXPECT_EQ(CCommon::NetToHost64(uiNet), uiValue);
}

TEST(CommonTest, ParsesDottedIPv4AndRejectsEverythingElse) {
  const struct {
    const char* mpText;
    bool mbValid;
    std::uint32_t muiHostOrder;
  } kCases[] = {
      {"127.0.0.1", true, 0x7F000001},
      {"0.0.0.0", true, 0},
      {"255.255.255.255", true, 0xFFFFFFFF},
      {"10.20.30.40", true, 0x0A141E28},
      {"", false, 0},
      {"abc", false, 0},
      {"1.2.3", false, 0},
      {"1.2.3.4.5", false, 0},
      {"256.1.1.1", false, 0},
      {"1.2.3.4 ", false, 0},
      {" 1.2.3.4", false, 0},
      {"1.2.3.-4", false, 0},
      {"0x7f.0.0.1", false, 0},
      {"::1", false, 0},
  };
  for (const auto& testCase : kCases) {
    SCOPED_TRACE(testCase.mpText);
    std::uint32_t uiAddress = 0xDEADBEEF;
    EXPECT_EQ(CCommon::ParseIPv4(testCase.mpText, &uiAddress), testCase.mbValid);
    if (testCase.mbValid) {
      EXPECT_EQ(uiAddress, testCase.muiHostOrder);
      // Formatting the parsed value must give back the exact input text.
      EXPECT_EQ(CCommon::FormatIPv4(uiAddress), testCase.mpText);
    }
  }
  std::uint32_t uiAddress = 0;
  EXPECT_FALSE(CCommon::ParseIPv4(nullptr, &uiAddress));
}

TEST(CommonTest, MakeSockAddrStoresNetworkOrder) {
  sockaddr_in address;
  // The 0xFF fill makes any field MakeSockAddr leaves unset, sin_zero included, show up as wrong.
  std::memset(&address, 0xFF, sizeof(address));
  CCommon::MakeSockAddr(0x7F000001, 8007, &address);
  EXPECT_EQ(address.sin_family, AF_INET);
  EXPECT_EQ(address.sin_port, htons(8007));
  EXPECT_EQ(address.sin_addr.s_addr, htonl(0x7F000001));
  const sockaddr_in zero{};
  EXPECT_EQ(0, std::memcmp(address.sin_zero, zero.sin_zero, sizeof(zero.sin_zero)));
}

TEST(CommonTest, SockAddrReadsBackInHostOrderAndKeysOnTheStoredFields) {
  sockaddr_in address;
  CCommon::MakeSockAddr(0x7F000001, 8007, &address);
  std::uint32_t uiAddress = 0;
  std::uint16_t usPort = 0;
  CCommon::ReadSockAddr(address, &uiAddress, &usPort);
  EXPECT_EQ(uiAddress, 0x7F000001u);
  EXPECT_EQ(usPort, 8007);

  // The stored bytes 7F 00 00 01 and 1F 47, read as this machine reads them.
  if constexpr (std::endian::native == std::endian::little) {
    // Worked key: the address bytes 7F 00 00 01 read little-endian give 0x0100007F in the top 32
    // bits. Port 8007 (0x1F47) is stored as 1F 47 and reads as 0x471F in the next 16. The value
    // 0xABCD takes the low 16 bits.
    EXPECT_EQ(CCommon::MakeAddrKey(address, 0xABCD), 0x0100007F'471F'ABCDull);
  } else {
    EXPECT_EQ(CCommon::MakeAddrKey(address, 0xABCD), 0x7F000001'1F47'ABCDull);
  }
  // Each of the three parts tells keys apart.
  std::set<std::uint64_t> keys;
  for (std::uint32_t host : {0x7F000001u, 0x7F000002u}) {
    for (std::uint16_t port : {8007, 8008}) {
      for (std::uint16_t value : {0, 1}) {
        CCommon::MakeSockAddr(host, port, &address);
        keys.insert(CCommon::MakeAddrKey(address, value));
      }
    }
  }
  // 2 hosts × 2 ports × 2 values give 8 combinations, and each must give a distinct key.
  EXPECT_EQ(keys.size(), 8u);
}

}  // namespace
