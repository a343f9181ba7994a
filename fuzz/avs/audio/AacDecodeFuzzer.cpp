// A receive channel's AAC decoder over a peer's packets. The first byte
// picks the mic's format and how much room the PCM buffer has; the rest is a
// run of packets, each behind a little-endian 16-bit length. Whatever the
// bytes, the decoder must stay within the buffer and say so when it gives
// up.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

extern "C" {
#include <libavutil/log.h>
}

#include "avs/audio/CAACCodec.h"
#include "avs/base/Env.h"
#include "avs/base/Log.h"

namespace {

struct SFormat {
  std::int64_t iBitRate;
  std::int64_t iSampleRate;
  std::uint16_t wChannels;
};
constexpr SFormat kFormats[] = {
    {32, 44100, 2},   // HE-AAC v2
    {64, 44100, 2},   // HE-AAC
    {320, 48000, 2},  // LC
    {24, 44100, 1},   // HE-AAC, mono
};
constexpr std::int32_t kPlaybackCapacity = 44100;
constexpr std::int32_t kGuard = 64;

// Thousands of refused packets a second would only slow the search.
class CDiscardLogSink final : public avs::ILogSink {
 public:
  void WriteLine(std::string_view) override {}
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  av_log_set_level(AV_LOG_QUIET);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* apData, std::size_t aiSize) {
  if (aiSize < 1) return 0;
  const SFormat& format = kFormats[apData[0] % std::size(kFormats)];
  // Mostly the playback side's buffer; sometimes a tight one.
  const std::int32_t capacity = (apData[0] & 0x80) ? (apData[0] & 0x7F) * 97 : kPlaybackCapacity;
  static CDiscardLogSink discard;
  avs::SEnv env;
  env.mpLog = &discard;
  avs::CAACCodec codec(env);
  codec.SetFormat(format.iBitRate, format.iSampleRate, format.wChannels, 16);
  if (codec.Open(0) != 1) std::abort();

  std::vector<std::uint8_t> pcm(static_cast<std::size_t>(capacity + kGuard), 0xA5);
  std::size_t offset = 1;
  while (offset + 2 <= aiSize) {
    const std::size_t field = apData[offset] | (apData[offset + 1] << 8);
    offset += 2;
    // The top bit asks for a concealed frame instead.
    const std::int8_t dataFlag = (field & 0x8000) ? 0 : 1;
    const std::size_t length = field & 0x7FFF;
    const std::size_t take = length < aiSize - offset ? length : aiSize - offset;
    std::int32_t out = -1;
    const std::int32_t result = codec.DeCodec(apData + offset, static_cast<std::int32_t>(take),
                                              pcm.data(), capacity, &out, dataFlag);
    if (out < 0 || out > capacity || (result != 1 && out != 0)) std::abort();
    for (std::int32_t index = capacity; index < capacity + kGuard; ++index) {
      if (pcm[static_cast<std::size_t>(index)] != 0xA5) std::abort();
    }
    offset += take;
  }
  return 0;
}
