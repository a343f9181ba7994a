#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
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

// The sender's frame: the audio input device hands the encoder 1024
// frames at a time.
constexpr int kFrameSamples = 1024;

std::vector<std::int16_t> Piece(const SFormat& aFormat, int aiPiece, double adHz,
                                std::int64_t aiOnset = 0) {
  std::vector<std::int16_t> pcm =
      test::Tone(adHz, aFormat.iRate, aFormat.wChannels, kFrameSamples, 10000.0,
                 static_cast<std::int64_t>(aiPiece) * kFrameSamples);
  for (int frame = 0; frame < kFrameSamples; ++frame) {
    if (static_cast<std::int64_t>(aiPiece) * kFrameSamples + frame >= aiOnset) break;
    for (int channel = 0; channel < aFormat.wChannels; ++channel) {
      pcm[frame * aFormat.wChannels + channel] = 0;
    }
  }
  return pcm;
}

// What a packet of ours must be: the engine's header with the ADTS frame's
// length, then one ADTS frame of LC at the format's rate and channels
// whose length covers the rest of the packet.
void ExpectOneAdtsFrame(const std::vector<std::uint8_t>& aPacket, const SFormat& aFormat) {
  ASSERT_GT(aPacket.size(), 8u + 7u);
  const std::size_t adts = aPacket.size() - 8;
  EXPECT_EQ(aPacket[0], 0x6C);
  EXPECT_EQ(aPacket[1], 0x67);
  EXPECT_EQ(aPacket[2] | aPacket[3] << 8, static_cast<int>(adts));
  EXPECT_EQ(std::vector<std::uint8_t>(aPacket.begin() + 4, aPacket.begin() + 8),
            std::vector<std::uint8_t>(4, 0));
  const std::uint8_t* frame = aPacket.data() + 8;
  EXPECT_EQ(frame[0], 0xFF);
  EXPECT_EQ(frame[1], 0xF1);                  // MPEG-4, no CRC
  EXPECT_EQ(frame[2] >> 6, 1) << "profile LC";
  const int rateIndex = (frame[2] >> 2) & 0xF;
  const int rates[] = {96000, 88200, 64000, 48000, 44100, 32000, 24000, 22050, 16000};
  ASSERT_LT(rateIndex, 9);
  EXPECT_EQ(rates[rateIndex], aFormat.iRate);
  EXPECT_EQ((frame[2] & 1) << 2 | frame[3] >> 6, aFormat.wChannels);
  EXPECT_EQ(static_cast<std::size_t>((frame[3] & 3) << 11 | frame[4] << 3 | frame[5] >> 5), adts);
  EXPECT_EQ(frame[6] & 3, 0) << "one unit per frame";
}

// Whatever object type a mic's format would choose for a raw stream, the
// sender codes LC at the configured rate and channels, one 1024-sample
// frame per packet, as ADTS; a receiver configured for that format (HE,
// HE v2 or LC) plays it at once, with the tone intact.
struct SAdtsCase {
  const char* pszName;
  SFormat format;
  // Of a 1 kHz tone at -10 dBFS against a fitted sine, once the encoder's
  // rate control has settled.
  double dMinSnrDb;
};

// clang-format off
const SAdtsCase kAdtsCases[] = {
  {"44100 Hz stereo, 32 kbit/s (HE-AAC v2 for raw units)", {32, 44100, 2},  20.0},
  {"44100 Hz stereo, 64 kbit/s (HE-AAC)",                  {64, 44100, 2},  30.0},
  {"48000 Hz stereo, 320 kbit/s (LC)",                     {320, 48000, 2}, 60.0},
  // LC spends 24 kbit/s on the full band: the tone keeps only about 10 dB.
  {"44100 Hz mono, 24 kbit/s (HE-AAC)",                    {24, 44100, 1},  8.0},
  {"22050 Hz mono, 32 kbit/s (HE-AAC)",                    {32, 22050, 1},  30.0},
};
// clang-format on

TEST_F(CAACCodecTest, SendsOneAdtsFramePerFrameThatEveryReceiverPlays) {
  constexpr double kHz = 1000.0;
  constexpr int kPieces = 48;
  for (const SAdtsCase& c : kAdtsCases) {
    SCOPED_TRACE(c.pszName);
    SPair pair(c.format);
    EXPECT_EQ(pair.sender.GetFrameSamples(), kFrameSamples);
    std::vector<std::int16_t> decoded;
    std::vector<std::uint8_t> packet;
    for (int piece = 0; piece < kPieces; ++piece) {
      const std::int32_t length = Encode(pair.sender, Piece(c.format, piece, kHz), packet);
      // The encoder holds its first frame back; from then on each frame
      // yields one packet at once, a frame late.
      if (piece == 0) {
        EXPECT_EQ(length, 0);
        continue;
      }
      ExpectOneAdtsFrame(packet, c.format);
      const std::vector<std::int16_t> pcm = pair.Decode(packet);
      ASSERT_EQ(pcm.size(), static_cast<std::size_t>(kFrameSamples) * c.format.wChannels)
          << "piece " << piece;
      decoded.insert(decoded.end(), pcm.begin(), pcm.end());
    }
    for (int channel = 0; channel < c.format.wChannels; ++channel) {
      SCOPED_TRACE("channel " + std::to_string(channel));
      const std::vector<double> samples = test::Channel(decoded, c.format.wChannels, channel);
      const std::vector<double> steady(samples.end() - 8 * kFrameSamples, samples.end());
      EXPECT_NEAR(test::PeakHz(steady, c.format.iRate, kHz), kHz, 0.25);
      const test::SFit fit = test::FitSine(steady, kHz, c.format.iRate);
      EXPECT_NEAR(fit.dAmplitude, 10000.0, 1000.0);
      EXPECT_GT(fit.dSnrDb, c.dMinSnrDb);
    }
  }
}

// A whole block of the host's (2048 frames) gives its two frames back to
// back in one packet; receivers decode both.
TEST_F(CAACCodecTest, ABlockOfTwoFramesGivesBothFrames) {
  const SFormat format{64, 44100, 2};
  SPair pair(format);
  std::vector<std::uint8_t> packet;
  EXPECT_GT(Encode(pair.sender, Block(format, 0, 440.0), packet), 8) << "the first frame is out";
  ASSERT_GT(Encode(pair.sender, Block(format, 1, 440.0), packet), 8);
  EXPECT_EQ(pair.Decode(packet).size(), 2u * kFrameSamples * 2);
}

// Each packet's audio lies before the frame that produced it; the sender
// stamps it with the frame's capture time minus GetEncodeDelayMs (the
// frame held back and the encoder's priming frame: two frames). Mapped
// through those stamps, a tone's onset in the decoded stream lands where it
// was captured: an LC decoder adds nothing.
TEST_F(CAACCodecTest, StampsPutDecodedAudioAtItsCaptureTime) {
  constexpr double kHz = 1000.0;
  constexpr std::int64_t kOnset = 5 * kFrameSamples + 777;
  for (const SFormat format : {SFormat{64, 44100, 2}, SFormat{320, 48000, 2}, SFormat{24, 44100, 1}}) {
    SCOPED_TRACE(std::to_string(format.iRate) + " Hz, " + std::to_string(format.wChannels));
    SPair pair(format);
    const double frameMs = 1000.0 * kFrameSamples / format.iRate;
    const std::int32_t expectedDelayMs =
        static_cast<std::int32_t>(std::lround(2 * frameMs));
    std::vector<double> decoded;                         // first channel
    std::vector<std::pair<std::size_t, double>> stamps;  // first sample, stamp ms
    std::vector<std::uint8_t> packet;
    for (int piece = 0; piece < 12; ++piece) {
      const double captureMs = 5000.0 + piece * frameMs;
      if (Encode(pair.sender, Piece(format, piece, kHz, kOnset), packet) == 0) continue;
      EXPECT_EQ(pair.sender.GetEncodeDelayMs(), expectedDelayMs);
      stamps.emplace_back(decoded.size(), captureMs - pair.sender.GetEncodeDelayMs());
      const std::vector<double> first = test::Channel(pair.Decode(packet), format.wChannels, 0);
      decoded.insert(decoded.end(), first.begin(), first.end());
    }
    const std::int64_t onset = test::Onset(decoded, format.iRate, 10000.0);
    ASSERT_GE(onset, 0);
    auto packetOfOnset = std::prev(std::upper_bound(
        stamps.begin(), stamps.end(), std::make_pair(static_cast<std::size_t>(onset), 1e300)));
    const double heardMs =
        packetOfOnset->second + 1000.0 * (onset - packetOfOnset->first) / format.iRate;
    const double capturedMs = 5000.0 + 1000.0 * kOnset / format.iRate;
    EXPECT_NEAR(heardMs - capturedMs, 0.0, 2.0);
  }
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

// Senders of raw units (an HE stream coded as LC at half the rate, as the
// configuration rebuilt from the mic's format says) still play: headed or
// bare, one unit per packet or two. A missing frame (data flag 0) becomes a
// frame of silence and the stream goes on as if the call had not been made.
TEST_F(CAACCodecTest, ReceiversStillPlayRawUnitsAloneAndInPairs) {
  const SFormat format{64, 44100, 2};  // HE-AAC: a 22050 Hz stereo core
  constexpr int kCoreRate = 22050;
  test::CReferenceEncoder sender(kCoreRate, 2, 64000);
  ASSERT_TRUE(sender.IsOpen());
  SPair pair(format);
  CAACCodec bare;
  bare.SetFormat(format.iBitRate, format.iRate, format.wChannels, 16);
  ASSERT_EQ(bare.Open(0), 1);
  CAACCodec paired;
  paired.SetFormat(format.iBitRate, format.iRate, format.wChannels, 16);
  ASSERT_EQ(paired.Open(0), 1);

  std::vector<std::vector<std::uint8_t>> units;
  for (int frame = 0; units.size() < 8; ++frame) {
    for (auto& unit : sender.Encode(test::Tone(440.0, kCoreRate, 2, 1024, 8000.0, frame * 1024))) {
      units.push_back(std::move(unit));
    }
  }
  std::vector<std::uint8_t> pcm(kPcmCapacity, 0xAA);
  std::int32_t length = 0;
  for (std::size_t i = 0; i < units.size(); i += 2) {
    std::vector<std::uint8_t> two;
    for (std::size_t k = i; k < i + 2; ++k) {
      const std::vector<std::uint8_t>& unit = units[k];
      std::vector<std::uint8_t> headed = unit;
      const std::uint8_t head[] = {0x6C, 0x67, static_cast<std::uint8_t>(unit.size()),
                                   static_cast<std::uint8_t>(unit.size() >> 8), 0, 0, 0, 0};
      headed.insert(headed.begin(), std::begin(head), std::end(head));
      const std::vector<std::int16_t> fromHeaded = pair.Decode(headed);
      // Spectral band replication doubles the core's 1024 samples.
      ASSERT_EQ(fromHeaded.size(), 2048u * 2) << "unit " << k;
      ASSERT_EQ(bare.DeCodec(unit.data(), static_cast<std::int32_t>(unit.size()), pcm.data(),
                             kPcmCapacity, &length, 1),
                1);
      const auto* samples = reinterpret_cast<const std::int16_t*>(pcm.data());
      EXPECT_EQ(fromHeaded, std::vector<std::int16_t>(samples, samples + length / 2));
      two.insert(two.end(), unit.begin(), unit.end());

      // Concealment between the packets, fed a packet it must not read.
      std::fill(pcm.begin(), pcm.end(), 0xAA);
      ASSERT_EQ(pair.receiver.DeCodec(headed.data(), static_cast<std::int32_t>(headed.size()),
                                      pcm.data(), kPcmCapacity, &length, 0),
                1);
      ASSERT_EQ(length, 2048 * 2 * 2);
      EXPECT_TRUE(
          std::all_of(pcm.begin(), pcm.begin() + length, [](std::uint8_t b) { return b == 0; }));
      EXPECT_EQ(pcm[static_cast<std::size_t>(length)], 0xAA);
    }
    ASSERT_EQ(paired.DeCodec(two.data(), static_cast<std::int32_t>(two.size()), pcm.data(),
                             kPcmCapacity, &length, 1),
              1);
    EXPECT_EQ(length, 2 * 2048 * 2 * 2) << "both units of the packet";
  }
}

// An ADTS frame (an LC unit behind its 7-byte header) switches the decoder
// to ADTS for good: its own header decides the format, and bare units no
// longer decode. The header here is written by hand.
TEST_F(CAACCodecTest, FirstAdtsFrameSwitchesTheDecoderForGood) {
  test::CReferenceEncoder lc(48000, 2, 320000);
  std::vector<std::uint8_t> unit;
  for (int frame = 0; unit.empty(); ++frame) {
    const auto units = lc.Encode(test::Tone(440.0, 48000, 2, 1024, 8000.0, frame * 1024));
    if (!units.empty()) unit = units.front();
  }
  const std::uint32_t frameLength = 7 + static_cast<std::uint32_t>(unit.size());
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
  Encode(pair.sender, Piece(format, 0, 440.0), packet);
  ASSERT_GT(Encode(pair.sender, Piece(format, 1, 440.0), packet), 8);

  // One decoded frame is 1024 stereo frames, 4096 bytes.
  std::vector<std::uint8_t> pcm(4096 + 16, 0xAA);
  std::int32_t length = -1;
  EXPECT_EQ(pair.receiver.DeCodec(packet.data(), static_cast<std::int32_t>(packet.size()),
                                  pcm.data(), 4095, &length, 1),
            0);
  EXPECT_TRUE(std::all_of(pcm.begin(), pcm.end(), [](std::uint8_t b) { return b == 0xAA; }));
  EXPECT_TRUE(Logged(
      "DecodeAac: a frame of 4096 bytes does not fit the 4095 bytes left (failed packets so far: 1)"));
  EXPECT_EQ(pair.receiver.DeCodec(packet.data(), 5, pcm.data(), 4095, &length, 1), 0);
  EXPECT_EQ(pair.receiver.DeCodec(packet.data(), static_cast<std::int32_t>(packet.size()),
                                  pcm.data(), 4096, &length, 1),
            1);
  EXPECT_EQ(length, 4096);

  // The encoder: a packet buffer with no room for a frame behind the header.
  const std::vector<std::int16_t> piece = Piece(format, 2, 440.0);
  std::vector<std::uint8_t> small(32, 0xAA);
  EXPECT_EQ(pair.sender.EnCodec(test::Bytes(piece), 4096, small.data(), 16, &length, nullptr), 0);
  EXPECT_TRUE(
      std::all_of(small.begin() + 16, small.end(), [](std::uint8_t b) { return b == 0xAA; }));
  EXPECT_EQ(pair.sender.EnCodec(test::Bytes(piece), 4096, small.data(), 7, &length, nullptr), 0);
  // Half a frame is refused whole.
  EXPECT_EQ(pair.sender.EnCodec(test::Bytes(piece), 4094, packet.data(), kPacketCapacity, &length,
                                nullptr),
            0);
}

// A sender can make every packet of its mic fail, about 43 a second: ten
// thousand undecodable packets, four minutes of them, add a line at the
// first failure and each doubling, each with the count so far.
TEST_F(CAACCodecTest, AMicOfUndecodablePacketsGivesAFewLinesWithTheCount) {
  SPair pair({32, 44100, 2}, mEnv);
  std::mt19937 junk(77);
  std::uint64_t failed = 0;
  ::testing::internal::CaptureStderr();
  for (int i = 0; i < 10'000; ++i) {
    std::vector<std::uint8_t> packet(1 + junk() % 300);
    for (std::uint8_t& byte : packet) byte = static_cast<std::uint8_t>(junk());
    if (i % 2 == 0) packet[0] = 0x00;  // never an ADTS header: raw units
    if (pair.Decode(packet).empty()) ++failed;
  }
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "") << "FFmpeg's own line for each";
  ASSERT_GT(failed, 9'000u);
  std::vector<std::uint64_t> counts;
  for (const std::string& line : mLog.Lines()) {
    if (line.rfind("DecodeAac:", 0) != 0) continue;
    const std::string::size_type at = line.rfind("(failed packets so far: ");
    ASSERT_NE(at, std::string::npos) << line;
    counts.push_back(std::stoull(line.substr(at + 24)));
  }
  std::vector<std::uint64_t> doublings;
  for (std::uint64_t mark = 1; mark <= failed; mark *= 2) doublings.push_back(mark);
  EXPECT_EQ(counts, doublings);
}

}  // namespace
}  // namespace avs
