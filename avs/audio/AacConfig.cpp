#include "avs/audio/AacConfig.h"

#include <array>

namespace avs {
namespace {

// The sampling-frequency index table of the AAC audio specific config.
constexpr std::array<std::int64_t, 13> kRateTable = {
    96000, 88200, 64000, 48000, 44100, 32000, 24000, 22050, 16000, 12000, 11025, 8000, 7350};

std::optional<std::uint32_t> RateIndex(std::int64_t aiRate) {
  for (std::uint32_t index = 0; index < kRateTable.size(); ++index) {
    if (kRateTable[index] == aiRate) return index;
  }
  return std::nullopt;
}

// Most significant bit first, as the config is read.
class CBitWriter {
 public:
  void Put(std::uint32_t auiValue, int aiBits) {
    for (int bit = aiBits - 1; bit >= 0; --bit) {
      if (mnBits % 8 == 0) mBytes.push_back(0);
      if ((auiValue >> bit) & 1u) mBytes.back() |= static_cast<std::uint8_t>(0x80u >> (mnBits % 8));
      ++mnBits;
    }
  }
  std::vector<std::uint8_t> Take() { return std::move(mBytes); }

 private:
  std::vector<std::uint8_t> mBytes;
  int mnBits = 0;
};

}  // namespace

std::int32_t ChooseAacObjectType(std::int64_t aiBitRate, std::int64_t aiSampleRate,
                                 std::uint16_t awChannels) {
  if (awChannels < 2) return kAacObjectHe;
  if (aiSampleRate == 48000) {
    if (aiBitRate < 64000) return kAacObjectHeV2;
    if (aiBitRate >= 320000) return kAacObjectLc;
    return kAacObjectHe;
  }
  if (aiSampleRate == 44100 && aiBitRate >= 16000 && aiBitRate <= 44000) return kAacObjectHeV2;
  return kAacObjectHe;
}

SAacLayoutResult MakeAacLayout(std::int32_t aiObjectType, std::int64_t aiSampleRate,
                               std::uint16_t awChannels) {
  SAacLayoutResult result;
  if (awChannels < 1 || awChannels > kAacMaxChannels) {
    result.eError = EAacLayoutError::kChannels;
    return result;
  }
  const bool sbr = aiObjectType == kAacObjectHe || aiObjectType == kAacObjectHeV2;
  if (aiObjectType != kAacObjectLc && !sbr) {
    result.eError = EAacLayoutError::kSampleRate;
    return result;
  }
  const std::int64_t coreRate = sbr ? aiSampleRate / 2 : aiSampleRate;
  if (!RateIndex(aiSampleRate) || (sbr && aiSampleRate % 2 != 0) || !RateIndex(coreRate)) {
    result.eError = EAacLayoutError::kSampleRate;
    return result;
  }
  if (aiObjectType == kAacObjectHeV2 && awChannels != 2) {
    result.eError = EAacLayoutError::kChannelMode;
    return result;
  }
  SAacStreamLayout layout;
  layout.iObjectType = aiObjectType;
  layout.iSampleRate = aiSampleRate;
  layout.wChannels = awChannels;
  layout.iCoreRate = coreRate;
  layout.wCoreChannels = aiObjectType == kAacObjectHeV2 ? 1 : awChannels;
  result.layout = layout;
  return result;
}

// AudioSpecificConfig, explicit hierarchical signalling (bits, MSB first):
//
//   audioObjectType                 5   2, 5 or 29
//   samplingFrequencyIndex          4   the core rate's index
//   channelConfiguration            4   core channels (1 for v2)
//   -- only for 5 and 29 --
//   extensionSamplingFrequencyIndex 4   the output rate's index
//   audioObjectType                 5   2: the core is LC
//   -- GASpecificConfig --
//   frameLengthFlag                 1   0: 1024 samples
//   dependsOnCoreCoder              1   0
//   extensionFlag                   1   0
//
// padded with zero bits to whole bytes.
std::vector<std::uint8_t> WriteAudioSpecificConfig(const SAacStreamLayout& aLayout) {
  const SAacLayoutResult check =
      MakeAacLayout(aLayout.iObjectType, aLayout.iSampleRate, aLayout.wChannels);
  if (!check.layout) return {};
  const SAacStreamLayout& layout = *check.layout;
  CBitWriter writer;
  writer.Put(static_cast<std::uint32_t>(layout.iObjectType), 5);
  writer.Put(*RateIndex(layout.iCoreRate), 4);
  writer.Put(layout.wCoreChannels, 4);
  if (layout.iObjectType != kAacObjectLc) {
    writer.Put(*RateIndex(layout.iSampleRate), 4);
    writer.Put(static_cast<std::uint32_t>(kAacObjectLc), 5);
  }
  writer.Put(0, 3);
  return writer.Take();
}

}  // namespace avs
