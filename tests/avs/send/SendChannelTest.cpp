// The send channel with the real codecs and a sender that records the
// packets: what it refuses to create, how it configures its video device,
// and how encoded frames become packets.
#include "avs/send/SendChannel.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "avs/send/AudioInputDevice.h"
#include "avs/send/VideoInputDevice.h"
#include "testbed/AvsFakes.h"
#include "testbed/Harness.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// Keeps every payload type and packet it is handed, in call order, and answers each send with
// mucAnswer; the packetizing test sets the answer to 0 for its last frame, and those packets are
// left out of the channel's statistics.
class RecordingSender final : public avs::IRtpSender {
 public:
  std::uint8_t SendRtp(std::uint8_t aucPayloadType, const avs::CRtpPacket& aPacket) override {
    mPayloadTypes.push_back(aucPayloadType);
    mPackets.emplace_back(aPacket);
    return mucAnswer;
  }
  std::vector<std::uint8_t> mPayloadTypes;
  std::vector<avs::CRtpPacket> mPackets;
  std::uint8_t mucAnswer = 1;
};

// 44100 Hz stereo at 16 bits gives 2 × 2 = 4 bytes per frame and 44100 × 4 = 176400 bytes per
// second, the figures the closed-channel test reads back from the audio device.
STRU_SEND_CHANNEL_PARAM Audio() {
  STRU_SEND_CHANNEL_PARAM param;
  param.mbyPayloadType = 11;
  param.mwAudioKBitsPerSec = 32;
  param.mlSamplesPerSec = 44100;
  param.mwChannels = 2;
  param.mwBitsPerSample = 16;
  return param;
}

// 176×144 at payload type 29; the frame rate and the key-frame setting are the two inputs the
// key-frame table test varies.
STRU_SEND_CHANNEL_PARAM Video(std::uint16_t awFps = 10, std::uint16_t awKeySetting = 10) {
  STRU_SEND_CHANNEL_PARAM param;
  param.mbyPayloadType = 29;
  param.muiWidth = 176;
  param.muiHeight = 144;
  param.mwFramesPerSecond = awFps;
  param.mwKeyFrameSetting = awKeySetting;
  param.mwVideoKBitsPerSec = 200;
  return param;
}

class SendChannelTest : public ::testing::Test {
 protected:
  testbed::FakeClock mClock;
  testbed::RecordingLogSink mLog;
  avs::SEnv mEnv{.mpClock = &mClock, .mpLog = &mLog};
  RecordingSender mSender;
};

TEST_F(SendChannelTest, RequestsOfAnotherPayloadTypeOrKindAreRefused) {
  struct SCase {
    const char* pszName;
    std::uint8_t ucKind;
    STRU_SEND_CHANNEL_PARAM param;
    const char* pszLine;
  };
  STRU_SEND_CHANNEL_PARAM oldH264 = Video();
  oldH264.mbyPayloadType = 10;
  STRU_SEND_CHANNEL_PARAM opus = Audio();
  opus.mbyPayloadType = 13;
  const SCase cases[] = {
      // The device was opened before the payload type was looked at.
      {"video with payload type 10", 1, oldH264, "CEndPoint::CreateChannel:不支持的编码 类型"},
      {"audio with payload type 13", 0, opus, "CEndPoint::CreateChannel: 没有匹配的编码格式!"},
      {"kind 2", 2, Audio(), "CEndPoint::CreateChannel:参数传递错误"},
  };
  // Each case gets a fresh channel and a cleared log, so the one matching line belongs to it; a
  // refused Create leaves both inputs null, and Open then fails.
  for (SCase c : cases) {
    SCOPED_TRACE(c.pszName);
    mLog.Clear();
    avs::CSendChannel channel(mEnv, mSender, 0);
    EXPECT_FALSE(channel.Create(c.ucKind, c.param));
    EXPECT_EQ(mLog.CountContaining(c.pszLine), 1u);
    EXPECT_EQ(channel.AudioInput(), nullptr);
    EXPECT_EQ(channel.VideoInput(), nullptr);
    EXPECT_FALSE(channel.Open());
  }
  // A valid video request on a fresh channel still succeeds, so the refusals above came from the
  // parameters and not from the fixture.
  avs::CSendChannel channel(mEnv, mSender, 0);
  STRU_SEND_CHANNEL_PARAM video = Video();
  EXPECT_TRUE(channel.Create(1, video));
  EXPECT_TRUE(channel.Open());
  EXPECT_EQ(channel.PayloadType(), 29);
}

// The mic's configured frame rate is raised to twice the frame rate on its
// way to the key-frame interval, and written back; the device takes 1 to
// 20 as given and 5 for anything else.
TEST_F(SendChannelTest, TheKeyFrameSettingIsRaisedToTwiceTheFrameRate) {
  struct SCase {
    std::uint16_t wFps;
    std::uint16_t wSetting;
    std::uint16_t wWrittenBack;
    std::int16_t wDeviceInterval;
    std::int16_t wMinimumIntervalMs;
  };
  // Traced rows: at 15 fps twice the rate is 30, above the setting of 20, so 30 is written back,
  // and the device, outside 1 to 20, uses 5; at 5 fps twice is 10, below 20, so 20 stays. In every
  // row the minimum interval fits 1000 / fps − 10 in integer ms, for example 1000 / 15 = 66, less
  // 10 is 56.
  const SCase cases[] = {
      {15, 20, 30, 5, 56}, {10, 10, 20, 20, 90}, {5, 20, 20, 20, 190}, {8, 12, 16, 16, 115}};
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.wFps);
    avs::CSendChannel channel(mEnv, mSender, 0);
    STRU_SEND_CHANNEL_PARAM param = Video(c.wFps, c.wSetting);
    ASSERT_TRUE(channel.Create(1, param));
    EXPECT_EQ(param.mwKeyFrameSetting, c.wWrittenBack);
    EXPECT_EQ(channel.VideoInput()->KeyFrameInterval(), c.wDeviceInterval);
    EXPECT_EQ(channel.VideoInput()->MinimumIntervalMs(), c.wMinimumIntervalMs);
  }
}

TEST_F(SendChannelTest, AnEncoderThatDoesNotOpenFailsTheChannel) {
  avs::CSendChannel channel(mEnv, mSender, 0);
  STRU_SEND_CHANNEL_PARAM odd = Video();
  odd.muiWidth = 177;
  // Create accepts a width of 177; only Open, where the encoder is opened, refuses it, and it logs
  // exactly once.
  ASSERT_TRUE(channel.Create(1, odd));
  EXPECT_FALSE(channel.Open());
  EXPECT_EQ(mLog.CountContaining("m_pCodec->Open 失败"), 1u);
}

// Encoded frames are cut into packets of at most 960 payload bytes with the
// stream's SSRC and payload type and consecutive sequence numbers that run
// on across frames and wrap; only packets a room session took are counted.
TEST_F(SendChannelTest, FramesBecomePacketsAndOnlyTakenOnesAreCounted) {
  // Numbering starts at 65534, so the wrap falls inside the first frame: its 2000 bytes go out as
  // 960, 960 and 80 under 65534, 65535 and 0. The 10-byte second frame takes 1 and leaves 2 as the
  // next number.
  avs::CSendChannel channel(mEnv, mSender, 65534);
  STRU_SEND_CHANNEL_PARAM video = Video();
  ASSERT_TRUE(channel.Create(1, video));
  channel.SetSsrc(0xC0FFEE);
  ASSERT_TRUE(channel.Open());

  const Bytes frame(2000, 0x42);
  channel.Packetize(frame, true, 777);
  // From here the sender answers 0, so the second frame's packet is sent but not counted: 3
  // packets, and octets summed over whole packets (Size, not payload length) of the first three.
  mSender.mucAnswer = 0;
  channel.Packetize(Bytes(10, 0x43), false, 877);
  ASSERT_EQ(mSender.mPackets.size(), 4u);
  const std::uint16_t sequences[] = {65534, 65535, 0, 1};
  const int payloads[] = {960, 960, 80, 10};
  for (std::size_t i = 0; i < mSender.mPackets.size(); ++i) {
    SCOPED_TRACE(i);
    const avs::CRtpPacket& packet = mSender.mPackets[i];
    EXPECT_EQ(mSender.mPayloadTypes[i], 29);
    EXPECT_EQ(packet.PayloadType(), 29);
    EXPECT_EQ(packet.Ssrc(), 0xC0FFEEu);
    EXPECT_EQ(packet.SequenceNumber(), sequences[i]);
    EXPECT_EQ(packet.PayloadLength(), payloads[i]);
    // The marker follows the flag passed with the frame on every packet of that frame, and each
    // packet carries its frame's timestamp.
    EXPECT_EQ(packet.Marker(), i < 3);
    EXPECT_EQ(packet.Timestamp(), i < 3 ? 777u : 877u);
  }
  EXPECT_EQ(channel.NextSequence(), 2);
  EXPECT_EQ(channel.Statistics().PacketsSent(), 3u);
  EXPECT_EQ(channel.Statistics().OctetsSent(),
            static_cast<std::uint64_t>(mSender.mPackets[0].Size() + mSender.mPackets[1].Size() +
                                       mSender.mPackets[2].Size()));
}

TEST_F(SendChannelTest, AClosedChannelTakesNoMoreFrames) {
  avs::CSendChannel channel(mEnv, mSender, 0);
  STRU_SEND_CHANNEL_PARAM audio = Audio();
  ASSERT_TRUE(channel.Create(0, audio));
  ASSERT_TRUE(channel.Open());
  EXPECT_EQ(channel.AudioInput()->FramesPerPacket(), 1u);
  EXPECT_EQ(channel.AudioInput()->BytesPerFrame(), 4);
  EXPECT_EQ(channel.AudioInput()->BytesPerSecond(), 176400u);
  const Bytes silence(8192, 0);
  EXPECT_TRUE(channel.InputAudio(silence.data(), 8192, 0));
  // An audio channel refuses video input; after Close it refuses audio too and reports itself
  // disabled.
  EXPECT_FALSE(channel.InputVideo(silence.data(), 8192, 0));
  channel.Close();
  EXPECT_FALSE(channel.InputAudio(silence.data(), 8192, 0));
  EXPECT_FALSE(channel.IsEnabled());
}

}  // namespace
