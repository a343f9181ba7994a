// Whatever bytes a music file holds: the decoder opens it only as one of the
// allowed audio containers, hands over frames whose buffers hold what they
// claim, and the intake converts and resamples them into the mic's format
// without reading past them. Output is bounded so a small file that expands
// to hours of audio stays quick.
//
// Input: the file's bytes, held in memory and opened by its path.
#include <sys/mman.h>
#include <unistd.h>

extern "C" {
#include <libavutil/log.h>
}

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "client/services/media/MusicDecoder.h"
#include "client/services/media/MusicIntake.h"

namespace {

// Bounds on both sides of the intake: a file at a very low sample rate turns
// few decoded frames into up to 256 times as many resampled ones.
constexpr std::uint64_t kMaxFrames = 1 << 18;
constexpr std::uint64_t kMaxOutputBytes = 4u << 20;

class CheckingTap final : public qv::MYAudioTabProcessorDelegate {
 public:
  qv::MusicDecoder* decoder = nullptr;

  CheckingTap() { mIntake.setOutputFormat({16000, 2, 16}); }

  bool setOplayerFrame(int rate, int channels, int bits, bool isFloat, bool nonInterleaved) override {
    mChannels = channels;
    mBytes = bits <= 8 ? 1 : bits <= 16 ? 2 : bits <= 32 ? 4 : 8;
    mNonInterleaved = nonInterleaved;
    return mIntake.setSourceFormat(rate, channels, bits, isFloat, nonInterleaved);
  }
  void putOplayerData(const void* left, const void* right, std::uint32_t frames) override {
    if (left == nullptr || frames == 0) std::abort();
    // The buffers must hold every sample they claim.
    const std::size_t perBuffer = static_cast<std::size_t>(frames) * mBytes * (mNonInterleaved ? 1 : mChannels);
    volatile std::uint8_t last = static_cast<const std::uint8_t*>(left)[perBuffer - 1];
    if (right != nullptr) last = static_cast<const std::uint8_t*>(right)[frames * mBytes - 1];
    (void)last;
    mOutputBytes += check(mIntake.put(left, right, frames));
    mFrames += frames;
    if (mFrames > kMaxFrames || mOutputBytes > kMaxOutputBytes) decoder->requestStop();
  }
  void finishOplayerData() override { check(mIntake.finish()); }

 private:
  static std::size_t check(std::span<const std::uint8_t> out) {
    if (out.size() % 4 != 0) std::abort();
    return out.size();
  }

  qv::MusicIntake mIntake;
  int mChannels = 0;
  std::size_t mBytes = 0;
  bool mNonInterleaved = false;
  std::uint64_t mFrames = 0;
  std::uint64_t mOutputBytes = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const bool quiet = [] {
    av_log_set_level(AV_LOG_QUIET);
    return true;
  }();
  (void)quiet;
  const int fd = memfd_create("music", MFD_CLOEXEC);
  if (fd < 0) return 0;
  std::size_t written = 0;
  while (written < size) {
    const ssize_t n = write(fd, data + written, size - written);
    if (n <= 0) break;
    written += static_cast<std::size_t>(n);
  }
  if (written == size) {
    CheckingTap tap;
    qv::MusicDecoder decoder(tap, {.pacing = false});
    tap.decoder = &decoder;
    if (decoder.open("/proc/self/fd/" + std::to_string(fd))) decoder.run();
  }
  close(fd);
  return 0;
}
