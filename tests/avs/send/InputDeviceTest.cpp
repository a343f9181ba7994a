// The input devices on a fake clock, with a scripted encoder and a
// packetizer that records what it is handed: which frames are shown and
// encoded, which ask for key frames and which marker goes out, and how the
// audio device gates silence and stamps its packets.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <tuple>
#include <utility>
#include <stdexcept>
#include <string>
#include <vector>

#include "avs/codec/Codec.h"
#include "avs/send/AudioInputDevice.h"
#include "avs/send/VideoInputDevice.h"
#include "testbed/AvsFakes.h"
#include "testbed/Harness.h"
#include "tests/avs/audio/AudioTestSignals.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

struct SPacketized {
  Bytes mData;
  bool mbMarker = false;
  std::uint32_t muiTimestamp = 0;
};

class RecordingPacketizer final : public avs::IPacketizer {
 public:
  void Packetize(std::span<const std::uint8_t> aData, bool abMarker,
                 std::uint32_t auiTimestamp) override {
    mSent.push_back({Bytes(aData.begin(), aData.end()), abMarker, auiTimestamp});
  }
  std::vector<SPacketized> mSent;
};

// An encoder that writes what the test says and records what it was asked.
class ScriptedEncoder final : public avs::CAudioCodec {
 public:
  struct SCall {
    std::int32_t miLength = 0;
    std::int32_t miCapacity = 0;
    std::int32_t miKeyAsked = 0;
  };
  std::int32_t Open(std::int32_t) override { return 1; }
  void Close() override {}
  std::int32_t DeCodec(const std::uint8_t*, std::int32_t, std::uint8_t*, std::int32_t,
                       std::int32_t*, std::int8_t) override {
    return 0;
  }
  std::int32_t EnCodec(const std::uint8_t*, std::int32_t aiLength, std::uint8_t* apOut,
                       std::int32_t aiCapacity, std::int32_t* apOutLength,
                       std::int32_t* apKeyFlag) override {
    mCalls.push_back({aiLength, aiCapacity, apKeyFlag != nullptr ? *apKeyFlag : -1});
    if (mbThrow) throw std::runtime_error("scripted");
    const std::size_t call = mCalls.size() - 1;
    const std::int32_t length = call < mLengths.size() ? mLengths[call] : miLength;
    for (std::int32_t i = 0; i < length; ++i) apOut[i] = static_cast<std::uint8_t>(call);
    *apOutLength = length;
    if (apKeyFlag != nullptr) *apKeyFlag = mKeyFrames.count(static_cast<int>(call)) ? 1 : 0;
    return miResult;
  }
  std::int32_t GetEncodeDelayMs() const override { return miDelayMs; }
  std::int32_t GetFrameSamples() const override { return miFrameSamples; }

  std::vector<SCall> mCalls;
  std::vector<std::int32_t> mLengths;  // per call; then miLength
  std::int32_t miLength = 100;
  std::int32_t miResult = 1;
  std::int32_t miDelayMs = 0;
  std::int32_t miFrameSamples = 0;  // 0: whole blocks
  std::set<int> mKeyFrames;  // calls that the encoder makes key frames
  bool mbThrow = false;
};

// ---------------------------------------------------------------------
// Video

class VideoInputDeviceTest : public ::testing::Test {
 protected:
  void Configure(std::uint32_t auiFps, std::int32_t aiKeyInterval = 5) {
    mDevice.SetSize(176, 144);
    mDevice.SetFrameRate(auiFps);
    mDevice.SetKeyFrameInterval(aiKeyInterval);
    mDevice.SetPreviewCallBack(&VideoInputDeviceTest::OnPreview, this);
    ASSERT_TRUE(mDevice.Open());
    mDevice.SetCodec(&mEncoder);
    mDevice.SetPacketizer(&mPacketizer);
  }
  static std::int32_t OnPreview(void* apUser, const STRU_VIDEO_SHOW_DATA* apFrame) {
    auto* self = static_cast<VideoInputDeviceTest*>(apUser);
    self->mPreviews.push_back(*apFrame);
    return 1;
  }
  // A frame `aiAfterMs` after the last one; whether it was shown and
  // whether it was encoded.
  std::pair<bool, bool> Frame(avs::CVideoInputDevice& aDevice, std::int64_t aiAfterMs) {
    mClock.Advance(aiAfterMs);
    const std::size_t previews = mPreviews.size();
    const std::size_t calls = mEncoder.mCalls.size();
    aDevice.InputFrame(mFrame.data(), static_cast<std::uint32_t>(mFrame.size()),
                       static_cast<std::uint64_t>(mClock.NowMs()));
    return {mPreviews.size() > previews, mEncoder.mCalls.size() > calls};
  }
  std::pair<bool, bool> Frame(std::int64_t aiAfterMs) { return Frame(mDevice, aiAfterMs); }

  testbed::FakeClock mClock;
  testbed::RecordingLogSink mLog;
  avs::SEnv mEnv{.mpClock = &mClock, .mpLog = &mLog};
  avs::CVideoInputDevice mDevice{mEnv};
  ScriptedEncoder mEncoder;
  RecordingPacketizer mPacketizer;
  std::vector<STRU_VIDEO_SHOW_DATA> mPreviews;
  Bytes mFrame = Bytes(176 * 144 * 3, 0x55);
};

// A frame closer than 40 ms to the last one taken is neither shown nor
// encoded; one taken is encoded only when 1000 / fps − 10 ms have passed
// since the last encoded frame.
TEST_F(VideoInputDeviceTest, FramesAreShownAndEncodedByTheirSpacing) {
  struct SCase {
    const char* pszName;
    std::uint32_t uiFps;
    std::vector<std::int64_t> gaps;  // ms after the previous frame
    std::string shown;               // one letter per frame
    std::string encoded;
  };
  const SCase cases[] = {
      {"39 ms apart", 25, {0, 39, 1}, "101", "101"},
      {"40 ms apart", 25, {0, 40, 40}, "111", "111"},
      {"15 fps, every 40 ms", 15, {0, 40, 40, 40, 40, 40}, "111111", "101010"},
      {"15 fps, 55 ms", 15, {0, 55}, "11", "10"},
      {"15 fps, 56 ms", 15, {0, 56}, "11", "11"},
      {"10 fps, every 45 ms", 10, {0, 45, 45, 45, 45}, "11111", "10101"},
      {"200 fps never waits beyond 40 ms", 200, {0, 40, 40}, "111", "111"},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.pszName);
    avs::CVideoInputDevice device(mEnv);
    device.SetSize(176, 144);
    device.SetFrameRate(c.uiFps);
    device.SetPreviewCallBack(&VideoInputDeviceTest::OnPreview, this);
    ASSERT_TRUE(device.Open());
    device.SetCodec(&mEncoder);
    device.SetPacketizer(&mPacketizer);
    std::string shown;
    std::string encoded;
    for (const std::int64_t gap : c.gaps) {
      const auto [wasShown, wasEncoded] = Frame(device, gap == 0 ? 1000 : gap);
      shown += wasShown ? '1' : '0';
      encoded += wasEncoded ? '1' : '0';
    }
    EXPECT_EQ(shown, c.shown);
    EXPECT_EQ(encoded, c.encoded);
  }
}

TEST_F(VideoInputDeviceTest, TheRulesHoldAcrossTheTickWrap) {
  mClock.Advance(0xFFFFFFFFll - mClock.NowMs() % 0x100000000ll - 20);
  Configure(15);
  EXPECT_EQ(Frame(0), std::make_pair(true, true));
  EXPECT_EQ(Frame(39), std::make_pair(false, false));  // across the wrap
  EXPECT_EQ(Frame(1), std::make_pair(true, false));
  EXPECT_EQ(Frame(40), std::make_pair(true, true));
}

// The device asks for a key frame every n encoded frames, but what goes out
// as the marker is the encoder's own mark.
TEST_F(VideoInputDeviceTest, KeyFramesAreAskedEveryNFramesAndTheEncoderDecides) {
  Configure(10, 5);
  mEncoder.mKeyFrames = {0, 7};
  for (int i = 0; i < 12; ++i) Frame(100);
  std::string asked;
  for (const ScriptedEncoder::SCall& call : mEncoder.mCalls) asked += call.miKeyAsked ? 'K' : '.';
  EXPECT_EQ(asked, "K....K....K.");
  std::string markers;
  for (const SPacketized& sent : mPacketizer.mSent) markers += sent.mbMarker ? 'K' : '.';
  EXPECT_EQ(markers, "K......K....");
  // Stamped with the capture time; the preview carries the configured size.
  EXPECT_EQ(mPacketizer.mSent.back().muiTimestamp, static_cast<std::uint32_t>(mClock.NowMs()));
  EXPECT_EQ(mPreviews.back().muiWidth, 176u);
  EXPECT_EQ(mPreviews.back().muiHeight, 144u);
  EXPECT_EQ(mPreviews.back().muiBitCount, 24u);
  EXPECT_EQ(mPreviews.back().mulChannelID, 0u);
  EXPECT_EQ(mPreviews.back().muiSize, mFrame.size());
}

TEST_F(VideoInputDeviceTest, KeyFrameIntervalsOutsideOneToTwentyBecomeFive) {
  const std::pair<std::int32_t, std::int16_t> cases[] = {{0, 5}, {1, 1}, {20, 20}, {21, 5}, {-3, 5}, {30, 5}};
  for (const auto& [given, taken] : cases) {
    mDevice.SetKeyFrameInterval(given);
    EXPECT_EQ(mDevice.KeyFrameInterval(), taken) << given;
  }
}

// A disabled device still shows its frames; encoder failures and
// exceptions drop the frame, and the next one is encoded as usual.
TEST_F(VideoInputDeviceTest, FramesThatAreNotSentAreDroppedQuietly) {
  Configure(10);
  mDevice.SetEnabled(false);
  EXPECT_EQ(Frame(100), std::make_pair(true, false));
  mDevice.SetEnabled(true);
  mEncoder.miResult = 0;
  EXPECT_EQ(Frame(100), std::make_pair(true, true));
  mEncoder.miResult = 1;
  mEncoder.mbThrow = true;
  EXPECT_EQ(Frame(100), std::make_pair(true, true));
  EXPECT_EQ(mLog.CountContaining("the encoder failed on a frame: scripted"), 1u);
  mEncoder.mbThrow = false;
  mEncoder.miLength = 0;
  Frame(100);
  EXPECT_TRUE(mPacketizer.mSent.empty());
  mEncoder.miLength = 100;
  Frame(100);
  ASSERT_EQ(mPacketizer.mSent.size(), 1u);
  // Only encoded frames count towards the key-frame rhythm.
  EXPECT_EQ(mDevice.EncodedFrames(), 1u);
}

TEST_F(VideoInputDeviceTest, TheEncodeBufferFollowsThePictureSize) {
  const std::tuple<std::uint32_t, std::uint32_t, std::size_t> cases[] = {
      {176, 144, 76032}, {320, 240, 76032}, {352, 288, 304128}, {128, 96, 76032}, {576, 432, 746496}};
  for (const auto& [width, height, bytes] : cases) {
    mDevice.SetSize(width, height);
    ASSERT_TRUE(mDevice.Open());
    EXPECT_EQ(mDevice.EncodeBufferSize(), bytes) << width << "x" << height;
    std::int16_t w = 0;
    std::int16_t h = 0;
    std::int16_t bits = 0;
    mDevice.GetFormat(&w, &h, &bits);
    EXPECT_EQ(std::make_tuple(w, h, bits),
              std::make_tuple(static_cast<std::int16_t>(width), static_cast<std::int16_t>(height), std::int16_t{24}));
  }
}

TEST(VideoRateAdapterTest, AverageSizesGiveTheirTargets) {
  const std::pair<std::uint32_t, std::uint16_t> cases[] = {
      {801, 2}, {800, 5}, {501, 5}, {500, 8}, {351, 8}, {350, 10}, {151, 10},
      {150, 12}, {101, 12}, {100, 14}, {61, 14}, {60, 15}, {0, 15}};
  for (const auto& [average, target] : cases) {
    EXPECT_EQ(avs::CVideoRateAdapter::Target(average), target) << average;
  }
}

// Decisions on every 2nd frame, from the 12th on every 6th, moving half way
// (truncating toward zero) from level 3.
TEST(VideoRateAdapterTest, TheLevelMovesHalfWayOnEachDecision) {
  avs::CVideoRateAdapter adapter;
  std::vector<int> decisions;
  for (int frame = 1; frame <= 24; ++frame) {
    const std::optional<std::uint16_t> level = adapter.Step(40);  // target 15
    if (level) decisions.push_back(frame * 100 + *level);
  }
  // 3 → 9 → 12 → 13 → 14 → 14 ...: (15 − 14) / 2 is 0.
  EXPECT_EQ(decisions, (std::vector<int>{209, 412, 613, 814, 1014, 1214, 1814, 2414}));
  EXPECT_EQ(adapter.Period(), 6u);
  avs::CVideoRateAdapter falling;
  falling.Step(1000);
  EXPECT_EQ(falling.Step(1000), std::optional<std::uint16_t>(3));  // 3 + (2 − 3) / 2 truncates to 3
}

TEST_F(VideoInputDeviceTest, TheRateStepSetsRateAndKeyIntervalOnlyWhenOn) {
  Configure(10, 20);
  mDevice.EnableRateAdapter(false);
  mDevice.RateStep(40);
  mDevice.RateStep(40);
  EXPECT_EQ(mDevice.KeyFrameInterval(), 20);
  mDevice.EnableRateAdapter(true);
  mDevice.RateStep(40);
  mDevice.RateStep(40);
  EXPECT_EQ(mDevice.KeyFrameInterval(), 9);
  EXPECT_EQ(mDevice.MinimumIntervalMs(), 1000 / 9 - 10);
}

// ---------------------------------------------------------------------
// Audio

class AudioInputDeviceTest : public ::testing::Test {
 protected:
  static constexpr int kFrames = 2048;

  AudioInputDeviceTest() : mDevice(mEnv) {
    mDevice.SetPcmFormat(2, 44100, 16);
    mDevice.SetVoiceDetection(0, 1000, false);
    mDevice.SetCodec(&mEncoder);
    mDevice.SetPacketizer(&mPacketizer);
  }

  // A tone loud enough to open speech at once.
  static Bytes Speech() { return Pcm(avs::test::Tone(1000, 44100, 2, kFrames, 8000.0)); }
  // A faint hiss: many zero crossings, hardly any energy.
  static Bytes Quiet() {
    std::vector<std::int16_t> pcm(kFrames * 2);
    for (std::size_t i = 0; i < pcm.size(); ++i) pcm[i] = (i / 2) % 2 == 0 ? 20 : -20;
    return Pcm(pcm);
  }
  static Bytes Pcm(const std::vector<std::int16_t>& aSamples) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(aSamples.data());
    return Bytes(bytes, bytes + aSamples.size() * 2);
  }
  bool Input(const Bytes& aBlock, std::uint64_t aui64CaptureMs = 5000) {
    return mDevice.InputBlock(aBlock.data(), static_cast<std::uint32_t>(aBlock.size()), aui64CaptureMs);
  }
  std::string Markers() const {
    std::string markers;
    for (const SPacketized& sent : mPacketizer.mSent) markers += sent.mbMarker ? 'M' : '.';
    return markers;
  }

  testbed::FakeClock mClock;
  testbed::RecordingLogSink mLog;
  avs::SEnv mEnv{.mpClock = &mClock, .mpLog = &mLog};
  avs::CAudioInputDevice mDevice;
  ScriptedEncoder mEncoder;
  RecordingPacketizer mPacketizer;
};

// Speech closes on the third quiet block in a row (the first quiet block
// after the tone still carries the tone's edge in the filtered copy, so the
// fourth); silent blocks are not encoded, and the next speech goes out with
// the marker, as a new talk spurt.
TEST_F(AudioInputDeviceTest, SilenceIsNotEncodedAndTheNextSpeechCarriesTheMarker) {
  const std::vector<Bytes> blocks = {Speech(), Speech(), Quiet(), Quiet(), Quiet(),
                                     Quiet(),  Quiet(),  Speech(), Speech()};
  for (const Bytes& block : blocks) EXPECT_TRUE(Input(block));
  EXPECT_EQ(mEncoder.mCalls.size(), 7u);
  EXPECT_EQ(Markers(), ".....M.");
  // The encoder writes after the gathered bytes, in what is left of 2048.
  EXPECT_EQ(mEncoder.mCalls[0].miCapacity, 2048);
  EXPECT_EQ(mEncoder.mCalls[0].miLength, 8192);
}

// With several blocks to a packet, silence sends what was gathered at
// once, and the marker belongs to the packet that starts the talk spurt.
TEST_F(AudioInputDeviceTest, SilenceSendsWhatWasGathered) {
  mDevice.SetFramesPerPacket(6);
  for (const Bytes& block : {Speech(), Speech(), Quiet(), Quiet(), Quiet(), Quiet()}) Input(block);
  ASSERT_EQ(mPacketizer.mSent.size(), 1u);
  EXPECT_EQ(mPacketizer.mSent[0].mData.size(), 500u);  // five blocks of 100 bytes
  EXPECT_EQ(mEncoder.mCalls[3].miCapacity, 2048 - 300);
  for (int i = 0; i < 6; ++i) Input(Speech());
  EXPECT_EQ(Markers(), ".M");
  EXPECT_EQ(mPacketizer.mSent[1].mData.size(), 600u);
}

// An encoder that holds audio back writes nothing for the first block; the
// marker waits for the first audio that goes out, and each packet is
// stamped with its audio's capture time: the block's minus the delay.
TEST_F(AudioInputDeviceTest, PacketsAreStampedWithTheirAudiosCaptureTime) {
  Input(Quiet());  // silence from the start: the marker is due
  mEncoder.mLengths = {0, 120, 130};
  mEncoder.miDelayMs = 46;
  Input(Speech(), 10000);
  EXPECT_TRUE(mPacketizer.mSent.empty());
  Input(Speech(), 10046);
  Input(Speech(), 10093);
  ASSERT_EQ(mPacketizer.mSent.size(), 2u);
  EXPECT_EQ(Markers(), "M.");
  EXPECT_EQ(mPacketizer.mSent[0].muiTimestamp, 10000u);
  EXPECT_EQ(mPacketizer.mSent[1].muiTimestamp, 10047u);
}

// A codec of 1024-sample frames gets the host's block of 2048 frame by
// frame: each frame goes out in a packet of its own at once, stamped with
// its own capture time (23.2 ms after the block's for the second), and only
// the first packet of a talk spurt has the marker.
TEST_F(AudioInputDeviceTest, AFramedCodecGetsTheBlockFrameByFrame) {
  mEncoder.miFrameSamples = 1024;
  mEncoder.mLengths = {0, 120, 130, 140};
  mEncoder.miDelayMs = 46;
  Input(Quiet());
  Input(Speech(), 10000);
  Input(Speech(), 10046);
  ASSERT_EQ(mEncoder.mCalls.size(), 4u);
  for (const auto& call : mEncoder.mCalls) EXPECT_EQ(call.miLength, 4096);
  ASSERT_EQ(mPacketizer.mSent.size(), 3u);
  EXPECT_EQ(Markers(), "M..");
  EXPECT_EQ(mPacketizer.mSent[0].mData.size(), 120u);
  EXPECT_EQ(mPacketizer.mSent[0].muiTimestamp, 10023u - 46u);
  EXPECT_EQ(mPacketizer.mSent[1].muiTimestamp, 10046u - 46u);
  EXPECT_EQ(mPacketizer.mSent[2].muiTimestamp, 10069u - 46u);
  // A failing frame fails the block.
  mEncoder.miResult = 0;
  EXPECT_FALSE(Input(Speech(), 10093));
}

TEST_F(AudioInputDeviceTest, WhatIsNotEncodedIsSaid) {
  // Longer than the host's block: refused before anything runs.
  const Bytes tooLong(8194, 0);
  EXPECT_FALSE(Input(tooLong));
  EXPECT_EQ(mLog.CountContaining("refused a block of 8194 bytes"), 1u);
  EXPECT_TRUE(mEncoder.mCalls.empty());
  // An encoder failure answers false and keeps the gathered audio.
  mDevice.SetFramesPerPacket(2);
  EXPECT_TRUE(Input(Speech()));
  mEncoder.miResult = 0;
  EXPECT_FALSE(Input(Speech()));
  mEncoder.miResult = 1;
  EXPECT_TRUE(Input(Speech()));
  ASSERT_EQ(mPacketizer.mSent.size(), 1u);
  Bytes expected(100, 0);
  expected.resize(200, 2);
  EXPECT_EQ(mPacketizer.mSent[0].mData, expected);
  // A disabled device encodes nothing.
  mDevice.SetEnabled(false);
  EXPECT_TRUE(Input(Speech()));
  EXPECT_EQ(mEncoder.mCalls.size(), 3u);
}

TEST_F(AudioInputDeviceTest, WithVoiceDetectionOffEveryBlockIsEncoded) {
  mDevice.SetVoiceDetection(0, 1000, true);
  for (int i = 0; i < 4; ++i) Input(Quiet());
  EXPECT_EQ(mPacketizer.mSent.size(), 4u);
  EXPECT_EQ(Markers(), "....");
}

}  // namespace
