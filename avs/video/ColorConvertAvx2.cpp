// The AVX2 path of the I420 → RGB24 conversion, built for any x86-64 and
// run only where the processor has AVX2 (ColorConvert.cpp checks). It gives
// the scalar tables' bytes exactly, in 16-bit lanes as ColorConvertFixedPoint.h
// describes, for 32 pixels of two rows at a time, with the even and odd
// pixels of a row apart as ColorConvertSse.cpp does.
//
// Every helper is forced inline and free of loops: at -O2 (how distributions
// build) the compiler neither inlines a helper of this size that is called
// twice nor unrolls small loops over arrays of vectors, and the vectors then
// go through the stack between the steps.
#include "avs/video/ColorConvertPaths.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>

#include <array>

#include "avs/video/ColorConvertFixedPoint.h"

#define QV_AVX2 __attribute__((target("avx2")))
#define QV_AVX2_INLINE __attribute__((target("avx2"), always_inline)) inline

namespace avs::color {
namespace {

// A 16.16 value per lane as its signed high and unsigned low 16 bits.
struct Halves {
  __m256i high, low;
};

// y · the luma factor for sixteen lanes of y = Y − 16.
QV_AVX2_INLINE Halves LumaTerm(__m256i aY) {
  const __m256i rest = _mm256_set1_epi16(kLumaSplit.mRestV);
  const __m256i whole = _mm256_mullo_epi16(aY, _mm256_set1_epi16(kLumaSplit.mWholeV));
  return {_mm256_add_epi16(whole, _mm256_mulhi_epi16(aY, rest)), _mm256_mullo_epi16(aY, rest)};
}

// One chroma term less 1 for sixteen 2 × 2 blocks, in block order. aVuLow
// and aVuHigh are v and u interleaved (blocks 0-3 and 8-11, 4-7 and 12-15),
// which the multiply-add takes in pairs.
QV_AVX2_INLINE Halves ChromaTerm(__m256i aV, __m256i aU, __m256i aVuLow, __m256i aVuHigh,
                                 const SplitFactor& aFactor) {
  const __m256i rests = _mm256_set1_epi32(aFactor.Rests());
  const __m256i minusOne = _mm256_set1_epi32(-1);
  const __m256i first = _mm256_add_epi32(_mm256_madd_epi16(aVuLow, rests), minusOne);
  const __m256i second = _mm256_add_epi32(_mm256_madd_epi16(aVuHigh, rests), minusOne);
  const __m256i wholes =
      _mm256_add_epi16(_mm256_mullo_epi16(aV, _mm256_set1_epi16(aFactor.mWholeV)),
                       _mm256_mullo_epi16(aU, _mm256_set1_epi16(aFactor.mWholeU)));
  const __m256i lowMask = _mm256_set1_epi32(0xFFFF);
  const __m256i high =
      _mm256_packs_epi32(_mm256_srai_epi32(first, 16), _mm256_srai_epi32(second, 16));
  return {_mm256_add_epi16(high, wholes),
          _mm256_packus_epi32(_mm256_and_si256(first, lowMask), _mm256_and_si256(second, lowMask))};
}

// (L + C) >> 16 from L and C − 1; the saturating pack that follows clips.
QV_AVX2_INLINE __m256i Channel(Halves aLuma, Halves aChromaLessOne) {
  const __m256i carry = _mm256_srai_epi16(_mm256_avg_epu16(aLuma.low, aChromaLessOne.low), 15);
  return _mm256_sub_epi16(_mm256_add_epi16(aLuma.high, aChromaLessOne.high), carry);
}

struct BlockChroma {
  Halves red, green, blue;
};

QV_AVX2_INLINE BlockChroma LoadChroma(const std::uint8_t* apU, const std::uint8_t* apV) {
  const __m256i offset = _mm256_set1_epi16(128);
  const __m256i u = _mm256_sub_epi16(
      _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(apU))), offset);
  const __m256i v = _mm256_sub_epi16(
      _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(apV))), offset);
  const __m256i vuLow = _mm256_unpacklo_epi16(v, u);
  const __m256i vuHigh = _mm256_unpackhi_epi16(v, u);
  return {ChromaTerm(v, u, vuLow, vuHigh, kRedSplit), ChromaTerm(v, u, vuLow, vuHigh, kGreenSplit),
          ChromaTerm(v, u, vuLow, vuHigh, kBlueSplit)};
}

// 32 pixels of one row, a register of bytes per channel; each 128-bit lane
// holds sixteen pixels (0-15, 16-31), the even ones in its low eight bytes
// and the odd ones in its high eight.
struct RowBytes {
  __m256i red, green, blue;
};

QV_AVX2_INLINE RowBytes ConvertRow(const std::uint8_t* apY, const BlockChroma& aChroma) {
  const __m256i offset = _mm256_set1_epi16(16);
  const __m256i luma = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(apY));
  const Halves even =
      LumaTerm(_mm256_sub_epi16(_mm256_and_si256(luma, _mm256_set1_epi16(0xFF)), offset));
  const Halves odd = LumaTerm(_mm256_sub_epi16(_mm256_srli_epi16(luma, 8), offset));
  return {_mm256_packus_epi16(Channel(even, aChroma.red), Channel(odd, aChroma.red)),
          _mm256_packus_epi16(Channel(even, aChroma.green), Channel(odd, aChroma.green)),
          _mm256_packus_epi16(Channel(even, aChroma.blue), Channel(odd, aChroma.blue))};
}

// The 96 output bytes are six blocks of 16; byte k of block b is pixel
// p = (16b + k) / 3, channel (16b + k) % 3. A shuffle stays within its
// 128-bit lane, so mask 3g + channel fills block g from pixels 0-15 in the
// low lane and block g + 3 from pixels 16-31 in the high lane, where
// RowBytes holds pixel p at byte (p % 2)·8 + (p % 16) / 2, and zeroes the
// other channels' bytes.
using Mask = std::array<std::int8_t, 32>;
constexpr std::array<Mask, 9> MakeMasks() {
  std::array<Mask, 9> masks{};
  for (int group = 0; group < 3; ++group) {
    for (int channel = 0; channel < 3; ++channel) {
      for (int i = 0; i < 32; ++i) {
        const int byte = 16 * (group + 3 * (i / 16)) + i % 16;
        const int pixel = byte / 3;
        masks[3 * group + channel][i] = static_cast<std::int8_t>(
            byte % 3 == channel ? (pixel % 2) * 8 + (pixel % 16) / 2 : -128);
      }
    }
  }
  return masks;
}
alignas(32) constexpr std::array<Mask, 9> kMasks = MakeMasks();

QV_AVX2_INLINE __m256i MaskOf(int aiGroup, int aiChannel) {
  return _mm256_load_si256(
      reinterpret_cast<const __m256i*>(kMasks[3 * aiGroup + aiChannel].data()));
}

// Blocks g and g + 3.
QV_AVX2_INLINE __m256i Gather(const RowBytes& aRow, int aiGroup) {
  return _mm256_or_si256(_mm256_or_si256(_mm256_shuffle_epi8(aRow.red, MaskOf(aiGroup, 0)),
                                         _mm256_shuffle_epi8(aRow.green, MaskOf(aiGroup, 1))),
                         _mm256_shuffle_epi8(aRow.blue, MaskOf(aiGroup, 2)));
}

QV_AVX2_INLINE void Store(const RowBytes& aRow, std::uint8_t* apOut) {
  const __m256i blocks03 = Gather(aRow, 0);
  const __m256i blocks14 = Gather(aRow, 1);
  const __m256i blocks25 = Gather(aRow, 2);
  __m256i* out = reinterpret_cast<__m256i*>(apOut);
  _mm256_storeu_si256(out, _mm256_permute2x128_si256(blocks03, blocks14, 0x20));
  _mm256_storeu_si256(out + 1, _mm256_blend_epi32(blocks25, blocks03, 0xF0));
  _mm256_storeu_si256(out + 2, _mm256_permute2x128_si256(blocks14, blocks25, 0x31));
}

}  // namespace

QV_AVX2 std::size_t RowPairI420ToRGB24Avx2(const std::uint8_t* apTopY, const std::uint8_t* apBelowY,
                                           const std::uint8_t* apU, const std::uint8_t* apV,
                                           std::uint8_t* apTopOut, std::uint8_t* apBelowOut,
                                           std::size_t aWidth) {
  std::size_t x = 0;
  for (; x + 32 <= aWidth; x += 32) {
    const BlockChroma chroma = LoadChroma(apU + x / 2, apV + x / 2);
    Store(ConvertRow(apTopY + x, chroma), apTopOut + 3 * x);
    Store(ConvertRow(apBelowY + x, chroma), apBelowOut + 3 * x);
  }
  return x;
}

}  // namespace avs::color

#else

namespace avs::color {
std::size_t RowPairI420ToRGB24Avx2(const std::uint8_t*, const std::uint8_t*, const std::uint8_t*,
                                   const std::uint8_t*, std::uint8_t*, std::uint8_t*, std::size_t) {
  return 0;
}
}  // namespace avs::color

#endif
