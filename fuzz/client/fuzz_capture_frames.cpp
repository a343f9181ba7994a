// Whatever geometry a camera driver claims for a picture, and whatever sizes
// the microphone's chunks come in: capture reads nothing past the picture,
// delivers exactly the mic's width x height x 3 bytes or nothing, and hands
// over only whole audio blocks.
//
// Input: mic width, mic height (1 byte each, 1..256), picture width, picture
// height (2 bytes each), bytes per row (2 bytes), then the picture bytes;
// the same bytes also go to the microphone in chunks of the first bytes'
// sizes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "client/platform/media/ManualCaptureSources.h"
#include "client/services/media/QVCaptureMedia.h"

namespace {

class CheckingDelegate final : public qv::QVCaptureMediaDelegate {
 public:
  std::size_t expectedFrameBytes = 0;
  void OnVideoDataBuff(const std::uint8_t* buff, std::size_t buffLen, std::uint64_t) override {
    if (buffLen != expectedFrameBytes) std::abort();
    volatile std::uint8_t last = buff[buffLen - 1];
    (void)last;
  }
  void OnAudioDataBuff(const std::uint8_t*, std::size_t buffLen, std::uint64_t) override {
    if (buffLen != qv::QVCaptureMedia::kAudioBlockBytes) std::abort();
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  constexpr std::size_t kHead = 8;
  if (size < kHead) return 0;
  const int micWidth = data[0] + 1;
  const int micHeight = data[1] + 1;
  const int width = static_cast<std::int16_t>(data[2] | data[3] << 8);
  const int height = static_cast<std::int16_t>(data[4] | data[5] << 8);
  const std::size_t bytesPerRow = data[6] | data[7] << 8;
  // The picture's own copy, so reading one byte past it is caught.
  const std::vector<std::uint8_t> picture(data + kHead, data + size);

  auto* camera = new qv::ManualVideoSource;
  auto* microphone = new qv::ManualAudioSource;
  qv::QVCaptureMedia capture(std::unique_ptr<qv::IVideoSource>(camera),
                             std::unique_ptr<qv::IAudioSource>(microphone),
                             std::make_unique<qv::ManualInputVolume>(), [] { return std::uint64_t{0}; });
  CheckingDelegate delegate;
  delegate.expectedFrameBytes = static_cast<std::size_t>(micWidth) * micHeight * 3;
  capture.setDelegate(&delegate);
  qv::QVCaptureFormat mic;
  mic.videoWidth = micWidth;
  mic.videoHeight = micHeight;
  if (!capture.startCapture(mic)) std::abort();

  camera->deliver(qv::VideoFrame{picture.empty() ? nullptr : picture.data(), picture.size(), width, height, bytesPerRow});
  std::size_t at = 0;
  for (std::size_t i = 0; at < picture.size(); ++i) {
    const std::size_t chunk = std::min<std::size_t>(picture.size() - at, 1 + data[i % kHead] * 64);
    microphone->deliver(picture.data() + at, chunk);
    at += chunk;
  }
  capture.stopCapture();
  return 0;
}
