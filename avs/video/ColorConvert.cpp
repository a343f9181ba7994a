#include "avs/video/ColorConvert.h"

#include <array>

#include "avs/video/ColorConvertFixedPoint.h"
#include "avs/video/ColorConvertPaths.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace avs {
namespace {

using color::kBlueFromU;
using color::kGreenFromU;
using color::kGreenFromV;
using color::kLumaFactor;
using color::kRedFromV;

using Table = std::array<std::int32_t, 256>;

constexpr Table MakeTable(std::int32_t aiFactor, std::int32_t aiOffset) {
  Table table{};
  for (std::int32_t i = 0; i < 256; ++i) table[i] = aiFactor * (i - aiOffset);
  return table;
}

// Results of the inverse reach from about -280 to 540 before clipping; the
// clip table is indexed with the value plus kClipBias.
constexpr std::int32_t kClipBias = 384;
constexpr std::array<std::uint8_t, 1024> MakeClip() {
  std::array<std::uint8_t, 1024> clip{};
  for (std::int32_t i = 0; i < 1024; ++i) {
    const std::int32_t v = i - kClipBias;
    clip[i] = static_cast<std::uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v));
  }
  return clip;
}

constexpr Table kLuma = MakeTable(kLumaFactor, 16);
constexpr Table kRedV = MakeTable(kRedFromV, 128);
constexpr Table kBlueU = MakeTable(kBlueFromU, 128);
constexpr Table kGreenU = MakeTable(kGreenFromU, 128);
constexpr Table kGreenV = MakeTable(kGreenFromV, 128);
constexpr std::array<std::uint8_t, 1024> kClip = MakeClip();

inline std::uint8_t LumaOf(std::int32_t r, std::int32_t g, std::int32_t b) {
  return static_cast<std::uint8_t>(((66 * r + 129 * g + 25 * b) >> 8) + 16);
}

inline std::uint8_t Clip(std::int32_t aiFixed) { return kClip[(aiFixed >> 16) + kClipBias]; }

#if defined(__SSE2__)
// The arithmetic of ColorConvertAvx2.cpp in 128-bit registers, sixteen
// pixels of two rows at a time; ColorConvertFixedPoint.h says why it gives
// the tables' bytes. The helpers are forced inline and free of loops for the
// reason given there.
#define QV_SSE2_INLINE __attribute__((always_inline)) inline

// A 16.16 value per lane as its signed high and unsigned low 16 bits.
struct Halves {
  __m128i high, low;
};

// The two int16 factors of a multiply-add pair as one 32-bit lane.
constexpr int Pair(std::int16_t aiFirst, std::int16_t aiSecond) {
  return static_cast<int>(static_cast<std::uint32_t>(static_cast<std::uint16_t>(aiSecond)) << 16 |
                          static_cast<std::uint16_t>(aiFirst));
}

// y · the luma factor for eight lanes of y = Y − 16.
QV_SSE2_INLINE Halves LumaTerm(__m128i aY) {
  const __m128i rest = _mm_set1_epi16(color::kLumaSplit.mRestV);
  const __m128i whole = _mm_mullo_epi16(aY, _mm_set1_epi16(color::kLumaSplit.mWholeV));
  return {_mm_add_epi16(whole, _mm_mulhi_epi16(aY, rest)), _mm_mullo_epi16(aY, rest)};
}

// The low 16 bits of each 32-bit lane, sign-extended, so that the signed
// pack keeps them as they are (SSE2 has no unsigned one).
QV_SSE2_INLINE __m128i LowHalf(__m128i aWide) {
  return _mm_srai_epi32(_mm_slli_epi32(aWide, 16), 16);
}

// One chroma term less 1 for eight 2 × 2 blocks, in block order; aVuLow and
// aVuHigh are v and u interleaved (blocks 0-3, 4-7).
QV_SSE2_INLINE Halves ChromaTerm(__m128i aV, __m128i aU, __m128i aVuLow, __m128i aVuHigh,
                                 const color::SplitFactor& aFactor) {
  const __m128i rests = _mm_set1_epi32(Pair(aFactor.mRestV, aFactor.mRestU));
  const __m128i minusOne = _mm_set1_epi32(-1);
  const __m128i first = _mm_add_epi32(_mm_madd_epi16(aVuLow, rests), minusOne);
  const __m128i second = _mm_add_epi32(_mm_madd_epi16(aVuHigh, rests), minusOne);
  const __m128i wholes = _mm_add_epi16(_mm_mullo_epi16(aV, _mm_set1_epi16(aFactor.mWholeV)),
                                       _mm_mullo_epi16(aU, _mm_set1_epi16(aFactor.mWholeU)));
  const __m128i high = _mm_packs_epi32(_mm_srai_epi32(first, 16), _mm_srai_epi32(second, 16));
  return {_mm_add_epi16(high, wholes), _mm_packs_epi32(LowHalf(first), LowHalf(second))};
}

// A block term for the pixels, each block's value repeated for its two
// columns: pixels 0-7 first, 8-15 second.
struct PixelTerms {
  Halves first, second;
};
QV_SSE2_INLINE PixelTerms ToPixels(Halves aBlocks) {
  return {{_mm_unpacklo_epi16(aBlocks.high, aBlocks.high),
           _mm_unpacklo_epi16(aBlocks.low, aBlocks.low)},
          {_mm_unpackhi_epi16(aBlocks.high, aBlocks.high),
           _mm_unpackhi_epi16(aBlocks.low, aBlocks.low)}};
}

// (L + C) >> 16 from L and C − 1; the saturating pack that follows clips.
QV_SSE2_INLINE __m128i Channel(Halves aLuma, Halves aChromaLessOne) {
  const __m128i carry = _mm_srai_epi16(_mm_avg_epu16(aLuma.low, aChromaLessOne.low), 15);
  return _mm_sub_epi16(_mm_add_epi16(aLuma.high, aChromaLessOne.high), carry);
}

// Sixteen pixels of one channel, as bytes.
QV_SSE2_INLINE __m128i ChannelBytes(Halves aLumaFirst, Halves aLumaSecond, const PixelTerms& aChroma) {
  return _mm_packus_epi16(Channel(aLumaFirst, aChroma.first), Channel(aLumaSecond, aChroma.second));
}

// Four pixels as R, G, B, 0 in 32-bit lanes → their twelve bytes R, G, B
// in the low bytes of the register (the top four zero).
QV_SSE2_INLINE __m128i PackTwelve(__m128i aPixels) {
  const __m128i lowWords = _mm_set_epi32(0, -1, 0, -1);
  const __m128i six = _mm_or_si128(_mm_and_si128(aPixels, lowWords),
                                   _mm_slli_epi64(_mm_srli_epi64(aPixels, 32), 24));
  return _mm_or_si128(_mm_move_epi64(six), _mm_slli_si128(_mm_srli_si128(six, 8), 6));
}

// Sixteen pixels of 8-bit R, G and B → 48 interleaved bytes.
QV_SSE2_INLINE void StoreInterleaved(__m128i aRed, __m128i aGreen, __m128i aBlue, std::uint8_t* apOut) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i redGreenLow = _mm_unpacklo_epi8(aRed, aGreen);
  const __m128i redGreenHigh = _mm_unpackhi_epi8(aRed, aGreen);
  const __m128i blueLow = _mm_unpacklo_epi8(aBlue, zero);
  const __m128i blueHigh = _mm_unpackhi_epi8(aBlue, zero);
  const __m128i a = PackTwelve(_mm_unpacklo_epi16(redGreenLow, blueLow));
  const __m128i b = PackTwelve(_mm_unpackhi_epi16(redGreenLow, blueLow));
  const __m128i c = PackTwelve(_mm_unpacklo_epi16(redGreenHigh, blueHigh));
  const __m128i d = PackTwelve(_mm_unpackhi_epi16(redGreenHigh, blueHigh));
  __m128i* out = reinterpret_cast<__m128i*>(apOut);
  _mm_storeu_si128(out, _mm_or_si128(a, _mm_slli_si128(b, 12)));
  _mm_storeu_si128(out + 1, _mm_or_si128(_mm_srli_si128(b, 4), _mm_slli_si128(c, 8)));
  _mm_storeu_si128(out + 2, _mm_or_si128(_mm_srli_si128(c, 8), _mm_slli_si128(d, 4)));
}

struct ChromaPixels {
  PixelTerms red, green, blue;
};

QV_SSE2_INLINE void StoreRow(const std::uint8_t* apY, const ChromaPixels& aChroma,
                             std::uint8_t* apOut) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i offset = _mm_set1_epi16(16);
  const __m128i luma = _mm_loadu_si128(reinterpret_cast<const __m128i*>(apY));
  const Halves first = LumaTerm(_mm_sub_epi16(_mm_unpacklo_epi8(luma, zero), offset));
  const Halves second = LumaTerm(_mm_sub_epi16(_mm_unpackhi_epi8(luma, zero), offset));
  StoreInterleaved(ChannelBytes(first, second, aChroma.red),
                   ChannelBytes(first, second, aChroma.green),
                   ChannelBytes(first, second, aChroma.blue), apOut);
}

QV_SSE2_INLINE __m128i LoadChroma(const std::uint8_t* apPlane) {
  return _mm_sub_epi16(
      _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(apPlane)),
                        _mm_setzero_si128()),
      _mm_set1_epi16(128));
}

// Whole groups of sixteen columns of two rows that share their chroma;
// returns how many columns it converted, the rest being left to the scalar
// loop.
std::size_t RowPairI420ToRGB24(const std::uint8_t* apTopY, const std::uint8_t* apBelowY,
                               const std::uint8_t* apU, const std::uint8_t* apV,
                               std::uint8_t* apTopOut, std::uint8_t* apBelowOut,
                               std::size_t aWidth) {
  std::size_t x = 0;
  for (; x + 16 <= aWidth; x += 16) {
    const __m128i u = LoadChroma(apU + x / 2);
    const __m128i v = LoadChroma(apV + x / 2);
    const __m128i vuLow = _mm_unpacklo_epi16(v, u);
    const __m128i vuHigh = _mm_unpackhi_epi16(v, u);
    const ChromaPixels chroma{ToPixels(ChromaTerm(v, u, vuLow, vuHigh, color::kRedSplit)),
                              ToPixels(ChromaTerm(v, u, vuLow, vuHigh, color::kGreenSplit)),
                              ToPixels(ChromaTerm(v, u, vuLow, vuHigh, color::kBlueSplit))};
    StoreRow(apTopY + x, chroma, apTopOut + 3 * x);
    StoreRow(apBelowY + x, chroma, apBelowOut + 3 * x);
  }
  return x;
}
#else
std::size_t RowPairI420ToRGB24(const std::uint8_t*, const std::uint8_t*, const std::uint8_t*,
                               const std::uint8_t*, std::uint8_t*, std::uint8_t*, std::size_t) {
  return 0;
}
#endif

// Where the rows and planes of a picture of this size lie; Byte is const for
// the side that is read.
template <typename Byte>
struct Layout {
  Layout(Byte* apI420, std::int32_t aiWidth, std::int32_t aiHeight)
      : w(static_cast<std::size_t>(aiWidth)),
        h(static_cast<std::size_t>(aiHeight)),
        rgbStride(3 * w),
        halfWidth(w / 2),
        planeY(apI420),
        planeU(planeY + w * h),
        planeV(planeU + (w * h) / 4) {}
  const std::size_t w, h, rgbStride, halfWidth;
  Byte* const planeY;
  Byte* const planeU;
  Byte* const planeV;
};

}  // namespace

bool ConvertRGB24ToI420(const std::uint8_t* apRgb, std::uint8_t* apI420, std::int32_t aiWidth,
                        std::int32_t aiHeight) {
  if (apRgb == nullptr || apI420 == nullptr || !IsI420Size(aiWidth, aiHeight)) return false;
  const Layout<std::uint8_t> layout(apI420, aiWidth, aiHeight);
  const auto [w, h, rgbStride, halfWidth, planeY, planeU, planeV] = layout;

  for (std::size_t y = 0; y < h; y += 2) {
    // The top output row is the last row in memory.
    const std::uint8_t* top = apRgb + (h - 1 - y) * rgbStride;
    const std::uint8_t* below = top - rgbStride;
    std::uint8_t* outTop = planeY + y * w;
    std::uint8_t* outBelow = outTop + w;
    std::uint8_t* outU = planeU + (y / 2) * halfWidth;
    std::uint8_t* outV = planeV + (y / 2) * halfWidth;
    for (std::size_t x = 0; x < halfWidth; ++x) {
      const std::uint8_t* a = top + 6 * x;
      const std::uint8_t* b = below + 6 * x;
      outTop[2 * x] = LumaOf(a[0], a[1], a[2]);
      outTop[2 * x + 1] = LumaOf(a[3], a[4], a[5]);
      outBelow[2 * x] = LumaOf(b[0], b[1], b[2]);
      outBelow[2 * x + 1] = LumaOf(b[3], b[4], b[5]);
      const std::int32_t sumR = a[0] + a[3] + b[0] + b[3];
      const std::int32_t sumG = a[1] + a[4] + b[1] + b[4];
      const std::int32_t sumB = a[2] + a[5] + b[2] + b[5];
      // >> on a negative int is an arithmetic shift (towards minus infinity).
      outU[x] = static_cast<std::uint8_t>(((112 * sumB - 74 * sumG - 38 * sumR) >> 10) + 128);
      outV[x] = static_cast<std::uint8_t>(((112 * sumR - 94 * sumG - 18 * sumB) >> 10) + 128);
    }
  }
  return true;
}

bool ConvertI420ToRGB24(const std::uint8_t* apI420, std::uint8_t* apRgb, std::int32_t aiWidth,
                        std::int32_t aiHeight) {
  if (apI420 == nullptr || !IsI420Size(aiWidth, aiHeight)) return false;
  const Layout<const std::uint8_t> layout(apI420, aiWidth, aiHeight);
  const std::int32_t halfWidth = aiWidth / 2;
  return ConvertI420ToRGB24(
      I420Planes{layout.planeY, layout.planeU, layout.planeV, aiWidth, halfWidth, halfWidth}, apRgb,
      aiWidth, aiHeight);
}

bool ConvertI420ToRGB24(const I420Planes& aPlanes, std::uint8_t* apRgb, std::int32_t aiWidth,
                        std::int32_t aiHeight) {
  return color::ConvertI420ToRGB24On(color::BestPath(), aPlanes, apRgb, aiWidth, aiHeight);
}

namespace color {

bool PathAvailable(EPath aePath) {
  switch (aePath) {
    case EPath::kScalar:
      return true;
    case EPath::kSse2:
#if defined(__SSE2__)
      return true;
#else
      return false;
#endif
    case EPath::kAvx2:
#if defined(__x86_64__) || defined(__i386__)
      return __builtin_cpu_supports("avx2") != 0;
#else
      return false;
#endif
  }
  return false;
}

EPath BestPath() {
  static const EPath best = PathAvailable(EPath::kAvx2)   ? EPath::kAvx2
                            : PathAvailable(EPath::kSse2) ? EPath::kSse2
                                                          : EPath::kScalar;
  return best;
}

bool ConvertI420ToRGB24On(EPath aePath, const I420Planes& aPlanes, std::uint8_t* apRgb,
                          std::int32_t aiWidth, std::int32_t aiHeight) {
  if (aPlanes.mpY == nullptr || aPlanes.mpU == nullptr || aPlanes.mpV == nullptr ||
      apRgb == nullptr || !IsI420Size(aiWidth, aiHeight) || aPlanes.miStrideY < aiWidth ||
      aPlanes.miStrideU < aiWidth / 2 || aPlanes.miStrideV < aiWidth / 2 ||
      !PathAvailable(aePath)) {
    return false;
  }
  const std::size_t w = static_cast<std::size_t>(aiWidth);
  const std::size_t h = static_cast<std::size_t>(aiHeight);
  const std::size_t rgbStride = 3 * w;
  const std::size_t halfWidth = w / 2;
  const std::size_t strideY = static_cast<std::size_t>(aPlanes.miStrideY);

  for (std::size_t y = 0; y < h; y += 2) {
    const std::uint8_t* inY = aPlanes.mpY + y * strideY;
    const std::uint8_t* inU = aPlanes.mpU + (y / 2) * static_cast<std::size_t>(aPlanes.miStrideU);
    const std::uint8_t* inV = aPlanes.mpV + (y / 2) * static_cast<std::size_t>(aPlanes.miStrideV);
    // The top row of the pair is the later one in memory.
    std::uint8_t* outTop = apRgb + (h - 1 - y) * rgbStride;
    std::uint8_t* outBelow = outTop - rgbStride;
    // The wide paths take whole groups of columns; each narrower one, and
    // last the tables, takes what is left.
    std::size_t done = 0;
    if (aePath == EPath::kAvx2) {
      done = RowPairI420ToRGB24Avx2(inY, inY + strideY, inU, inV, outTop, outBelow, w);
    }
    if (aePath != EPath::kScalar) {
      done += RowPairI420ToRGB24(inY + done, inY + strideY + done, inU + done / 2, inV + done / 2,
                                 outTop + 3 * done, outBelow + 3 * done, w - done);
    }
    for (std::size_t row = 0; row < 2; ++row) {
      const std::uint8_t* rowY = inY + row * strideY;
      std::uint8_t* out = (row == 0 ? outTop : outBelow) + 3 * done;
      for (std::size_t x = done / 2; x < halfWidth; ++x) {
        const std::int32_t red = kRedV[inV[x]];
        const std::int32_t green = kGreenV[inV[x]] + kGreenU[inU[x]];
        const std::int32_t blue = kBlueU[inU[x]];
        for (std::size_t k = 0; k < 2; ++k) {
          const std::int32_t luma = kLuma[rowY[2 * x + k]];
          out[0] = Clip(luma + red);
          out[1] = Clip(luma - green);
          out[2] = Clip(luma + blue);
          out += 3;
        }
      }
    }
  }
  return true;
}

}  // namespace color

}  // namespace avs
