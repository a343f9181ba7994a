#include <gtest/gtest.h>

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "avs/audio/AacConfig.h"
#include "avs/audio/AacDecoder.h"
#include "avs/audio/AacEncoder.h"
#include "tests/avs/audio/AudioTestSignals.h"

namespace avs {
namespace {

struct SChoiceCase {
  std::int64_t iBitRate;
  std::int64_t iSampleRate;
  std::uint16_t wChannels;
  std::int32_t iObjectType;
};

TEST(AacConfigTest, ObjectTypeFollowsRateChannelsAndBitrate) {
  // clang-format off
  const SChoiceCase cases[] = {
    {63999,  48000, 2, kAacObjectHeV2},
    {64000,  48000, 2, kAacObjectHe},
    {319999, 48000, 2, kAacObjectHe},
    {320000, 48000, 2, kAacObjectLc},
    {20000,  48000, 6, kAacObjectHeV2},
    {15999,  44100, 2, kAacObjectHe},
    {16000,  44100, 2, kAacObjectHeV2},
    {32000,  44100, 2, kAacObjectHeV2},
    {44000,  44100, 2, kAacObjectHeV2},
    {44001,  44100, 2, kAacObjectHe},
    {48000,  44100, 2, kAacObjectHe},
    {20000,  48000, 1, kAacObjectHe},
    {400000, 48000, 1, kAacObjectHe},
    {32000,  44100, 1, kAacObjectHe},
    {32000,  32000, 2, kAacObjectHe},
  };
  // clang-format on
  for (const SChoiceCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.iBitRate) + " bit/s, " + std::to_string(c.iSampleRate) + " Hz, " +
                 std::to_string(c.wChannels) + " channels");
    EXPECT_EQ(ChooseAacObjectType(c.iBitRate, c.iSampleRate, c.wChannels), c.iObjectType);
  }
}

struct SConfigCase {
  std::int32_t iBitRate;
  std::int64_t iSampleRate;
  std::uint16_t wChannels;
  std::vector<std::uint8_t> vecConfig;
  std::int64_t iCoreRate;
  std::uint16_t wCoreChannels;
};

// One row per line of the object-type choice, and the config a receiver of
// raw units builds for it. Each is checked by FFmpeg's decoder playing a raw
// stream coded at the core rate and channels (as by a sender of raw units)
// at the configured rate and channel count.
TEST(AacConfigTest, ConfigOfEachChoicePlaysItsRawStream) {
  // Fields: object type (5 bits), core rate index (4), core channels (4);
  // for HE: output rate index (4), core type 2 (5); then three zero flags.
  // clang-format off
  const SConfigCase cases[] = {
    // 44100 Hz stereo, 16000..44000 bit/s: HE-AAC v2 over a 22050 Hz mono core.
    {32000, 44100, 2, {0xEB, 0x8A, 0x08, 0x00},  // 11101 0111 0001 | 0100 00010 | 000
     22050, 1},
    // 44100 Hz stereo, other bitrates: HE-AAC over a 22050 Hz stereo core.
    {64000, 44100, 2, {0x2B, 0x92, 0x08, 0x00},  // 00101 0111 0010 | 0100 00010 | 000
     22050, 2},
    // 48000 Hz stereo below 64000 bit/s: HE-AAC v2, 24000 Hz mono core.
    {48000, 48000, 2, {0xEB, 0x09, 0x88, 0x00},  // 11101 0110 0001 | 0011 00010 | 000
     24000, 1},
    // 48000 Hz stereo from 64000 to 319999 bit/s: HE-AAC.
    {128000, 48000, 2, {0x2B, 0x11, 0x88, 0x00}, // 00101 0110 0010 | 0011 00010 | 000
     24000, 2},
    // 48000 Hz stereo from 320000 bit/s: LC at the configured rate.
    {320000, 48000, 2, {0x11, 0x90},             // 00010 0011 0010 | 000
     48000, 2},
    // Mono: always HE-AAC.
    {24000, 44100, 1, {0x2B, 0x8A, 0x08, 0x00},  // 00101 0111 0001 | 0100 00010 | 000
     22050, 1},
    // Another rate, stereo: HE-AAC.
    {48000, 32000, 2, {0x2C, 0x12, 0x88, 0x00},  // 00101 1000 0010 | 0101 00010 | 000
     16000, 2},
  };
  // clang-format on
  for (const SConfigCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.iBitRate) + " bit/s, " + std::to_string(c.iSampleRate) + " Hz, " +
                 std::to_string(c.wChannels) + " channels");
    AacDecoderContext receiver;
    ASSERT_EQ(SetAacDecoderFormat(receiver, c.iBitRate, c.iSampleRate, c.wChannels, 16), 1);
    EXPECT_EQ(receiver.info.vecConfig, c.vecConfig);
    const std::optional<SAacStreamLayout> layout =
        PlanAacStream(c.iBitRate, c.iSampleRate, c.wChannels, StdoutLogSink());
    ASSERT_TRUE(layout.has_value());
    EXPECT_EQ(layout->iCoreRate, c.iCoreRate);
    EXPECT_EQ(layout->wCoreChannels, c.wCoreChannels);
    test::CReferenceEncoder encoder(static_cast<int>(c.iCoreRate), c.wCoreChannels,
                                    static_cast<int>(c.iBitRate));
    ASSERT_TRUE(encoder.IsOpen());

    test::CReferenceDecoder decoder(c.vecConfig);
    ASSERT_TRUE(decoder.IsOpen());
    constexpr double kHz = 440.0;
    for (int frame = 0; frame < 24; ++frame) {
      const std::vector<std::int16_t> pcm =
          test::Tone(kHz, static_cast<int>(c.iCoreRate), c.wCoreChannels, 1024, 8000.0,
                     static_cast<std::int64_t>(frame) * 1024);
      for (const std::vector<std::uint8_t>& unit : encoder.Encode(pcm)) {
        ASSERT_GT(decoder.Decode(unit.data(), static_cast<int>(unit.size())), 0);
      }
    }
    EXPECT_EQ(decoder.Rate(), c.iSampleRate);
    // FFmpeg plays mono HE-AAC as stereo (it cannot rule out parametric
    // stereo); our decoder folds it back.
    EXPECT_EQ(decoder.Channels(), c.wChannels == 1 ? 2 : c.wChannels);
    for (int channel = 0; channel < decoder.Channels(); ++channel) {
      const std::vector<double>& samples = decoder.Samples(channel);
      const std::vector<double> steady(samples.end() - 8192, samples.end());
      EXPECT_NEAR(test::PeakHz(steady, decoder.Rate(), kHz), kHz, 0.5) << "channel " << channel;
    }
  }
}

TEST(AacConfigTest, AdtsHeaderGoldenBytes) {
  using Header = std::array<std::uint8_t, kAdtsHeaderSize>;
  const auto lc = [](std::int64_t aiRate, std::uint16_t awChannels) {
    return *MakeAacLayout(kAacObjectLc, aiRate, awChannels).layout;
  };
  // sync FFF, MPEG-4, layer 0, no CRC | LC (01), rate index, private 0,
  // channels (3 bits) | four zero flags | length 13 bits | fullness 7FF | 00
  // 44100 Hz (index 4) stereo, 200 bytes: length 207 = 0 0000 1100 1111.
  EXPECT_EQ(WriteAdtsHeader(lc(44100, 2), 200), (Header{0xFF, 0xF1, 0x50, 0x80, 0x19, 0xFF, 0xFC}));
  // 48000 Hz (index 3) mono, an empty unit: length 7.
  EXPECT_EQ(WriteAdtsHeader(lc(48000, 1), 0), (Header{0xFF, 0xF1, 0x4C, 0x40, 0x00, 0xFF, 0xFC}));
  EXPECT_TRUE(WriteAdtsHeader(lc(44100, 2), kAdtsMaxPayload).has_value());
  EXPECT_FALSE(WriteAdtsHeader(lc(44100, 2), kAdtsMaxPayload + 1).has_value()) << "13 bits";
  EXPECT_FALSE(WriteAdtsHeader(lc(44100, 2), -1).has_value());
  EXPECT_FALSE(WriteAdtsHeader(*MakeAacLayout(kAacObjectHe, 44100, 2).layout, 100).has_value())
      << "the encoder's frames are LC";
}

TEST(AacConfigTest, LayoutsWithoutAStreamAreRefused) {
  EXPECT_EQ(MakeAacLayout(kAacObjectHe, 44100, 7).eError, EAacLayoutError::kChannels);
  EXPECT_EQ(MakeAacLayout(kAacObjectHe, 44100, 0).eError, EAacLayoutError::kChannels);
  // HE-AAC at 8000 Hz would need a 4000 Hz core, which AAC has no index for.
  EXPECT_EQ(MakeAacLayout(kAacObjectHe, 8000, 1).eError, EAacLayoutError::kSampleRate);
  EXPECT_EQ(MakeAacLayout(kAacObjectLc, 44000, 2).eError, EAacLayoutError::kSampleRate);
  // Parametric stereo codes a stereo pair and nothing else.
  EXPECT_EQ(MakeAacLayout(kAacObjectHeV2, 48000, 6).eError, EAacLayoutError::kChannelMode);
  EXPECT_TRUE(
      WriteAudioSpecificConfig(SAacStreamLayout{kAacObjectHeV2, 48000, 6, 24000, 1}).empty());
}

}  // namespace
}  // namespace avs
