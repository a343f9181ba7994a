// The microphone against an endpoint that records its calls: which session
// a mic joins, what its receive channels are opened with, and what a
// change of stream, delay or receive state re-creates.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "avs/device/Microphone.h"
#include "testbed/AvsFakes.h"
#include "tests/avs/device/RecordingEndPoint.h"

namespace {

using devicetest::AudioStream;
using devicetest::RecordingEndPoint;
using devicetest::VideoStream;
using Lines = std::vector<std::string>;

class MicrophoneTest : public ::testing::Test {
 protected:
  avs::SEnv Env() { return avs::SEnv{.mpLog = &mLog}; }
  testbed::RecordingLogSink mLog;
  RecordingEndPoint mEndPoint;
};

TEST_F(MicrophoneTest, MicZeroJoinsSession1000AndOtherMicsTheirIndexAtTheServer) {
  for (const auto& [mic, session] : {std::pair{0u, 1000ull}, std::pair{3u, 3ull}}) {
    RecordingEndPoint endPoint;
    avs::CMicrophone microphone(mic, Env());
    microphone.SetAudioStream(AudioStream("aac", 70));
    microphone.SetVideoStream(VideoStream("x264", 80));
    ASSERT_TRUE(microphone.Attach(&endPoint, "10.1.2.3", 5002));
    const std::string id = std::to_string(session);
    EXPECT_EQ(endPoint.Take(), (Lines{"AddSession " + id, "SetSessionAddress " + id + " 10.1.2.3:5002 0",
                                      "CreateRecvChannel " + id + " 70 kind 0 state 1",
                                      "CreateRecvChannel " + id + " 80 kind 1 state 1"}));
    EXPECT_EQ(microphone.SessionId(), session);
    EXPECT_FALSE(microphone.Attach(&endPoint, "10.1.2.3", 5002));

    ASSERT_TRUE(microphone.Detach());
    EXPECT_EQ(endPoint.Take(), (Lines{"RemoveRecvChannel 80 1", "RemoveRecvChannel 70 1",
                                      "RemoveSession " + id}));
    EXPECT_EQ(microphone.SessionId(), 0u);
    EXPECT_FALSE(microphone.IsAttached());
  }
}

TEST_F(MicrophoneTest, ChannelParametersFollowTheCodec) {
  struct SCase {
    const char* mpCodec;
    bool mbOpens;
    std::uint8_t mucPayloadType;
    std::uint16_t mwKbps;
    std::int64_t mlRate;
    std::uint16_t mwChannels;
  };
  // g7221 runs at its one format whatever the record says; g7231 and
  // unknown names have no receive channel. Names match ignoring case.
  for (const SCase& c : {SCase{"AAC", true, 11, 32, 48000, 2}, SCase{"mp3", true, 2, 32, 48000, 2},
                         SCase{"opus", true, 13, 32, 48000, 2}, SCase{"g7221", true, 6, 24, 16000, 1},
                         SCase{"g7231", false, 0, 0, 0, 0}, SCase{"speex", false, 0, 0, 0, 0}}) {
    SCOPED_TRACE(c.mpCodec);
    RecordingEndPoint endPoint;
    avs::CMicrophone microphone(2, Env());
    microphone.SetAudioStream(AudioStream(c.mpCodec, 70, 48000, 2));
    ASSERT_TRUE(microphone.Attach(&endPoint, "10.1.2.3", 5002));
    ASSERT_EQ(endPoint.mRecv.count(70), c.mbOpens ? 1u : 0u);
    EXPECT_EQ(microphone.SessionId(), 2u);  // the session is joined either way
    if (!c.mbOpens) continue;
    const STRU_RECV_CHANNEL_PARAM& param = endPoint.mRecv[70].mParam;
    EXPECT_EQ(param.mbyPayloadType, c.mucPayloadType);
    EXPECT_EQ(param.mbyNoMixer, 0);
    EXPECT_EQ(param.muiDelayMs, 1200u);
    EXPECT_EQ(param.mwKBitsPerSec, c.mwKbps);
    EXPECT_EQ(param.mlSamplesPerSec, c.mlRate);
    EXPECT_EQ(param.mwChannels, c.mwChannels);
    EXPECT_EQ(param.mwBitsPerSample, 16);
    EXPECT_EQ(param.mpAudioUser, static_cast<avs::CMediaDevice*>(&microphone));
  }

  const std::vector<std::pair<const char*, int>> video = {
      {"mpeg4", 1}, {"h263", 3}, {"vcm", 4}, {"divx", 5}, {"h264", 10}, {"vp8", 12}, {"X264", 29}, {"theora", -1}};
  for (const auto& [codec, payloadType] : video) {
    SCOPED_TRACE(codec);
    RecordingEndPoint endPoint;
    mLog.Clear();
    avs::CMicrophone microphone(2, Env());
    microphone.SetAudioStream(AudioStream("aac", 70));
    microphone.SetVideoStream(VideoStream(codec, 80, 352, 288));
    ASSERT_TRUE(microphone.Attach(&endPoint, "10.1.2.3", 5002));
    if (payloadType < 0) {
      EXPECT_EQ(endPoint.mRecv.count(80), 0u);
      EXPECT_EQ(mLog.CountContaining("CMicrophone::OpenVideoChannel 未知的编码类型。"), 1u);
      continue;
    }
    const STRU_RECV_CHANNEL_PARAM& param = endPoint.mRecv.at(80).mParam;
    EXPECT_EQ(param.mbyPayloadType, payloadType);
    EXPECT_EQ(param.mbyNoMixer, 1);
    EXPECT_EQ(param.mwWidth, 352);
    EXPECT_EQ(param.mwHeight, 288);
    EXPECT_EQ(param.mwBitCount, 24);
    EXPECT_EQ(param.mpVideoUser, static_cast<avs::CMediaDevice*>(&microphone));
  }
}

TEST_F(MicrophoneTest, AVideoOnlySpeakerOpensNothingAndStillSucceeds) {
  avs::CMicrophone microphone(1, Env());
  microphone.SetVideoStream(VideoStream("x264", 80));
  ASSERT_TRUE(microphone.Attach(&mEndPoint, "10.1.2.3", 5002));
  EXPECT_TRUE(mEndPoint.Take().empty());
  EXPECT_TRUE(microphone.IsAttached());
  // Another video stream while there is no session is only kept.
  ASSERT_TRUE(microphone.SetVideoStream(VideoStream("x264", 81)));
  EXPECT_TRUE(mEndPoint.Take().empty());
  EXPECT_EQ(microphone.VideoChannelId(), 81u);
  // Closing a mic that never joined says so and succeeds.
  EXPECT_TRUE(microphone.Detach());
  EXPECT_EQ(mLog.CountContaining("CMicrophone::RemoveEndPoint 终端不存在！"), 1u);
}

TEST_F(MicrophoneTest, StreamChangesReplaceWhatTheyMust) {
  avs::CMicrophone microphone(2, Env());
  microphone.SetAudioStream(AudioStream("aac", 70));
  microphone.SetVideoStream(VideoStream("x264", 80));
  ASSERT_TRUE(microphone.Attach(&mEndPoint, "10.1.2.3", 5002));
  mEndPoint.Take();

  // The same video stream again changes nothing; another replaces only the
  // video channel.
  ASSERT_TRUE(microphone.SetVideoStream(VideoStream("x264", 80, 352, 288)));
  EXPECT_TRUE(mEndPoint.Take().empty());
  EXPECT_EQ(microphone.VideoStream().muiWidth, 176u);
  ASSERT_TRUE(microphone.SetVideoStream(VideoStream("x264", 81)));
  EXPECT_EQ(mEndPoint.Take(), (Lines{"RemoveRecvChannel 80 1", "CreateRecvChannel 2 81 kind 1 state 1"}));

  // A new audio stream tears the session down and builds it again, with
  // the audio channel only; a "g7231" one joins but opens no channel.
  ASSERT_TRUE(microphone.SetAudioStream(AudioStream("g7231", 71)));
  EXPECT_EQ(mEndPoint.Take(), (Lines{"RemoveRecvChannel 81 1", "RemoveRecvChannel 70 1", "RemoveSession 2",
                                     "AddSession 2", "SetSessionAddress 2 10.1.2.3:5002 0"}));
  EXPECT_EQ(microphone.VideoChannelId(), 0u);
  // So the same video stream as before is a change now.
  ASSERT_TRUE(microphone.SetVideoStream(VideoStream("x264", 81)));
  EXPECT_EQ(mEndPoint.Take(), (Lines{"CreateRecvChannel 2 81 kind 1 state 1"}));

  // Channel id 0 silences the mic: everything goes, nothing comes back.
  // (The "g7231" stream had no channel; removing one is harmless.)
  ASSERT_TRUE(microphone.SetAudioStream(AudioStream("aac", 0)));
  EXPECT_EQ(mEndPoint.Take(), (Lines{"RemoveRecvChannel 81 1", "RemoveRecvChannel 71 1", "RemoveSession 2"}));
  EXPECT_EQ(microphone.SessionId(), 0u);

  // A session the endpoint refuses leaves the mic without one.
  mEndPoint.mRefusedSessions.insert(2);
  ASSERT_TRUE(microphone.SetAudioStream(AudioStream("aac", 72)));
  EXPECT_EQ(mEndPoint.Take(), (Lines{"AddSession 2"}));
  EXPECT_EQ(microphone.SessionId(), 0u);
}

TEST_F(MicrophoneTest, LowDelaySwitchesMicsOtherThanZeroBetween1200And200) {
  avs::CMicrophone zero(0, Env());
  EXPECT_EQ(zero.AudioDelayMs(), 200u);
  EXPECT_TRUE(zero.SetLowDelay(true));
  EXPECT_EQ(zero.AudioDelayMs(), 200u);

  avs::CMicrophone microphone(2, Env());
  microphone.SetAudioStream(AudioStream("aac", 70));
  ASSERT_TRUE(microphone.Attach(&mEndPoint, "10.1.2.3", 5002));
  EXPECT_EQ(mEndPoint.mRecv.at(70).mParam.muiDelayMs, 1200u);
  mEndPoint.Take();

  EXPECT_FALSE(microphone.SetLowDelay(false));  // unchanged
  ASSERT_TRUE(microphone.SetLowDelay(true));
  EXPECT_EQ(mEndPoint.Take(), (Lines{"RemoveRecvChannel 70 1", "CreateRecvChannel 2 70 kind 0 state 1"}));
  EXPECT_EQ(mEndPoint.mRecv.at(70).mParam.muiDelayMs, 200u);
  ASSERT_TRUE(microphone.SetLowDelay(false));
  EXPECT_EQ(mEndPoint.mRecv.at(70).mParam.muiDelayMs, 1200u);
  mEndPoint.Take();

  // While audio is paused the channel stays as it is; the delay applies
  // when it is next opened.
  ASSERT_TRUE(microphone.SetAudioReceiving(false));
  EXPECT_EQ(mEndPoint.Take(), (Lines{"Paused 70 1"}));
  ASSERT_TRUE(microphone.SetLowDelay(true));
  EXPECT_TRUE(mEndPoint.Take().empty());
  ASSERT_TRUE(microphone.ReopenAudioChannel());
  EXPECT_EQ(mEndPoint.mRecv.at(70).mParam.muiDelayMs, 200u);
}

TEST_F(MicrophoneTest, ReceiveStatesPauseChannelsAndOpenThemPaused) {
  avs::CMicrophone microphone(2, Env());
  microphone.SetAudioStream(AudioStream("aac", 70));
  microphone.SetVideoStream(VideoStream("x264", 80));
  // Before attaching: the states are only kept, and channels open paused.
  ASSERT_TRUE(microphone.SetVideoReceiving(false));
  ASSERT_TRUE(microphone.Attach(&mEndPoint, "10.1.2.3", 5002));
  EXPECT_EQ(mEndPoint.mRecv.at(80).mucState, avs::CMicrophone::kPaused);
  EXPECT_EQ(mEndPoint.mRecv.at(70).mucState, avs::CMicrophone::kReceiving);
  mEndPoint.Take();
  ASSERT_TRUE(microphone.SetVideoReceiving(false));  // unchanged
  ASSERT_TRUE(microphone.SetVideoReceiving(true));
  EXPECT_EQ(mEndPoint.Take(), (Lines{"Paused 80 0"}));
  // Re-opening registers the channel again, receiving, without removing it.
  ASSERT_TRUE(microphone.ReopenVideoChannel());
  EXPECT_EQ(mEndPoint.Take(), (Lines{"CreateRecvChannel 2 80 kind 1 state 1"}));
}

}  // namespace
