// The chat-room video object on its own: opening when no port can be had,
// the open-mic count behind voice detection, who speaks, and where the own
// video takes its configuration from.
#include <gtest/gtest.h>

#include <cstdint>

#include "avs/room/ChatRoomVideo.h"
#include "testbed/AvsFakes.h"
#include "testbed/Harness.h"
#include "tests/avs/room/RoomTestSupport.h"

namespace {

using avs::CChatRoomVideo;
using roomtest::AudioConf;
using roomtest::VideoConf;

class ChatRoomVideoTest : public ::testing::Test {
 protected:
  testbed::RecordingLogSink mLog;
  avs::SEnv mEnv{.mpLog = &mLog};
};

TEST_F(ChatRoomVideoTest, WhenNoPortCanBeBoundOpeningFailsAndLeavesItClosed) {
  // An address of no interface of this machine: every bind fails.
  CChatRoomVideo room(mEnv, "192.0.2.1");
  EXPECT_FALSE(room.OpenAvs());
  EXPECT_FALSE(room.IsOpen());
  EXPECT_EQ(room.EndPoint(), nullptr);
  // A mic made meanwhile does not open.
  ASSERT_TRUE(room.CreateMic(1));
  EXPECT_FALSE(room.OpenMic(1, nullptr, nullptr, nullptr, nullptr));
}

// Stream ids must not follow from the time: two engines whose clocks read
// the same tick still speak under different ids.
TEST_F(ChatRoomVideoTest, TwoEnginesOnOneClockTickDrawDifferentStreamIds) {
  testbed::FakeClock clock;
  avs::SEnv env{.mpClock = &clock, .mpLog = &mLog};
  CChatRoomVideo first(env, "127.0.0.1");
  CChatRoomVideo second(env, "127.0.0.1");
  ASSERT_TRUE(first.OpenAvs());
  ASSERT_TRUE(second.OpenAvs());
  for (const std::uint32_t device : {0u, 1u}) {
    SCOPED_TRACE(device);
    EXPECT_NE(first.Device(device).AudioSsrc(), 0u);
    EXPECT_NE(first.Device(device).AudioSsrc(), second.Device(device).AudioSsrc());
    EXPECT_NE(first.Device(device).VideoSsrc(), second.Device(device).VideoSsrc());
  }
  // Nor do the devices of one engine share ids.
  EXPECT_NE(first.Device(0).AudioSsrc(), first.Device(1).AudioSsrc());
}

// Mics 1..15 count as other speakers; a second one makes the own voice
// detection stricter until one of them closes.
TEST_F(ChatRoomVideoTest, TwoOpenMicsBesideMicZeroSwitchVoiceDetection) {
  CChatRoomVideo room(mEnv, "127.0.0.1");
  ASSERT_TRUE(room.OpenAvs());
  for (const std::uint32_t mic : {0u, 1u, 2u}) ASSERT_TRUE(room.CreateMic(mic));
  ASSERT_TRUE(room.OpenMic(0, nullptr, nullptr, nullptr, nullptr));
  ASSERT_TRUE(room.OpenMic(1, nullptr, nullptr, nullptr, nullptr));
  EXPECT_EQ(room.VoiceDetectionMode(), 0);
  ASSERT_TRUE(room.OpenMic(2, nullptr, nullptr, nullptr, nullptr));
  EXPECT_EQ(room.VoiceDetectionMode(), 2);
  // Opened twice: refused, and not counted.
  EXPECT_FALSE(room.OpenMic(2, nullptr, nullptr, nullptr, nullptr));
  ASSERT_TRUE(room.CloseMic(1));
  EXPECT_EQ(room.VoiceDetectionMode(), 0);
  ASSERT_TRUE(room.OpenMic(1, nullptr, nullptr, nullptr, nullptr));
  EXPECT_EQ(room.VoiceDetectionMode(), 2);
}

TEST_F(ChatRoomVideoTest, OneMicSpeaksAtATime) {
  CChatRoomVideo room(mEnv, "127.0.0.1");
  ASSERT_TRUE(room.OpenAvs());
  const STRU_AUDIO_CONFIG aac = AudioConf();
  const STRU_AUDIO_CONFIG opus = AudioConf(roomtest::kOpus);
  for (const std::uint32_t mic : {2u, 3u, 4u}) ASSERT_TRUE(room.CreateMic(mic));
  ASSERT_TRUE(room.SetMicAudioConf(2, &aac));
  ASSERT_TRUE(room.SetMicAudioConf(3, &aac));
  ASSERT_TRUE(room.SetMicAudioConf(4, &opus));

  // Only AAC is sent.
  EXPECT_FALSE(room.BeginSpeak(4));
  EXPECT_EQ(mLog.CountContaining("CChatRoomVideo::BeginSpeak 麦：4打开麦失败，当前发言的麦-1。"), 1u);
  ASSERT_TRUE(room.BeginSpeak(3));
  EXPECT_EQ(room.SpeakingMic(), 3);
  EXPECT_FALSE(room.BeginSpeak(2));
  EXPECT_EQ(mLog.CountContaining("CChatRoomVideo::BeginSpeak 麦：2可能不存在，当前发言的麦3。"), 1u);
  // The speaking mic takes no speaker's stream; mic 0 would.
  const STRU_AUDIO_INFO stream{.mbyCodecType = roomtest::kAac, .mlSamplesPerSec = 44100, .mulChannelID = 99};
  EXPECT_FALSE(room.SetMicAudioInfo(3, &stream));
  EXPECT_TRUE(room.SetMicAudioInfo(2, &stream));

  ASSERT_TRUE(room.StopSpeak());
  EXPECT_EQ(mLog.CountContaining("CChatRoomVideo::StopSpeak  停止发言11 !"), 1u);
  EXPECT_FALSE(room.StopSpeak());
  // Closing the speaking mic ends the speaking too.
  ASSERT_TRUE(room.BeginSpeak(2));
  ASSERT_TRUE(room.CloseMic(2));
  EXPECT_EQ(room.SpeakingMic(), -1);
  ASSERT_TRUE(room.BeginSpeak(3));
  ASSERT_TRUE(room.DeleteMic(3));
  EXPECT_EQ(room.SpeakingMic(), -1);
  EXPECT_TRUE(room.BeginSpeak(2));
}

TEST_F(ChatRoomVideoTest, LocalVideoFallsBackFromTheSpeakingMicToTheAskedOneThenMicOne) {
  CChatRoomVideo room(mEnv, "127.0.0.1");
  ASSERT_TRUE(room.OpenAvs());
  // A room session without a join, for the video to be announced to.
  ASSERT_TRUE(room.OpenAvsWithSession(5, "127.0.0.1", 9, 1, 77));
  EXPECT_EQ(room.Device(0).SessionId(), 77u);
  const STRU_AUDIO_CONFIG aac = AudioConf();
  const STRU_VIDEO_CONFIG small = VideoConf(roomtest::kSize128x96);
  const STRU_VIDEO_CONFIG medium = VideoConf(roomtest::kSize176x144);
  for (const std::uint32_t mic : {1u, 2u, 3u}) ASSERT_TRUE(room.CreateMic(mic));
  ASSERT_TRUE(room.SetMicVideoConf(1, &medium));
  ASSERT_TRUE(room.SetMicVideoConf(2, &small));
  // Mic 3 speaks without a video configuration.
  ASSERT_TRUE(room.SetMicAudioConf(3, &aac));
  ASSERT_TRUE(room.BeginSpeak(3));
  avs::CSendDevice& device = room.Device(0);

  ASSERT_TRUE(room.OpenLocalVideo("AVMediaTypeVideo", 16, 2));
  EXPECT_EQ(device.VideoConfig().muiWidth, 128u);
  // Not the speaking mic's configuration: opened without announcing it.
  EXPECT_FALSE(device.VideoSending());
  STRU_VIDEO_INFO info;
  EXPECT_FALSE(room.GetSpeakVideoInfo(&info));
  ASSERT_TRUE(room.StopLocalVideo());
  EXPECT_FALSE(room.StopLocalVideo());

  // A mic without a slot: mic 1's.
  ASSERT_TRUE(room.OpenLocalVideo("AVMediaTypeVideo", 16, 9));
  EXPECT_EQ(device.VideoConfig().muiWidth, 176u);
  ASSERT_TRUE(room.StopLocalVideo());

  // Without mic 1 there is nothing to fall back on.
  ASSERT_TRUE(room.DeleteMic(1));
  EXPECT_FALSE(room.OpenLocalVideo("AVMediaTypeVideo", 16, 9));
  EXPECT_EQ(mLog.CountContaining("CChatRoomVideo::OpenLocalVideo 无法得到视频信息，聊天室配置存在问题!"), 1u);

  // Speaking on a mic with video that has video: its configuration, and
  // the video announced.
  ASSERT_TRUE(room.StopSpeak());
  ASSERT_TRUE(room.SetMicAudioConf(2, &aac));
  ASSERT_TRUE(room.SetMicHasVideo(2, true));
  ASSERT_TRUE(room.BeginSpeak(2));
  ASSERT_TRUE(room.OpenLocalVideo("AVMediaTypeVideo", 16, 3));
  EXPECT_EQ(device.VideoConfig().muiWidth, 128u);
  EXPECT_TRUE(device.VideoSending());
  ASSERT_TRUE(room.GetSpeakVideoInfo(&info));
  EXPECT_EQ(info.mbyCodecType, roomtest::kX264);
  EXPECT_EQ(info.mwFrameWidth, 128);
  EXPECT_EQ(info.mulChannelID, device.VideoSsrc());
  // Withdrawing the mic's video withdraws the own video's announcement.
  ASSERT_TRUE(room.SetMicHasVideo(2, false));
  EXPECT_FALSE(device.VideoSending());
}

}  // namespace
