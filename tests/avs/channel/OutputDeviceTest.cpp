#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "avs/audio/CAACCodec.h"
#include "avs/channel/AudioOutputDevice.h"
#include "avs/channel/RecvChannel.h"
#include "avs/channel/VideoOutputDevice.h"
#include "avs/channel/WaveMixPlay.h"
#include "avs/rtp/RtpFrameCutter.h"
#include "tests/avs/audio/AudioTestSignals.h"
#include "tests/avs/channel/ChannelTestSupport.h"
#include "tests/avs/video/H264TestStreams.h"

namespace {

using namespace channeltest;
using Script = ScriptedCodec::SScript;

// What a microphone's show procedures were handed.
struct SShown {
  std::mutex lock;
  std::condition_variable shown;
  std::vector<STRU_VIDEO_SHOW_DATA> frames;
  std::vector<Bytes> pictures;
  std::vector<STRU_AUDIO_SHOW_DATA> blocks;
  std::vector<Bytes> samples;

  static std::int32_t Video(void* apUser, const STRU_VIDEO_SHOW_DATA* apFrame) {
    auto* self = static_cast<SShown*>(apUser);
    std::lock_guard<std::mutex> lock(self->lock);
    self->frames.push_back(*apFrame);
    self->pictures.emplace_back(apFrame->mpData, apFrame->mpData + apFrame->muiSize);
    self->shown.notify_all();
    return 1;
  }
  static std::int32_t Audio(void* apUser, const STRU_AUDIO_SHOW_DATA* apBlock) {
    auto* self = static_cast<SShown*>(apUser);
    std::lock_guard<std::mutex> lock(self->lock);
    self->blocks.push_back(*apBlock);
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(apBlock->mpSamples);
    self->samples.emplace_back(bytes, bytes + apBlock->muiSize);
    self->shown.notify_all();
    return 1;
  }
  std::size_t Blocks() {
    std::lock_guard<std::mutex> lock(this->lock);
    return blocks.size();
  }
  bool WaitForBlocks(std::size_t aCount) {
    std::unique_lock<std::mutex> guard(lock);
    return shown.wait_for(guard, std::chrono::seconds(10), [&] { return blocks.size() >= aCount; });
  }
};

class OutputDeviceTest : public ::testing::Test, protected ChannelFixture {
 protected:
  OutputDeviceTest() { mpScript->outLength = 176 * 144 * 3; }

  // A video channel over the scripted decoder, its frames due at once.
  std::unique_ptr<avs::CRecvChannel> Video(STRU_RECV_CHANNEL_PARAM aParam = VideoParam()) {
    aParam.mpVideoShow = &SShown::Video;
    aParam.mpVideoUser = &mShown;
    mPlayout.SetLatest({0x70000000, Now()});
    return Make(kVideo, aParam, mpScript);
  }
  std::unique_ptr<avs::CRecvChannel> Audio() {
    STRU_RECV_CHANNEL_PARAM param = AudioParam(200);
    param.mpAudioShow = &SShown::Audio;
    param.mpAudioUser = &mShown;
    return Make(kAudio, param, mpScript);
  }
  // Audio channels 0x5EC and 0xB with `aiFrames` frames each, due now;
  // both null when either could not be made.
  std::pair<std::unique_ptr<avs::CRecvChannel>, std::unique_ptr<avs::CRecvChannel>>
  TwoAudioChannels(int aiFrames) {
    auto first = Audio();
    auto second = Audio();
    if (!first || !second) return {};
    second->SetSsrc(0xB);
    for (int i = 1; i <= aiFrames; ++i) {
      first->StorePacket(Packet(static_cast<std::uint16_t>(i), 5000));
      second->StorePacket(Packet(static_cast<std::uint16_t>(i), 5000));
    }
    mClock.Advance(200);
    return {std::move(first), std::move(second)};
  }
  std::size_t Decodes() {
    std::lock_guard<std::mutex> lock(mpScript->lock);
    return mpScript->decoded.size();
  }

  // Samples per AAC frame; the tone pieces below are one frame each.
  static constexpr int kAacFrames = 1024;

  // A real-decoder audio channel (AAC-LC at 44100 Hz in stereo) and a 1 kHz
  // tone through the engine's encoder, cut as the sender cuts it: one coded
  // frame per packet, each with its sequence number and the piece of the
  // tone it began at. The encoder's priming gives no frame for the first
  // pieces, so pieces and packets differ.
  struct SAacTone {
    std::unique_ptr<avs::CRecvChannel> channel;
    std::vector<std::pair<int, avs::CRtpPacket>> packets;
  };
  SAacTone AacTone(int aiPieces) {
    STRU_RECV_CHANNEL_PARAM param = AudioParam(200);
    param.mwKBitsPerSec = 128;
    param.mpAudioShow = &SShown::Audio;
    param.mpAudioUser = &mShown;
    SAacTone tone{Make(kAudio, param), {}};
    avs::CAACCodec encoder(mEnv);
    encoder.SetFormat(param.mwKBitsPerSec, param.mlSamplesPerSec, param.mwChannels, 16);
    EXPECT_EQ(encoder.Open(1), 1);
    for (int piece = 0; piece < aiPieces; ++piece) {
      const auto pcm = avs::test::Tone(1000, 44100, 2, kAacFrames, 8000.0,
                                       static_cast<std::int64_t>(piece) * kAacFrames);
      Bytes coded(2048);
      std::int32_t length = 0;
      EXPECT_EQ(encoder.EnCodec(avs::test::Bytes(pcm), kAacFrames * 4, coded.data(),
                                static_cast<std::int32_t>(coded.size()), &length, nullptr),
                1);
      if (length <= 0) continue;
      avs::CRtpPacket packet(length);
      packet.SetPayloadType(avs::rtp::kPayloadTypeAac);
      packet.SetSequenceNumber(static_cast<std::uint16_t>(tone.packets.size()));
      std::memcpy(packet.Payload(), coded.data(), static_cast<std::size_t>(length));
      tone.packets.emplace_back(piece, packet);
    }
    return tone;
  }

  std::shared_ptr<Script> mpScript = std::make_shared<Script>();
  SShown mShown;
};

TEST_F(OutputDeviceTest, AfterAGapVideoWaitsForTheNextKeyFrame) {
  auto channel = Video();
  ASSERT_NE(channel, nullptr);
  avs::CVideoOutputDevice& device = *channel->VideoOutput();
  // P, then key, P, [lost], P, key, P.
  const struct {
    std::uint16_t sequence;
    bool key;
  } frames[] = {{1, false}, {2, true}, {3, false}, {5, false}, {6, true}, {7, false}};
  for (const auto& frame : frames) {
    channel->StorePacket(Packet(frame.sequence, 1000, kNoExtension, frame.key));
  }
  for (int tick = 0; tick < 7; ++tick) device.Tick();
  // Frame 1 comes before any key frame, frame 5 after the gap.
  ASSERT_EQ(Decodes(), 4u);
  EXPECT_EQ(SequencesOf(mpScript->decoded[0]), (std::vector<std::uint16_t>{2}));
  EXPECT_EQ(SequencesOf(mpScript->decoded[1]), (std::vector<std::uint16_t>{3}));
  EXPECT_EQ(SequencesOf(mpScript->decoded[2]), (std::vector<std::uint16_t>{6}));
  EXPECT_EQ(SequencesOf(mpScript->decoded[3]), (std::vector<std::uint16_t>{7}));
  ASSERT_EQ(mShown.frames.size(), 4u);
  EXPECT_EQ(mShown.frames[0].mulChannelID, 0x5ECu);
  EXPECT_EQ(mShown.frames[0].muiSize, 176u * 144u * 3u);
  EXPECT_EQ(mShown.frames[0].muiWidth, 176u);
  EXPECT_EQ(mShown.frames[0].muiHeight, 144u);
  EXPECT_EQ(mShown.frames[0].muiBitCount, 24u);
}

TEST_F(OutputDeviceTest, ALateFrameBringsASubstituteOnlyFromACodecThatCanMakeOne) {
  for (const bool canConceal : {false, true}) {
    SCOPED_TRACE(canConceal);
    mpScript = std::make_shared<Script>();
    mpScript->flags = canConceal ? avs::CCodec::kFlagCanConceal : 0;
    mShown.frames.clear();
    auto channel = Video();
    ASSERT_NE(channel, nullptr);
    channel->StorePacket(Packet(1, 1000, kNoExtension, true));
    channel->VideoOutput()->Tick();
    ASSERT_EQ(mShown.frames.size(), 1u);
    mClock.Advance(201);  // nothing more came: the next frame is late
    channel->VideoOutput()->Tick();
    ASSERT_EQ(Decodes(), canConceal ? 2u : 1u);
    EXPECT_EQ(mShown.frames.size(), canConceal ? 2u : 1u);
    if (canConceal) {
      EXPECT_TRUE(mpScript->decoded[1].empty());  // decoded without data
    }
  }
}

TEST_F(OutputDeviceTest, APausedVideoStreamDrainsAndResumesAtAKeyFrame) {
  auto channel = Video();
  ASSERT_NE(channel, nullptr);
  avs::CVideoOutputDevice& device = *channel->VideoOutput();
  channel->StorePacket(Packet(1, 1000, kNoExtension, true));
  device.Tick();
  channel->Pause(true);
  channel->StorePacket(Packet(2, 1000));
  channel->StorePacket(Packet(3, 1000, kNoExtension, true));
  device.Tick();
  device.Tick();
  EXPECT_EQ(channel->DeliveredCount(), 3u);  // read all the same
  EXPECT_EQ(Decodes(), 1u);
  channel->Pause(false);
  // The decoder missed frames 2 and 3: a P frame would show garbage.
  channel->StorePacket(Packet(4, 1000));
  channel->StorePacket(Packet(5, 1000, kNoExtension, true));
  device.Tick();
  device.Tick();
  ASSERT_EQ(Decodes(), 2u);
  EXPECT_EQ(SequencesOf(mpScript->decoded[1]), (std::vector<std::uint16_t>{5}));
  EXPECT_EQ(mShown.frames.size(), 2u);
}

TEST_F(OutputDeviceTest, ANewPictureSizeReplacesTheBufferWithoutShowingAnEmptyPicture) {
  auto channel = Video();
  ASSERT_NE(channel, nullptr);
  avs::CVideoOutputDevice& device = *channel->VideoOutput();
  EXPECT_EQ(device.PictureBufferSize(), 176u * 144u * 3u + 10u);
  // The codec meets a 352 × 288 picture: it takes the size and gives
  // nothing for this frame.
  mpScript->nextWidth = 352;
  mpScript->nextHeight = 288;
  channel->StorePacket(Packet(1, 1000, kNoExtension, true));
  device.Tick();
  EXPECT_EQ(Decodes(), 1u);
  EXPECT_TRUE(mShown.frames.empty());
  EXPECT_EQ(device.PictureSize(), 304128u);
  EXPECT_EQ(device.PictureBufferSize(), 304138u);
  mpScript->outLength = 304128;
  channel->StorePacket(Packet(2, 1000));
  device.Tick();
  ASSERT_EQ(mShown.frames.size(), 1u);
  EXPECT_EQ(mShown.frames[0].muiWidth, 352u);
  EXPECT_EQ(mShown.frames[0].muiHeight, 288u);
  EXPECT_EQ(mShown.frames[0].muiSize, 304128u);
}

TEST_F(OutputDeviceTest, ACifStreamGetsItsBuffersFromThePictureSize) {
  auto channel = Video(VideoParam(352, 288));
  ASSERT_NE(channel, nullptr);
  EXPECT_EQ(channel->VideoOutput()->PictureBufferSize(), 304138u);
  EXPECT_EQ(channel->VideoOutput()->ReadBufferSize(), 76032u);
}

TEST_F(OutputDeviceTest, TheVideoTimerReadsOnItsOwnThreadEveryFiftyMilliseconds) {
  STRU_RECV_CHANNEL_PARAM param = VideoParam();
  param.mpVideoShow = &SShown::Video;
  param.mpVideoUser = &mShown;
  mPlayout.SetLatest({0x70000000, Now()});
  avs::CRecvChannel channel(mEnv, 1, mPlayout, [this](std::uint8_t, const STRU_RECV_CHANNEL_PARAM&) {
    return std::make_unique<ScriptedCodec>(mpScript);
  });
  ASSERT_TRUE(channel.Open(kVideo, param));
  ASSERT_TRUE(channel.Start());
  channel.StorePacket(Packet(1, 1000, kNoExtension, true));
  channel.StorePacket(Packet(2, 1000));
  std::unique_lock<std::mutex> guard(mShown.lock);
  // The first pass is due at once; each later one 50 ms (of the fake clock)
  // after it.
  for (std::size_t count = 1; count <= 2; ++count) {
    if (count > 1) mClock.Advance(50);
    ASSERT_TRUE(mShown.shown.wait_for(guard, std::chrono::seconds(10),
                                      [&] { return mShown.frames.size() >= count; }));
  }
  guard.unlock();
  channel.Close();
  EXPECT_EQ(channel.OutputDevice(), nullptr);
}

TEST_F(OutputDeviceTest, AudioIsDecodedAndShownBlockByBlock) {
  mpScript->outLength = 8192;
  auto channel = Audio();
  ASSERT_NE(channel, nullptr);
  avs::CAudioOutputDevice& device = *channel->AudioOutput();
  EXPECT_EQ(device.ReadFrame(0), 0);  // nothing yet
  channel->StorePacket(Packet(1, 5000));
  channel->StorePacket(Packet(3, 5000));  // 2 is lost
  mClock.Advance(200);
  EXPECT_EQ(device.ReadFrame(0), 1);
  EXPECT_EQ(device.ReadFrame(0), 1);  // the gap: a substitute
  EXPECT_EQ(device.ReadFrame(0), 1);
  ASSERT_EQ(mShown.blocks.size(), 3u);
  EXPECT_EQ(mShown.blocks[0].mulChannelID, 0x5ECu);
  EXPECT_EQ(mShown.blocks[0].muiSize, 8192u);
  EXPECT_EQ(mShown.blocks[0].mwChannels, 2);
  EXPECT_EQ(mShown.blocks[0].mwSampleRate, 44100);
  EXPECT_EQ(mShown.blocks[0].mwBitsPerSample, 16);
  EXPECT_EQ(Decodes(), 3u);
}

// Each frame whose turn came is played or filled in, once and in its
// place: the decoder sees the frames in order, with a request for a
// substitute (no data) wherever a frame is missing.
TEST_F(OutputDeviceTest, EveryLostAudioFrameIsFilledInOnceInItsPlace) {
  using Sequences = std::vector<std::uint16_t>;
  struct SStored {
    std::uint16_t sequence;
    int profile;
  };
  struct SCase {
    const char* name;
    std::vector<SStored> stored;
    std::vector<Sequences> decoded;  // {}: a substitute
  };
  const SCase cases[] = {
      {"one packet lost", {{1, kNoExtension}, {3, kNoExtension}}, {{1}, {}, {3}}},
      {"two packets lost", {{1, kNoExtension}, {4, kNoExtension}}, {{1}, {}, {}, {4}}},
      // A long stretch is filled in only as far as the player's queue covers
      // it; the rest would only delay what comes after.
      {"ten packets lost", {{1, kNoExtension}, {12, kNoExtension}}, {{1}, {}, {}, {}, {12}}},
      {"a frame missing its second part", {{1, kNoExtension}, {2, 2}, {4, kNoExtension}}, {{1}, {}, {4}}},
      // The hole stands for the whole frame; its orphaned part adds nothing.
      {"a frame missing its first part", {{1, kNoExtension}, {3, 0}, {4, kNoExtension}}, {{1}, {}, {4}}},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.name);
    mpScript = std::make_shared<Script>();
    mShown.blocks.clear();
    auto channel = Audio();
    ASSERT_NE(channel, nullptr);
    for (const SStored& packet : c.stored) channel->StorePacket(Packet(packet.sequence, 5000, packet.profile));
    mClock.Advance(200);
    for (int tick = 0; tick < 8; ++tick) channel->AudioOutput()->ReadFrame(0);
    std::vector<Sequences> decoded;
    for (const Bytes& input : mpScript->decoded) decoded.push_back(SequencesOf(input));
    EXPECT_EQ(decoded, c.decoded);
    EXPECT_EQ(mShown.blocks.size(), c.decoded.size());
  }
}

TEST_F(OutputDeviceTest, AudioThatArrivesAfterItsTurnIsNotPlayed) {
  auto channel = Audio();
  ASSERT_NE(channel, nullptr);
  channel->StorePacket(Packet(1, 5000));
  channel->StorePacket(Packet(3, 5000));
  mClock.Advance(200);
  for (int tick = 0; tick < 3; ++tick) channel->AudioOutput()->ReadFrame(0);
  ASSERT_EQ(Decodes(), 3u);  // 1, a substitute for 2, 3: the ring is empty
  // 2 comes at last, and 3 once more: both had their turn.
  EXPECT_FALSE(channel->StorePacket(Packet(2, 5000)));
  EXPECT_FALSE(channel->StorePacket(Packet(3, 5000)));
  channel->StorePacket(Packet(4, 5000));
  mClock.Advance(200);
  for (int tick = 0; tick < 3; ++tick) channel->AudioOutput()->ReadFrame(0);
  ASSERT_EQ(Decodes(), 4u);
  EXPECT_EQ(SequencesOf(mpScript->decoded.back()), std::vector<std::uint16_t>{4});
}

TEST_F(OutputDeviceTest, AudioThatCannotBeDecodedOrIsEmptyShowsNothing) {
  struct SCase {
    const char* name;
    std::int32_t decodeResult;
    std::int32_t outLength;
    std::int32_t fallback;
    std::int32_t result;
  };
  const SCase cases[] = {
      {"a failed decode", 0, 100, 0, 0},
      {"a failed decode with a fallback", 0, 100, 1, 1},
      {"a decoder still filling its pipeline", 1, 0, 0, 1},
  };
  // A frame that fails is filled in like a lost one; here the substitute
  // fails as well.
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.name);
    mpScript = std::make_shared<Script>();
    mpScript->result = c.decodeResult;
    mpScript->outLength = c.outLength;
    mShown.blocks.clear();
    auto channel = Audio();
    ASSERT_NE(channel, nullptr);
    channel->StorePacket(Packet(1, 5000));
    mClock.Advance(200);
    EXPECT_EQ(channel->AudioOutput()->ReadFrame(c.fallback), c.result);
    EXPECT_EQ(Decodes(), c.decodeResult == 1 ? 1u : 2u);
    EXPECT_TRUE(mShown.blocks.empty());
  }
}

TEST_F(OutputDeviceTest, APausedAudioStreamKeepsDraining) {
  auto channel = Audio();
  ASSERT_NE(channel, nullptr);
  channel->Pause(true);
  for (std::uint16_t i = 1; i <= 3; ++i) channel->StorePacket(Packet(i, 5000));
  mClock.Advance(200);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(channel->AudioOutput()->ReadFrame(0), 0);
  EXPECT_EQ(channel->DeliveredCount(), 3u);
  EXPECT_EQ(Decodes(), 0u);
  channel->Pause(false);
  channel->StorePacket(Packet(4, 5000));
  mClock.Advance(200);
  EXPECT_EQ(channel->AudioOutput()->ReadFrame(0), 1);
  EXPECT_EQ(mShown.Blocks(), 1u);
}

TEST_F(OutputDeviceTest, TheMixerPumpsEveryChannelAndClosesWithItsLastOne) {
  auto [first, second] = TwoAudioChannels(1);
  ASSERT_NE(second, nullptr);

  avs::CWaveMixPlay mixer(mEnv);
  ASSERT_TRUE(mixer.Open());
  mixer.AddChannel(first.get());
  mixer.AddChannel(second.get());
  // The timer's first pass is due at once and reads one frame per channel.
  ASSERT_TRUE(mShown.WaitForBlocks(2));
  EXPECT_EQ(mixer.GetChannelCount(), 2);

  EXPECT_FALSE(mixer.RemoveChannel(0x77));
  EXPECT_TRUE(mixer.RemoveChannel(0x5EC));
  EXPECT_TRUE(mixer.IsOpen());
  EXPECT_TRUE(mixer.RemoveChannel(0xB));
  EXPECT_FALSE(mixer.IsOpen());
  EXPECT_EQ(mixer.GetChannelCount(), 0);
  // Closed, it pumps nothing; the next audio channel opens it again.
  ASSERT_TRUE(mixer.Open());
  EXPECT_TRUE(mixer.IsOpen());
  mixer.Close();
}

TEST_F(OutputDeviceTest, APassReadsOneFrameOfEachChannelInListOrder) {
  auto [first, second] = TwoAudioChannels(2);
  ASSERT_NE(second, nullptr);
  avs::CWaveMixPlay mixer(mEnv);  // not opened: the test makes the passes
  mixer.AddChannel(second.get());
  mixer.AddChannel(first.get());
  mixer.DealMixSound();
  ASSERT_EQ(mShown.blocks.size(), 2u);
  EXPECT_EQ(mShown.blocks[0].mulChannelID, 0xBu);
  EXPECT_EQ(mShown.blocks[1].mulChannelID, 0x5ECu);
  mixer.DealMixSound();
  EXPECT_EQ(mShown.blocks.size(), 4u);
  mixer.DealMixSound();
  EXPECT_EQ(mShown.blocks.size(), 4u);
}

// Received streams through the real decoders: H.264 from bare x264, cut
// into packets as a sender cuts them, and AAC from the engine's encoder.
TEST_F(OutputDeviceTest, ReceivedH264IsDecodedIntoPictures) {
  videotest::StreamSpec spec;
  spec.frames = 4;
  const std::vector<Bytes> coded = videotest::EncodeStream(spec);
  ASSERT_EQ(coded.size(), 4u);
  STRU_RECV_CHANNEL_PARAM param = VideoParam(176, 144);
  param.mpVideoShow = &SShown::Video;
  param.mpVideoUser = &mShown;
  mPlayout.SetLatest({0x70000000, Now()});
  auto channel = Make(kVideo, param);
  ASSERT_NE(channel, nullptr);
  std::uint16_t sequence = 100;
  avs::CRtpPacket packet(0);
  for (std::size_t i = 0; i < coded.size(); ++i) {
    avs::CutFrameIntoPackets(coded[i], i == 0, 1000 + 66 * static_cast<std::uint32_t>(i),
                             {0x5EC, avs::rtp::kPayloadTypeH264}, sequence, packet,
                             [&](const avs::CRtpPacket& aPacket) { channel->StorePacket(aPacket); });
  }
  for (std::size_t i = 0; i < coded.size(); ++i) channel->VideoOutput()->Tick();
  ASSERT_EQ(mShown.frames.size(), 4u);
  for (const STRU_VIDEO_SHOW_DATA& frame : mShown.frames) {
    EXPECT_EQ(frame.muiSize, 176u * 144u * 3u);
    EXPECT_EQ(frame.muiWidth, 176u);
  }
  EXPECT_NE(mShown.pictures[0], mShown.pictures[3]);  // the pictures move
}

TEST_F(OutputDeviceTest, ReceivedAacIsDecodedIntoPcm) {
  SAacTone tone = AacTone(12);
  ASSERT_NE(tone.channel, nullptr);
  auto& channel = tone.channel;
  for (auto& [piece, packet] : tone.packets) {
    packet.SetTimestamp(5000 + 23 * piece);
    channel->StorePacket(packet);
  }
  mClock.Advance(200);
  for (int i = 0; i < 16; ++i) {
    channel->AudioOutput()->ReadFrame(0);
    mClock.Advance(23);
  }
  ASSERT_GE(mShown.blocks.size(), 8u);
  for (const Bytes& block : mShown.samples) {
    EXPECT_EQ(block.size(), static_cast<std::size_t>(kAacFrames * 4));
  }
}

// A tone sent as the sender sends it, one AAC frame a packet, stamped with
// its capture time and arriving on time, read by the mixer every 20 ms;
// one packet never comes. The sound goes on in step: a frame of silence in
// its place, and the tone after it where it would have been.
TEST_F(OutputDeviceTest, ALostAacFrameLeavesTheToneInStep) {
  constexpr int kFrames = kAacFrames;
  constexpr int kPieces = 64;
  constexpr std::uint16_t kLost = 30;
  SAacTone tone = AacTone(kPieces);
  ASSERT_NE(tone.channel, nullptr);
  auto& channel = tone.channel;
  struct SSent {
    avs::CRtpPacket packet;
    std::uint32_t at;
  };
  std::vector<SSent> sent;
  const std::uint32_t start = Now();
  for (auto& [piece, packet] : tone.packets) {
    const auto at = static_cast<std::uint32_t>(start + piece * kFrames * 1000 / 44100);
    packet.SetTimestamp(at);
    sent.push_back({packet, at});
  }
  avs::CWaveMixPlay mixer(mEnv);  // not opened: the test makes the passes
  mixer.AddChannel(channel.get());
  std::size_t next = 0;
  while (Now() < start + kPieces * 24 + 400) {
    for (; next < sent.size() && sent[next].at <= Now(); ++next) {
      if (next != kLost) channel->StorePacket(sent[next].packet);
    }
    mixer.DealMixSound();
    mClock.Advance(avs::CWaveMixPlay::kPeriodMs);
  }
  mixer.RemoveChannel(0x5EC);

  ASSERT_EQ(mShown.samples.size(), sent.size());
  std::vector<std::int16_t> pcm;
  for (const Bytes& block : mShown.samples) {
    ASSERT_EQ(block.size(), static_cast<std::size_t>(kFrames * 4));
    const auto* samples = reinterpret_cast<const std::int16_t*>(block.data());
    pcm.insert(pcm.end(), samples, samples + kFrames * 2);
  }
  EXPECT_EQ(mShown.samples[kLost], Bytes(kFrames * 4, 0));
  // From the third frame on, past the decoder's start.
  const std::vector<double> left = avs::test::Channel(pcm, 2, 0);
  const std::vector<double> steady(left.begin() + 2 * kFrames, left.end());
  const std::vector<bool> filledIn = avs::test::FilledIn(steady, kFrames / 2, kFrames);
  EXPECT_GT(avs::test::FitSine(steady, 1000, 44100, filledIn).dSnrDb, 25.0);
}

}  // namespace
