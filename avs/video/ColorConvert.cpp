/*
 * Converts between bottom-up RGB24 and I420 using BT.601 fixed-point arithmetic. The forward
 * direction averages each 2 × 2 block in integer arithmetic. The inverse checks its input, hands
 * whole column groups of each row pair to the vector paths, and finishes the rest with lookup
 * tables built at compile time. PathAvailable and BestPath decide which path runs, and BestPath
 * caches its choice. The packed-buffer ConvertI420ToRGB24 only computes plane pointers and strides
 * before calling the planar one.
 */
#include "avs/video/ColorConvert.h"

#include <array>

#include "avs/video/ColorConvertFixedPoint.h"
#include "avs/video/ColorConvertPaths.h"

namespace avs {
namespace {

using color::kBlueFromU;
using color::kGreenFromU;
using color::kGreenFromV;
using color::kLumaFactor;
using color::kRedFromV;

using Table = std::array<std::int32_t, 256>;

// Entry i holds factor·(i − offset) in 16.16, so a lookup replaces the multiply; e.g. kLuma[16] is
// 0 and kRedV[255] is 104597·127.
constexpr Table MakeTable(std::int32_t aiFactor, std::int32_t aiOffset) {
  Table table{};
  for (std::int32_t i = 0; i < 256; ++i) table[i] = aiFactor * (i - aiOffset);
  return table;
}

// Results of the inverse reach from about -280 to 540 before clipping; the
// clip table is indexed with the value plus kClipBias.
constexpr std::int32_t kClipBias = 384;
// Indexes 0-1023 cover shifted results from −384 to 639; entry i clamps i − kClipBias to 0-255.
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

// The coefficients sum to 220 of 256, so any r, g, b in 0-255 gives 16 to 235, which fits a byte
// without clipping.
inline std::uint8_t LumaOf(std::int32_t r, std::int32_t g, std::int32_t b) {
  return static_cast<std::uint8_t>(((66 * r + 129 * g + 25 * b) >> 8) + 16);
}

// The shift floors like the header's >>; e.g. 300·65536 lands on index 684 and gives 255, and
// −10·65536 lands on index 374 and gives 0.
inline std::uint8_t Clip(std::int32_t aiFixed) { return kClip[(aiFixed >> 16) + kClipBias]; }

// Where the rows and planes of a picture of this size lie; Byte is const for
// the side that is read.
template <typename Byte>
struct Layout {
  // U follows Y after w·h bytes and V follows U after w·h/4 bytes; the even sizes IsI420Size
  // demands make that quarter exact.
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
    // Picture row y + 1 lies one stride earlier in memory; since y ≤ h − 2, it stays inside the
    // buffer.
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
      // Each sum covers the 2 × 2 block and reaches at most 1020, so the >> 10 below divides by 4
      // for the average and by 256 for the coefficients.
      const std::int32_t sumR = a[0] + a[3] + b[0] + b[3];
      const std::int32_t sumG = a[1] + a[4] + b[1] + b[4];
      const std::int32_t sumB = a[2] + a[5] + b[2] + b[5];
      // >> on a negative int is an arithmetic shift (towards minus infinity).
      outU[x] = static_cast<std::uint8_t>(((112 * sumB - 74 * sumG - 38 * sumR) >> 10) + 128);
      // As for U, the coefficients sum to zero, so a grey block gives exactly 128 and the extremes
      // reach 16 and 239.
      outV[x] = static_cast<std::uint8_t>(((112 * sumR - 94 * sumG - 18 * sumB) >> 10) + 128);
    }
  }
  return true;
}

bool ConvertI420ToRGB24(const std::uint8_t* apI420, std::uint8_t* apRgb, std::int32_t aiWidth,
                        std::int32_t aiHeight) {
  // apRgb is checked by the planar overload, so only the packed buffer and the size are checked
  // here.
  if (apI420 == nullptr || !IsI420Size(aiWidth, aiHeight)) return false;
  const Layout<const std::uint8_t> layout(apI420, aiWidth, aiHeight);
  // Packed chroma rows are half a luma row wide with no padding, so that width is their stride.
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
    case EPath::kSsse3:
#if defined(__SSE2__)
      // Only SSE2 builds compile the SSSE3 row function; elsewhere it is a stub returning 0, so
      // the path is refused.
      return __builtin_cpu_supports("ssse3") != 0;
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
  // Reached only by a value outside the four enumerators.
  return false;
}

EPath BestPath() {
  // A function-local static is initialised once, safely across threads, so the processor is
  // queried only on the first call.
  static const EPath best = PathAvailable(EPath::kAvx2)    ? EPath::kAvx2
                            : PathAvailable(EPath::kSsse3) ? EPath::kSsse3
                            : PathAvailable(EPath::kSse2)  ? EPath::kSse2
                                                           : EPath::kScalar;
  return best;
}

bool ConvertI420ToRGB24On(EPath aePath, const I420Planes& aPlanes, std::uint8_t* apRgb,
                          std::int32_t aiWidth, std::int32_t aiHeight) {
  // A stride below its row width would make rows overlap, and the path check keeps unsupported
  // instructions from running.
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
    // last the tables, takes what is left (a processor with AVX2 has SSSE3).
    std::size_t done = 0;
    // Example: w = 120 gives 96 columns here, 16 more from SSSE3 and 8 from the tables; w = 100
    // leaves 4 columns to the tables.
    if (aePath == EPath::kAvx2) {
      done = RowPairI420ToRGB24Avx2(inY, inY + strideY, inU, inV, outTop, outBelow, w);
    }
    if (aePath != EPath::kScalar) {
      const auto narrower =
          aePath == EPath::kSse2 ? RowPairI420ToRGB24Sse2 : RowPairI420ToRGB24Ssse3;
      // done is always a multiple of 16, so done / 2 is the matching chroma column and 3·done is
      // the RGB byte offset.
      done += narrower(inY + done, inY + strideY + done, inU + done / 2, inV + done / 2,
                       outTop + 3 * done, outBelow + 3 * done, w - done);
    }
    for (std::size_t row = 0; row < 2; ++row) {
      const std::uint8_t* rowY = inY + row * strideY;
      std::uint8_t* out = (row == 0 ? outTop : outBelow) + 3 * done;
      // x counts 2 × 2 blocks, and both pixels of a block share one chroma lookup.
      for (std::size_t x = done / 2; x < halfWidth; ++x) {
        const std::int32_t red = kRedV[inV[x]];
        const std::int32_t green = kGreenV[inV[x]] + kGreenU[inU[x]];
        const std::int32_t blue = kBlueU[inU[x]];
        for (std::size_t k = 0; k < 2; ++k) {
          const std::int32_t luma = kLuma[rowY[2 * x + k]];
          out[0] = Clip(luma + red);
          // The green tables hold the positive factors, so green is subtracted, as in the header's
          // formula.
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
