// The 128-bit paths of the I420 → RGB24 conversion: SSE2, which every
// x86-64 has, and SSSE3, whose byte shuffle interleaves the three channels
// in a third of the instructions SSE2 needs (ColorConvert.cpp runs it only
// where the processor has it). Both give the scalar tables' bytes exactly,
// in 16-bit lanes as ColorConvertFixedPoint.h describes, for sixteen pixels
// of two rows at a time. A row's even and odd pixels go in separate
// registers, so that lane k meets the chroma of block k as it is.
//
// Every helper is forced inline and free of loops: at -O2 (how
// distributions build) the compiler neither inlines a helper of this size
// that is called twice nor unrolls small loops over arrays of vectors.
#include "avs/video/ColorConvertPaths.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#include <tmmintrin.h>

#include <array>

#include "avs/video/ColorConvertFixedPoint.h"

#define QV_INLINE __attribute__((always_inline)) inline
#define QV_SSSE3 __attribute__((target("ssse3")))
#define QV_SSSE3_INLINE __attribute__((target("ssse3"), always_inline)) inline

namespace avs::color {
namespace {

// A 16.16 value per lane as its signed high and unsigned low 16 bits.
struct Halves {
  __m128i high, low;
};

// y · the luma factor for eight lanes of y = Y − 16.
QV_INLINE Halves LumaTerm(__m128i aY) {
  const __m128i rest = _mm_set1_epi16(kLumaSplit.mRestV);
  const __m128i whole = _mm_mullo_epi16(aY, _mm_set1_epi16(kLumaSplit.mWholeV));
  return {_mm_add_epi16(whole, _mm_mulhi_epi16(aY, rest)), _mm_mullo_epi16(aY, rest)};
}

// The low 16 bits of each 32-bit lane, sign-extended, so that the signed
// pack keeps them as they are (SSE2 has no unsigned one).
QV_INLINE __m128i LowHalf(__m128i aWide) { return _mm_srai_epi32(_mm_slli_epi32(aWide, 16), 16); }

// One chroma term less 1 for eight 2 × 2 blocks; aVuLow and aVuHigh are v
// and u interleaved (blocks 0-3, 4-7), which the multiply-add takes in
// pairs.
QV_INLINE Halves ChromaTerm(__m128i aV, __m128i aU, __m128i aVuLow, __m128i aVuHigh,
                            const SplitFactor& aFactor) {
  const __m128i rests = _mm_set1_epi32(aFactor.Rests());
  const __m128i minusOne = _mm_set1_epi32(-1);
  const __m128i first = _mm_add_epi32(_mm_madd_epi16(aVuLow, rests), minusOne);
  const __m128i second = _mm_add_epi32(_mm_madd_epi16(aVuHigh, rests), minusOne);
  const __m128i wholes = _mm_add_epi16(_mm_mullo_epi16(aV, _mm_set1_epi16(aFactor.mWholeV)),
                                       _mm_mullo_epi16(aU, _mm_set1_epi16(aFactor.mWholeU)));
  const __m128i high = _mm_packs_epi32(_mm_srai_epi32(first, 16), _mm_srai_epi32(second, 16));
  return {_mm_add_epi16(high, wholes), _mm_packs_epi32(LowHalf(first), LowHalf(second))};
}

// (L + C) >> 16 from L and C − 1; the saturating pack that follows clips.
QV_INLINE __m128i Channel(Halves aLuma, Halves aChromaLessOne) {
  const __m128i carry = _mm_srai_epi16(_mm_avg_epu16(aLuma.low, aChromaLessOne.low), 15);
  return _mm_sub_epi16(_mm_add_epi16(aLuma.high, aChromaLessOne.high), carry);
}

struct BlockChroma {
  Halves red, green, blue;
};

QV_INLINE BlockChroma LoadChroma(const std::uint8_t* apU, const std::uint8_t* apV) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i offset = _mm_set1_epi16(128);
  const __m128i u = _mm_sub_epi16(
      _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(apU)), zero), offset);
  const __m128i v = _mm_sub_epi16(
      _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(apV)), zero), offset);
  const __m128i vuLow = _mm_unpacklo_epi16(v, u);
  const __m128i vuHigh = _mm_unpackhi_epi16(v, u);
  return {ChromaTerm(v, u, vuLow, vuHigh, kRedSplit), ChromaTerm(v, u, vuLow, vuHigh, kGreenSplit),
          ChromaTerm(v, u, vuLow, vuHigh, kBlueSplit)};
}

// Sixteen pixels of one row, a register of bytes per channel: pixels 0, 2,
// ..., 14 in the low eight bytes, 1, 3, ..., 15 in the high eight.
struct RowBytes {
  __m128i red, green, blue;
};

QV_INLINE RowBytes ConvertRow(const std::uint8_t* apY, const BlockChroma& aChroma) {
  const __m128i offset = _mm_set1_epi16(16);
  const __m128i luma = _mm_loadu_si128(reinterpret_cast<const __m128i*>(apY));
  const Halves even = LumaTerm(_mm_sub_epi16(_mm_and_si128(luma, _mm_set1_epi16(0xFF)), offset));
  const Halves odd = LumaTerm(_mm_sub_epi16(_mm_srli_epi16(luma, 8), offset));
  return {_mm_packus_epi16(Channel(even, aChroma.red), Channel(odd, aChroma.red)),
          _mm_packus_epi16(Channel(even, aChroma.green), Channel(odd, aChroma.green)),
          _mm_packus_epi16(Channel(even, aChroma.blue), Channel(odd, aChroma.blue))};
}

// ---- SSE2: interleaving by unpacking and shifts ----------------------------

// Two pixel pairs' six bytes each in the low six bytes of the two 64-bit
// lanes → their twelve bytes at the bottom of the register (the top four
// zero).
QV_INLINE __m128i PackTwelve(__m128i aPairs) {
  return _mm_or_si128(_mm_move_epi64(aPairs), _mm_slli_si128(_mm_srli_si128(aPairs, 8), 6));
}

QV_INLINE void StoreSse2(const RowBytes& aRow, std::uint8_t* apOut) {
  const __m128i zero = _mm_setzero_si128();
  // Pixel pair k (pixels 2k and 2k + 1) is three 16-bit words: R and G of
  // the even pixel, its B and the odd one's R, the odd one's G and B.
  const __m128i first = _mm_unpacklo_epi8(aRow.red, aRow.green);
  const __m128i middle = _mm_unpacklo_epi8(aRow.blue, _mm_unpackhi_epi64(aRow.red, aRow.red));
  const __m128i last = _mm_unpackhi_epi8(aRow.green, aRow.blue);
  // Each pair's words in a 64-bit lane of its own, the fourth word zero.
  const __m128i firstMiddleLow = _mm_unpacklo_epi16(first, middle);
  const __m128i firstMiddleHigh = _mm_unpackhi_epi16(first, middle);
  const __m128i lastLow = _mm_unpacklo_epi16(last, zero);
  const __m128i lastHigh = _mm_unpackhi_epi16(last, zero);
  const __m128i a = PackTwelve(_mm_unpacklo_epi32(firstMiddleLow, lastLow));    // pairs 0, 1
  const __m128i b = PackTwelve(_mm_unpackhi_epi32(firstMiddleLow, lastLow));    // pairs 2, 3
  const __m128i c = PackTwelve(_mm_unpacklo_epi32(firstMiddleHigh, lastHigh));  // pairs 4, 5
  const __m128i d = PackTwelve(_mm_unpackhi_epi32(firstMiddleHigh, lastHigh));  // pairs 6, 7
  __m128i* out = reinterpret_cast<__m128i*>(apOut);
  _mm_storeu_si128(out, _mm_or_si128(a, _mm_slli_si128(b, 12)));
  _mm_storeu_si128(out + 1, _mm_or_si128(_mm_srli_si128(b, 4), _mm_slli_si128(c, 8)));
  _mm_storeu_si128(out + 2, _mm_or_si128(_mm_srli_si128(c, 8), _mm_slli_si128(d, 4)));
}

// ---- SSSE3: interleaving by byte shuffles ----------------------------------

// Byte k of output block b (of three, 16 bytes each) is pixel p = (16b + k)
// / 3, channel (16b + k) % 3, which RowBytes holds at byte (p % 2)·8 + p / 2.
// Mask 3b + channel picks that channel's bytes and zeroes the others.
using Mask = std::array<std::int8_t, 16>;
constexpr std::array<Mask, 9> MakeMasks() {
  std::array<Mask, 9> masks{};
  for (int block = 0; block < 3; ++block) {
    for (int channel = 0; channel < 3; ++channel) {
      for (int k = 0; k < 16; ++k) {
        const int byte = 16 * block + k;
        const int pixel = byte / 3;
        masks[3 * block + channel][k] =
            static_cast<std::int8_t>(byte % 3 == channel ? (pixel % 2) * 8 + pixel / 2 : -128);
      }
    }
  }
  return masks;
}
alignas(16) constexpr std::array<Mask, 9> kMasks = MakeMasks();

QV_SSSE3_INLINE __m128i MaskOf(int aiBlock, int aiChannel) {
  return _mm_load_si128(reinterpret_cast<const __m128i*>(kMasks[3 * aiBlock + aiChannel].data()));
}

QV_SSSE3_INLINE __m128i Block(const RowBytes& aRow, int aiBlock) {
  return _mm_or_si128(_mm_or_si128(_mm_shuffle_epi8(aRow.red, MaskOf(aiBlock, 0)),
                                   _mm_shuffle_epi8(aRow.green, MaskOf(aiBlock, 1))),
                      _mm_shuffle_epi8(aRow.blue, MaskOf(aiBlock, 2)));
}

QV_SSSE3_INLINE void StoreSsse3(const RowBytes& aRow, std::uint8_t* apOut) {
  __m128i* out = reinterpret_cast<__m128i*>(apOut);
  _mm_storeu_si128(out, Block(aRow, 0));
  _mm_storeu_si128(out + 1, Block(aRow, 1));
  _mm_storeu_si128(out + 2, Block(aRow, 2));
}

}  // namespace

std::size_t RowPairI420ToRGB24Sse2(const std::uint8_t* apTopY, const std::uint8_t* apBelowY,
                                   const std::uint8_t* apU, const std::uint8_t* apV,
                                   std::uint8_t* apTopOut, std::uint8_t* apBelowOut,
                                   std::size_t aWidth) {
  std::size_t x = 0;
  for (; x + 16 <= aWidth; x += 16) {
    const BlockChroma chroma = LoadChroma(apU + x / 2, apV + x / 2);
    StoreSse2(ConvertRow(apTopY + x, chroma), apTopOut + 3 * x);
    StoreSse2(ConvertRow(apBelowY + x, chroma), apBelowOut + 3 * x);
  }
  return x;
}

QV_SSSE3 std::size_t RowPairI420ToRGB24Ssse3(const std::uint8_t* apTopY,
                                             const std::uint8_t* apBelowY, const std::uint8_t* apU,
                                             const std::uint8_t* apV, std::uint8_t* apTopOut,
                                             std::uint8_t* apBelowOut, std::size_t aWidth) {
  std::size_t x = 0;
  for (; x + 16 <= aWidth; x += 16) {
    const BlockChroma chroma = LoadChroma(apU + x / 2, apV + x / 2);
    StoreSsse3(ConvertRow(apTopY + x, chroma), apTopOut + 3 * x);
    StoreSsse3(ConvertRow(apBelowY + x, chroma), apBelowOut + 3 * x);
  }
  return x;
}

}  // namespace avs::color

#else

namespace avs::color {
std::size_t RowPairI420ToRGB24Sse2(const std::uint8_t*, const std::uint8_t*, const std::uint8_t*,
                                   const std::uint8_t*, std::uint8_t*, std::uint8_t*, std::size_t) {
  return 0;
}
std::size_t RowPairI420ToRGB24Ssse3(const std::uint8_t*, const std::uint8_t*, const std::uint8_t*,
                                    const std::uint8_t*, std::uint8_t*, std::uint8_t*,
                                    std::size_t) {
  return 0;
}
}  // namespace avs::color

#endif
