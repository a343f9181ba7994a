#pragma once

// What the send device hands the endpoint to open one of the user's own
// streams. Audio channels read the audio group, video channels the video
// group.

#include <cstdint>

#include "avs/channel/ChannelParams.h"

struct STRU_SEND_CHANNEL_PARAM {
  std::uint8_t mbyPayloadType = 0;  // 11 AAC for audio; 29 H.264 for video

  // Audio.
  std::uint16_t mwFramesPerPacket = 1;   // encoded blocks gathered into one packet
  std::uint8_t mbyVoiceDetectionMode = 0;  // 0, or 2 while several mics are open
  std::uint16_t mwVoiceDetectionValue = 1000;
  std::uint8_t mbyVoiceDetectionOff = 0;  // not 0: every block is encoded
  std::uint16_t mwAudioKBitsPerSec = 0;
  std::int64_t mlSamplesPerSec = 0;
  std::uint16_t mwChannels = 0;
  std::uint16_t mwBitsPerSample = 0;

  // Video.
  std::uint32_t muiWidth = 0;
  std::uint32_t muiHeight = 0;
  std::uint8_t mbyRateAdapter = 0;         // the send device leaves it off
  std::uint16_t mwFramesPerSecond = 0;     // what the device encodes at most
  // The mic's configured frame rate; raised to twice the frame rate when
  // below it, and written back, on its way to the key-frame interval.
  std::uint16_t mwKeyFrameSetting = 0;
  std::uint16_t mwVideoKBitsPerSec = 0;
  // The local preview: every frame the device accepts, with the send device
  // as user. Null: no preview.
  VideoShowProc mpVideoShow = nullptr;
  void* mpVideoUser = nullptr;
};
