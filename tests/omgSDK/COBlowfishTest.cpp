#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "testbed/omg/AccountCipherOracle.h"
#include "omgSDK/RoomKernel/base/OByteOrder.h"
#include "omgSDK/RoomKernel/base/pack/COBlowfish.h"
#include "omgSDK/RoomKernel/base/pack/OFrameFormat.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

struct Tables {
  std::uint32_t mP[18] = {};
  std::uint32_t mS[4][256] = {};
};

// Block results worked out by hand from the round structure.
//  - All tables zero: F is 0, so each round maps (x, y) to (NOT y, x); four
//    rounds are the identity, sixteen too, and the output complements both
//    halves: (x, y) -> (NOT x, NOT y).
//  - Only P[0] = p: the first round gives (NOT y, x ^ p), the other fifteen
//    (three times the four-round identity, plus three rounds) give back
//    (x ^ p, y): (x, y) -> (NOT (x ^ p), NOT y).
//  - Only P[16] = q and P[17] = r: (x, y) -> (NOT (x ^ q), NOT (y ^ r)).
//  - Only S3[j] = j, so F(x) = x & 0xFF: from (0, 0) the rounds run
//    (FFFFFFFF,0) (FFFFFF00,FFFFFFFF) (0,FFFFFF00) (FF,0) (FFFFFF00,FF)
//    (FFFFFF00,FFFFFF00) (FF,FFFFFF00) (0,FF) (FFFFFF00,0)
//    (FFFFFFFF,FFFFFF00) (0,FFFFFFFF) (0,0) and repeat with period 12, so
//    round 16 ends at (FF, 0) and the output is (FFFFFF00, FFFFFFFF). An
//    uncomplemented F would stay at (0, 0) and give (FFFFFFFF, FFFFFFFF).
struct HandCase {
  const char* mName;
  std::function<void(Tables&)> mSetUp;
  std::uint32_t mInLeft, mInRight;
  std::uint32_t mOutLeft, mOutRight;
};

TEST(COBlowfishBlock, HandWorkedTables) {
  const HandCase cases[] = {
      {"zero", [](Tables&) {}, 0, 0, 0xFFFFFFFF, 0xFFFFFFFF},
      {"zero, pattern", [](Tables&) {}, 0x01234567, 0x89ABCDEF, 0xFEDCBA98, 0x76543210},
      {"P0 only", [](Tables& t) { t.mP[0] = 0x0F0F0F0F; }, 0x01234567, 0x89ABCDEF,
       ~(0x01234567u ^ 0x0F0F0F0Fu), 0x76543210},
      {"P16 and P17 only",
       [](Tables& t) {
         t.mP[16] = 0xA5A5A5A5;
         t.mP[17] = 0x3C3C3C3C;
       },
       0x01234567, 0x89ABCDEF, ~(0x01234567u ^ 0xA5A5A5A5u), ~(0x89ABCDEFu ^ 0x3C3C3C3Cu)},
      {"S3 identity",
       [](Tables& t) {
         for (std::uint32_t j = 0; j < 256; ++j) t.mS[3][j] = j;
       },
       0, 0, 0xFFFFFF00, 0xFFFFFFFF},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mName);
    Tables tables;
    c.mSetUp(tables);
    const COBlowfish cipher(tables.mP, tables.mS);
    std::uint32_t left = c.mInLeft;
    std::uint32_t right = c.mInRight;
    cipher.EncryptBlock(&left, &right);
    EXPECT_EQ(left, c.mOutLeft);
    EXPECT_EQ(right, c.mOutRight);
    cipher.DecryptBlock(&left, &right);
    EXPECT_EQ(left, c.mInLeft);
    EXPECT_EQ(right, c.mInRight);
  }
}

TEST(COBlowfishBlock, MatchesOpenSslOverRandomTables) {
  std::mt19937 random(20240611);
  for (int round = 0; round < 4; ++round) {
    Tables tables;
    AccountCipherOracle::PArray p;
    AccountCipherOracle::SBoxes s;
    for (int i = 0; i < 18; ++i) p[i] = tables.mP[i] = random();
    for (int b = 0; b < 4; ++b) {
      for (int j = 0; j < 256; ++j) s[b][j] = tables.mS[b][j] = random();
    }
    const COBlowfish cipher(tables.mP, tables.mS);
    const AccountCipherOracle oracle(p, s);
    for (int i = 0; i < 64; ++i) {
      const std::uint32_t inLeft = random();
      const std::uint32_t inRight = random();
      std::uint32_t left = inLeft, right = inRight;
      std::uint32_t expectLeft = inLeft, expectRight = inRight;
      cipher.EncryptBlock(&left, &right);
      oracle.EncryptBlock(&expectLeft, &expectRight);
      ASSERT_EQ(left, expectLeft);
      ASSERT_EQ(right, expectRight);
      cipher.DecryptBlock(&left, &right);
      ASSERT_EQ(left, inLeft);
      ASSERT_EQ(right, inRight);
    }
  }
}

// Key schedules against the oracle, which gets its P words written out by
// hand: each word is key bytes 1, 2 and 3 of a group of four in bits 31-8
// (byte 0 is shifted out), with a byte of 0x80 or more sign-extended over
// the bits above it.
struct KeyCase {
  const char* mName;
  std::string mstrKey;
  std::uint32_t mEvenWord;  // words 0, 2, ..., 16
  std::uint32_t mOddWord;   // words 1, 3, ..., 17
};

TEST(COBlowfishKey, ScheduleMatchesHandWrittenWords) {
  const KeyCase cases[] = {
      // 0x41 0x42 0x43 0x44: 42 43 44 in the upper bytes, 0 below.
      {"ABCD", "ABCD", 0x42434400, 0x42434400},
      // 0x82 in third place spreads ones over the top byte.
      {"high byte", "\x41\x42\x82\x44", 0xFF824400, 0xFF824400},
      // The account-frame key: "Zr#4" and "wTvn" alternate.
      {"account key", "Zr#4wTvn", 0x72233400, 0x54766E00},
  };
  std::mt19937 random(7);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mName);
    AccountCipherOracle::PArray words;
    for (int i = 0; i < 18; ++i) words[i] = i % 2 == 0 ? c.mEvenWord : c.mOddWord;
    const AccountCipherOracle oracle = AccountCipherOracle::FromKeyWords(words);
    const COBlowfish cipher(c.mstrKey.data(), static_cast<int>(c.mstrKey.size()));

    // Enough blocks that every S-box entry is looked up many times over.
    Bytes expected(8 * 4096);
    for (auto& b : expected) b = static_cast<std::uint8_t>(random());
    Bytes actual = expected;
    oracle.EncryptBlocks(expected);
    for (std::size_t at = 0; at < actual.size(); at += 8) {
      std::uint32_t left = omg::LoadLE32(&actual[at]);
      std::uint32_t right = omg::LoadLE32(&actual[at + 4]);
      cipher.EncryptBlock(&left, &right);
      omg::StoreLE32(&actual[at], left);
      omg::StoreLE32(&actual[at + 4], right);
    }
    ASSERT_EQ(actual, expected);
  }
}

TEST(COBlowfishKey, ProcessInstanceUsesTheAccountKey) {
  const COBlowfish keyed("Zr#4wTvn", 8);
  for (std::uint32_t i = 0; i < 256; ++i) {
    std::uint32_t a = i * 0x01010101u, b = ~i;
    std::uint32_t c = a, d = b;
    AccountFrameCipher().EncryptBlock(&a, &b);
    keyed.EncryptBlock(&c, &d);
    ASSERT_EQ(a, c);
    ASSERT_EQ(b, d);
  }
}

// The buffer format: uint16 length, the bytes, zero padding, each block on
// its own.
class COBlowfishBufferTest : public ::testing::Test {
 protected:
  static AccountCipherOracle Oracle() {
    AccountCipherOracle::PArray words;
    for (int i = 0; i < 18; ++i) words[i] = i % 2 == 0 ? 0x72233400 : 0x54766E00;
    return AccountCipherOracle::FromKeyWords(words);
  }

  // Ciphertext built by hand around `aPlainWithPrefix` (padded with zeros).
  Bytes OracleCipher(Bytes aPlainWithPrefix) const {
    aPlainWithPrefix.resize((aPlainWithPrefix.size() + 7) / 8 * 8, 0);
    mOracle.EncryptBlocks(aPlainWithPrefix);
    return aPlainWithPrefix;
  }

  static Bytes WithPrefix(std::uint16_t ausStated, const Bytes& aText) {
    Bytes bytes = aText;
    const std::uint8_t prefix[] = {static_cast<std::uint8_t>(ausStated), static_cast<std::uint8_t>(ausStated >> 8)};
    bytes.insert(bytes.begin(), std::begin(prefix), std::end(prefix));
    return bytes;
  }

  const COBlowfish& mCipher = AccountFrameCipher();
  const AccountCipherOracle mOracle = Oracle();
};

TEST_F(COBlowfishBufferTest, CipherLengthIsPrefixAndTextRoundedToBlocks) {
  const struct {
    std::uint32_t mText;
    std::uint16_t mCipher;
  } cases[] = {{0, 8}, {1, 8}, {6, 8}, {7, 16}, {14, 16}, {15, 24}, {61, 64}, {19998, 20000}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mText);
    const std::string text(c.mText, 'x');
    std::vector<char> out(c.mCipher + 8, 0);
    std::uint16_t length = 0;
    ASSERT_EQ(mCipher.Encrypt(text.data(), c.mText, out.data(), &length), 1);
    EXPECT_EQ(length, c.mCipher);
    EXPECT_EQ(omg::CipherLengthFor(c.mText), c.mCipher);
  }
}

TEST_F(COBlowfishBufferTest, EncryptMatchesHandBuiltBuffer) {
  const Bytes text = {'h', 'e', 'l', 'l', 'o', ',', ' ', 'a', 'c', 'c', 'o', 'u', 'n', 't'};
  std::vector<char> out(16);
  std::uint16_t length = 0;
  ASSERT_EQ(mCipher.Encrypt(reinterpret_cast<const char*>(text.data()),
                            static_cast<std::uint32_t>(text.size()), out.data(), &length),
            1);
  ASSERT_EQ(length, 16);
  EXPECT_EQ(Bytes(out.begin(), out.end()), OracleCipher(WithPrefix(14, text)));
}

TEST_F(COBlowfishBufferTest, EncryptInPlaceBehindThePrefix) {
  std::string text = "a plain frame that already sits behind the prefix";
  std::vector<char> separate(omg::CipherLengthFor(text.size()));
  std::vector<char> inPlace(separate.size(), 0);
  std::memcpy(inPlace.data() + 2, text.data(), text.size());
  std::uint16_t a = 0, b = 0;
  ASSERT_EQ(
      mCipher.Encrypt(text.data(), static_cast<std::uint32_t>(text.size()), separate.data(), &a),
      1);
  ASSERT_EQ(mCipher.Encrypt(inPlace.data() + 2, static_cast<std::uint32_t>(text.size()),
                            inPlace.data(), &b),
            1);
  EXPECT_EQ(a, b);
  EXPECT_EQ(separate, inPlace);
}

TEST_F(COBlowfishBufferTest, RoundTripsEveryLengthUpToTheLargest) {
  std::mt19937 random(99);
  std::vector<std::uint32_t> lengths;
  for (std::uint32_t n = 0; n <= 40; ++n) lengths.push_back(n);
  lengths.insert(lengths.end(), {1023, 1024, 2041, 19990, 19997, 19998});
  for (const std::uint32_t n : lengths) {
    SCOPED_TRACE(n);
    std::vector<char> text(n);
    for (auto& c : text) c = static_cast<char>(random());
    std::vector<char> cipher(omg::CipherLengthFor(n));
    std::uint16_t cipherLength = 0;
    ASSERT_EQ(mCipher.Encrypt(text.data(), n, cipher.data(), &cipherLength), 1);
    std::vector<char> plain(cipherLength - 2);
    std::uint16_t plainLength = 0;
    ASSERT_EQ(mCipher.Decrypt(cipher.data(), cipherLength, plain.data(), &plainLength), 1);
    ASSERT_EQ(plainLength, n);
    plain.resize(plainLength);
    ASSERT_EQ(plain, text);
  }
}

TEST_F(COBlowfishBufferTest, EncryptRefusesTextBeyondTheLargest) {
  std::vector<char> text(omg::kMaxPlainLength + 1, 'x');
  std::vector<char> out(omg::CipherLengthFor(text.size()), 0x55);
  std::uint16_t length = 7;
  EXPECT_EQ(
      mCipher.Encrypt(text.data(), static_cast<std::uint32_t>(text.size()), out.data(), &length),
      -1);
  EXPECT_EQ(length, 7);
  EXPECT_EQ(out, std::vector<char>(out.size(), 0x55));
}

TEST_F(COBlowfishBufferTest, DecryptChecksEveryLengthBeforeWriting) {
  const Bytes sixBytes = {1, 2, 3, 4, 5, 6};
  struct Case {
    const char* mName;
    Bytes mCipher;
    int mLength;  // handed to Decrypt; -1: the buffer's size
    bool mAccepted;
    std::uint16_t mTextLength;
  };
  const Case cases[] = {
      {"no bytes", Bytes(8, 0), 0, false, 0},
      {"not whole blocks", Bytes(16, 0), 12, false, 0},
      {"negative length", Bytes(8, 0), -8, false, 0},
      {"beyond the largest", Bytes(omg::kMaxWorkLength + 8, 0), -1, false, 0},
      {"stored length 9 in one block", OracleCipher(WithPrefix(9, sixBytes)), -1, false, 0},
      // Only six text bytes follow the prefix in one block: 7 and 8 would
      // read padding that was never deciphered text.
      {"stored length 8 in one block", OracleCipher(WithPrefix(8, sixBytes)), -1, false, 0},
      {"stored length 7 in one block", OracleCipher(WithPrefix(7, sixBytes)), -1, false, 0},
      {"stored length 6 in one block", OracleCipher(WithPrefix(6, sixBytes)), -1, true, 6},
      {"stored length 0", OracleCipher(WithPrefix(0, sixBytes)), -1, true, 0},
      {"stored length 0xFFFF", OracleCipher(WithPrefix(0xFFFF, Bytes(30, 1))), -1, false, 0},
      {"stored length 14 in two blocks", OracleCipher(WithPrefix(14, Bytes(14, 9))), -1, true, 14},
      {"stored length 15 in two blocks", OracleCipher(WithPrefix(15, Bytes(14, 9))), -1, false, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mName);
    const int length = c.mLength == -1 ? static_cast<int>(c.mCipher.size()) : c.mLength;
    std::vector<char> out(c.mCipher.size(), 0x55);
    std::uint16_t outLength = 0xABCD;
    const int result = mCipher.Decrypt(reinterpret_cast<const char*>(c.mCipher.data()), length,
                                       out.data(), &outLength);
    if (!c.mAccepted) {
      EXPECT_EQ(result, -1);
      EXPECT_EQ(outLength, 0xABCD);
      EXPECT_EQ(out, std::vector<char>(out.size(), 0x55));
      continue;
    }
    ASSERT_EQ(result, 1);
    EXPECT_EQ(outLength, c.mTextLength);
    // Nothing past the text is touched.
    EXPECT_EQ(out[c.mTextLength], 0x55);
  }
  std::uint16_t outLength = 0;
  char out[8];
  EXPECT_EQ(mCipher.Decrypt(nullptr, 8, out, &outLength), -1);
}

}  // namespace
