#pragma once

#include <cstddef>
#include <cstdint>

// Running state of one SHA-1 digest (FIPS 180-1).
struct SHA1_CONTEXT {
  std::uint8_t mbyBuffer[64];  // the block being filled
  std::uint32_t muiState[5];   // chaining values
  std::uint32_t muiCount[2];   // message length in bytes: low, high
};

// Unsigned multi-precision integers, probable primes, a Mersenne-Twister
// generator and SHA-1: the arithmetic behind the room key exchange.
//
// A number is an array of `auiN` 32-bit words, least significant word first,
// with no sign and no stored length; every operation writes exactly `auiN`
// words of its result (2 * auiN for products). Unless an operation says
// otherwise its outputs must not overlap its inputs.
//
// The arithmetic is stateless and static. The generator is per object and
// not thread-safe: one object is used by one thread at a time. Each object
// seeds itself from the operating system on its first draw, so two objects
// (or two runs) never share a sequence.
class MyCryptLib {
 public:
  using Word = std::uint32_t;

  static constexpr std::size_t kSha1DigestSize = 20;
  static constexpr int kMtStateWords = 624;

  MyCryptLib();
  virtual ~MyCryptLib();
  MyCryptLib(const MyCryptLib&) = delete;
  MyCryptLib& operator=(const MyCryptLib&) = delete;

  // ---- Arithmetic -------------------------------------------------------

  static void BNSetZero(Word* apA, std::size_t auiN);
  // a = d, upper words 0.
  static void BNSetDigit(Word* apA, Word auiD, std::size_t auiN);
  static int BNIsZero(const Word* apA, std::size_t auiN);
  static int BNIsEqual(const Word* apA, const Word* apB, std::size_t auiN);
  // 1, 0 or -1 as a is greater than, equal to or less than b.
  static int BNCompare(const Word* apA, const Word* apB, std::size_t auiN);
  // Number of significant bits (0 for zero).
  static std::size_t BNBitLength(const Word* apA, std::size_t auiN);

  // w = u + v modulo 2^(32n); returns the carry. w may alias u or v.
  static Word BNAdd(Word* apW, const Word* apU, const Word* apV, std::size_t auiN);
  // w = u - v modulo 2^(32n); returns the borrow. w may alias u or v.
  static Word BNSubtract(Word* apW, const Word* apU, const Word* apV, std::size_t auiN);
  // w = u - d; returns the borrow. w may alias u.
  static Word BNShortSub(Word* apW, const Word* apU, Word auiD, std::size_t auiN);

  // w (2n words) = u * v.
  static void BNMultiply(Word* apW, const Word* apU, const Word* apV, std::size_t auiN);
  // w (2n words) = u * u.
  static void BNSquare(Word* apW, const Word* apU, std::size_t auiN);

  // q (udigits words) = u div v, r (vdigits words) = u mod v. Returns 0, or
  // -1 (outputs untouched) when v is 0 or work memory runs out. q and r may
  // alias u.
  static int BNDivide(Word* apQ, Word* apR, const Word* apU, std::size_t auiUDigits,
                      const Word* apV, std::size_t auiVDigits);
  // r (vdigits words) = u mod v; like BNDivide without the quotient.
  static int BNMod(Word* apR, const Word* apU, std::size_t auiUDigits, const Word* apV,
                   std::size_t auiVDigits);
  // u mod d for a one-word d; 0 when d is 0.
  static Word BNModdw(const Word* apU, Word auiD, std::size_t auiN);
  // One step of long division: the two-word numerator (low word first)
  // divided by a normalised d (top bit set). Returns 0, or -1 with q = r = 0
  // when d is not normalised or the quotient would not fit in one word.
  static int BNDivideHelper(Word* apQ, Word* apR, const Word apNumerator[2], Word auiD);

  // a = x * y mod m. Returns 0, or -1 (a untouched) when m is 0. a may
  // alias x or y.
  static int BNModMult(Word* apA, const Word* apX, const Word* apY, const Word* apM,
                       std::size_t auiN);
  // y = x^e mod m. Returns 0, or -1 (y untouched) when e or m is 0, n is 0
  // or work memory runs out. y may alias x.
  static int BNModExp(Word* apY, const Word* apX, const Word* apE, const Word* apM,
                      std::size_t auiN);
  // inv = u^-1 mod v. Returns 1, or 0 (inv = 0) when no inverse exists, or
  // -1 when work memory runs out or v is 0.
  static int BNModInv(Word* apInv, const Word* apU, const Word* apV, std::size_t auiN);
  // g = gcd(x, y). Returns 0, or -1 when work memory runs out.
  static int BNGcd(Word* apG, const Word* apX, const Word* apY, std::size_t auiN);

  // ---- Conversions ------------------------------------------------------

  // a = the big-endian bytes (the last byte least significant); leading
  // bytes beyond 4n are ignored. Returns the number of significant words.
  static std::size_t BNFromOctets(Word* apA, std::size_t auiN, const std::uint8_t* apBytes,
                                  std::size_t auiLength);
  // Writes a as `auiLength` big-endian bytes, zero-filling the leading ones
  // (only the low bytes when the number is longer). Returns the number of
  // significant bytes of a.
  static std::size_t BNToOctets(const Word* apA, std::size_t auiN, std::uint8_t* apBytes,
                                std::size_t auiLength);
  // Parse decimal or hexadecimal text (non-digits are skipped; hex digits in
  // either case) modulo 2^(32n). Return the number of significant words.
  static std::size_t BNFromDecimal(Word* apA, std::size_t auiN, const char* apText,
                                   std::size_t auiLength);
  static std::size_t BNFromHex(Word* apA, std::size_t auiN, const char* apText,
                               std::size_t auiLength);

  // Smallest integer not below the value; 0 for a negative value or NaN.
  static std::uint64_t Ceiling(double adValue);

  // ---- Random numbers and primes ---------------------------------------

  // Next 32-bit output of the generator.
  Word MTRandom();
  // Random number of 1 to n words (the rest 0); returns the words filled.
  std::size_t BNMakeRandom(Word* apA, std::size_t auiN);
  // Random probable prime of n words with its top and bottom bits set.
  // `apSeed` (may be null) is mixed into the generator first. Returns the
  // bit length (32n), or -1 when the search runs past 2^(32n).
  int BNMakePrime(Word* apP, std::size_t auiN, const std::uint8_t* apSeed,
                  std::size_t auiSeedLength);
  // Up to `aiTries` primes of n words; keeps the first whose remainder
  // modulo `auiE` is not 1. Returns its bit length, or -1.
  int BNMakePrimeNotOne(Word* apP, std::size_t auiN, Word auiE, int aiTries,
                        const std::uint8_t* apSeed, std::size_t auiSeedLength);
  // 1 for a probable prime, else 0.
  int BNIsPrime(const Word* apW, std::size_t auiN, int aiRounds);
  // 1 when w passes every round, else 0.
  int BNRabinMiller(const Word* apW, std::size_t auiN, int aiRounds);

  // ---- RSA --------------------------------------------------------------

  // Makes an RSA key for public exponent `auiE` from primes of `auiAWords`
  // and `auiBWords` words; every key buffer holds `auiKeyWords` words. The
  // seed (may be null) is split between the two primes. Returns 0, -30 when
  // the buffers are shorter than twice the larger prime, -2 to -5 when work
  // memory runs out, -6 / -7 when the first / second prime cannot be made in
  // 30 tries, -8 when the primes are equal, -9 when an inverse is missing.
  int RSAGenerateKey(Word* apN, Word* apD, Word* apP, Word* apQ, Word* apDP, Word* apDQ,
                     Word* apQInv, std::size_t auiKeyWords, Word auiE, std::size_t auiAWords,
                     std::size_t auiBWords, const std::uint8_t* apSeed, std::size_t auiSeedLength);
  // m = c^d mod n by the Chinese remainder theorem; all numbers n words.
  // Returns 0 or -1.
  static int RSADecryptCRT(Word* apM, const Word* apC, const Word* apP, const Word* apQ,
                           const Word* apDP, const Word* apDQ, const Word* apQInv,
                           std::size_t auiN);
  // s = SHA-1(message)^d mod modulus, the digest read as a five-word number
  // (bytes in memory order). Returns 0, or -1 for fewer than five words.
  static int RSASign(Word* apS, const std::uint8_t* apMessage, std::size_t auiLength,
                     const Word* apD, const Word* apModulus, std::size_t auiN);
  // True when s^e mod modulus is exactly SHA-1(message) as RSASign reads it.
  static bool RSAVerify(const Word* apS, const std::uint8_t* apMessage, std::size_t auiLength,
                        Word auiE, const Word* apModulus, std::size_t auiN);

  // ---- SHA-1 ------------------------------------------------------------

  static void SHA1_Init(SHA1_CONTEXT* apContext);
  static void SHA1_Update(SHA1_CONTEXT* apContext, const std::uint8_t* apData,
                          std::size_t auiLength);
  // Writes the 20-byte digest (each chaining value most significant byte
  // first). The context is left as padded, not reset.
  static void SHA1_Final(std::uint8_t apDigest[kSha1DigestSize], SHA1_CONTEXT* apContext);
  static void SHA1_Transform(std::uint32_t apState[5], const std::uint8_t apBlock[64]);
  static void SHA1(std::uint8_t apDigest[kSha1DigestSize], const std::uint8_t* apData,
                   std::size_t auiLength);

 private:
  // A value from 0 to `auiLimit`: four low output bytes masked to the limit's
  // bit width, drawn again while above it.
  Word DrawUpTo(Word auiLimit);
  // Fills `auiLength` bytes with the SHA-1 chain started from an operating
  // system random block.
  static void FillSeedChain(std::uint8_t* apOut, std::size_t auiLength);
  void Regenerate();

  int miPosition = 0;  // 0 to kMtStateWords; kMtStateWords means regenerate
  Word mState[kMtStateWords] = {};
  bool mbSeeded = false;
};
