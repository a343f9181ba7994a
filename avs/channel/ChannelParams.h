#pragma once

// What a microphone hands the endpoint to open a receive channel, and what
// the channel's output devices hand back to the microphone.

#include <cstdint>

#include "avs/HostRecords.h"

// One decoded block of a received audio stream, handed to the microphone's
// audio show procedure. The samples belong to the output device and are
// valid only during the call; the procedure may process them in place.
struct STRU_AUDIO_SHOW_DATA {
  std::uint64_t mulChannelID = 0;  // the stream's SSRC
  char* mpSamples = nullptr;       // 16-bit PCM, interleaved
  std::uint32_t muiSize = 0;       // bytes at mpSamples
  // The stream's format, in what the host record keeps as spare bytes.
  std::uint16_t mwChannels = 0;
  std::uint16_t mwBitsPerSample = 0;
  std::uint16_t mwSampleRate = 0;
};

// The microphone's show procedures, called on the output device's thread
// with the microphone as user. Their answer is not used.
using VideoShowProc = std::int32_t (*)(void* apUser, const STRU_VIDEO_SHOW_DATA* apFrame);
using AudioShowProc = std::int32_t (*)(void* apUser, const STRU_AUDIO_SHOW_DATA* apBlock);

// The parameters of one receive channel. Audio channels read the audio
// group, video channels the video group.
struct STRU_RECV_CHANNEL_PARAM {
  std::uint8_t mbyPayloadType = 0;  // 11 AAC; 29 or 10 H.264
  // Audio: 0 when the RTP session's mixer pumps the channel. Video: 1.
  std::uint8_t mbyNoMixer = 0;

  // Audio.
  std::uint32_t muiDelayMs = 0;  // buffering before the first frame: 200 or 1200
  AudioShowProc mpAudioShow = nullptr;
  void* mpAudioUser = nullptr;
  std::uint16_t mwKBitsPerSec = 0;
  std::int64_t mlSamplesPerSec = 0;
  std::uint16_t mwChannels = 0;
  std::uint16_t mwBitsPerSample = 0;

  // Video.
  std::int16_t mwWidth = 0;
  std::int16_t mwHeight = 0;
  std::int16_t mwBitCount = 0;
  VideoShowProc mpVideoShow = nullptr;
  void* mpVideoUser = nullptr;
};
