#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "avs/video/CImageScaler.h"
#include "ui/core/video/QVVideoFrameSlot.h"

namespace qv::ui {

// Scales a video picture (RGB24, first row first) to width x height pixels
// of 0xffRRGGBB, top row first, `stride` pixels apart, with the picture's
// first row along the bottom, as the engine's pictures are shown: bilinear,
// by the media engine's scaler, on the calling thread alone. The widget
// painter would hand a transformed draw of a video-sized picture to its
// thread pool and wait for it, a few wake-ups of the main thread per frame
// for a picture that takes well under a millisecond to scale here.
//
// One thread at a time; the scaler's tables are kept while the sizes stay.
class VideoPictureScaler {
 public:
  // Nothing is written when the picture is empty or its bytes fall short of
  // its size, or when `out` cannot hold height rows of `stride` >= width
  // pixels; returns whether it was written.
  bool scale(const VideoPicture& picture, int width, int height, std::span<std::uint32_t> out,
             std::size_t stride);

 private:
  avs::CImageScaler mScaler;
  std::vector<std::uint8_t> mSource;  // the picture with rows as the scaler takes them
  std::vector<std::uint8_t> mScaled;
};

}  // namespace qv::ui
