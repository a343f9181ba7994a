// Any text as a room's mic-config text: up to its first zero byte it is
// parsed; then every mic's configurations are read, each value stays within
// its limit and inside its block, every codec name stays terminated, and
// the records convert to the host's form and back without a fault.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "avs/config/CMicConfigParser.h"
#include "avs/config/MediaConfig.h"
#include "fuzz/avs/FuzzSupport.h"

namespace {

// True when a zero byte lies inside the fixed-size name array, so reading it as a C string stays
// inside the array.
bool Terminated(const char (&aName)[kCodecNameSize]) {
  return std::memchr(aName, '\0', kCodecNameSize) != nullptr;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* apData, std::size_t auiSize) {
  // The string keeps every byte, zeros included, but c_str() hands the parser only the bytes
  // before the first zero.
  const std::string text(reinterpret_cast<const char*>(apData), auiSize);
  NullLog log;
  avs::CMicConfigParser parser(log);
  std::int32_t micCount = -1;
  // Both outputs start invalid, so a SetText that leaves them unwritten fails the checks below.
  char big = -1;
  const bool parsed = parser.SetText(text.c_str(), &micCount, &big);
  Check(parsed == parser.IsParsed());
  Check(big == 0 || big == 1);
  if (!parsed) {
    // A failed parse must report no mics and clear the flag.
    Check(micCount == 0 && big == 0);
    return 0;
  }
  Check(parser.Text().size() <= avs::CMicConfigParser::kMaxTextLength);
  Check(parser.Text().starts_with("{m"));
  // Runs one past kHighestMic so that an out-of-range mic is also checked to have no block.
  for (std::uint32_t mic = 0; mic <= avs::CMicConfigParser::kHighestMic + 1; ++mic) {
    const std::string* block = parser.BlockOf(mic);
    Check(block == nullptr || (mic <= avs::CMicConfigParser::kHighestMic && block->front() == '{' &&
                               block->back() == '}'));
    for (const char* key : {"s", "b", "ch", "ca", "ba", "cbr", "w", "h", "f", "cv", "bv", "abr", ""}) {
      const std::optional<std::string_view> value = parser.ValueOf(mic, key);
      if (!value) continue;
      Check(block != nullptr && value->size() <= avs::CMicConfigParser::kMaxValueLength);
      // The value's end must lie strictly before the block's end, so the closing brace is never
      // part of a value.
      Check(value->data() >= block->data() && value->data() + value->size() < block->data() + block->size());
    }
    STRU_AUDIO_INFO_EX audio{};
    parser.GetAudioInfo(mic, audio);
    STRU_VIDEO_INFO_EX video{};
    parser.GetVideoInfo(mic, video);
    Check(Terminated(audio.mszCodecName) && Terminated(video.mszCodecName));
    // Checked for every mic, including those without a block.
    Check(video.mwBitCount == 24);

    STRU_AUDIO_INFO hostAudio{};
    STRU_VIDEO_INFO hostVideo{};
    STRU_AUDIO_CONFIG audioConfig{};
    STRU_VIDEO_CONFIG videoConfig{};
    avs::ToHostFormat(audio, hostAudio);
    avs::ToHostFormat(video, hostVideo);
    // Only when the conversion to the host form succeeds must the conversion back also succeed and
    // give the same codec name, ignoring case.
    if (avs::ToHostFormat(static_cast<const STRU_AUDIO_CONFIG_EX&>(audio), audioConfig)) {
      STRU_AUDIO_CONFIG_EX again{};
      Check(avs::ToEngineFormat(audioConfig, again));
      Check(strcasecmp(again.mszCodecName, audio.mszCodecName) == 0);
    }
    if (avs::ToHostFormat(static_cast<const STRU_VIDEO_CONFIG_EX&>(video), videoConfig)) {
      STRU_VIDEO_CONFIG_EX again{};
      Check(avs::ToEngineFormat(videoConfig, again));
      Check(strcasecmp(again.mszCodecName, video.mszCodecName) == 0);
    }
  }
  return 0;
}
