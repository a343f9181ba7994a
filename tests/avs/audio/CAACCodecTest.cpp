#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "avs/audio/AacEncoder.h"
#include "avs/audio/CAACCodec.h"
#include "testbed/AvsFakes.h"
#include "tests/avs/audio/AudioTestSignals.h"

namespace avs {
namespace {

// The capture block the host hands in: 2048 frames of 16-bit PCM, 8192
// bytes in stereo.
constexpr int kBlockFrames = 2048;
constexpr std::int32_t kPacketCapacity = 2048;
// What the playback side gives the decoder.
constexpr std::int32_t kPcmCapacity = 44100;

class CAACCodecTest : public ::testing::Test {
 protected:
  CAACCodecTest() { mEnv.mpLog = &mLog; }

  bool Logged(const std::string& astrLine) {
    const std::vector<std::string> lines = mLog.Lines();
    return std::find(lines.begin(), lines.end(), astrLine) != lines.end();
  }

  testbed::RecordingLogSink mLog;
  SEnv mEnv;
};

struct SFormat {
  std::int64_t iBitRate;  // as the mic configures it, in kbit/s
  int iRate;
  std::uint16_t wChannels;
};

std::vector<std::int16_t> Block(const SFormat& aFormat, int aiBlock, double adHz,
                                std::int64_t aiOnset = 0) {
  std::vector<std::int16_t> pcm =
      test::Tone(adHz, aFormat.iRate, aFormat.wChannels, kBlockFrames, 10000.0,
                 static_cast<std::int64_t>(aiBlock) * kBlockFrames);
  for (int frame = 0; frame < kBlockFrames; ++frame) {
    if (static_cast<std::int64_t>(aiBlock) * kBlockFrames + frame >= aiOnset) break;
    for (int channel = 0; channel < aFormat.wChannels; ++channel) {
      pcm[frame * aFormat.wChannels + channel] = 0;
    }
  }
  return pcm;
}

std::int32_t Encode(CAACCodec& aCodec, const std::vector<std::int16_t>& aPcm,
                    std::vector<std::uint8_t>& aPacket) {
  aPacket.assign(kPacketCapacity, 0);
  std::int32_t length = -1;
  EXPECT_EQ(aCodec.EnCodec(test::Bytes(aPcm), static_cast<std::int32_t>(aPcm.size() * 2),
                           aPacket.data(), kPacketCapacity, &length, nullptr),
            1);
  aPacket.resize(static_cast<std::size_t>(std::max(length, 0)));
  return length;
}

// A sender and a receiver configured alike, as the mic's format makes them.
struct SPair {
  explicit SPair(const SFormat& aFormat, const SEnv& aEnv = SEnv()) : sender(aEnv), receiver(aEnv) {
    sender.SetFormat(aFormat.iBitRate, aFormat.iRate, aFormat.wChannels, 16);
    receiver.SetFormat(aFormat.iBitRate, aFormat.iRate, aFormat.wChannels, 16);
    EXPECT_EQ(sender.Open(1), 1);
    EXPECT_EQ(receiver.Open(0), 1);
  }
  // Decodes a packet; returns the PCM, or nothing when decoding failed.
  std::vector<std::int16_t> Decode(const std::vector<std::uint8_t>& aPacket) {
    std::vector<std::uint8_t> pcm(kPcmCapacity);
    std::int32_t length = 0;
    if (receiver.DeCodec(aPacket.data(), static_cast<std::int32_t>(aPacket.size()), pcm.data(),
                         kPcmCapacity, &length, 1) != 1) {
      return {};
    }
    const auto* samples = reinterpret_cast<const std::int16_t*>(pcm.data());
    return std::vector<std::int16_t>(samples, samples + length / 2);
  }
  CAACCodec sender;
  CAACCodec receiver;
};

struct SRoundTripCase {
  const char* pszName;
  SFormat format;
  // Packets hold one access unit per block, except LC: 2048 frames are two
  // of its 1024-sample units, and the block's packet carries both.
  int iUnitsPerBlock;
  // Of a 1 kHz tone at -10 dBFS against a fitted sine, once the encoder's
  // rate control has settled; FFmpeg's LC coder at these low rates keeps
  // its error 25 to 40 dB down (mono at 24 kbit/s: 22 to 31 dB).
  double dMinSnrDb;
};

// clang-format off
const SRoundTripCase kRoundTrips[] = {
  {"HE-AAC v2, 44100 Hz stereo, 32 kbit/s", {32, 44100, 2},   1, 30.0},
  {"HE-AAC, 44100 Hz stereo, 64 kbit/s",    {64, 44100, 2},   1, 30.0},
  {"LC, 48000 Hz stereo, 320 kbit/s",       {320, 48000, 2},  2, 60.0},
  {"HE-AAC, 44100 Hz mono, 24 kbit/s",      {24, 44100, 1},   1, 20.0},
};
// clang-format on

TEST_F(CAACCodecTest, ToneSurvivesTheRoundTripAtTheConfiguredFormat) {
  constexpr double kHz = 1000.0;
  constexpr int kBlocks = 24;
  for (const SRoundTripCase& c : kRoundTrips) {
    SCOPED_TRACE(c.pszName);
    SPair pair(c.format);
    std::vector<std::int16_t> decoded;
    std::vector<std::uint8_t> packet;
    for (int block = 0; block < kBlocks; ++block) {
      const std::int32_t length = Encode(pair.sender, Block(c.format, block, kHz), packet);
      // The encoder holds its first frame back; from then on every block
      // yields its packet at once, one block late.
      if (block == 0 && c.iUnitsPerBlock == 1) {
        EXPECT_EQ(length, 0);
        continue;
      }
      ASSERT_GT(length, CAACCodec::kPacketHeaderSize);
      const std::vector<std::int16_t> pcm = pair.Decode(packet);
      const std::size_t expectedFrames =
          block == 0 ? kBlockFrames / 2 : static_cast<std::size_t>(kBlockFrames);
      ASSERT_EQ(pcm.size(), expectedFrames * c.format.wChannels) << "block " << block;
      decoded.insert(decoded.end(), pcm.begin(), pcm.end());
    }
    for (int channel = 0; channel < c.format.wChannels; ++channel) {
      SCOPED_TRACE("channel " + std::to_string(channel));
      const std::vector<double> samples = test::Channel(decoded, c.format.wChannels, channel);
      const std::vector<double> steady(samples.end() - 4 * kBlockFrames, samples.end());
      EXPECT_NEAR(test::PeakHz(steady, c.format.iRate, kHz), kHz, 0.25);
      const test::SFit fit = test::FitSine(steady, kHz, c.format.iRate);
      EXPECT_NEAR(fit.dAmplitude, 10000.0, 1000.0);
      EXPECT_GT(fit.dSnrDb, c.dMinSnrDb);
    }
  }
}

// Each packet's audio lies before the block that produced it; the sender
// stamps it with the block's capture time minus GetEncodeDelayMs. Mapped
// through those stamps, a tone's onset in the decoded stream must land
// where it was captured, give or take what the receiver's decoder adds:
// nothing for LC, and FFmpeg's 962 output samples (21.8 ms at 44100 Hz)
// of spectral band replication for the HE types.
TEST_F(CAACCodecTest, StampsPutDecodedAudioAtItsCaptureTime) {
  struct SDelayCase {
    SFormat format;
    std::int32_t iEncodeDelayMs;  // a block plus the priming frame, and the FIFO's lead
    double dDecoderDelayMs;
  };
  // clang-format off
  const SDelayCase cases[] = {
    {{32, 44100, 2},  94, 21.8},
    {{64, 44100, 2},  94, 21.8},
    {{320, 48000, 2}, 43, 0.0},
  };
  // clang-format on
  constexpr double kHz = 1000.0;
  constexpr std::int64_t kOnset = 3 * kBlockFrames + 777;
  for (const SDelayCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.format.iBitRate) + " kbit/s");
    SPair pair(c.format);
    const double blockMs = 1000.0 * kBlockFrames / c.format.iRate;
    std::vector<double> decoded;                         // left channel
    std::vector<std::pair<std::size_t, double>> stamps;  // first sample, stamp ms
    std::vector<std::uint8_t> packet;
    for (int block = 0; block < 10; ++block) {
      const double captureMs = 5000.0 + block * blockMs;
      if (Encode(pair.sender, Block(c.format, block, kHz, kOnset), packet) == 0) continue;
      if (block > 0) {
        EXPECT_EQ(pair.sender.GetEncodeDelayMs(), c.iEncodeDelayMs);
      }
      stamps.emplace_back(decoded.size(), captureMs - pair.sender.GetEncodeDelayMs());
      const std::vector<double> left = test::Channel(pair.Decode(packet), c.format.wChannels, 0);
      decoded.insert(decoded.end(), left.begin(), left.end());
    }
    const std::int64_t onset = test::Onset(decoded, c.format.iRate, 10000.0);
    ASSERT_GE(onset, 0);
    auto packetOfOnset = std::prev(std::upper_bound(
        stamps.begin(), stamps.end(), std::make_pair(static_cast<std::size_t>(onset), 1e300)));
    const double heardMs =
        packetOfOnset->second + 1000.0 * (onset - packetOfOnset->first) / c.format.iRate;
    const double capturedMs = 5000.0 + 1000.0 * kOnset / c.format.iRate;
    EXPECT_NEAR(heardMs - capturedMs, c.dDecoderDelayMs, 2.0);
  }
}

TEST_F(CAACCodecTest, PacketHeaderIsMagicLengthAndZeros) {
  const SFormat format{32, 44100, 2};
  CAACCodec codec;
  codec.SetFormat(format.iBitRate, format.iRate, format.wChannels, 16);
  ASSERT_EQ(codec.Open(1), 1);
  std::vector<std::uint8_t> packet;
  EXPECT_EQ(Encode(codec, Block(format, 0, 440.0), packet), 0);
  const std::int32_t length = Encode(codec, Block(format, 1, 440.0), packet);
  ASSERT_GT(length, 8);
  const std::int32_t unit = length - 8;
  // clang-format off
  const std::vector<std::uint8_t> header = {
    0x6C, 0x67,                       // magic 0x676C, little-endian
    static_cast<std::uint8_t>(unit & 0xFF),
    static_cast<std::uint8_t>(unit >> 8),  // the unit's length, little-endian
    0x00, 0x00, 0x00, 0x00,           // zero
  };
  // clang-format on
  EXPECT_EQ(std::vector<std::uint8_t>(packet.begin(), packet.begin() + 8), header);
}

// A bitrate below 1000 is kbit/s: the stream is the same bit for bit.
// Formats set after Open leave the open encoder as it is.
TEST_F(CAACCodecTest, FormatIsTakenAtOpenWithKilobitsScaled) {
  const auto stream = [](std::int64_t aiBitRate, std::int64_t aiLaterBitRate) {
    CAACCodec codec;
    codec.SetFormat(aiBitRate, 44100, 2, 16);
    EXPECT_EQ(codec.Open(1), 1);
    codec.SetFormat(aiLaterBitRate, 44100, 1, 16);
    std::vector<std::uint8_t> all;
    std::vector<std::uint8_t> packet;
    for (int block = 0; block < 6; ++block) {
      Encode(codec, Block({aiBitRate, 44100, 2}, block, 700.0), packet);
      all.insert(all.end(), packet.begin(), packet.end());
    }
    return all;
  };
  const std::vector<std::uint8_t> kilobits = stream(32, 32);
  EXPECT_EQ(kilobits, stream(32000, 32000));
  EXPECT_EQ(kilobits, stream(32, 64000));
  // 48 kbit/s is past the v2 range at 44100 Hz: another stream altogether.
  EXPECT_NE(kilobits, stream(48, 48));
}

// An empty block yields nothing and leaves the stream as it was (the
// resampler must not flush what it holds for the next block).
TEST_F(CAACCodecTest, AnEmptyBlockChangesNothing) {
  const SFormat format{32, 44100, 2};
  const auto stream = [&format](bool abWithEmptyBlocks) {
    CAACCodec codec;
    codec.SetFormat(format.iBitRate, format.iRate, format.wChannels, 16);
    EXPECT_EQ(codec.Open(1), 1);
    std::vector<std::uint8_t> all;
    std::vector<std::uint8_t> packet;
    for (int block = 0; block < 5; ++block) {
      if (abWithEmptyBlocks) {
        EXPECT_EQ(Encode(codec, {}, packet), 0);
      }
      Encode(codec, Block(format, block, 700.0), packet);
      all.insert(all.end(), packet.begin(), packet.end());
    }
    return all;
  };
  EXPECT_EQ(stream(true), stream(false));
}

TEST_F(CAACCodecTest, EachDirectionOpensOnceAndAFailedOpenStaysUntilClose) {
  CAACCodec codec(mEnv);
  codec.SetFormat(32, 44100, 7, 16);
  EXPECT_EQ(codec.Open(1), 0);
  EXPECT_TRUE(Logged("Unsupported WAV channels 7"));
  EXPECT_TRUE(Logged("CAACCodec::Open 创建aac 编码器打开失败"));
  EXPECT_EQ(codec.Open(0), 0);
  EXPECT_TRUE(Logged("CAACCodec::Open 创建aac 解码器打开失败"));

  codec.SetFormat(32, 44100, 2, 16);
  EXPECT_EQ(codec.Open(1), 0) << "the failed encoder is still attached";
  codec.Close();
  EXPECT_EQ(codec.Open(1), 1);
  EXPECT_EQ(codec.Open(1), 0);
  EXPECT_EQ(codec.Open(0), 1);
  EXPECT_EQ(codec.Open(0), 0);
  // The first encoder still works.
  std::vector<std::uint8_t> packet;
  Encode(codec, Block({32, 44100, 2}, 0, 440.0), packet);
  EXPECT_GT(Encode(codec, Block({32, 44100, 2}, 1, 440.0), packet), 8);
}

TEST_F(CAACCodecTest, CallsWithoutTheirDirectionFailWithTheirLine) {
  CAACCodec codec(mEnv);
  std::uint8_t buffer[64] = {};
  std::int32_t length = 5;
  EXPECT_EQ(codec.EnCodec(buffer, 4, buffer, sizeof(buffer), &length, nullptr), 0);
  EXPECT_TRUE(Logged("AAC 的编码器没有创建成功！"));
  EXPECT_EQ(codec.DeCodec(buffer, 16, buffer, sizeof(buffer), &length, 1), 0);
  EXPECT_TRUE(Logged("CAACCodec::DeCodec y音频解码时 aacDecoder解码器没有创建！"));
  EXPECT_EQ(length, 0);
}

// The decoder takes bare units as well as headed ones; a missing frame
// (data flag 0) becomes a frame of silence and the stream goes on as if the
// call had not been made.
TEST_F(CAACCodecTest, DecoderTakesBareUnitsAndConcealsWithoutFeeding) {
  const SFormat format{32, 44100, 2};
  SPair pair(format);
  CAACCodec witness;
  witness.SetFormat(format.iBitRate, format.iRate, format.wChannels, 16);
  ASSERT_EQ(witness.Open(0), 1);

  std::vector<std::uint8_t> packet;
  for (int block = 0; block < 4; ++block) {
    if (Encode(pair.sender, Block(format, block, 440.0), packet) == 0) continue;
    const std::vector<std::uint8_t> bare(packet.begin() + 8, packet.end());
    std::vector<std::uint8_t> pcm(kPcmCapacity, 0xAA);
    std::int32_t length = 0;
    ASSERT_EQ(witness.DeCodec(bare.data(), static_cast<std::int32_t>(bare.size()), pcm.data(),
                              kPcmCapacity, &length, 1),
              1);
    const auto* samples = reinterpret_cast<const std::int16_t*>(pcm.data());
    EXPECT_EQ(pair.Decode(packet), std::vector<std::int16_t>(samples, samples + length / 2));

    // Concealment between the packets, fed a packet it must not read.
    ASSERT_EQ(pair.receiver.DeCodec(packet.data(), static_cast<std::int32_t>(packet.size()),
                                    pcm.data(), kPcmCapacity, &length, 0),
              1);
    ASSERT_EQ(length, kBlockFrames * 2 * 2);
    EXPECT_TRUE(
        std::all_of(pcm.begin(), pcm.begin() + length, [](std::uint8_t b) { return b == 0; }));
    EXPECT_EQ(pcm[static_cast<std::size_t>(length)], 0xAA);
  }
}

// An ADTS frame (an LC unit behind its 7-byte header) switches the decoder
// to ADTS for good: its own header decides the format, and bare units no
// longer decode.
TEST_F(CAACCodecTest, FirstAdtsFrameSwitchesTheDecoderForGood) {
  AacEncoderContext lc;
  SetAacEncoderFormat(lc, 320000, 48000, 2, 16);
  ASSERT_EQ(OpenAacEncoder(lc), 1);
  std::vector<std::uint8_t> unit(4096);
  std::int32_t unitLength = 0;
  for (int block = 0; unitLength == 0; ++block) {
    const std::vector<std::int16_t> pcm = test::Tone(440.0, 48000, 2, 1024, 8000.0, block * 1024);
    ASSERT_EQ(EncodeAac(lc, test::Bytes(pcm), 4096, unit.data(), 4096, &unitLength), 1);
  }
  unit.resize(static_cast<std::size_t>(unitLength));
  const std::uint32_t frameLength = 7 + static_cast<std::uint32_t>(unitLength);
  // clang-format off
  std::vector<std::uint8_t> adts = {
    0xFF, 0xF1,  // sync 0xFFF, MPEG-4, layer 0, no CRC
    static_cast<std::uint8_t>(0x40 | (3 << 2) | (2 >> 2)),  // LC, 48000 Hz, channels (high bit)
    static_cast<std::uint8_t>(((2 & 3) << 6) | (frameLength >> 11)),
    static_cast<std::uint8_t>(frameLength >> 3),
    static_cast<std::uint8_t>(((frameLength & 7) << 5) | 0x1F),  // fullness 0x7FF
    0xFC,        // fullness, one raw data block
  };
  // clang-format on
  adts.insert(adts.end(), unit.begin(), unit.end());

  SPair pair({32, 44100, 2});
  EXPECT_EQ(pair.Decode(adts).size(), 1024u * 2);
  EXPECT_TRUE(pair.Decode(unit).empty());
  EXPECT_EQ(pair.Decode(adts).size(), 1024u * 2);
}

// Peers' packets never write past the PCM buffer, and the encoder never
// past its packet buffer; each refusal says why.
TEST_F(CAACCodecTest, BuffersAreNeverOverrun) {
  const SFormat format{32, 44100, 2};
  SPair pair(format, mEnv);
  std::vector<std::uint8_t> packet;
  Encode(pair.sender, Block(format, 0, 440.0), packet);
  ASSERT_GT(Encode(pair.sender, Block(format, 1, 440.0), packet), 8);

  // One decoded HE frame is 2048 stereo frames, 8192 bytes.
  std::vector<std::uint8_t> pcm(8192 + 16, 0xAA);
  std::int32_t length = -1;
  EXPECT_EQ(pair.receiver.DeCodec(packet.data(), static_cast<std::int32_t>(packet.size()),
                                  pcm.data(), 8191, &length, 1),
            0);
  EXPECT_TRUE(std::all_of(pcm.begin(), pcm.end(), [](std::uint8_t b) { return b == 0xAA; }));
  EXPECT_TRUE(Logged("DecodeAac: a frame of 8192 bytes does not fit the 8191 bytes left"));
  EXPECT_EQ(pair.receiver.DeCodec(packet.data(), 5, pcm.data(), 8191, &length, 1), 0);
  EXPECT_EQ(pair.receiver.DeCodec(packet.data(), static_cast<std::int32_t>(packet.size()),
                                  pcm.data(), 8192, &length, 1),
            1);
  EXPECT_EQ(length, 8192);

  // The encoder: a packet buffer with no room for a unit behind the header.
  const std::vector<std::int16_t> block = Block(format, 2, 440.0);
  std::vector<std::uint8_t> small(32, 0xAA);
  EXPECT_EQ(pair.sender.EnCodec(test::Bytes(block), 8192, small.data(), 16, &length, nullptr), 0);
  EXPECT_TRUE(
      std::all_of(small.begin() + 16, small.end(), [](std::uint8_t b) { return b == 0xAA; }));
  EXPECT_EQ(pair.sender.EnCodec(test::Bytes(block), 8192, small.data(), 7, &length, nullptr), 0);
  // Half a frame is refused whole.
  EXPECT_EQ(pair.sender.EnCodec(test::Bytes(block), 8190, packet.data(), kPacketCapacity, &length,
                                nullptr),
            0);
}

}  // namespace
}  // namespace avs
