// The AVX2 path of the I420 → RGB24 conversion, built for any x86-64 and
// run only where the processor has AVX2 (ColorConvert.cpp checks). It does
// the 16.16 arithmetic of the scalar tables exactly, as the SSE2 path does,
// for 32 pixels of two rows at a time.
#include "avs/video/ColorConvertPaths.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>

#include <array>

#define QV_AVX2 __attribute__((target("avx2")))

namespace avs::color {
namespace {

// Each 16.16 factor is a whole multiple of 65536 (the value moved into the
// upper half of a 32-bit lane) plus a rest that fits 16 bits (multiplied
// exactly into 32 bits): 76309 = 65536 + 10773, 104597 = 2·65536 − 26475,
// 53279 = 65536 − 12257, 25675 (fits), 132201 = 2·65536 + 1129.
constexpr std::int16_t kLumaRest = 10773;
constexpr std::int16_t kRedRest = -26475;
constexpr std::int16_t kGreenVRest = 12257;
constexpr std::int16_t kGreenURest = -25675;
constexpr std::int16_t kBlueRest = 1129;

// Sixteen int32 values: lanes 0-3 and 8-11 in `lo`, 4-7 and 12-15 in `hi`,
// the order in which unpacking sixteen int16 lanes leaves them and in which
// packing puts them back.
struct Wide {
  __m256i lo, hi;
};

QV_AVX2 inline Wide Multiply(__m256i a, std::int16_t aiFactor) {
  const __m256i factor = _mm256_set1_epi16(aiFactor);
  const __m256i low = _mm256_mullo_epi16(a, factor);
  const __m256i high = _mm256_mulhi_epi16(a, factor);
  return {_mm256_unpacklo_epi16(low, high), _mm256_unpackhi_epi16(low, high)};
}

QV_AVX2 inline Wide Whole(__m256i a) {
  const __m256i zero = _mm256_setzero_si256();
  return {_mm256_unpacklo_epi16(zero, a), _mm256_unpackhi_epi16(zero, a)};
}

QV_AVX2 inline Wide Add(Wide a, Wide b) {
  return {_mm256_add_epi32(a.lo, b.lo), _mm256_add_epi32(a.hi, b.hi)};
}
QV_AVX2 inline Wide Sub(Wide a, Wide b) {
  return {_mm256_sub_epi32(a.lo, b.lo), _mm256_sub_epi32(a.hi, b.hi)};
}

// Sixteen pixels of one channel, (luma term + chroma term) >> 16, as int16
// lanes in pixel order; the saturating packs that follow clip.
QV_AVX2 inline __m256i Channel(Wide aLuma, Wide aChroma) {
  return _mm256_packs_epi32(_mm256_srai_epi32(_mm256_add_epi32(aLuma.lo, aChroma.lo), 16),
                            _mm256_srai_epi32(_mm256_add_epi32(aLuma.hi, aChroma.hi), 16));
}

// Two halves of sixteen int16 pixels → 32 bytes in pixel order (the pack
// works per 128-bit lane, the permute puts the quarters back in order).
QV_AVX2 inline __m256i Bytes(__m256i aFirst, __m256i aSecond) {
  return _mm256_permute4x64_epi64(_mm256_packus_epi16(aFirst, aSecond), 0xD8);
}

// Byte k of output block c (of three) is pixel (16c + k) / 3, channel
// (16c + k) % 3; mask 3c + channel picks those bytes out of the channel's
// sixteen pixels and zeroes the rest.
using Mask = std::array<std::int8_t, 16>;
constexpr std::array<Mask, 9> MakeMasks() {
  std::array<Mask, 9> masks{};
  for (int block = 0; block < 3; ++block) {
    for (int channel = 0; channel < 3; ++channel) {
      for (int k = 0; k < 16; ++k) {
        const int byte = 16 * block + k;
        masks[block * 3 + channel][k] =
            static_cast<std::int8_t>(byte % 3 == channel ? byte / 3 : -128);
      }
    }
  }
  return masks;
}
alignas(16) constexpr std::array<Mask, 9> kMasks = MakeMasks();

QV_AVX2 inline __m128i Pick(__m128i aChannel, int aiMask) {
  return _mm_shuffle_epi8(aChannel, _mm_load_si128(reinterpret_cast<const __m128i*>(&kMasks[aiMask])));
}

// Sixteen pixels of 8-bit R, G and B → 48 interleaved bytes.
QV_AVX2 inline void StoreInterleaved(__m128i aRed, __m128i aGreen, __m128i aBlue,
                                     std::uint8_t* apOut) {
  __m128i* out = reinterpret_cast<__m128i*>(apOut);
  for (int block = 0; block < 3; ++block) {
    const __m128i bytes = _mm_or_si128(_mm_or_si128(Pick(aRed, 3 * block), Pick(aGreen, 3 * block + 1)),
                                       Pick(aBlue, 3 * block + 2));
    _mm_storeu_si128(out + block, bytes);
  }
}

// The chroma terms of 32 pixels, each block's value repeated for its two
// columns: pixels 0-15 in [0], 16-31 in [1].
struct ChromaTerms {
  Wide red[2], green[2], blue[2];
};

// Eight chroma samples, each doubled, as sixteen int16 lanes minus 128.
QV_AVX2 inline __m256i Doubled(__m128i aEight) {
  return _mm256_sub_epi16(_mm256_cvtepu8_epi16(_mm_unpacklo_epi8(aEight, aEight)),
                          _mm256_set1_epi16(128));
}

QV_AVX2 inline void StoreRow(const std::uint8_t* apY, const ChromaTerms& aChroma,
                             std::uint8_t* apOut) {
  const __m256i offset = _mm256_set1_epi16(16);
  __m256i red[2], green[2], blue[2];
  for (int half = 0; half < 2; ++half) {
    const __m256i y = _mm256_sub_epi16(
        _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(apY + 16 * half))),
        offset);
    const Wide luma = Add(Whole(y), Multiply(y, kLumaRest));
    red[half] = Channel(luma, aChroma.red[half]);
    // The green term is kept negated, so every channel adds.
    green[half] = Channel(luma, aChroma.green[half]);
    blue[half] = Channel(luma, aChroma.blue[half]);
  }
  const __m256i r = Bytes(red[0], red[1]);
  const __m256i g = Bytes(green[0], green[1]);
  const __m256i b = Bytes(blue[0], blue[1]);
  StoreInterleaved(_mm256_castsi256_si128(r), _mm256_castsi256_si128(g),
                   _mm256_castsi256_si128(b), apOut);
  StoreInterleaved(_mm256_extracti128_si256(r, 1), _mm256_extracti128_si256(g, 1),
                   _mm256_extracti128_si256(b, 1), apOut + 48);
}

}  // namespace

QV_AVX2 std::size_t RowPairI420ToRGB24Avx2(const std::uint8_t* apTopY,
                                           const std::uint8_t* apBelowY, const std::uint8_t* apU,
                                           const std::uint8_t* apV, std::uint8_t* apTopOut,
                                           std::uint8_t* apBelowOut, std::size_t aWidth) {
  std::size_t x = 0;
  for (; x + 32 <= aWidth; x += 32) {
    const __m128i u = _mm_loadu_si128(reinterpret_cast<const __m128i*>(apU + x / 2));
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(apV + x / 2));
    const __m256i us[2] = {Doubled(u), Doubled(_mm_unpackhi_epi64(u, u))};
    const __m256i vs[2] = {Doubled(v), Doubled(_mm_unpackhi_epi64(v, v))};
    ChromaTerms terms;
    for (int half = 0; half < 2; ++half) {
      const Wide uWhole = Whole(us[half]);
      const Wide vWhole = Whole(vs[half]);
      terms.red[half] = Add(Add(vWhole, vWhole), Multiply(vs[half], kRedRest));
      // −(53279 V + 25675 U) = −65536 V + 12257 V − 25675 U
      terms.green[half] =
          Add(Sub(Multiply(vs[half], kGreenVRest), vWhole), Multiply(us[half], kGreenURest));
      terms.blue[half] = Add(Add(uWhole, uWhole), Multiply(us[half], kBlueRest));
    }
    StoreRow(apTopY + x, terms, apTopOut + 3 * x);
    StoreRow(apBelowY + x, terms, apBelowOut + 3 * x);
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
