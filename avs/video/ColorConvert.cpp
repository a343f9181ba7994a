#include "avs/video/ColorConvert.h"

#include <array>

namespace avs {
namespace {

// 16.16 fixed-point factors of the BT.601 studio-range inverse.
constexpr std::int32_t kLumaFactor = 76309;
constexpr std::int32_t kRedFromV = 104597;
constexpr std::int32_t kBlueFromU = 132201;
constexpr std::int32_t kGreenFromU = 25675;
constexpr std::int32_t kGreenFromV = 53279;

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

}  // namespace

bool ConvertRGB24ToI420(const std::uint8_t* apRgb, std::uint8_t* apI420, std::int32_t aiWidth,
                        std::int32_t aiHeight) {
  if (apRgb == nullptr || apI420 == nullptr || !IsI420Size(aiWidth, aiHeight)) return false;
  const std::size_t w = static_cast<std::size_t>(aiWidth);
  const std::size_t h = static_cast<std::size_t>(aiHeight);
  const std::size_t rgbStride = 3 * w;
  const std::size_t halfWidth = w / 2;
  std::uint8_t* const planeY = apI420;
  std::uint8_t* const planeU = planeY + w * h;
  std::uint8_t* const planeV = planeU + (w * h) / 4;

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
  if (apI420 == nullptr || apRgb == nullptr || !IsI420Size(aiWidth, aiHeight)) return false;
  const std::size_t w = static_cast<std::size_t>(aiWidth);
  const std::size_t h = static_cast<std::size_t>(aiHeight);
  const std::size_t rgbStride = 3 * w;
  const std::size_t halfWidth = w / 2;
  const std::uint8_t* const planeY = apI420;
  const std::uint8_t* const planeU = planeY + w * h;
  const std::uint8_t* const planeV = planeU + (w * h) / 4;

  for (std::size_t y = 0; y < h; ++y) {
    const std::uint8_t* inY = planeY + y * w;
    const std::uint8_t* inU = planeU + (y / 2) * halfWidth;
    const std::uint8_t* inV = planeV + (y / 2) * halfWidth;
    std::uint8_t* out = apRgb + (h - 1 - y) * rgbStride;
    for (std::size_t x = 0; x < halfWidth; ++x) {
      const std::int32_t red = kRedV[inV[x]];
      const std::int32_t green = kGreenV[inV[x]] + kGreenU[inU[x]];
      const std::int32_t blue = kBlueU[inU[x]];
      for (std::size_t k = 0; k < 2; ++k) {
        const std::int32_t luma = kLuma[inY[2 * x + k]];
        out[0] = Clip(luma + red);
        out[1] = Clip(luma - green);
        out[2] = Clip(luma + blue);
        out += 3;
      }
    }
  }
  return true;
}

}  // namespace avs
