// Whatever sizes and byte counts pictures arrive with from the engine's
// side: the video view's slot reads nothing past the bytes it was given,
// keeps only whole pictures of an acceptable size, and keeps the last good
// picture when one is dropped.
//
// Input: a run of pictures, each a width and a height (4 bytes each, signed,
// little-endian), a byte count (2 bytes, at most what is left), then that
// many bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "ui/core/video/QVVideoFrameSlot.h"

namespace {

std::int32_t readInt32(const std::uint8_t* at) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(at[0]) | static_cast<std::uint32_t>(at[1]) << 8 |
                                   static_cast<std::uint32_t>(at[2]) << 16 | static_cast<std::uint32_t>(at[3]) << 24);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  constexpr std::size_t kHead = 10;
  qv::ui::QVVideoFrameSlot slot;
  slot.allocate(176, 144);
  qv::ui::VideoPicture kept;
  slot.copyPicture(kept);
  std::size_t at = 0;
  while (size - at >= kHead) {
    const int width = readInt32(data + at);
    const int height = readInt32(data + at + 4);
    std::size_t length = static_cast<std::size_t>(data[at + 8] | data[at + 9] << 8);
    at += kHead;
    if (length > size - at) length = size - at;
    // The picture's own copy, so reading one byte past it is caught.
    const std::vector<std::uint8_t> bytes(data + at, data + at + length);
    at += length;
    const auto result = slot.put(bytes, width, height);
    qv::ui::VideoPicture now;
    if (!slot.copyPicture(now)) std::abort();
    if (result == qv::ui::QVVideoFrameSlot::Put::stored) {
      const std::size_t expected = static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 3;
      if (now.width != width || now.height != height || now.rgb.size() != expected) std::abort();
      if (std::memcmp(now.rgb.data(), bytes.data(), expected) != 0) std::abort();
      kept = std::move(now);
    } else if (now.width != kept.width || now.height != kept.height || now.rgb != kept.rgb) {
      std::abort();
    }
  }
  return 0;
}
