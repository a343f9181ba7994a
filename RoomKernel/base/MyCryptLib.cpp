/*
 * Implements multiword unsigned arithmetic on little-endian arrays of 32-bit words, and builds
 * prime generation, RSA key generation, CRT decryption, signing, verification and SHA-1 on top of
 * it. Numbers are passed as word pointers with an explicit word count. Helpers in the unnamed
 * namespace (long division, Montgomery multiplication, scratch buffers) sit beneath the public BN
 * functions, which the prime and RSA code call. Random values come from a per-object generator
 * whose state is filled lazily from an operating-system source stretched by a SHA-1 chain, or from
 * a caller seed in BNMakePrime. Most routines return 0 on success and a negative code when a zero
 * modulus, a failed allocation or a size check stops them.
 */
#include "RoomKernel/base/MyCryptLib.h"

#include <fcntl.h>
#include <sys/random.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cassert>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <new>

#include "RoomKernel/base/Diagnostics.h"

namespace {

using Word = MyCryptLib::Word;
using DWord = std::uint64_t;

// Recurrence parameters used by Regenerate: the offset of the word mixed in, the twist constant,
// and the masks that split a word into its top bit and its other 31 bits.
constexpr int kMtMiddle = 397;
constexpr Word kMtMatrix = 0x9908B0DFu;
constexpr Word kMtUpperMask = 0x80000000u;
constexpr Word kMtLowerMask = 0x7FFFFFFFu;
// The generator state in bytes, which is how much FillSeedChain must produce to seed it.
constexpr std::size_t kMtStateBytes = MyCryptLib::kMtStateWords * sizeof(Word);  // 2496

// Rabin-Miller rounds that BNMakePrime asks BNIsPrime for on each candidate.
constexpr int kPrimeSearchRounds = 10;
// Also the sieve size, so the table covers exactly the range BNIsPrime answers by lookup.
constexpr Word kSmallPrimeLimit = 998;  // below this the table alone decides

// The 167 odd primes from 3 to 997, sieved at compile time.
constexpr auto kSmallPrimes = [] {
  // Each prime i marks multiples from i*i upward; 2 is sieved but left out of the table, so
  // BNIsPrime handles it apart.
  std::array<bool, kSmallPrimeLimit> composite{};
  std::array<Word, 167> primes{};
  std::size_t count = 0;
  for (Word i = 2; i < kSmallPrimeLimit; ++i) {
    if (composite[i]) continue;
    if (i > 2) primes[count++] = i;
    for (Word j = i * i; j < kSmallPrimeLimit; j += i) composite[j] = true;
  }
  // A count other than 167 yields an all-zero array, which the static_assert below turns into a
  // build error instead of a short table.
  return count == primes.size() ? primes : std::array<Word, 167>{};
}();
static_assert(kSmallPrimes.front() == 3 && kSmallPrimes.back() == 997);

// Scratch words for one operation: on the stack for the sizes the key
// exchange and the RSA toolkit use, from the heap beyond that. Zeroed.
class WorkWords {
 public:
  // Counts up to kInlineWords use the member array; larger ones use nothrow new, so a failed
  // allocation leaves the pointer null and ok() false instead of throwing. For example BNModInv's
  // 9n words stay inline for n = 16 (144 words) and go to the heap for n = 17.
  explicit WorkWords(std::size_t auiCount) {
    if (auiCount <= kInlineWords) {
      mpWords = mInline;
    } else {
      mHeap.reset(new (std::nothrow) Word[auiCount]);
      mpWords = mHeap.get();
    }
    if (mpWords != nullptr) std::fill_n(mpWords, auiCount, Word{0});
  }
  // Copying is deleted because mpWords may point into this object's own inline array.
  WorkWords(const WorkWords&) = delete;
  WorkWords& operator=(const WorkWords&) = delete;

  bool ok() const { return mpWords != nullptr; }
  Word* get() { return mpWords; }

 private:
  static constexpr std::size_t kInlineWords = 144;
  Word mInline[kInlineWords];
  std::unique_ptr<Word[]> mHeap;
  Word* mpWords = nullptr;
};

// Number of significant words.
std::size_t SizeOf(const Word* apA, std::size_t auiN) {
  while (auiN > 0 && apA[auiN - 1] == 0) --auiN;
  // Trailing zero words are dropped: {5, 0, 0} gives 1 and all zeros gives 0.
  return auiN;
}

void Copy(Word* apTo, const Word* apFrom, std::size_t auiN) {
  // memmove, so overlapping source and target are allowed, which DivRem relies on when its outputs
  // alias u.
  if (auiN > 0) std::memmove(apTo, apFrom, auiN * sizeof(Word));
}

// q = u div d, returning u mod d; q may alias u.
Word ShortDivide(Word* apQ, const Word* apU, Word auiD, std::size_t auiN) {
  // Works from the top word down; the running remainder stays below d, so remainder << 32 | word
  // divided by d fits one word. d must be nonzero; BNModdw filters d = 0 before calling.
  DWord remainder = 0;
  for (std::size_t i = auiN; i-- > 0;) {
    const DWord numerator = remainder << 32 | apU[i];
    if (apQ != nullptr) apQ[i] = static_cast<Word>(numerator / auiD);
    remainder = numerator % auiD;
  }
  return static_cast<Word>(remainder);
}

// Knuth's algorithm D (TAOCP vol. 2, 4.3.1) on 32-bit words; q may be null.
// Outputs are written only at the end, so they may alias u.
int DivRem(Word* apQ, std::size_t auiQDigits, Word* apR, std::size_t auiRDigits, const Word* apU,
           std::size_t auiUDigits, const Word* apV, std::size_t auiVDigits) {
  // n and m are significant lengths, so leading zero words in either operand do not count; a zero
  // divisor is the only error apart from allocation.
  const std::size_t n = SizeOf(apV, auiVDigits);
  if (n == 0) return -1;
  const std::size_t m = SizeOf(apU, auiUDigits);

  // When u < v the quotient is zero and no division runs.
  if (m < n || (m == n && MyCryptLib::BNCompare(apU, apV, n) < 0)) {
    // The remainder is u itself; it has at most n <= vdigits words.
    if (apR != nullptr) {
      Copy(apR, apU, m);
      std::fill(apR + m, apR + auiRDigits, Word{0});
    }
    if (apQ != nullptr) MyCryptLib::BNSetZero(apQ, auiQDigits);
    return 0;
  }

  // A one-word divisor skips normalisation and uses the word-by-word short division.
  if (n == 1) {
    WorkWords quotient(m);
    if (!quotient.ok()) return -1;
    const Word remainder = ShortDivide(quotient.get(), apU, apV[0], m);
    if (apQ != nullptr) {
      Copy(apQ, quotient.get(), m);
      std::fill(apQ + m, apQ + auiQDigits, Word{0});
    }
    if (apR != nullptr) MyCryptLib::BNSetDigit(apR, remainder, auiRDigits);
    return 0;
  }

  // Normalise: shift both so that the divisor's top bit is set; u gains a word.
  WorkWords work(2 * m + 2);
  // The 2m + 2 words are un (m + 1), vn (n) and the quotient (m - n + 1), laid end to end.
  if (!work.ok()) return -1;
  Word* un = work.get();    // m + 1 words
  Word* vn = un + m + 1;    // n words
  Word* quotient = vn + n;  // m - n + 1 words
  // Shifting left by the divisor's leading zeros sets its top bit, which keeps the quotient
  // estimates close. shift may be 0: the pair is then shifted right by 32, which returns the high
  // word unchanged.
  const int shift = std::countl_zero(apV[n - 1]);
  const auto shiftedPair = [shift](Word auiHigh, Word auiLow) {
    return static_cast<Word>((static_cast<DWord>(auiHigh) << 32 | auiLow) >> (32 - shift));
  };
  for (std::size_t i = n - 1; i > 0; --i) vn[i] = shiftedPair(apV[i], apV[i - 1]);
  vn[0] = shiftedPair(apV[0], 0);
  un[m] = shiftedPair(0, apU[m - 1]);
  for (std::size_t i = m - 1; i > 0; --i) un[i] = shiftedPair(apU[i], apU[i - 1]);
  un[0] = shiftedPair(apU[0], 0);

  constexpr DWord kBase = DWord{1} << 32;
  for (std::size_t j = m - n + 1; j-- > 0;) {
    // Estimate the quotient word from the top two words, then correct it:
    // after this it is at most one too large.
    const DWord numerator = static_cast<DWord>(un[j + n]) << 32 | un[j + n - 1];
    // qhat is the top two remainder words divided by the top divisor word; the loop lowers it
    // while it is at least 2^32 or too large against the second divisor word, stopping once rhat
    // no longer fits a word.
    DWord qhat = numerator / vn[n - 1];
    DWord rhat = numerator % vn[n - 1];
    while (qhat >= kBase || qhat * vn[n - 2] > (rhat << 32 | un[j + n - 2])) {
      --qhat;
      rhat += vn[n - 1];
      if (rhat >= kBase) break;
    }

    // un[j .. j+n] -= qhat * vn
    std::int64_t borrow = 0;
    // Multiply and subtract in one pass: t holds each signed word difference, and borrow carries
    // the product's high word plus any wrap of t into the next word.
    std::int64_t t = 0;
    for (std::size_t i = 0; i < n; ++i) {
      const DWord product = qhat * vn[i];
      t = static_cast<std::int64_t>(un[i + j]) - borrow -
          static_cast<std::int64_t>(product & 0xFFFFFFFFu);
      un[i + j] = static_cast<Word>(t);
      borrow = static_cast<std::int64_t>(product >> 32) - (t >> 32);
    }
    // The top word takes the last borrow; a negative t means the subtraction went below zero.
    t = static_cast<std::int64_t>(un[j + n]) - borrow;
    un[j + n] = static_cast<Word>(t);

    quotient[j] = static_cast<Word>(qhat);
    if (t < 0) {
      // The estimate was one too large: add the divisor back.
      --quotient[j];
      // The carry out of the top word is dropped because it cancels the wrap left by the
      // subtraction.
      DWord carry = 0;
      for (std::size_t i = 0; i < n; ++i) {
        const DWord sum = static_cast<DWord>(un[i + j]) + vn[i] + carry;
        un[i + j] = static_cast<Word>(sum);
        carry = sum >> 32;
      }
      un[j + n] += static_cast<Word>(carry);
    }
  }

  // Quotient words above m - n + 1 are zeroed up to the caller's quotient size.
  if (apQ != nullptr) {
    Copy(apQ, quotient, m - n + 1);
    std::fill(apQ + (m - n + 1), apQ + auiQDigits, Word{0});
  }
  if (apR != nullptr) {
    // The remainder sits in un's low n words still shifted; shifting right by shift undoes the
    // normalisation.
    for (std::size_t i = 0; i < n; ++i) {
      apR[i] = static_cast<Word>((static_cast<DWord>(un[i + 1]) << 32 | un[i]) >> shift);
    }
    std::fill(apR + n, apR + auiRDigits, Word{0});
  }
  return 0;
}

// Montgomery arithmetic modulo an odd m of n words, with R = 2^(32n): the
// exponentiation's products are reduced without a division.
class Montgomery {
 public:
  // The modulus must be odd; BNModExp uses this class only then. inverse starts as m[0] itself,
  // already right in its low 3 bits for odd m[0], and five Newton steps take that past 32.
  // muiMPrime is its negation, so t[0] + (t[0] * muiMPrime) * m[0] is divisible by 2^32 in
  // MultiplyWords.
  Montgomery(const Word* apM, std::size_t auiN) : mpM(apM), muiN(auiN), mWork(auiN + 2) {
    // -m^-1 mod 2^32 by Newton's iteration; each step doubles the good bits.
    Word inverse = apM[0];
    for (int i = 0; i < 5; ++i) inverse *= 2 - apM[0] * inverse;
    muiMPrime = 0 - inverse;
  }
  bool ok() { return mWork.ok(); }

  // a = x * y / R mod m for x, y below m.
  void Multiply(Word* apA, const Word* apX, const Word* apY) {
    // The key exchange's size gets a copy the compiler can unroll.
    if (muiN == 4) {
      MultiplyWords<4>(apA, apX, apY, 4);
    } else {
      MultiplyWords<0>(apA, apX, apY, muiN);
    }
  }

 private:
  // Coarsely integrated operand scanning; N is the word count when fixed.
  template <std::size_t N>
  void MultiplyWords(Word* apA, const Word* apX, const Word* apY, std::size_t auiN) {
    // Each outer step adds x * y[i] into t, then adds a multiple of m that clears t[0] and shifts
    // t down one word, so after n steps t is x y R^-1 mod m and below 2m. The work is in mWork and
    // copied out last, so apA may be apX or apY, as Multiply(t, t, t) in BNModExp needs.
    const std::size_t n = N != 0 ? N : auiN;
    Word* t = mWork.get();
    std::fill_n(t, n + 2, Word{0});
    for (std::size_t i = 0; i < n; ++i) {
      DWord carry = 0;
      for (std::size_t j = 0; j < n; ++j) {
        const DWord sum = static_cast<DWord>(apX[j]) * apY[i] + t[j] + carry;
        t[j] = static_cast<Word>(sum);
        carry = sum >> 32;
      }
      DWord sum = static_cast<DWord>(t[n]) + carry;
      t[n] = static_cast<Word>(sum);
      t[n + 1] = static_cast<Word>(sum >> 32);

      // factor makes t[0] + factor * m[0] a multiple of 2^32; that zero word is dropped by writing
      // each later sum one place lower.
      const Word factor = t[0] * muiMPrime;
      carry = (static_cast<DWord>(factor) * mpM[0] + t[0]) >> 32;
      for (std::size_t j = 1; j < n; ++j) {
        sum = static_cast<DWord>(factor) * mpM[j] + t[j] + carry;
        t[j - 1] = static_cast<Word>(sum);
        carry = sum >> 32;
      }
      sum = static_cast<DWord>(t[n]) + carry;
      t[n - 1] = static_cast<Word>(sum);
      t[n] = t[n + 1] + static_cast<Word>(sum >> 32);
    }
    // t < 2m: one subtraction at most.
    if (t[n] != 0 || MyCryptLib::BNCompare(t, mpM, n) >= 0) {
      // A nonzero t[n] means t is at least R, and so above m.
      MyCryptLib::BNSubtract(t, t, mpM, n);
    }
    Copy(apA, t, n);
  }

  const Word* mpM;
  std::size_t muiN;
  Word muiMPrime = 0;
  WorkWords mWork;
};

// a = a >> bits (bits below 32n).
void ShiftRight(Word* apA, std::size_t auiN, std::size_t auiBits) {
  // Each output word takes bits from words i + words and the one above, reading zero past the top;
  // going upward works in place because word i only reads words at or above i. Example: {0, 8}
  // with n = 2 shifted by 35 gives {1, 0}.
  const std::size_t words = auiBits / 32;
  const unsigned bits = auiBits % 32;
  for (std::size_t i = 0; i < auiN; ++i) {
    const std::size_t from = i + words;
    const DWord low = from < auiN ? apA[from] : 0;
    const DWord high = from + 1 < auiN ? apA[from + 1] : 0;
    apA[i] = static_cast<Word>((high << 32 | low) >> bits);
  }
}

// a = a * multiplier + addend modulo 2^(32n).
void MultiplyAdd(Word* apA, std::size_t auiN, Word auiMultiplier, Word auiAddend) {
  // The text parsers feed one digit per call; a carry out of the top word is lost, so the result
  // wraps modulo 2^(32n).
  DWord carry = auiAddend;
  for (std::size_t i = 0; i < auiN; ++i) {
    const DWord t = static_cast<DWord>(apA[i]) * auiMultiplier + carry;
    apA[i] = static_cast<Word>(t);
    carry = t >> 32;
  }
}

// Little-endian, unlike the big-endian loads SHA-1 uses; DigestToNumber depends on this order.
Word LoadLe32(const std::uint8_t* apBytes) {
  return static_cast<Word>(apBytes[0]) | static_cast<Word>(apBytes[1]) << 8 |
         static_cast<Word>(apBytes[2]) << 16 | static_cast<Word>(apBytes[3]) << 24;
}

Word LoadBe32(const std::uint8_t* apBytes) {
  return static_cast<Word>(apBytes[0]) << 24 | static_cast<Word>(apBytes[1]) << 16 |
         static_cast<Word>(apBytes[2]) << 8 | static_cast<Word>(apBytes[3]);
}

void StoreBe32(Word auiValue, std::uint8_t* apBytes) {
  apBytes[0] = static_cast<std::uint8_t>(auiValue >> 24);
  apBytes[1] = static_cast<std::uint8_t>(auiValue >> 16);
  apBytes[2] = static_cast<std::uint8_t>(auiValue >> 8);
  apBytes[3] = static_cast<std::uint8_t>(auiValue);
}

// The digest as a number of n words: bytes in memory order (word 0 from
// bytes 0-3, little-endian), upper words 0.
void DigestToNumber(Word* apH, std::size_t auiN, const std::uint8_t* apDigest) {
  // n must be at least 5 (kSha1DigestSize / 4), which RSASign and RSAVerify check; words from 5
  // upward stay zero.
  MyCryptLib::BNSetZero(apH, auiN);
  for (std::size_t i = 0; i < MyCryptLib::kSha1DigestSize / 4; ++i) {
    apH[i] = LoadLe32(apDigest + 4 * i);
  }
}

// Fills the buffer from the kernel's random source. Without one there is no
// safe way on: every prime and exponent would become predictable.
void OsRandom(std::uint8_t* apOut, std::size_t auiLength) {
  // getrandom is retried on EINTR and after short reads; any other failure or a zero return moves
  // on to reading /dev/urandom for the bytes still missing.
  std::size_t done = 0;
  while (done < auiLength) {
    const ssize_t got = getrandom(apOut + done, auiLength - done, 0);
    if (got > 0) {
      done += static_cast<std::size_t>(got);
    } else if (got < 0 && errno == EINTR) {
      continue;
    } else {
      break;
    }
  }
  if (done == auiLength) return;

  const int fd = open("/dev/urandom", O_RDONLY | O_CLOEXEC);
  while (fd >= 0 && done < auiLength) {
    const ssize_t got = read(fd, apOut + done, auiLength - done);
    if (got > 0) {
      done += static_cast<std::size_t>(got);
    } else if (!(got < 0 && errno == EINTR)) {
      break;
    }
  }
  if (fd >= 0) close(fd);
  // A short fill is fatal: the process aborts instead of returning with part of the buffer unset.
  if (done != auiLength) {
    roomkernel::PrintDiagnostic(stderr, "MyCryptLib: no operating-system random source; cannot seed\n");
    std::abort();
  }
}

}  // namespace

MyCryptLib::MyCryptLib() = default;

MyCryptLib::~MyCryptLib() = default;

// ---- Arithmetic ------------------------------------------------------------

void MyCryptLib::BNSetZero(Word* apA, std::size_t auiN) { std::fill_n(apA, auiN, Word{0}); }

// n = 0 writes nothing, so the digit is dropped.
void MyCryptLib::BNSetDigit(Word* apA, Word auiD, std::size_t auiN) {
  if (auiN == 0) return;
  BNSetZero(apA, auiN);
  apA[0] = auiD;
}

int MyCryptLib::BNIsZero(const Word* apA, std::size_t auiN) { return SizeOf(apA, auiN) == 0; }

// Word-by-word equality over all n words, so both values must be padded to the same count.
int MyCryptLib::BNIsEqual(const Word* apA, const Word* apB, std::size_t auiN) {
  return std::equal(apA, apA + auiN, apB) ? 1 : 0;
}

// Compares from the top word down and returns 1, -1 or 0; both arrays need n words.
int MyCryptLib::BNCompare(const Word* apA, const Word* apB, std::size_t auiN) {
  for (std::size_t i = auiN; i-- > 0;) {
    if (apA[i] != apB[i]) return apA[i] > apB[i] ? 1 : -1;
  }
  return 0;
}

// Example: {0x10, 0} has one significant word with 27 leading zeros, so 32 - 27 = 5 bits.
std::size_t MyCryptLib::BNBitLength(const Word* apA, std::size_t auiN) {
  const std::size_t words = SizeOf(apA, auiN);
  if (words == 0) return 0;
  return 32 * words - static_cast<std::size_t>(std::countl_zero(apA[words - 1]));
}

// Returns the carry out of the top word, 0 or 1; apW may be apU or apV because each word is read
// before it is written.
MyCryptLib::Word MyCryptLib::BNAdd(Word* apW, const Word* apU, const Word* apV, std::size_t auiN) {
  DWord carry = 0;
  for (std::size_t i = 0; i < auiN; ++i) {
    const DWord sum = static_cast<DWord>(apU[i]) + apV[i] + carry;
    apW[i] = static_cast<Word>(sum);
    carry = sum >> 32;
  }
  return static_cast<Word>(carry);
}

// Each difference is taken in 64 bits, so a wrap sets bit 63 and that bit is the next borrow: 0 -
// 1 gives word 0xFFFFFFFF and borrow 1. A final borrow of 1 means u < v and w holds u - v +
// 2^(32n).
MyCryptLib::Word MyCryptLib::BNSubtract(Word* apW, const Word* apU, const Word* apV,
                                        std::size_t auiN) {
  Word borrow = 0;
  for (std::size_t i = 0; i < auiN; ++i) {
    const DWord difference = static_cast<DWord>(apU[i]) - apV[i] - borrow;
    apW[i] = static_cast<Word>(difference);
    borrow = static_cast<Word>(difference >> 63);
  }
  return borrow;
}

// Subtracts the single word d from u, letting the borrow run upward; returns 1 if u < d.
MyCryptLib::Word MyCryptLib::BNShortSub(Word* apW, const Word* apU, Word auiD, std::size_t auiN) {
  Word borrow = auiD;
  for (std::size_t i = 0; i < auiN; ++i) {
    const DWord difference = static_cast<DWord>(apU[i]) - borrow;
    apW[i] = static_cast<Word>(difference);
    borrow = static_cast<Word>(difference >> 63);
  }
  return borrow;
}

// Schoolbook product of two n-word numbers into 2n words; w is zeroed first and accumulates, which
// is why it must not overlap the inputs.
void MyCryptLib::BNMultiply(Word* apW, const Word* apU, const Word* apV, std::size_t auiN) {
  assert(apW + 2 * auiN <= apU || apU + auiN <= apW);  // the product must not overlap u
  assert(apW + 2 * auiN <= apV || apV + auiN <= apW);  // nor v
  BNSetZero(apW, 2 * auiN);
  for (std::size_t i = 0; i < auiN; ++i) {
    DWord carry = 0;
    const DWord ui = apU[i];
    for (std::size_t j = 0; j < auiN; ++j) {
      const DWord t = ui * apV[j] + apW[i + j] + carry;
      apW[i + j] = static_cast<Word>(t);
      carry = t >> 32;
    }
    apW[i + auiN] = static_cast<Word>(carry);
  }
}

// Same result as BNMultiply(w, u, u, n) with about half the word products: off-diagonal terms are
// summed once and doubled by a one-bit shift, then the diagonal u[i]^2 terms are added.
void MyCryptLib::BNSquare(Word* apW, const Word* apU, std::size_t auiN) {
  assert(apW + 2 * auiN <= apU || apU + auiN <= apW);  // the square must not overlap u
  BNSetZero(apW, 2 * auiN);
  // Each cross product u[i]u[j] (i < j) once, then doubled, then the squares.
  for (std::size_t i = 0; i < auiN; ++i) {
    DWord carry = 0;
    const DWord ui = apU[i];
    for (std::size_t j = i + 1; j < auiN; ++j) {
      const DWord t = ui * apU[j] + apW[i + j] + carry;
      apW[i + j] = static_cast<Word>(t);
      carry = t >> 32;
    }
    apW[i + auiN] = static_cast<Word>(carry);
  }
  Word topBit = 0;
  for (std::size_t i = 0; i < 2 * auiN; ++i) {
    const Word word = apW[i];
    apW[i] = word << 1 | topBit;
    topBit = word >> 31;
  }
  // The carry out of word 2i + 1 flows into the next square's word 2i + 2; it fits, as the full
  // square has 2n words.
  DWord carry = 0;
  for (std::size_t i = 0; i < auiN; ++i) {
    DWord t = static_cast<DWord>(apU[i]) * apU[i] + apW[2 * i] + carry;
    apW[2 * i] = static_cast<Word>(t);
    t = (t >> 32) + apW[2 * i + 1];
    apW[2 * i + 1] = static_cast<Word>(t);
    carry = t >> 32;
  }
}

// The quotient is zero-filled to u's word count and the remainder to v's. Returns -1 for a zero
// divisor or a failed scratch allocation.
int MyCryptLib::BNDivide(Word* apQ, Word* apR, const Word* apU, std::size_t auiUDigits,
                         const Word* apV, std::size_t auiVDigits) {
  return DivRem(apQ, auiUDigits, apR, auiVDigits, apU, auiUDigits, apV, auiVDigits);
}

int MyCryptLib::BNMod(Word* apR, const Word* apU, std::size_t auiUDigits, const Word* apV,
                      std::size_t auiVDigits) {
  return DivRem(nullptr, 0, apR, auiVDigits, apU, auiUDigits, apV, auiVDigits);
}

// Returns u mod d; a zero divisor yields 0 instead of dividing.
MyCryptLib::Word MyCryptLib::BNModdw(const Word* apU, Word auiD, std::size_t auiN) {
  if (auiD == 0) return 0;
  return ShortDivide(nullptr, apU, auiD, auiN);
}

// Divides a two-word numerator by one word. d must have its top bit set and the high word must be
// below d, so the quotient fits one word; otherwise both outputs are zeroed and -1 is returned.
// Example: {0, 1} by 0x80000000 gives quotient 2, remainder 0.
int MyCryptLib::BNDivideHelper(Word* apQ, Word* apR, const Word apNumerator[2], Word auiD) {
  if ((auiD & 0x80000000u) == 0 || apNumerator[1] >= auiD) {
    *apQ = 0;
    *apR = 0;
    return -1;
  }
  const DWord numerator = static_cast<DWord>(apNumerator[1]) << 32 | apNumerator[0];
  *apQ = static_cast<Word>(numerator / auiD);
  *apR = static_cast<Word>(numerator % auiD);
  return 0;
}

// x and y need not be below m, since the whole 2n-word product is reduced by division. The product
// lands in scratch first, so apA may be apX or apY, as RSADecryptCRT's call with h on both sides
// relies on.
int MyCryptLib::BNModMult(Word* apA, const Word* apX, const Word* apY, const Word* apM,
                          std::size_t auiN) {
  if (BNIsZero(apM, auiN)) return -1;
  WorkWords product(2 * auiN);
  if (!product.ok()) return -1;
  BNMultiply(product.get(), apX, apY, auiN);
  return BNMod(apA, product.get(), 2 * auiN, apM, auiN);
}

int MyCryptLib::BNModExp(Word* apY, const Word* apX, const Word* apE, const Word* apM,
                         std::size_t auiN) {
  // A zero exponent is refused instead of giving 1, as are a zero modulus and a zero count.
  if (auiN == 0 || BNIsZero(apE, auiN) || BNIsZero(apM, auiN)) return -1;
  WorkWords work(4 * auiN);
  if (!work.ok()) return -1;
  Word* base = work.get();
  Word* t = base + auiN;
  Word* product = t + auiN;  // 2n words
  const std::size_t bits = BNBitLength(apE, auiN);

  if (apM[0] & 1) {
    // Odd modulus (every prime here): left to right in Montgomery form.
    Montgomery montgomery(apM, auiN);
    if (!montgomery.ok()) return -1;
    // base = x R mod m, from x placed in the upper half of a 2n-word number.
    BNSetZero(product, auiN);
    Copy(product + auiN, apX, auiN);
    if (BNMod(base, product, 2 * auiN, apM, auiN) != 0) return -1;
    Copy(t, base, auiN);
    // Starting t at base accounts for the exponent's top bit, so the loop runs from bit bits - 2
    // down to 0: for e = 5 (binary 101) it squares twice and multiplies once, giving x^5.
    for (std::size_t bit = bits - 1; bit-- > 0;) {
      montgomery.Multiply(t, t, t);
      if (apE[bit / 32] >> (bit % 32) & 1) montgomery.Multiply(t, t, base);
    }
    // Montgomery-multiplying by plain 1 divides by R once, turning t = y R into y.
    BNSetDigit(base, 1, auiN);
    montgomery.Multiply(apY, t, base);  // out of Montgomery form
    return 0;
  }

  // Even modulus: left to right, each product reduced by division. x is
  // reduced first, so that x^1 comes back reduced too.
  if (BNMod(base, apX, auiN, apM, auiN) != 0) return -1;
  // Same square-and-multiply walk as the odd case, with each product reduced by BNMod.
  Copy(t, base, auiN);
  for (std::size_t bit = bits - 1; bit-- > 0;) {
    BNSquare(product, t, auiN);
    if (BNMod(t, product, 2 * auiN, apM, auiN) != 0) return -1;
    if (apE[bit / 32] >> (bit % 32) & 1) {
      BNMultiply(product, t, base, auiN);
      if (BNMod(t, product, 2 * auiN, apM, auiN) != 0) return -1;
    }
  }
  Copy(apY, t, auiN);
  return 0;
}

// Returns 1 with apInv = u^-1 mod v, 0 with apInv zeroed when gcd(u, v) is not 1, and -1 for a
// zero v or a failed allocation.
int MyCryptLib::BNModInv(Word* apInv, const Word* apU, const Word* apV, std::size_t auiN) {
  if (BNIsZero(apV, auiN)) return -1;
  // Knuth's algorithm X, keeping only the u1 column and tracking its sign by
  // the parity of the step count so no number goes negative.
  WorkWords work(9 * auiN);
  if (!work.ok()) return -1;
  Word* u1 = work.get();
  Word* v1 = u1 + auiN;
  Word* u3 = v1 + auiN;
  Word* v3 = u3 + auiN;
  Word* q = v3 + auiN;
  Word* t3 = q + auiN;
  Word* t1 = t3 + auiN;
  Word* product = t1 + auiN;  // 2n words
  // Example u = 3, v = 7: three steps leave u3 = 1, u1 = 2 and negative true, so the inverse is 7
  // - 2 = 5, and 3 * 5 = 15 = 1 mod 7.
  BNSetDigit(u1, 1, auiN);
  Copy(u3, apU, auiN);
  Copy(v3, apV, auiN);
  bool negative = false;
  while (!BNIsZero(v3, auiN)) {
    if (BNDivide(q, t3, u3, auiN, v3, auiN) != 0) return -1;
    // t1 = u1 + q v1: the magnitudes add because consecutive coefficients have opposite signs.
    BNMultiply(product, q, v1, auiN);
    BNAdd(t1, u1, product, auiN);
    Copy(u1, v1, auiN);
    Copy(v1, t1, auiN);
    Copy(u3, v3, auiN);
    Copy(v3, t3, auiN);
    negative = !negative;
  }
  WorkWords one(auiN);
  if (!one.ok()) return -1;
  BNSetDigit(one.get(), 1, auiN);
  // u3 ends as gcd(u, v); anything but 1 means there is no inverse.
  if (!BNIsEqual(u3, one.get(), auiN)) {
    BNSetZero(apInv, auiN);
    return 0;
  }
  if (negative) BNSubtract(u1, apV, u1, auiN);
  // Only a modulus of 1 leaves u1 unreduced (at 1).
  return BNMod(apInv, u1, auiN, apV, auiN) == 0 ? 1 : -1;
}

// Euclid's algorithm by repeated remainders; gcd(x, 0) is x, and the result is written last, so
// apG may alias an input.
int MyCryptLib::BNGcd(Word* apG, const Word* apX, const Word* apY, std::size_t auiN) {
  WorkWords work(3 * auiN);
  if (!work.ok()) return -1;
  Word* g = work.get();
  Word* y = g + auiN;
  Word* r = y + auiN;
  Copy(g, apX, auiN);
  Copy(y, apY, auiN);
  while (!BNIsZero(y, auiN)) {
    if (BNMod(r, g, auiN, y, auiN) != 0) return -1;
    Copy(g, y, auiN);
    Copy(y, r, auiN);
  }
  Copy(apG, g, auiN);
  return 0;
}

// ---- Conversions -------------------------------------------------------------

std::size_t MyCryptLib::BNFromOctets(Word* apA, std::size_t auiN, const std::uint8_t* apBytes,
                                     std::size_t auiLength) {
  // Bytes are big-endian: the last byte becomes the low byte of word 0. Input longer than 4n bytes
  // keeps only its last 4n, the low-order part. Returns the significant word count.
  BNSetZero(apA, auiN);
  const std::size_t take = std::min(auiLength, 4 * auiN);
  for (std::size_t b = 0; b < take; ++b) {
    apA[b / 4] |= static_cast<Word>(apBytes[auiLength - 1 - b]) << (8 * (b % 4));
  }
  return SizeOf(apA, auiN);
}

// Writes the low auiLength bytes big-endian, zero-padding in front when the number is shorter; the
// return is the byte count the number needs, so a return above auiLength means high bytes were
// cut. Example: {0x0102} into 4 bytes gives 00 00 01 02 and returns 2.
std::size_t MyCryptLib::BNToOctets(const Word* apA, std::size_t auiN, std::uint8_t* apBytes,
                                   std::size_t auiLength) {
  for (std::size_t b = 0; b < auiLength; ++b) {
    const Word word = b / 4 < auiN ? apA[b / 4] : 0;
    apBytes[auiLength - 1 - b] = static_cast<std::uint8_t>(word >> (8 * (b % 4)));
  }
  return (BNBitLength(apA, auiN) + 7) / 8;
}

// Any character other than 0-9 is skipped, so "1,024" reads as 1024; values beyond n words wrap
// modulo 2^(32n).
std::size_t MyCryptLib::BNFromDecimal(Word* apA, std::size_t auiN, const char* apText,
                                      std::size_t auiLength) {
  BNSetZero(apA, auiN);
  for (std::size_t i = 0; i < auiLength; ++i) {
    const char c = apText[i];
    if (c >= '0' && c <= '9') MultiplyAdd(apA, auiN, 10, static_cast<Word>(c - '0'));
  }
  return SizeOf(apA, auiN);
}

// Same as BNFromDecimal in base 16, taking either letter case and skipping other characters, so a
// "0x" prefix adds only a leading zero digit.
std::size_t MyCryptLib::BNFromHex(Word* apA, std::size_t auiN, const char* apText,
                                  std::size_t auiLength) {
  BNSetZero(apA, auiN);
  for (std::size_t i = 0; i < auiLength; ++i) {
    const char c = apText[i];
    Word digit = 0;
    if (c >= '0' && c <= '9') {
      digit = static_cast<Word>(c - '0');
    } else if (c >= 'a' && c <= 'f') {
      digit = static_cast<Word>(c - 'a' + 10);
    } else if (c >= 'A' && c <= 'F') {
      digit = static_cast<Word>(c - 'A' + 10);
    } else {
      continue;
    }
    MultiplyAdd(apA, auiN, 16, digit);
  }
  return SizeOf(apA, auiN);
}

// Rounds up to a whole count, clamping values of 2^64 and above to the largest uint64 and anything
// not above zero, NaN included, to 0.
std::uint64_t MyCryptLib::Ceiling(double adValue) {
  if (!(adValue > 0)) return 0;  // negative, zero or NaN
  if (adValue >= 18446744073709551616.0) return std::numeric_limits<std::uint64_t>::max();
  return static_cast<std::uint64_t>(std::ceil(adValue));
}

// ---- Random numbers and primes -------------------------------------------------

void MyCryptLib::FillSeedChain(std::uint8_t* apOut, std::size_t auiLength) {
  // One 20-byte OS draw starts the chain; the context is never reset, so each output block is the
  // SHA-1 result over everything hashed so far, including the padding of earlier Final calls. The
  // last block is cut short to fit auiLength.
  std::uint8_t block[kSha1DigestSize];
  OsRandom(block, sizeof(block));
  SHA1_CONTEXT context;
  SHA1_Init(&context);
  for (std::size_t done = 0; done < auiLength;) {
    SHA1_Update(&context, block, sizeof(block));
    SHA1_Final(block, &context);
    const std::size_t take = std::min(sizeof(block), auiLength - done);
    std::memcpy(apOut + done, block, take);
    done += take;
  }
}

// Rewrites each word from itself, its successor and the word kMtMiddle ahead, with indices
// wrapping, so late words read values already rewritten in this pass. MTRandom then reads from
// position 0.
void MyCryptLib::Regenerate() {
  for (int i = 0; i < kMtStateWords; ++i) {
    const Word y = (mState[i] & kMtUpperMask) | (mState[(i + 1) % kMtStateWords] & kMtLowerMask);
    mState[i] = mState[(i + kMtMiddle) % kMtStateWords] ^ (y >> 1) ^ ((y & 1) ? kMtMatrix : 0);
  }
  miPosition = 0;
}

// The first call fills all of mState from FillSeedChain and sets miPosition to the end, which
// sends it straight to Regenerate; each kMtStateWords outputs after that trigger another. The
// shifts and masks spread each state word's bits over the returned value.
MyCryptLib::Word MyCryptLib::MTRandom() {
  if (!mbSeeded) {
    std::uint8_t bytes[kMtStateBytes];
    FillSeedChain(bytes, sizeof(bytes));
    std::memcpy(mState, bytes, sizeof(bytes));
    mbSeeded = true;
    miPosition = kMtStateWords;
  }
  if (miPosition >= kMtStateWords) Regenerate();
  Word y = mState[miPosition++];
  y ^= y >> 11;
  y ^= (y << 7) & 0x9D2C5680u;
  y ^= (y << 15) & 0xEFC60000u;
  y ^= y >> 18;
  return y;
}

// Uniform draw from 0 to auiLimit by rejection: the value is masked to the limit's bit width and
// redrawn when above it. Example: limit 64 has 25 leading zeros, so the mask is 127 and about half
// of the draws are kept. Each candidate takes one byte from each of four generator outputs.
MyCryptLib::Word MyCryptLib::DrawUpTo(Word auiLimit) {
  const Word mask = auiLimit == 0 ? 0 : ~Word{0} >> std::countl_zero(auiLimit);
  for (;;) {
    Word value = MTRandom() & 0xFF;
    value |= (MTRandom() & 0xFF) << 8;
    value |= (MTRandom() & 0xFF) << 16;
    value |= (MTRandom() & 0xFF) << 24;
    value &= mask;
    if (value <= auiLimit) return value;
  }
}

// The word count is drawn uniformly from 1 to n, those words filled and the rest zeroed. The
// return is the drawn count, which can exceed the significant length when the top word comes out
// zero.
std::size_t MyCryptLib::BNMakeRandom(Word* apA, std::size_t auiN) {
  if (auiN == 0) return 0;
  assert(auiN <= std::numeric_limits<Word>::max());  // counts are small
  const std::size_t words = auiN >= 2 ? DrawUpTo(static_cast<Word>(auiN - 1)) + std::size_t{1} : 1;
  for (std::size_t i = 0; i < words; ++i) apA[i] = MTRandom();
  std::fill(apA + words, apA + auiN, Word{0});
  // Shorten the top word by a random number of bits now and then, so that
  // values of every length turn up.
  const Word cut = DrawUpTo(64);
  // cut runs from 0 to 64 and only 1 to 31 act, so the top word is shortened in 31 of 65 cases.
  if (cut >= 1 && cut <= 31) apA[words - 1] &= ~Word{0} >> cut;
  return words;
}

// A seed shorter than kMtStateBytes is copied into the start of the state and the rest filled from
// FillSeedChain; with any seed, miPosition goes to the end so the next draw regenerates first.
// Returns the bit length, or -1 for n = 0, a failed allocation or a search that runs past n words.
int MyCryptLib::BNMakePrime(Word* apP, std::size_t auiN, const std::uint8_t* apSeed,
                            std::size_t auiSeedLength) {
  if (auiN == 0) return -1;
  if (apSeed != nullptr && auiSeedLength > 0) {
    if (auiSeedLength < kMtStateBytes) {
      std::uint8_t bytes[kMtStateBytes];
      std::memcpy(bytes, apSeed, auiSeedLength);
      FillSeedChain(bytes + auiSeedLength, kMtStateBytes - auiSeedLength);
      std::memcpy(mState, bytes, sizeof(bytes));
      mbSeeded = true;
    }
    miPosition = kMtStateWords;
  }

  for (std::size_t i = 0; i < auiN; ++i) apP[i] = MTRandom();
  // The top bit fixes the length at 32n bits and the low bit makes the start odd, so stepping by 2
  // visits only odd candidates.
  apP[auiN - 1] |= 0x80000000u;
  apP[0] |= 1;

  WorkWords two(auiN);
  if (!two.ok()) return -1;
  BNSetDigit(two.get(), 2, auiN);
  while (!BNIsPrime(apP, auiN, kPrimeSearchRounds)) {
    if (BNAdd(apP, apP, two.get(), auiN) != 0) return -1;  // ran past 2^(32n)
  }
  return static_cast<int>(BNBitLength(apP, auiN));
}

int MyCryptLib::BNMakePrimeNotOne(Word* apP, std::size_t auiN, Word auiE, int aiTries,
                                  const std::uint8_t* apSeed, std::size_t auiSeedLength) {
  // Up to aiTries primes are drawn; one whose remainder mod e is not 1 has e not dividing p - 1.
  // Returns its bit length, or -1 when every try fails.
  for (int i = 0; i < aiTries; ++i) {
    // The seed shapes the first candidate only; later ones must differ.
    const bool first = i == 0;
    const int bits = BNMakePrime(apP, auiN, first ? apSeed : nullptr, first ? auiSeedLength : 0);
    if (bits > 0 && BNModdw(apP, auiE, auiN) != 1) return bits;
  }
  return -1;
}

// Numbers below 998 are looked up in the table, with 2 checked apart because the table holds only
// odd primes. Larger ones must be odd and free of all 167 table primes before the Rabin-Miller
// rounds run. Returns 1 or 0.
int MyCryptLib::BNIsPrime(const Word* apW, std::size_t auiN, int aiRounds) {
  const std::size_t words = SizeOf(apW, auiN);
  if (words == 0) return 0;
  if (words == 1 && apW[0] < kSmallPrimeLimit) {
    if (apW[0] == 2) return 1;
    return std::binary_search(kSmallPrimes.begin(), kSmallPrimes.end(), apW[0]) ? 1 : 0;
  }
  if ((apW[0] & 1) == 0) return 0;
  for (const Word prime : kSmallPrimes) {
    if (BNModdw(apW, prime, words) == 0) return 0;
  }
  return BNRabinMiller(apW, words, aiRounds);
}

// Returns 1 if w passes every round and 0 if a round finds it composite or scratch fails; 0 and 1
// are rejected at once.
int MyCryptLib::BNRabinMiller(const Word* apW, std::size_t auiN, int aiRounds) {
  const std::size_t words = SizeOf(apW, auiN);
  if (words == 0 || (words == 1 && apW[0] < 2)) return 0;
  auiN = words;

  WorkWords work(6 * auiN);
  if (!work.ok()) return 0;
  Word* wMinusOne = work.get();
  Word* m = wMinusOne + auiN;
  Word* b = m + auiN;
  Word* z = b + auiN;
  Word* square = z + auiN;  // 2n words

  // w - 1 = 2^a * m with m odd.
  BNShortSub(wMinusOne, apW, 1, auiN);
  // w - 1 is nonzero here, so the scan for its lowest set bit stops.
  std::size_t a = 0;
  while ((wMinusOne[a / 32] >> (a % 32) & 1) == 0) ++a;
  Copy(m, wMinusOne, auiN);
  ShiftRight(m, auiN, a);

  for (int round = 0; round < aiRounds; ++round) {
    // Multiword w takes bases from 2 to 2^32 - 1; one-word w from 2 to w - 1, e.g. w = 1009 gives
    // 2 to 1008, and w of 3 or less uses base 2.
    Word base = 2;
    if (auiN > 1) {
      base += DrawUpTo(0xFFFFFFFFu - 2);
    } else if (apW[0] > 3) {
      base += DrawUpTo(apW[0] - 3);
    }
    BNSetDigit(b, base, auiN);
    if (BNModExp(z, b, m, apW, auiN) != 0) return 0;

    // z = b^m passes at once when it is 1 or w - 1; otherwise it is squared up to a - 1 times
    // looking for w - 1, and reaching 1 first proves w composite.
    bool passed = BNIsEqual(z, wMinusOne, auiN) || (SizeOf(z, auiN) == 1 && z[0] == 1);
    for (std::size_t j = 1; j < a && !passed; ++j) {
      BNSquare(square, z, auiN);
      if (BNMod(z, square, 2 * auiN, apW, auiN) != 0) return 0;
      if (BNIsEqual(z, wMinusOne, auiN))
        passed = true;
      else if (SizeOf(z, auiN) == 1 && z[0] == 1)
        break;
    }
    if (!passed) return 0;
  }
  return 1;
}

// ---- RSA ---------------------------------------------------------------------------

int MyCryptLib::RSAGenerateKey(Word* apN, Word* apD, Word* apP, Word* apQ, Word* apDP, Word* apDQ,
                               Word* apQInv, std::size_t auiKeyWords, Word auiE,
                               std::size_t auiAWords, std::size_t auiBWords,
                               const std::uint8_t* apSeed, std::size_t auiSeedLength) {
  // p gets auiAWords, q auiBWords, and every output k words. k must be at least twice the larger,
  // so n = pq fits k words; a smaller k returns -30. Other codes: -2 to -4 allocation, -6 and -7
  // prime search, -8 equal primes, -5 inverse error, -9 no inverse or a failed reduction.
  const std::size_t k = auiKeyWords;
  if (k < 2 * std::max(auiAWords, auiBWords)) return -30;
  // Zeroing first matters: the prime search writes only the low auiAWords or auiBWords words of p
  // and q, and later steps read all k.
  for (Word* key : {apN, apD, apP, apQ, apDP, apDQ, apQInv}) BNSetZero(key, k);

  WorkWords product(2 * k);
  if (!product.ok()) return -2;
  WorkWords pMinusOne(k);
  WorkWords qMinusOne(k);
  if (!pMinusOne.ok() || !qMinusOne.ok()) return -3;
  WorkWords phi(k);
  WorkWords e(k);
  if (!phi.ok() || !e.ok()) return -4;

  // The seed is split, the first half for p and the rest for q: 33 bytes give 16 and 17.
  const std::size_t firstSeed = apSeed != nullptr ? auiSeedLength / 2 : 0;
  const std::uint8_t* secondSeed = apSeed != nullptr ? apSeed + firstSeed : nullptr;
  constexpr int kPrimeTries = 30;
  if (BNMakePrimeNotOne(apP, auiAWords, auiE, kPrimeTries, apSeed, firstSeed) < 0) return -6;
  if (BNMakePrimeNotOne(apQ, auiBWords, auiE, kPrimeTries, secondSeed, auiSeedLength - firstSeed) <
      0) {
    return -7;
  }
  if (BNIsEqual(apP, apQ, k)) return -8;

  BNMultiply(product.get(), apP, apQ, k);
  Copy(apN, product.get(), k);  // a + b words fit in k

  BNShortSub(pMinusOne.get(), apP, 1, k);
  BNShortSub(qMinusOne.get(), apQ, 1, k);
  BNMultiply(product.get(), pMinusOne.get(), qMinusOne.get(), k);
  Copy(phi.get(), product.get(), k);
  BNSetDigit(e.get(), auiE, k);

  // d = e^-1 mod (p - 1)(q - 1); dP and dQ are d reduced mod p - 1 and q - 1, and qInv = q^-1 mod
  // p, the values RSADecryptCRT takes.
  int found = BNModInv(apD, e.get(), phi.get(), k);
  if (found < 0) return -5;
  if (found == 0) return -9;
  if (BNMod(apDP, apD, k, pMinusOne.get(), k) != 0) return -9;
  if (BNMod(apDQ, apD, k, qMinusOne.get(), k) != 0) return -9;
  found = BNModInv(apQInv, apQ, apP, k);
  if (found < 0) return -5;
  if (found == 0) return -9;
  return 0;
}

// All values share auiN words. Only the low auiN words of h q enter the final sum, so m must fit
// that size.
int MyCryptLib::RSADecryptCRT(Word* apM, const Word* apC, const Word* apP, const Word* apQ,
                              const Word* apDP, const Word* apDQ, const Word* apQInv,
                              std::size_t auiN) {
  WorkWords work(6 * auiN);
  if (!work.ok()) return -1;
  Word* m1 = work.get();
  Word* m2 = m1 + auiN;
  Word* h = m2 + auiN;
  Word* m2ModP = h + auiN;
  Word* product = m2ModP + auiN;  // 2n words

  // m1 = c^dP mod p, m2 = c^dQ mod q, h = qInv (m1 - m2) mod p, m = m2 + h q.
  if (BNModExp(m1, apC, apDP, apP, auiN) != 0) return -1;
  if (BNModExp(m2, apC, apDQ, apQ, auiN) != 0) return -1;
  if (BNMod(m2ModP, m2, auiN, apP, auiN) != 0) return -1;
  // If m1 < m2 mod p the subtraction wraps by 2^(32n); adding p wraps back, leaving m1 - m2 + p.
  if (BNSubtract(h, m1, m2ModP, auiN) != 0) BNAdd(h, h, apP, auiN);
  if (BNModMult(h, apQInv, h, apP, auiN) != 0) return -1;
  BNMultiply(product, h, apQ, auiN);
  BNAdd(apM, product, m2, auiN);
  return 0;
}

// The number raised to d is the SHA-1 digest as DigestToNumber lays it out, with no padding. n
// must hold the digest's 5 words or -1 is returned; otherwise BNModExp's result is returned.
int MyCryptLib::RSASign(Word* apS, const std::uint8_t* apMessage, std::size_t auiLength,
                        const Word* apD, const Word* apModulus, std::size_t auiN) {
  if (auiN < kSha1DigestSize / 4) return -1;
  std::uint8_t digest[kSha1DigestSize];
  SHA1(digest, apMessage, auiLength);
  WorkWords h(auiN);
  if (!h.ok()) return -1;
  DigestToNumber(h.get(), auiN, digest);
  return BNModExp(apS, h.get(), apD, apModulus, auiN);
}

bool MyCryptLib::RSAVerify(const Word* apS, const std::uint8_t* apMessage, std::size_t auiLength,
                           Word auiE, const Word* apModulus, std::size_t auiN) {
  // Rebuilds the digest number as RSASign does and compares it with s^e mod modulus.
  if (auiN < kSha1DigestSize / 4) return false;
  std::uint8_t digest[kSha1DigestSize];
  SHA1(digest, apMessage, auiLength);
  WorkWords work(3 * auiN);
  if (!work.ok()) return false;
  Word* h = work.get();
  Word* e = h + auiN;
  Word* v = e + auiN;
  DigestToNumber(h, auiN, digest);
  BNSetDigit(e, auiE, auiN);
  if (BNModExp(v, apS, e, apModulus, auiN) != 0) return false;
  // Every word must match, not only the five that hold the digest: a value
  // with stray upper words is not a signature.
  return BNIsEqual(v, h, auiN) != 0;
}

// ---- SHA-1 -------------------------------------------------------------------------

void MyCryptLib::SHA1_Init(SHA1_CONTEXT* apContext) {
  // SHA-1 starting state; the byte count and buffer start empty.
  apContext->muiState[0] = 0x67452301u;
  apContext->muiState[1] = 0xEFCDAB89u;
  apContext->muiState[2] = 0x98BADCFEu;
  apContext->muiState[3] = 0x10325476u;
  apContext->muiState[4] = 0xC3D2E1F0u;
  apContext->muiCount[0] = 0;
  apContext->muiCount[1] = 0;
  std::memset(apContext->mbyBuffer, 0, sizeof(apContext->mbyBuffer));
}

// muiCount holds the total byte count as two 32-bit halves, low first. used is taken before the
// count grows: bytes waiting in mbyBuffer are completed to a 64-byte block first, whole blocks are
// then hashed straight from apData, and any tail is kept for the next call.
void MyCryptLib::SHA1_Update(SHA1_CONTEXT* apContext, const std::uint8_t* apData,
                             std::size_t auiLength) {
  if (auiLength == 0) return;
  std::size_t used = apContext->muiCount[0] % 64;
  const std::uint64_t count =
      (static_cast<std::uint64_t>(apContext->muiCount[1]) << 32 | apContext->muiCount[0]) +
      auiLength;
  apContext->muiCount[0] = static_cast<std::uint32_t>(count);
  apContext->muiCount[1] = static_cast<std::uint32_t>(count >> 32);

  if (used > 0) {
    const std::size_t take = std::min(64 - used, auiLength);
    std::memcpy(apContext->mbyBuffer + used, apData, take);
    apData += take;
    auiLength -= take;
    used += take;
    if (used < 64) return;
    SHA1_Transform(apContext->muiState, apContext->mbyBuffer);
  }
  for (; auiLength >= 64; apData += 64, auiLength -= 64) {
    SHA1_Transform(apContext->muiState, apData);
  }
  if (auiLength > 0) std::memcpy(apContext->mbyBuffer, apData, auiLength);
}

void MyCryptLib::SHA1_Final(std::uint8_t apDigest[kSha1DigestSize], SHA1_CONTEXT* apContext) {
  // The bit count is taken before the padding calls below raise muiCount.
  const std::uint64_t bitCount =
      (static_cast<std::uint64_t>(apContext->muiCount[1]) << 32 | apContext->muiCount[0]) * 8;
  std::uint8_t lengthBytes[8];
  StoreBe32(static_cast<Word>(bitCount >> 32), lengthBytes);
  StoreBe32(static_cast<Word>(bitCount), lengthBytes + 4);

  static constexpr std::uint8_t kPad[64] = {0x80};
  const std::size_t used = apContext->muiCount[0] % 64;
  // kPad is 0x80 followed by zeros; padding brings the length to 56 mod 64 so the 8 length bytes
  // end a block: used = 55 pads 1 byte, used = 56 pads 64.
  const std::size_t padLength = used < 56 ? 56 - used : 120 - used;
  SHA1_Update(apContext, kPad, padLength);
  SHA1_Update(apContext, lengthBytes, sizeof(lengthBytes));
  // The context is not reset; a further message needs SHA1_Init first.
  for (int i = 0; i < 5; ++i) StoreBe32(apContext->muiState[i], apDigest + 4 * i);
}

// Expands the 16 big-endian words of one block to 80, runs 80 rounds in four groups of 20 with
// their own function and constant, and adds the result into the state.
void MyCryptLib::SHA1_Transform(std::uint32_t apState[5], const std::uint8_t apBlock[64]) {
  std::uint32_t w[80];
  for (int i = 0; i < 16; ++i) w[i] = LoadBe32(apBlock + 4 * i);
  for (int i = 16; i < 80; ++i) w[i] = std::rotl(w[i - 3] ^ w[i - 8] ^ w[i - 14] ^ w[i - 16], 1);

  std::uint32_t a = apState[0];
  std::uint32_t b = apState[1];
  std::uint32_t c = apState[2];
  std::uint32_t d = apState[3];
  std::uint32_t e = apState[4];
  const auto step = [&](std::uint32_t auiF, std::uint32_t auiK, std::uint32_t auiW) {
    const std::uint32_t t = std::rotl(a, 5) + auiF + e + auiK + auiW;
    e = d;
    d = c;
    c = std::rotl(b, 30);
    b = a;
    a = t;
  };
  for (int i = 0; i < 20; ++i) step((b & c) | (~b & d), 0x5A827999u, w[i]);
  for (int i = 20; i < 40; ++i) step(b ^ c ^ d, 0x6ED9EBA1u, w[i]);
  for (int i = 40; i < 60; ++i) step((b & c) | (b & d) | (c & d), 0x8F1BBCDCu, w[i]);
  for (int i = 60; i < 80; ++i) step(b ^ c ^ d, 0xCA62C1D6u, w[i]);

  apState[0] += a;
  apState[1] += b;
  apState[2] += c;
  apState[3] += d;
  apState[4] += e;
}

void MyCryptLib::SHA1(std::uint8_t apDigest[kSha1DigestSize], const std::uint8_t* apData,
                      std::size_t auiLength) {
  // One-shot digest over a local context that follows the Init, Update, Final order.
  SHA1_CONTEXT context;
  SHA1_Init(&context);
  SHA1_Update(&context, apData, auiLength);
  SHA1_Final(apDigest, &context);
}
