#pragma once
// Camera frames arrive and decoded pictures leave as bottom-up RGB24, while
// H.264 works on I420; these convert between the two with fixed-point BT.601
// (studio range, luma 16-235).
//
// RGB24: three bytes per pixel in the order R, G, B, rows of exactly
// 3 × width bytes, the first row in memory being the bottom of the picture.
// I420: the Y plane (width × height bytes), then U, then V ((width × height)/4
// bytes each), rows without gaps, the first row being the top.

#include <cstddef>
#include <cstdint>

namespace avs {

constexpr std::size_t RGB24Bytes(std::int32_t aiWidth, std::int32_t aiHeight) {
  return static_cast<std::size_t>(aiWidth) * static_cast<std::size_t>(aiHeight) * 3;
}

constexpr std::size_t I420Bytes(std::int32_t aiWidth, std::int32_t aiHeight) {
  return static_cast<std::size_t>(aiWidth) * static_cast<std::size_t>(aiHeight) * 3 / 2;
}

// True for sizes both conversions accept: positive and even.
constexpr bool IsI420Size(std::int32_t aiWidth, std::int32_t aiHeight) {
  return aiWidth > 0 && aiHeight > 0 && aiWidth % 2 == 0 && aiHeight % 2 == 0;
}

// apRgb holds RGB24Bytes, apI420 receives I420Bytes. Sizes that fail
// IsI420Size write nothing and give false.
bool ConvertRGB24ToI420(const std::uint8_t* apRgb, std::uint8_t* apI420, std::int32_t aiWidth,
                        std::int32_t aiHeight);

// apI420 holds I420Bytes, apRgb receives RGB24Bytes. Sizes that fail
// IsI420Size write nothing and give false.
bool ConvertI420ToRGB24(const std::uint8_t* apI420, std::uint8_t* apRgb, std::int32_t aiWidth,
                        std::int32_t aiHeight);

// An I420 picture whose rows may be padded, as a decoder hands it out: each
// plane's rows are its stride apart.
struct I420Planes {
  const std::uint8_t* mpY = nullptr;
  const std::uint8_t* mpU = nullptr;
  const std::uint8_t* mpV = nullptr;
  std::int32_t miStrideY = 0;
  std::int32_t miStrideU = 0;
  std::int32_t miStrideV = 0;
};

// The same from separate planes. False, with nothing written, also for a
// stride shorter than its plane's row.
bool ConvertI420ToRGB24(const I420Planes& aPlanes, std::uint8_t* apRgb, std::int32_t aiWidth,
                        std::int32_t aiHeight);

}  // namespace avs
