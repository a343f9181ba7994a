#pragma once

#include <cstdint>

// The stream formats that the engine's host hands to the engine's functions:
// one speaker's audio and video stream as the host describes it, with the
// engine's small codec numbers. The room kernel's speaker records
// (RKN_STRU_AUDIO_INFO, RKN_STRU_VIDEO_INFO) carry the same values in
// narrower fields.

// One speaker's audio stream.
struct STRU_AUDIO_INFO {
  std::uint8_t mbyCodecType = 0;  // 1 mp3, 2 g7231, 3 g7221, 4 aac, 5 opus
  std::int64_t mlSamplesPerSec = 0;  // the engine reads the low 32 bits
  std::uint16_t mwKBitsPerSec = 0;
  std::uint8_t mbyChannels = 0;
  std::uint8_t mbyBitsPerSample = 0;
  std::uint64_t mulChannelID = 0;  // the stream's SSRC

  bool operator==(const STRU_AUDIO_INFO&) const = default;
};

// One speaker's video stream.
struct STRU_VIDEO_INFO {
  std::uint8_t mbyCodecType = 0;  // 1 mpeg4, 2 h263, 3 vcm, 4 divx, 5 h264, 6 vp8, 7 x264
  std::uint8_t mbyFramePerSecond = 0;
  std::int16_t mwFrameWidth = 0;
  std::int16_t mwFrameHeight = 0;
  std::int16_t mwBitCount = 0;
  std::uint64_t mulChannelID = 0;  // the stream's SSRC

  bool operator==(const STRU_VIDEO_INFO&) const = default;
};
