#include "avs/audio/AacConfig.h"

#include <algorithm>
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

// ADTS fixed and variable header (bits, MSB first):
//
//   syncword                  12  0xFFF
//   ID                         1  0: MPEG-4
//   layer                      2  0
//   protection_absent          1  1: no CRC
//   profile                    2  object type − 1 (1: LC)
//   sampling_frequency_index   4
//   private_bit                1  0
//   channel_configuration      3
//   original_copy, home        2  0
//   copyright id bit, start    2  0
//   aac_frame_length          13  header and unit
//   adts_buffer_fullness      11  0x7FF: variable rate
//   number_of_raw_data_blocks  2  0: one unit
std::optional<std::array<std::uint8_t, kAdtsHeaderSize>> WriteAdtsHeader(
    const SAacStreamLayout& aLayout, std::int32_t aiPayloadBytes) {
  const std::optional<std::uint32_t> rate = RateIndex(aLayout.iSampleRate);
  // Seven channels and more have no channel configuration of their own.
  if (aLayout.iObjectType != kAacObjectLc || !rate || aLayout.wChannels < 1 ||
      aLayout.wChannels > kAacMaxChannels || aiPayloadBytes < 0 ||
      aiPayloadBytes > kAdtsMaxPayload) {
    return std::nullopt;
  }
  CBitWriter writer;
  writer.Put(0xFFF, 12);
  writer.Put(0, 1);
  writer.Put(0, 2);
  writer.Put(1, 1);
  writer.Put(static_cast<std::uint32_t>(kAacObjectLc - 1), 2);
  writer.Put(*rate, 4);
  writer.Put(0, 1);
  writer.Put(aLayout.wChannels, 3);
  writer.Put(0, 4);
  writer.Put(static_cast<std::uint32_t>(aiPayloadBytes + kAdtsHeaderSize), 13);
  writer.Put(0x7FF, 11);
  writer.Put(0, 2);
  const std::vector<std::uint8_t> bytes = writer.Take();
  std::array<std::uint8_t, kAdtsHeaderSize> header{};
  std::copy(bytes.begin(), bytes.end(), header.begin());
  return header;
}

}  // namespace avs
