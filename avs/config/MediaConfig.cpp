/*
 * Converts mic configurations and speaker stream records between the host's form (codec numbers,
 * size types) and the engine's (codec names, widths and heights). NameOf and the size table serve
 * host to engine; CodeOf and SizeTypeOf reverse those lookups for engine to host. The two
 * CopyAudioFields overloads carry the shared audio fields, and which way they copy follows from
 * the order of the arguments. Every function writes only into its output record and keeps no
 * state.
 */
#include "avs/config/MediaConfig.h"

#include <strings.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace avs {
namespace {

// Codec names by the host's number, from 1.
constexpr std::array<std::string_view, 5> kAudioCodecs = {"mp3", "g7231", "g7221", "aac",
                                                          "opus"};
// Entry 4 ("divx") is converted host to engine, but the video stream conversion back to the host
// refuses it.
constexpr std::array<std::string_view, 7> kVideoCodecs = {"mpeg4", "h263", "vcm",  "divx",
                                                          "h264",  "vp8",  "x264"};
constexpr std::uint8_t kDivx = 4;

struct SSize {
  std::uint32_t muiWidth;
  std::uint32_t muiHeight;
};
// Picture sizes by size type, from 1.
constexpr std::array<SSize, 5> kSizes = {
    {{128, 96}, {176, 144}, {352, 288}, {264, 216}, {576, 432}}};
// What a size that no type names is taken for.
constexpr std::uint8_t kCifSizeType = 3;

// Writes the name of host number `aucCode` with its terminator, e.g. 4 in the audio table gives
// "aac". A code of 0 or above N returns false before anything is written.
template <std::size_t N>
bool NameOf(const std::array<std::string_view, N>& aTable, std::uint8_t aucCode,
            char (&aName)[kCodecNameSize]) {
  if (aucCode < 1 || aucCode > N) return false;
  const std::string_view name = aTable[aucCode - 1];
  std::memcpy(aName, name.data(), name.size());
  aName[name.size()] = '\0';
  return true;
}

// The host's number of a codec name, any case; 0 when the table lacks it.
template <std::size_t N>
std::uint8_t CodeOf(const std::array<std::string_view, N>& aTable,
                    const char (&aName)[kCodecNameSize]) {
  for (std::size_t i = 0; i < N; ++i) {
    // The length test skips table names that would not fit the field. The comparison ignores case
    // and stops at the first terminator, so "AAC" matches "aac" and gives 4.
    if (aTable[i].size() < kCodecNameSize &&
        strncasecmp(aName, aTable[i].data(), kCodecNameSize) == 0) {
      return static_cast<std::uint8_t>(i + 1);
    }
  }
  return 0;
}

// Only an exact width and height match, e.g. 176 x 144 gives 2; any other pair, such as 640 x 480,
// gives kCifSizeType.
std::uint8_t SizeTypeOf(std::uint32_t auiWidth, std::uint32_t auiHeight) {
  for (std::size_t i = 0; i < kSizes.size(); ++i) {
    if (kSizes[i].muiWidth == auiWidth && kSizes[i].muiHeight == auiHeight) {
      return static_cast<std::uint8_t>(i + 1);
    }
  }
  return kCifSizeType;
}

template <typename HostAudio>
void CopyAudioFields(const HostAudio& aHost, STRU_AUDIO_CONFIG_EX& aEngine) {
  aEngine.muiKBitsPerSec = aHost.mwKBitsPerSec;
  aEngine.muiBitsPerSample = aHost.mbyBitsPerSample;
  aEngine.muiChannels = aHost.mbyChannels;
  aEngine.muiSamplesPerSec = static_cast<std::uint32_t>(aHost.mlSamplesPerSec);
  aEngine.muiReserved = 0;
}

template <typename HostAudio>
void CopyAudioFields(const STRU_AUDIO_CONFIG_EX& aEngine, HostAudio& aHost) {
  aHost.mbyBitsPerSample = static_cast<std::uint8_t>(aEngine.muiBitsPerSample);
  aHost.mbyChannels = static_cast<std::uint8_t>(aEngine.muiChannels);
  aHost.mlSamplesPerSec = aEngine.muiSamplesPerSec;
  aHost.mwKBitsPerSec = static_cast<std::uint16_t>(aEngine.muiKBitsPerSec);
}

}  // namespace

bool ToEngineFormat(const STRU_AUDIO_CONFIG& aHost, STRU_AUDIO_CONFIG_EX& aEngine) {
  // An unknown codec returns before anything is copied, so the caller's zeroed record stays all
  // zero.
  if (!NameOf(kAudioCodecs, aHost.mbyCodecType, aEngine.mszCodecName)) return false;
  CopyAudioFields(aHost, aEngine);
  return true;
}

bool ToEngineFormat(const STRU_AUDIO_INFO& aHost, STRU_AUDIO_INFO_EX& aEngine) {
  // The lookup only decides the answer: the audio fields and the channel id are copied either way,
  // and an unknown codec leaves the name empty.
  const bool known = NameOf(kAudioCodecs, aHost.mbyCodecType, aEngine.mszCodecName);
  CopyAudioFields(aHost, aEngine);
  aEngine.mulChannelID = aHost.mulChannelID;
  return known;
}

bool ToEngineFormat(const STRU_VIDEO_CONFIG& aHost, STRU_VIDEO_CONFIG_EX& aEngine) {
  if (!NameOf(kVideoCodecs, aHost.mbyCodecType, aEngine.mszCodecName)) return false;
  // The codec name is already written here, so an unknown size type leaves a record holding only
  // the name. Size type 2, for example, gives 176 x 144.
  if (aHost.mbySizeType < 1 || aHost.mbySizeType > kSizes.size()) return false;
  aEngine.muiWidth = kSizes[aHost.mbySizeType - 1].muiWidth;
  aEngine.muiHeight = kSizes[aHost.mbySizeType - 1].muiHeight;
  aEngine.muiBandwidth = static_cast<std::uint32_t>(aHost.mulBandWidth);
  aEngine.muiFramesPerSecond = aHost.mbyFramePerSecond;
  aEngine.muiReserved = 0;
  return true;
}

bool ToEngineFormat(const STRU_VIDEO_INFO& aHost, STRU_VIDEO_INFO_EX& aEngine) {
  // No size table is used here, because the stream record carries the picture's own width and
  // height.
  const bool known = NameOf(kVideoCodecs, aHost.mbyCodecType, aEngine.mszCodecName);
  aEngine.muiFramesPerSecond = aHost.mbyFramePerSecond;
  // Sizes are 16-bit on the host's side; read them as such, so a stray
  // negative value cannot turn into a picture of four billion pixels.
  aEngine.muiWidth = static_cast<std::uint16_t>(aHost.mwFrameWidth);
  aEngine.muiHeight = static_cast<std::uint16_t>(aHost.mwFrameHeight);
  aEngine.mwBitCount = static_cast<std::uint16_t>(aHost.mwBitCount);
  aEngine.mulChannelID = aHost.mulChannelID;
  aEngine.muiReserved = 0;
  return known;
}

bool ToHostFormat(const STRU_AUDIO_CONFIG_EX& aEngine, STRU_AUDIO_CONFIG& aHost) {
  const std::uint8_t code = CodeOf(kAudioCodecs, aEngine.mszCodecName);
  if (code == 0) return false;
  aHost.mbyCodecType = code;
  CopyAudioFields(aEngine, aHost);
  return true;
}

bool ToHostFormat(const STRU_AUDIO_INFO_EX& aEngine, STRU_AUDIO_INFO& aHost) {
  const std::uint8_t code = CodeOf(kAudioCodecs, aEngine.mszCodecName);
  // An unknown name keeps the host's existing codec number, yet the fields and the channel id are
  // still copied.
  if (code != 0) aHost.mbyCodecType = code;
  CopyAudioFields(aEngine, aHost);
  aHost.mulChannelID = aEngine.mulChannelID;
  return code != 0;
}

bool ToHostFormat(const STRU_VIDEO_CONFIG_EX& aEngine, STRU_VIDEO_CONFIG& aHost) {
  const std::uint8_t code = CodeOf(kVideoCodecs, aEngine.mszCodecName);
  if (code == 0) return false;
  aHost.mbyCodecType = code;
  // Width and height become a size type: 352 x 288 gives 3, and so does any size that is not in
  // the table.
  aHost.mbySizeType = SizeTypeOf(aEngine.muiWidth, aEngine.muiHeight);
  aHost.mbyFramePerSecond = static_cast<std::uint8_t>(aEngine.muiFramesPerSecond);
  aHost.mulBandWidth = aEngine.muiBandwidth;
  return true;
}

bool ToHostFormat(const STRU_VIDEO_INFO_EX& aEngine, STRU_VIDEO_INFO& aHost) {
  std::uint8_t code = CodeOf(kVideoCodecs, aEngine.mszCodecName);
  // "divx" is treated as unknown, so the host's codec number stays as it was and the answer is
  // false.
  if (code == kDivx) code = 0;
  if (code != 0) aHost.mbyCodecType = code;
  aHost.mwFrameWidth = static_cast<std::int16_t>(aEngine.muiWidth);
  aHost.mwFrameHeight = static_cast<std::int16_t>(aEngine.muiHeight);
  aHost.mbyFramePerSecond = static_cast<std::uint8_t>(aEngine.muiFramesPerSecond);
  aHost.mwBitCount = static_cast<std::int16_t>(aEngine.mwBitCount);
  aHost.mulChannelID = aEngine.mulChannelID;
  return code != 0;
}

}  // namespace avs
