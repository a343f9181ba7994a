/*
 * Checks the multiprecision arithmetic, SHA-1, prime, random and RSA routines against published
 * vectors and against OpenSSL run on the same numbers. Numbers are arrays of 32-bit words, least
 * significant first. ToBn and FromBn convert them to and from OpenSSL BIGNUMs through
 * little-endian byte strings, so results compare word for word, and Hex builds inputs through the
 * library's own parser. NumberSource draws operands from a fixed seed, so a failing case repeats
 * on every run. The last test covers the CRC-16 and hex helpers and the executable-path query.
 */
#include <gtest/gtest.h>
#include <openssl/bn.h>
#include <openssl/err.h>
#include <openssl/sha.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "RoomKernel/base/CryptHelpers.h"
#include "RoomKernel/base/MyCryptLib.h"

namespace {

using Word = MyCryptLib::Word;
using Words = std::vector<Word>;

// The deleters let unique_ptr free OpenSSL numbers and contexts on every exit, including the early
// return of a failed ASSERT.
struct BnFree {
  void operator()(BIGNUM* apBn) const { BN_free(apBn); }
};
using Bn = std::unique_ptr<BIGNUM, BnFree>;
struct CtxFree {
  void operator()(BN_CTX* apCtx) const { BN_CTX_free(apCtx); }
};

// Words (least significant first) are little-endian bytes as a whole.
Bn ToBn(const Words& aWords) {
  // For example, words {0x04030201, 0x05} become bytes 01 02 03 04 05 00 00 00, which BN_lebin2bn
  // reads as 0x0504030201.
  std::vector<std::uint8_t> bytes(4 * aWords.size());
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    bytes[i] = static_cast<std::uint8_t>(aWords[i / 4] >> (8 * (i % 4)));
  }
  // With a null target, OpenSSL allocates a new BIGNUM, which Bn then owns.
  return Bn(BN_lebin2bn(bytes.data(), static_cast<int>(bytes.size()), nullptr));
}

Words FromBn(const BIGNUM* apBn, std::size_t auiN) {
  std::vector<std::uint8_t> bytes(4 * auiN);
  // BN_bn2lebinpad returns -1 when the number needs more than auiN words, which fails the check.
  // Otherwise it zero-pads the high bytes.
  EXPECT_GE(BN_bn2lebinpad(apBn, bytes.data(), static_cast<int>(bytes.size())), 0);
  Words words(auiN);
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    // The words start at zero, so OR-ing each shifted byte assembles them.
    words[i / 4] |= static_cast<Word>(bytes[i]) << (8 * (i % 4));
  }
  return words;
}

Words Hex(const std::string& astrHex, std::size_t auiN) {
  Words words(auiN);
  // The test strings put spaces between digit groups. "1 00000000 00000007" must read as 2^64 + 7,
  // so the parser skips them.
  MyCryptLib::BNFromHex(words.data(), auiN, astrHex.data(), astrHex.size());
  return words;
}

std::string DigestHex(const std::uint8_t* apDigest) {
  std::string text;
  // BytesToHex appends to the string; the tests compare against uppercase digits.
  BytesToHex(apDigest, MyCryptLib::kSha1DigestSize, text);
  return text;
}

// Random numbers with a mix of shapes: full, short, sparse top words, and
// words of all ones, which is where carries and quotient estimates slip.
class NumberSource {
 public:
  // A number of low words, 1 to auiN, is chosen; each is all ones, 0..2, or random, and the rest
  // stay zero. auiN must be at least 1 for the modulo.
  Words Make(std::size_t auiN) {
    Words words(auiN);
    const std::size_t used = 1 + mRandom() % auiN;
    for (std::size_t i = 0; i < used; ++i) {
      switch (mRandom() % 4) {
        case 0:
          words[i] = 0xFFFFFFFFu;
          break;
        case 1:
          words[i] = static_cast<Word>(mRandom() % 3);
          break;
        default:
          words[i] = static_cast<Word>(mRandom());
          break;
      }
    }
    // A top used word that drew 0 becomes 1, so no number is zero and each can serve as a divisor,
    // modulus or exponent.
    if (words[used - 1] == 0) words[used - 1] = 1;
    return words;
  }

 private:
  // Fixed seed: every run draws the same operands.
  std::mt19937_64 mRandom{20240601};
};

TEST(MyCryptLibSha1, PublishedVectors) {
  // The cases are the empty message, three bytes, a two-block message and a million 'a's.
  const std::string million(1000000, 'a');
  const struct {
    std::string mstrMessage;
    const char* mpDigest;
  } kCases[] = {
      {"", "DA39A3EE5E6B4B0D3255BFEF95601890AFD80709"},
      {"abc", "A9993E364706816ABA3E25717850C26C9CD0D89D"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "84983E441C3BD26EBAAE4AA1F95129E5E54670F1"},
      {million, "34AA973CD4C4DAA4F61EEB2BDBAD27316534016F"},
  };
  for (const auto& test : kCases) {
    SCOPED_TRACE(test.mstrMessage.substr(0, 20));
    std::uint8_t digest[MyCryptLib::kSha1DigestSize];
    MyCryptLib::SHA1(digest, reinterpret_cast<const std::uint8_t*>(test.mstrMessage.data()),
                     test.mstrMessage.size());
    EXPECT_EQ(DigestHex(digest), test.mpDigest);
  }
}

TEST(MyCryptLibSha1, PiecewiseUpdatesMatchOpenSsl) {
  std::mt19937 random(7);
  std::vector<std::uint8_t> data(300);
  for (auto& byte : data) byte = static_cast<std::uint8_t>(random());
  // Every length across the block and padding boundaries, fed in two pieces.
  for (std::size_t length = 0; length <= data.size(); ++length) {
    SCOPED_TRACE(length);
    const std::size_t split = length / 3;
    SHA1_CONTEXT context;
    MyCryptLib::SHA1_Init(&context);
    MyCryptLib::SHA1_Update(&context, data.data(), split);
    MyCryptLib::SHA1_Update(&context, data.data() + split, length - split);
    std::uint8_t digest[MyCryptLib::kSha1DigestSize];
    MyCryptLib::SHA1_Final(digest, &context);
    std::uint8_t expected[SHA_DIGEST_LENGTH];
    ::SHA1(data.data(), length, expected);
    ASSERT_EQ(0, std::memcmp(digest, expected, sizeof(expected)));
  }
}

TEST(MyCryptLibArithmetic, ModExpMatchesOpenSsl) {
  std::unique_ptr<BN_CTX, CtxFree> ctx(BN_CTX_new());
  NumberSource source;
  for (const std::size_t n : {1u, 2u, 4u, 5u, 8u, 32u}) {
    // Word counts run from 1 to 32, with only four cases at 32 words (1024 bits).
    for (int i = 0; i < (n == 32 ? 4 : 40); ++i) {
      SCOPED_TRACE(testing::Message() << "n=" << n << " case " << i);
      const Words x = source.Make(n);
      const Words e = source.Make(n);
      const Words m = source.Make(n);
      Words y(n);
      // A return of 0 means success. Exponent and modulus are never zero here, so every call must
      // succeed.
      ASSERT_EQ(0, MyCryptLib::BNModExp(y.data(), x.data(), e.data(), m.data(), n));
      Bn expected(BN_new());
      ASSERT_TRUE(
          BN_mod_exp(expected.get(), ToBn(x).get(), ToBn(e).get(), ToBn(m).get(), ctx.get()));
      ASSERT_EQ(y, FromBn(expected.get(), n));
    }
  }
}

TEST(MyCryptLibArithmetic, ModExpRefusesZeroExponentModulusOrLength) {
  const Words x = {7, 0, 0, 0};
  const Words one = {1, 0, 0, 0};
  const Words zero(4);
  const Words m = {0xFFFFFFF1u, 1, 2, 3};
  const Words untouched = {0xAAAAAAAAu, 0xBBBBBBBBu, 0xCCCCCCCCu, 0xDDDDDDDDu};
  // y is prefilled with a pattern so that each refused call can be checked to write nothing.
  Words y = untouched;
  EXPECT_EQ(-1, MyCryptLib::BNModExp(y.data(), x.data(), zero.data(), m.data(), 4));
  EXPECT_EQ(-1, MyCryptLib::BNModExp(y.data(), x.data(), one.data(), zero.data(), 4));
  EXPECT_EQ(-1, MyCryptLib::BNModExp(y.data(), x.data(), one.data(), m.data(), 0));
  EXPECT_EQ(y, untouched);

  // x^1 comes back reduced even when x exceeds the modulus.
  const Words big = {5, 0, 0, 4};
  // With exponent 1 the result is big mod m, checked against BNMod; big's top word 4 exceeds m's
  // top word 3.
  ASSERT_EQ(0, MyCryptLib::BNModExp(y.data(), big.data(), one.data(), m.data(), 4));
  Words expected(4);
  MyCryptLib::BNMod(expected.data(), big.data(), 4, m.data(), 4);
  EXPECT_EQ(y, expected);
}

TEST(MyCryptLibArithmetic, DivideMatchesOpenSsl) {
  std::unique_ptr<BN_CTX, CtxFree> ctx(BN_CTX_new());
  // clang-format off
  // Divisions that need Knuth's add-back step, and one near miss; least
  // significant word first.
  const std::vector<std::pair<Words, Words>> kAddBack = {
      {{3, 0, 0x80000000u},             {1, 0, 0x20000000u}},
      {{3, 0, 0x8000u},                 {1, 0, 0x2000u}},
      {{0, 0, 0x8000u, 0x7FFFu},        {1, 0, 0x8000u}},
      {{0, 0xFFFEu, 0, 0x8000u},        {0xFFFFu, 0, 0x8000u}},
      {{0, 0xFFFFFFFEu, 0, 0x80000000u}, {0xFFFFu, 0, 0x80000000u}},
      {{0, 0xFFFFFFFEu, 0, 0x80000000u}, {0xFFFFFFFFu, 0, 0x80000000u}},
  };
  // clang-format on
  std::vector<std::pair<Words, Words>> cases = kAddBack;
  NumberSource source;
  for (int i = 0; i < 400; ++i) {
    // Dividend and divisor sizes vary apart, so u is sometimes shorter than v, giving q = 0 and r
    // = u.
    const std::size_t un = 1 + static_cast<std::size_t>(i % 9);
    const std::size_t vn = 1 + static_cast<std::size_t>(i % 5);
    cases.emplace_back(source.Make(un), source.Make(vn));
  }
  cases.push_back({{5, 6, 7}, {5, 6, 7}});  // u = v
  cases.push_back({{5, 6}, {5, 6, 7}});     // u < v

  for (const auto& [u, v] : cases) {
    SCOPED_TRACE(testing::Message() << "u words " << u.size() << ", v words " << v.size());
    // Both outputs start as filler, so a word the division fails to write shows as a mismatch. q
    // is sized like u and r like v.
    Words q(u.size(), 0xDEADBEEFu);
    Words r(v.size(), 0xDEADBEEFu);
    ASSERT_EQ(0, MyCryptLib::BNDivide(q.data(), r.data(), u.data(), u.size(), v.data(), v.size()));
    Bn bq(BN_new());
    Bn br(BN_new());
    ASSERT_TRUE(BN_div(bq.get(), br.get(), ToBn(u).get(), ToBn(v).get(), ctx.get()));
    EXPECT_EQ(q, FromBn(bq.get(), u.size()));
    EXPECT_EQ(r, FromBn(br.get(), v.size()));
    // The remainder alone, written over its own dividend.
    Words inPlace = u;
    // BNMod writes over its own input. The buffer grows to max(u, v) words so the v-word remainder
    // fits even when u is shorter, then shrinks to compare with r.
    inPlace.resize(std::max(u.size(), v.size()));
    ASSERT_EQ(0, MyCryptLib::BNMod(inPlace.data(), inPlace.data(), u.size(), v.data(), v.size()));
    inPlace.resize(v.size());
    EXPECT_EQ(inPlace, r);
  }
}

TEST(MyCryptLibArithmetic, ProductsSumsAndInversesMatchOpenSsl) {
  std::unique_ptr<BN_CTX, CtxFree> ctx(BN_CTX_new());
  NumberSource source;
  for (int i = 0; i < 200; ++i) {
    const std::size_t n = 1 + static_cast<std::size_t>(i % 8);
    SCOPED_TRACE(testing::Message() << "n=" << n << " case " << i);
    const Words u = source.Make(n);
    const Words v = source.Make(n);

    Words product(2 * n);
    MyCryptLib::BNMultiply(product.data(), u.data(), v.data(), n);
    Bn expected(BN_new());
    BN_mul(expected.get(), ToBn(u).get(), ToBn(v).get(), ctx.get());
    EXPECT_EQ(product, FromBn(expected.get(), 2 * n));

    MyCryptLib::BNSquare(product.data(), u.data(), n);
    BN_sqr(expected.get(), ToBn(u).get(), ctx.get());
    EXPECT_EQ(product, FromBn(expected.get(), 2 * n));

    // Sum and difference modulo 2^(32n), with their carry and borrow.
    Words sum(n);
    // BNAdd returns the carry out of the top word. OpenSSL's sum has more than 32n bits exactly
    // when that carry is set. For n = 1, 0xFFFFFFFF + 1 = 2^32 has 33 bits, so the carry is 1 and
    // the masked sum is 0.
    const Word carry = MyCryptLib::BNAdd(sum.data(), u.data(), v.data(), n);
    BN_add(expected.get(), ToBn(u).get(), ToBn(v).get());
    EXPECT_EQ(carry, BN_num_bits(expected.get()) > static_cast<int>(32 * n) ? 1u : 0u);
    BN_mask_bits(expected.get(), static_cast<int>(32 * n));
    EXPECT_EQ(sum, FromBn(expected.get(), n));
    Words back(n);
    // Subtracting v from the wrapped sum gives u back, and it borrows exactly when the addition
    // carried.
    EXPECT_EQ(carry, MyCryptLib::BNSubtract(back.data(), sum.data(), v.data(), n));
    EXPECT_EQ(back, u);

    Words gcd(n);
    ASSERT_EQ(0, MyCryptLib::BNGcd(gcd.data(), u.data(), v.data(), n));
    BN_gcd(expected.get(), ToBn(u).get(), ToBn(v).get(), ctx.get());
    EXPECT_EQ(gcd, FromBn(expected.get(), n));

    // The output is prefilled so a missing write shows. BNModInv returns 1 with the inverse, or 0
    // with the output zeroed.
    Words inverse(n, 0x5555u);
    const int found = MyCryptLib::BNModInv(inverse.data(), u.data(), v.data(), n);
    Bn bnInverse(BN_mod_inverse(nullptr, ToBn(u).get(), ToBn(v).get(), ctx.get()));
    // BN_mod_inverse leaves an error on OpenSSL's queue when no inverse exists; clearing it keeps
    // that error from showing up in later calls.
    ERR_clear_error();
    if (BN_is_one(ToBn(v).get())) {
      // Modulo 1 everything is 0, so 0 is an inverse; OpenSSL declines it.
      EXPECT_EQ(found, 1);
      EXPECT_EQ(inverse, Words(n));
    } else if (bnInverse) {
      EXPECT_EQ(found, 1);
      EXPECT_EQ(inverse, FromBn(bnInverse.get(), n));
    } else {
      EXPECT_EQ(found, 0);
      EXPECT_EQ(inverse, Words(n));
    }
  }
}

TEST(MyCryptLibArithmetic, ShortOperations) {
  // The digit groups read as one number: 2^64 + 7 in three words.
  const Words u = Hex("1 00000000 00000007", 3);
  EXPECT_EQ(MyCryptLib::BNModdw(u.data(), 10, 3), 3u);  // 2^64 + 7 = 18446744073709551623
  // A divisor of 0 gives 0 rather than failing.
  EXPECT_EQ(MyCryptLib::BNModdw(u.data(), 0, 3), 0u);

  Words w(3);
  // 2^64 + 7 - 8 = 2^64 - 1 with no borrow, while 0 - 1 returns borrow 1.
  EXPECT_EQ(0u, MyCryptLib::BNShortSub(w.data(), u.data(), 8, 3));
  EXPECT_EQ(w, Hex("FFFFFFFF FFFFFFFF", 3));
  EXPECT_EQ(1u, MyCryptLib::BNShortSub(w.data(), Words(3).data(), 1, 3));

  // A numerator over a divisor without its top bit set, or a quotient that
  // would not fit, is refused.
  Word q = 9;
  Word r = 9;
  const Word numerator[2] = {5, 1};
  // The numerator {5, 1} is 2^32 + 5. Over 0x7FFFFFFF, whose top bit is clear, the call returns -1
  // with q and r zeroed.
  EXPECT_EQ(-1, MyCryptLib::BNDivideHelper(&q, &r, numerator, 0x7FFFFFFFu));
  EXPECT_EQ(q, 0u);
  EXPECT_EQ(r, 0u);
  const Word tooBig[2] = {0, 0x80000000u};
  // {0, 0x80000000} is 2^63; its quotient by 2^31 would be 2^32, which does not fit one word.
  EXPECT_EQ(-1, MyCryptLib::BNDivideHelper(&q, &r, tooBig, 0x80000000u));
  // (2^32 + 5) / 2^31 gives quotient 2, remainder 5.
  ASSERT_EQ(0, MyCryptLib::BNDivideHelper(&q, &r, numerator, 0x80000000u));
  EXPECT_EQ(q, 2u);
  EXPECT_EQ(r, 5u);

  // Zero has bit length 0, and 2^32 needs 33 bits.
  EXPECT_EQ(MyCryptLib::BNBitLength(Words(4).data(), 4), 0u);
  EXPECT_EQ(MyCryptLib::BNBitLength(Hex("1 00000000", 4).data(), 4), 33u);
  // BNCompare returns 1 when the first number is larger: 2^32 against 2^32 - 1.
  EXPECT_EQ(MyCryptLib::BNCompare(Hex("1 00000000", 2).data(), Hex("FFFFFFFF", 2).data(), 2), 1);
}

TEST(MyCryptLibConversions, TextAndOctets) {
  // 2^128 - 159 written three ways.
  const Words fromHex = Hex("ffffffff ffffffff ffffffff ffffff61", 4);
  const Words expected = {0xFFFFFF61u, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu};
  EXPECT_EQ(fromHex, expected);
  Words fromDecimal(4);
  const std::string decimal = "340,282,366,920,938,463,463,374,607,431,768,211,297";
  // The comma-grouped decimal is the same 2^128 - 159. The commas are skipped, and the call
  // returns 4 here.
  EXPECT_EQ(4u, MyCryptLib::BNFromDecimal(fromDecimal.data(), 4, decimal.data(), decimal.size()));
  EXPECT_EQ(fromDecimal, expected);

  std::uint8_t octets[18];
  // The output is big-endian and right-aligned in 18 bytes, so two leading zeros fill it. The call
  // returns 16.
  EXPECT_EQ(16u, MyCryptLib::BNToOctets(expected.data(), 4, octets, sizeof(octets)));
  // clang-format off
  const std::uint8_t kBigEndian[18] = {
      0x00, 0x00,                                      // zero fill
      0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
      0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x61,  // least significant last
  };
  // clang-format on
  EXPECT_EQ(0, std::memcmp(octets, kBigEndian, sizeof(octets)));
  Words back(4);
  // Reading the bytes back ignores the leading zeros; into one word, only the last four bytes are
  // kept.
  EXPECT_EQ(4u, MyCryptLib::BNFromOctets(back.data(), 4, octets, sizeof(octets)));
  EXPECT_EQ(back, expected);
  // Leading bytes that do not fit are dropped.
  Words low(1);
  EXPECT_EQ(1u, MyCryptLib::BNFromOctets(low.data(), 1, octets, sizeof(octets)));
  EXPECT_EQ(low[0], 0xFFFFFF61u);
}

TEST(MyCryptLibConversions, Ceiling) {
  // A negative input gives 0, whole numbers stay as they are, and any fraction rounds up.
  EXPECT_EQ(MyCryptLib::Ceiling(-3.5), 0u);
  EXPECT_EQ(MyCryptLib::Ceiling(0.0), 0u);
  EXPECT_EQ(MyCryptLib::Ceiling(2.0), 2u);
  EXPECT_EQ(MyCryptLib::Ceiling(2.0001), 3u);
}

// Primality, with the test's many rounds making a false "prime" for the
// composites below a one in 2^80 event.
TEST(MyCryptLibPrimes, PrimalityTable) {
  constexpr int kRounds = 40;
  const struct {
    const char* mpHex;
    int miPrime;
    const char* mpWhat;
  } kCases[] = {
      {"0", 0, "zero"},
      {"1", 0, "one"},
      {"2", 1, "two"},
      {"3", 1, "three"},
      {"5", 1, "five"},
      {"3E5", 1, "997, the last table prime"},
      {"3E7", 0, "999"},
      {"3E9", 0, "1001 = 7 * 11 * 13"},
      {"3EB", 0, "1003 = 17 * 59"},
      {"3F1", 1, "1009, the first prime after the table"},
      {"231", 0, "561, Carmichael"},
      {"6C1", 0, "1729, Carmichael"},
      {"23DAE6709", 0, "1171 * 2341 * 3511, Carmichael with no factor in the table"},
      {"A20000060D8300134C4D321482617461", 0, "128-bit Carmichael, three 42-bit factors"},
      {"FFFFFFFFFFFFFF720000000000001321", 0, "(2^64 - 59)(2^64 - 83)"},
      {"FFFFFFFFFFFFFFFFFFFFFFFFFFFFFF43", 0, "2^128 - 189"},
      {"FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF", 0, "2^128 - 1"},
      {"FFFFFFFFFFFFFFFFFFFFFFFFFFFFFF61", 1, "2^128 - 159"},
      {"FFFFFFFFFFFFFFFFFFFFFFFFFFFFFF53", 1, "2^128 - 173"},
      {"7FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF", 1, "2^127 - 1"},
      {"8000000000000000000000000000001D", 1, "2^127 + 29"},
  };
  MyCryptLib crypt;
  for (const auto& test : kCases) {
    SCOPED_TRACE(test.mpWhat);
    // Each value is read into 4 words. The table spans 997 and 1009, Carmichael numbers with and
    // without a factor up to 997, semiprimes and primes near 2^127 and 2^128.
    const Words w = Hex(test.mpHex, 4);
    EXPECT_EQ(crypt.BNIsPrime(w.data(), 4, kRounds), test.miPrime);
  }
  // Rabin-Miller alone sees through the small Carmichael numbers too.
  for (const char* carmichael : {"231", "451", "6C1"}) {
    SCOPED_TRACE(carmichael);
    const Words w = Hex(carmichael, 1);
    EXPECT_EQ(crypt.BNRabinMiller(w.data(), 1, kRounds), 0);
  }
  // 1 is reported not prime; 997 is prime.
  EXPECT_EQ(crypt.BNRabinMiller(Hex("1", 1).data(), 1, kRounds), 0);
  EXPECT_EQ(crypt.BNRabinMiller(Hex("3E5", 1).data(), 1, kRounds), 1);
}

TEST(MyCryptLibPrimes, MakePrimeGivesOdd128BitPrimes) {
  std::unique_ptr<BN_CTX, CtxFree> ctx(BN_CTX_new());
  MyCryptLib crypt;
  std::set<Words> seen;
  for (int i = 0; i < 8; ++i) {
    Words p(4);
    // The return value is the bit length, 128 for four words. Low bit set means odd, and top bit
    // set means the full 128 bits. Eight unseeded calls must yield eight different primes.
    ASSERT_EQ(128, crypt.BNMakePrime(p.data(), 4, nullptr, 0));
    EXPECT_EQ(p[0] & 1, 1u);
    EXPECT_NE(p[3] & 0x80000000u, 0u);
    EXPECT_EQ(1, BN_check_prime(ToBn(p).get(), ctx.get(), nullptr));
    seen.insert(p);
  }
  EXPECT_EQ(seen.size(), 8u);
}

TEST(MyCryptLibRandom, MakeRandomFillsOneToNWords) {
  MyCryptLib crypt;
  std::set<std::size_t> counts;
  for (int i = 0; i < 400; ++i) {
    Words a(6, 0xEEEEEEEEu);
    // BNMakeRandom returns the count of words it filled, 1..4. Words up to n are zeroed above that
    // count, and words past n stay untouched. 400 tries must hit all four counts.
    const std::size_t words = crypt.BNMakeRandom(a.data(), 4);
    ASSERT_GE(words, 1u);
    ASSERT_LE(words, 4u);
    for (std::size_t j = words; j < 4; ++j) ASSERT_EQ(a[j], 0u);
    EXPECT_EQ(a[4], 0xEEEEEEEEu);  // nothing past n
    counts.insert(words);
  }
  EXPECT_EQ(counts.size(), 4u);
}

TEST(MyCryptLibRandom, InstancesAreSeededIndependently) {
  MyCryptLib first;
  MyCryptLib second;
  Words a;
  Words b;
  for (int i = 0; i < 8; ++i) {
    a.push_back(first.MTRandom());
    b.push_back(second.MTRandom());
  }
  // Two instances made one after the other give different first outputs, so each draws its own
  // seed.
  EXPECT_NE(a, b);
}

// A caller's seed fixes the start of the generator state; the first outputs
// then follow from it alone, so they can be checked against the standard
// library's MT19937 loaded with the same state.
TEST(MyCryptLibRandom, SeededGeneratorIsMt19937) {
  constexpr std::size_t kSeedBytes = 2495;  // all of the state but its last byte
  std::vector<std::uint8_t> seed(kSeedBytes);
  std::mt19937 fill(99);
  for (auto& byte : seed) byte = static_cast<std::uint8_t>(fill());

  std::ostringstream state;
  for (int i = 0; i < MyCryptLib::kMtStateWords; ++i) {
    Word word = 0;
    // Words are taken from the seed bytes in host byte order: 623 full words plus three bytes of
    // the last make the 2495 bytes.
    std::memcpy(&word, seed.data() + 4 * i, i < 623 ? 4 : 3);  // the unknown byte as 0
    state << word << ' ';
  }
  // The standard engine's text form is its 624 state words followed by its position. Position 624
  // makes the first call regenerate.
  state << MyCryptLib::kMtStateWords;  // regenerate before the first output
  std::mt19937 reference;
  std::istringstream(state.str()) >> reference;

  // The prime's words are the first outputs, with the top and bottom bits
  // set; the search then only moves the lowest word.
  constexpr std::size_t kWords = 16;
  MyCryptLib crypt;
  Words p(kWords);
  // 16 words give 512 bits. Words 1..15 must equal the first outputs, the top word with its high
  // bit forced; only word 0 moves, by fewer than 20000, up from the first output with its low bit
  // set.
  ASSERT_EQ(512, crypt.BNMakePrime(p.data(), kWords, seed.data(), seed.size()));
  Words expected(kWords);
  for (auto& word : expected) word = static_cast<Word>(reference());
  expected[kWords - 1] |= 0x80000000u;
  for (std::size_t i = 1; i < kWords; ++i) EXPECT_EQ(p[i], expected[i]) << "word " << i;
  EXPECT_GE(p[0], expected[0] | 1);
  EXPECT_LT(p[0] - (expected[0] | 1), 20000u);
}

// A small RSA key made by the library, checked with OpenSSL's arithmetic.
TEST(MyCryptLibRsa, GeneratedKeyDecryptsSignsAndVerifies) {
  constexpr std::size_t kPrimeWords = 8;
  constexpr std::size_t kKeyWords = 16;
  constexpr Word kE = 65537;
  MyCryptLib crypt;
  Words n(kKeyWords), d(kKeyWords), p(kKeyWords), q(kKeyWords), dP(kKeyWords), dQ(kKeyWords),
      qInv(kKeyWords);
  // A key length one word short of the two 8-word primes is refused with -30, and the call is then
  // repeated at 16 words.
  ASSERT_EQ(-30, crypt.RSAGenerateKey(n.data(), d.data(), p.data(), q.data(), dP.data(), dQ.data(),
                                      qInv.data(), kKeyWords - 1, kE, kPrimeWords, kPrimeWords,
                                      nullptr, 0));
  ASSERT_EQ(0,
            crypt.RSAGenerateKey(n.data(), d.data(), p.data(), q.data(), dP.data(), dQ.data(),
                                 qInv.data(), kKeyWords, kE, kPrimeWords, kPrimeWords, nullptr, 0));

  std::unique_ptr<BN_CTX, CtxFree> ctx(BN_CTX_new());
  Bn check(BN_new());
  // n must equal p times q, and OpenSSL must find both factors prime.
  BN_mul(check.get(), ToBn(p).get(), ToBn(q).get(), ctx.get());
  EXPECT_EQ(FromBn(check.get(), kKeyWords), n);
  EXPECT_EQ(1, BN_check_prime(ToBn(p).get(), ctx.get(), nullptr));
  EXPECT_EQ(1, BN_check_prime(ToBn(q).get(), ctx.get(), nullptr));

  // Decryption by the remainder theorem equals c^d mod n.
  Words c = Hex("123456789ABCDEF0 0FEDCBA987654321 1111", kKeyWords);
  Words m(kKeyWords);
  ASSERT_EQ(0, MyCryptLib::RSADecryptCRT(m.data(), c.data(), p.data(), q.data(), dP.data(),
                                         dQ.data(), qInv.data(), kKeyWords));
  BN_mod_exp(check.get(), ToBn(c).get(), ToBn(d).get(), ToBn(n).get(), ctx.get());
  EXPECT_EQ(m, FromBn(check.get(), kKeyWords));
  // ... and e undoes it.
  Words e(kKeyWords);
  e[0] = kE;
  Words back(kKeyWords);
  // Raising m to e modulo n gives c back, because e and d are inverse exponents for this key.
  ASSERT_EQ(0, MyCryptLib::BNModExp(back.data(), m.data(), e.data(), n.data(), kKeyWords));
  EXPECT_EQ(back, c);

  const std::string message = "room transcript";
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(message.data());
  Words s(kKeyWords);
  // RSASign and RSAVerify take the message itself; the same signature over the message minus its
  // last byte must fail.
  ASSERT_EQ(0, MyCryptLib::RSASign(s.data(), bytes, message.size(), d.data(), n.data(), kKeyWords));
  EXPECT_TRUE(MyCryptLib::RSAVerify(s.data(), bytes, message.size(), kE, n.data(), kKeyWords));
  EXPECT_FALSE(MyCryptLib::RSAVerify(s.data(), bytes, message.size() - 1, kE, n.data(), kKeyWords));

  // A value whose low five words decode to the digest but whose upper words
  // do not is refused.
  std::uint8_t digest[MyCryptLib::kSha1DigestSize];
  MyCryptLib::SHA1(digest, bytes, message.size());
  Words forged(kKeyWords);
  std::memcpy(forged.data(), digest, sizeof(digest));
  // The digest sits in the low five words and word 7 is set to 1. Raising this value to d makes a
  // signature that decrypts to it, and RSAVerify must reject it because the words above the digest
  // differ.
  forged[7] = 1;
  Words forgedSignature(kKeyWords);
  ASSERT_EQ(0, MyCryptLib::BNModExp(forgedSignature.data(), forged.data(), d.data(), n.data(),
                                    kKeyWords));
  EXPECT_FALSE(MyCryptLib::RSAVerify(forgedSignature.data(), bytes, message.size(), kE, n.data(),
                                     kKeyWords));
}

TEST(CryptHelpers, Crc16AndHex) {
  const std::string check = "123456789";
  std::uint16_t crc = 0;
  Crc16Init(&crc);
  // The check string is fed in two pieces, so Update must carry state across calls; 0xB4C8 is the
  // result expected for "123456789".
  Crc16Update(&crc, reinterpret_cast<const std::uint8_t*>(check.data()), 4);
  Crc16Update(&crc, reinterpret_cast<const std::uint8_t*>(check.data()) + 4, check.size() - 4);
  EXPECT_EQ(Crc16Final(&crc), 0xB4C8);

  char pair[3];
  // Two uppercase digits and a terminator need three chars.
  ByteToHex(0xA7, pair);
  EXPECT_STREQ(pair, "A7");
  EXPECT_EQ(HexToByte("A7"), 0xA7);
  EXPECT_EQ(HexToByte("7"), 0x07);
  EXPECT_EQ(HexToByte("7g"), 0x07);  // stops at the first non-digit
  EXPECT_EQ(HexToByte("a7"), 0x00);  // lower case is not accepted

  const std::uint8_t bytes[] = {0x00, 0x1F, 0xFE};
  std::string text = "x:";
  BytesToHex(bytes, sizeof(bytes), text);
  EXPECT_EQ(text, "x:001FFE");
  std::uint8_t parsed[2] = {};
  // Six digits would make three bytes. The two-byte capacity stops the parse at two and returns 2.
  EXPECT_EQ(2u, HexToBytes("001FFE", 6, parsed, sizeof(parsed)));  // capacity bounds it
  EXPECT_EQ(parsed[1], 0x1F);

  char path[4096];
  // GetExePath returns the length it wrote, which matches strlen. A four-byte buffer truncates the
  // path to three characters plus the terminator.
  const int length = GetExePath(path, sizeof(path));
  ASSERT_GT(length, 0);
  EXPECT_EQ(std::strlen(path), static_cast<std::size_t>(length));
  char tiny[4];
  EXPECT_EQ(3, GetExePath(tiny, sizeof(tiny)));
  EXPECT_EQ(tiny[3], '\0');
}

}  // namespace
