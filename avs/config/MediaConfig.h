#pragma once

#include "avs/HostRecords.h"

// Conversions between the host's mic configurations and speaker streams
// (codec numbers, size types) and the engine's (codec names, full sizes).
//
// Each writes into an output record that the caller zeroed. The answer is
// false when the codec (or, for a video configuration, the size type) is
// not known; how much was written then differs by record, as the callers
// rely on:
// - a configuration with an unknown codec is left all zero; a video
//   configuration with an unknown size type keeps the codec name only;
// - a stream record is filled whatever its codec, which is left empty (0).
namespace avs {

// --- Host to engine ---
bool ToEngineFormat(const STRU_AUDIO_CONFIG& aHost, STRU_AUDIO_CONFIG_EX& aEngine);
bool ToEngineFormat(const STRU_AUDIO_INFO& aHost, STRU_AUDIO_INFO_EX& aEngine);
bool ToEngineFormat(const STRU_VIDEO_CONFIG& aHost, STRU_VIDEO_CONFIG_EX& aEngine);
bool ToEngineFormat(const STRU_VIDEO_INFO& aHost, STRU_VIDEO_INFO_EX& aEngine);

// --- Engine to host ---
// A size that no size type names becomes 3 (352 x 288).
bool ToHostFormat(const STRU_AUDIO_CONFIG_EX& aEngine, STRU_AUDIO_CONFIG& aHost);
bool ToHostFormat(const STRU_AUDIO_INFO_EX& aEngine, STRU_AUDIO_INFO& aHost);
bool ToHostFormat(const STRU_VIDEO_CONFIG_EX& aEngine, STRU_VIDEO_CONFIG& aHost);
// This direction knows no "divx": it leaves the codec 0.
bool ToHostFormat(const STRU_VIDEO_INFO_EX& aEngine, STRU_VIDEO_INFO& aHost);

}  // namespace avs
