// The receive side of a video stream: coded frames from a peer through the
// H.264 codec into a caller's picture buffer. Input: one byte choosing the
// caller's buffer (the codec's own picture size, smaller, or larger), then
// frames, each a little-endian uint16 length and that many bytes. The
// caller's buffer is exactly as large as it claims, so the sanitizer catches
// any write past it.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "avs/base/Env.h"
#include "avs/base/Log.h"
#include "avs/video/CX264CodecNew.h"

namespace {

class CQuietLog final : public avs::ILogSink {
 public:
  void WriteLine(std::string_view) override {}
};

constexpr std::int32_t kWidth = 176;
constexpr std::int32_t kHeight = 144;

std::size_t BufferBytes(std::uint8_t aChoice, std::int32_t aiWidth, std::int32_t aiHeight) {
  const std::size_t picture = static_cast<std::size_t>(aiWidth) * aiHeight * 3;
  switch (aChoice % 3) {
    case 0:
      return picture;
    case 1:
      return picture / 2;
    default:
      return picture + 1000;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* apData, std::size_t aSize) {
  static CQuietLog log;
  if (aSize < 1) return 0;
  const std::uint8_t choice = apData[0];
  avs::CX264CodecNew codec(avs::SEnv{.mpLog = &log});
  if (codec.SetSize(kWidth, kHeight, 24) != 1 || codec.Open(0) != 1) return 0;

  std::size_t at = 1;
  while (at + 2 <= aSize) {
    const std::size_t length = apData[at] | (std::size_t{apData[at + 1]} << 8);
    at += 2;
    if (length > aSize - at) break;
    // A copy of exactly the frame's bytes: reading past it shows up too.
    const std::vector<std::uint8_t> frame(apData + at, apData + at + length);
    at += length;

    std::int32_t width = 0;
    std::int32_t height = 0;
    std::uint16_t depth = 0;
    codec.GetFormat(&width, &height, &depth);
    std::vector<std::uint8_t> picture(BufferBytes(choice, width, height));
    std::int32_t outLength = -1;
    const std::int32_t result = codec.DeCodec(
        frame.empty() ? nullptr : frame.data(), static_cast<std::int32_t>(frame.size()),
        picture.data(), static_cast<std::int32_t>(picture.size()), &outLength, 1);
    if (outLength < 0 || static_cast<std::size_t>(outLength) > picture.size()) __builtin_trap();
    if (result != 0 && result != 1) __builtin_trap();
  }
  return 0;
}
