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

// Byte k of output block c (of six, 16 bytes each) is pixel (16c + k) / 3,
// channel (16c + k) % 3. Block c is shuffled out of a 16-pixel lane: blocks
// 0-2 read pixels 0-15, blocks 3-5 pixels 16-31, so the mask indexes the
// pixel within its lane. Mask 3c + channel picks the channel's bytes and
// zeroes the rest.
using Mask = std::array<std::int8_t, 16>;
constexpr std::array<Mask, 18> MakeMasks() {
  std::array<Mask, 18> masks{};
  for (int block = 0; block < 6; ++block) {
    for (int channel = 0; channel < 3; ++channel) {
      for (int k = 0; k < 16; ++k) {
        const int byte = 16 * block + k;
        const int pixel = byte / 3 - (block >= 3 ? 16 : 0);
        masks[block * 3 + channel][k] =
            static_cast<std::int8_t>(byte % 3 == channel ? pixel : -128);
      }
    }
  }
  return masks;
}
alignas(32) constexpr std::array<Mask, 18> kMasks = MakeMasks();

// The 256-bit mask of output blocks (2·aiStore, 2·aiStore + 1) for a
// channel.
QV_AVX2 inline __m256i MaskPair(int aiStore, int aiChannel) {
  return _mm256_setr_m128i(
      _mm_load_si128(reinterpret_cast<const __m128i*>(&kMasks[(2 * aiStore) * 3 + aiChannel])),
      _mm_load_si128(reinterpret_cast<const __m128i*>(&kMasks[(2 * aiStore + 1) * 3 + aiChannel])));
}

// One channel of 32 pixels as its two packed halves → the three lane pairs
// the stores shuffle from: pixels 0-15 twice, 0-15 and 16-31, 16-31 twice.
// The pack leaves 64-bit quarters in the order 0-7, 16-23, 8-15, 24-31.
struct Lanes {
  __m256i first, middle, last;
};
QV_AVX2 inline Lanes Spread(__m256i aFirst, __m256i aSecond) {
  const __m256i packed = _mm256_packus_epi16(aFirst, aSecond);
  return {_mm256_permute4x64_epi64(packed, 0x88), _mm256_permute4x64_epi64(packed, 0xD8),
          _mm256_permute4x64_epi64(packed, 0xDD)};
}

// 32 pixels of 8-bit R, G and B → 96 interleaved bytes.
QV_AVX2 inline void StoreInterleaved(const Lanes& aRed, const Lanes& aGreen, const Lanes& aBlue,
                                     std::uint8_t* apOut) {
  __m256i* out = reinterpret_cast<__m256i*>(apOut);
  const Lanes* channels[3] = {&aRed, &aGreen, &aBlue};
  for (int store = 0; store < 3; ++store) {
    __m256i bytes = _mm256_setzero_si256();
    for (int channel = 0; channel < 3; ++channel) {
      const Lanes& lanes = *channels[channel];
      const __m256i source = store == 0 ? lanes.first : store == 1 ? lanes.middle : lanes.last;
      bytes = _mm256_or_si256(bytes, _mm256_shuffle_epi8(source, MaskPair(store, channel)));
    }
    _mm256_storeu_si256(out + store, bytes);
  }
}

// The chroma terms of 32 pixels, each block's value repeated for its two
// columns: pixels 0-15 in [0], 16-31 in [1].
struct ChromaTerms {
  Wide red[2], green[2], blue[2];
};

// A term of sixteen blocks (in unpacked order) → the two pixel halves'
// terms, each block's value doubled, in the order their luma terms have.
QV_AVX2 inline void ToPixels(Wide aBlocks, Wide (&aPixels)[2]) {
  const __m256i low = _mm256_permute2x128_si256(aBlocks.lo, aBlocks.hi, 0x20);   // 0-3 | 4-7
  const __m256i high = _mm256_permute2x128_si256(aBlocks.lo, aBlocks.hi, 0x31);  // 8-11 | 12-15
  aPixels[0] = {_mm256_unpacklo_epi32(low, low), _mm256_unpackhi_epi32(low, low)};
  aPixels[1] = {_mm256_unpacklo_epi32(high, high), _mm256_unpackhi_epi32(high, high)};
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
  StoreInterleaved(Spread(red[0], red[1]), Spread(green[0], green[1]), Spread(blue[0], blue[1]),
                   apOut);
}

}  // namespace

QV_AVX2 std::size_t RowPairI420ToRGB24Avx2(const std::uint8_t* apTopY,
                                           const std::uint8_t* apBelowY, const std::uint8_t* apU,
                                           const std::uint8_t* apV, std::uint8_t* apTopOut,
                                           std::uint8_t* apBelowOut, std::size_t aWidth) {
  std::size_t x = 0;
  const __m256i offset = _mm256_set1_epi16(128);
  for (; x + 32 <= aWidth; x += 32) {
    const __m256i u = _mm256_sub_epi16(
        _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(apU + x / 2))),
        offset);
    const __m256i v = _mm256_sub_epi16(
        _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(apV + x / 2))),
        offset);
    const Wide uWhole = Whole(u);
    const Wide vWhole = Whole(v);
    ChromaTerms terms;
    ToPixels(Add(Add(vWhole, vWhole), Multiply(v, kRedRest)), terms.red);
    // −(53279 V + 25675 U) = −65536 V + 12257 V − 25675 U
    ToPixels(Add(Sub(Multiply(v, kGreenVRest), vWhole), Multiply(u, kGreenURest)), terms.green);
    ToPixels(Add(Add(uWhole, uWhole), Multiply(u, kBlueRest)), terms.blue);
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
