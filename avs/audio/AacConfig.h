#pragma once

// How a configured audio format becomes an AAC stream. The format names an
// output rate and channel count; its object type (LC, HE-AAC or HE-AAC v2)
// follows from rate, channels and bitrate. Receivers build their decoder from
// the AudioSpecificConfig written here, so sender and receiver agree on the
// stream without it ever travelling.
//
// What is coded is always AAC-LC at a core rate: half the output rate for the
// HE types (the decoder's spectral band replication doubles it again, without
// replicated high bands, so the sound is band-limited to the core's Nyquist
// frequency) and mono for HE-AAC v2, whose parametric stereo then plays the
// core on both channels.

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

namespace avs {

inline constexpr std::int32_t kAacObjectLc = 2;
inline constexpr std::int32_t kAacObjectHe = 5;
inline constexpr std::int32_t kAacObjectHeV2 = 29;

inline constexpr std::uint16_t kAacMaxChannels = 6;
// Samples per channel of one AAC-LC access unit.
inline constexpr std::int32_t kAacCoreFrameSamples = 1024;

// The object type for a format: HE-AAC unless stereo (or more) at 48000 Hz
// (v2 below 64000 bit/s, LC from 320000) or at 44100 Hz from 16000 to 44000
// bit/s (v2).
std::int32_t ChooseAacObjectType(std::int64_t aiBitRate, std::int64_t aiSampleRate,
                                 std::uint16_t awChannels);

struct SAacStreamLayout {
  std::int32_t iObjectType = 0;
  std::int64_t iSampleRate = 0;     // what the decoder plays
  std::uint16_t wChannels = 0;      // what the decoder plays
  std::int64_t iCoreRate = 0;       // what the LC core codes
  std::uint16_t wCoreChannels = 0;  // what the LC core codes
};

enum class EAacLayoutError { kChannels, kSampleRate, kChannelMode };

// The layout of an object type at a rate and channel count, or why there is
// none: channels outside 1..6, an output or core rate outside the AAC rate
// table, or parametric stereo without exactly two channels.
struct SAacLayoutResult {
  std::optional<SAacStreamLayout> layout;
  EAacLayoutError eError = EAacLayoutError::kChannels;
};
SAacLayoutResult MakeAacLayout(std::int32_t aiObjectType, std::int64_t aiSampleRate,
                               std::uint16_t awChannels);

// The AudioSpecificConfig of a layout, with explicit hierarchical signalling
// for the HE types (core rate and channels first, then the output rate and
// the LC core type). Empty for a layout MakeAacLayout would refuse.
std::vector<std::uint8_t> WriteAudioSpecificConfig(const SAacStreamLayout& aLayout);

inline constexpr std::int32_t kAdtsHeaderSize = 7;
// The longest unit one ADTS frame can carry: its 13-bit length counts the
// header too.
inline constexpr std::int32_t kAdtsMaxPayload = 0x1FFF - kAdtsHeaderSize;

// The 7-byte ADTS header (MPEG-4, no CRC) in front of one LC access unit of
// `aiPayloadBytes` bytes. None for a layout that is not LC, or a unit longer
// than kAdtsMaxPayload.
std::optional<std::array<std::uint8_t, kAdtsHeaderSize>> WriteAdtsHeader(
    const SAacStreamLayout& aLayout, std::int32_t aiPayloadBytes);

}  // namespace avs
