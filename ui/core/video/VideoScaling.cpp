#include "ui/core/video/VideoScaling.h"

#include <algorithm>
#include <vector>

namespace qv::ui {

namespace {

// Fixed point with 8 fraction bits: weights of 0..256.
constexpr int kShift = 8;
constexpr int kOne = 1 << kShift;

struct Tap {
  int first;   // index of the nearer sample
  int second;  // index of the next one (clamped at the edge)
  int weight;  // of `second`, 0..kOne
};

// For each of `to` output positions, the two input samples (of `from`) that
// the output pixel's centre falls between.
std::vector<Tap> taps(int from, int to) {
  std::vector<Tap> result(static_cast<std::size_t>(to));
  for (int i = 0; i < to; ++i) {
    // The centre of output pixel i, in input pixels, as a fixed-point value.
    const std::int64_t centre = ((2 * static_cast<std::int64_t>(i) + 1) * from * kOne) / (2 * to) - kOne / 2;
    const std::int64_t clamped = std::clamp<std::int64_t>(centre, 0, static_cast<std::int64_t>(from - 1) * kOne);
    const int first = static_cast<int>(clamped >> kShift);
    result[static_cast<std::size_t>(i)] = {first, std::min(first + 1, from - 1),
                                           static_cast<int>(clamped & (kOne - 1))};
  }
  return result;
}

}  // namespace

bool scaleVideoPicture(const VideoPicture& picture, int width, int height, std::span<std::uint32_t> out,
                       std::size_t stride) {
  if (picture.width <= 0 || picture.height <= 0 || width <= 0 || height <= 0) return false;
  const std::size_t rowBytes = static_cast<std::size_t>(picture.width) * 3;
  if (picture.rgb.size() / rowBytes < static_cast<std::size_t>(picture.height)) return false;
  if (stride < static_cast<std::size_t>(width) ||
      out.size() / stride < static_cast<std::size_t>(height) - 1 ||
      out.size() - (static_cast<std::size_t>(height) - 1) * stride < static_cast<std::size_t>(width)) {
    return false;
  }
  const std::vector<Tap> columns = taps(picture.width, width);
  const std::vector<Tap> rows = taps(picture.height, height);
  const std::uint8_t* const bytes = picture.rgb.data();
  for (int y = 0; y < height; ++y) {
    // The picture's first row goes along the bottom edge.
    const Tap& row = rows[static_cast<std::size_t>(height - 1 - y)];
    const std::uint8_t* const upper = bytes + static_cast<std::size_t>(row.first) * rowBytes;
    const std::uint8_t* const lower = bytes + static_cast<std::size_t>(row.second) * rowBytes;
    std::uint32_t* const line = out.data() + static_cast<std::size_t>(y) * stride;
    for (int x = 0; x < width; ++x) {
      const Tap& column = columns[static_cast<std::size_t>(x)];
      const std::size_t left = static_cast<std::size_t>(column.first) * 3;
      const std::size_t right = static_cast<std::size_t>(column.second) * 3;
      std::uint32_t pixel = 0xff000000u;
      for (int channel = 0; channel < 3; ++channel) {
        const int top = upper[left + channel] * (kOne - column.weight) + upper[right + channel] * column.weight;
        const int bottom = lower[left + channel] * (kOne - column.weight) + lower[right + channel] * column.weight;
        const int value = (top * (kOne - row.weight) + bottom * row.weight + (1 << (2 * kShift - 1))) >> (2 * kShift);
        pixel |= static_cast<std::uint32_t>(value) << (16 - 8 * channel);
      }
      line[x] = pixel;
    }
  }
  return true;
}

}  // namespace qv::ui
