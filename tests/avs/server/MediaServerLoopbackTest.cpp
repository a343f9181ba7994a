// The media-server connection and the endpoint on loopback against the
// fake media server: a join in real time, then, on a fake clock, media
// forwarded between two engines through the server, the server's own
// pre-encoded stream to one engine alone, repairs from the server's cache,
// the round-trip echo and the server's receiver reports.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <map>
#include <string>
#include <vector>

#include "avs/HostRecords.h"
#include "avs/channel/RecvChannel.h"
#include "avs/server/RtpCommunication.h"
#include "avs/session/EndPoint.h"
#include "avs/session/RoomSessionTable.h"
#include "testbed/AvsFakes.h"
#include "testbed/Harness.h"
#include "testbed/media/FakeMediaServer.h"
#include "tests/avs/server/ConnectionTestSupport.h"
#include "tests/avs/session/SessionTestSupport.h"
#include "tests/avs/video/H264TestStreams.h"

namespace {

using namespace testbed::media;
using servertest::CEvents;
using servertest::WaitUntil;
using sessiontest::kLoopback;
using std::chrono::milliseconds;
constexpr milliseconds kPatience(10000);
constexpr std::uint64_t kRoom = 31;
constexpr std::uint32_t kToken = 0x0BADF00D;

// One engine: an endpoint and its connection to the media server, each with
// its own events.
struct SEngine {
  explicit SEngine(const IClock& aClock)
      : mEnv{.mpClock = &aClock, .mpLog = &mLog, .mpResolver = &mResolver} {}
  // The endpoint stops first, as the chat-room object stops it: nothing
  // comes in while the connection goes.
  ~SEngine() { mEndPoint.Close(); }

  bool Open() {
    if (!mEndPoint.Open(sessiontest::FreeBasePort())) return false;
    mEndPoint.SetEventCallBack(&CEvents::OnEvent, &mEndPointEvents);
    mConnection.SetEventCallBack(&CEvents::OnEvent, &mEvents);
    return true;
  }
  // Joins `aServer` as `aui64User` and waits for the answer.
  bool JoinAt(CFakeMediaServer& aServer, std::uint64_t aui64User) {
    mConnection.SetToken(kToken);
    return mConnection.Join(&mEndPoint, aui64User, kLoopback, aServer.Port(), nullptr, kRoom) &&
           mEvents.WaitForKind(kAvsEventJoinState, kPatience) &&
           mEvents.Values(kAvsEventJoinState) == std::vector<std::uint16_t>{1} &&
           mEndPoint.SetCapability(kRoom, avs::kCapabilityAll);
  }
  CFakeMediaServer::SPeer Peer() {
    std::uint16_t port = 0;
    mEndPoint.GetBoundPort(&port);
    return {kLoopback, port};
  }

  testbed::RecordingLogSink mLog;
  testbed::TableNameResolver mResolver;
  avs::SEnv mEnv;
  CEvents mEvents;
  CEvents mEndPointEvents;
  avs::CEndPoint mEndPoint{mEnv, kLoopback};
  avs::CRtpCommunication mConnection{mEnv};
};

// ---------------------------------------------------------------------
// In real time

TEST(MediaServerLoopbackTest, AJoinInRealTimeThenStatesNoticesWatchAndLeave) {
  CFakeMediaServer server;
  ASSERT_TRUE(server.IsBound());
  SEngine engine(SteadyClock());
  ASSERT_TRUE(engine.Open());
  constexpr std::uint64_t kUser = 4242;
  ASSERT_TRUE(engine.JoinAt(server, kUser));
  EXPECT_TRUE(engine.mConnection.IsAttached());

  // The server took the join, admitted the endpoint and heard its
  // acknowledgement of the answer.
  const std::vector<CFakeMediaServer::SControl> joins = server.ControlsOfType(kCtlJoin);
  ASSERT_FALSE(joins.empty());
  EXPECT_TRUE(joins[0].mbWantedAcknowledgement);
  EXPECT_EQ(Le64At(joins[0].mPayload, 2), kUser);
  EXPECT_EQ(Le32At(joins[0].mPayload, 12), kToken);
  const std::vector<CFakeMediaServer::SMember> members = server.Members();
  ASSERT_EQ(members.size(), 1u);
  EXPECT_EQ(members[0].mPeer, engine.Peer());
  EXPECT_EQ(members[0].mui64UserId, kUser);
  EXPECT_TRUE(server.WaitUntil([&] { return !server.AcknowledgementsReceived().empty(); }, kPatience));

  // A receive-state change and its answer.
  ASSERT_TRUE(engine.mConnection.ChangeUserRecvState(3, 77, 2, 1));
  ASSERT_TRUE(engine.mEvents.WaitForKind(kAvsEventRecvState, kPatience));
  const STRU_AVS_RECV_STATE_INFO state = engine.mEvents.OfKind(kAvsEventRecvState)[0].mState;
  EXPECT_EQ(state.mui64UserId, kUser);
  EXPECT_EQ(state.muiMic, 3u);
  EXPECT_EQ(state.muiChannelId, 77u);

  // A mic notice comes up as it is and is acknowledged with its number.
  const Bytes notice = {'m', 'i', 'c', 2};
  ASSERT_TRUE(server.SendMicNotice(engine.Peer(), 700, notice));
  ASSERT_TRUE(engine.mEvents.WaitForKind(kAvsEventMicNotice, kPatience));
  EXPECT_EQ(engine.mEvents.OfKind(kAvsEventMicNotice)[0].mNotice, notice);
  EXPECT_TRUE(server.WaitUntil(
      [&] {
        const auto acks = server.ControlsOfType(kCtlMicNoticeAck);
        return !acks.empty() && Le32At(acks[0].mPayload, 10) == 700u;
      },
      kPatience));

  // A token notice from the server replaces the token.
  ASSERT_TRUE(server.SendControl(engine.Peer(), TokenNotice(kUser, 1, 0x600D)));
  ASSERT_TRUE(WaitUntil([&] { return engine.mConnection.GetToken() == 0x600Du; }, kPatience));

  // A silent-link watch sends alives of kind 100; the server's answer ends
  // it before the second.
  engine.mConnection.OnFewPackets();
  ASSERT_TRUE(server.WaitUntil(
      [&] {
        for (const auto& alive : server.ControlsOfType(kCtlAlive)) {
          if (Le16At(alive.mPayload, 10) == 100 && Le32At(alive.mPayload, 12) == 0x600Du) return true;
        }
        return false;
      },
      kPatience));

  // Leaving: the server hears it and lets the member go.
  ASSERT_TRUE(engine.mConnection.Disconnect());
  EXPECT_TRUE(server.WaitUntil([&] { return server.Members().empty(); }, kPatience));
  EXPECT_FALSE(server.ControlsOfType(kCtlLeave).empty());
  EXPECT_TRUE(engine.mEvents.OfKind(kAvsEventTokenMismatch).empty());
}

TEST(MediaServerLoopbackTest, ARefusingServerIsReportedAndASilentOneTimesOut) {
  CFakeMediaServer refusing;
  refusing.SetScript([](const CFakeMediaServer::SControl& aControl) {
    CFakeMediaServer::SAnswer answer;
    if (aControl.musType == kCtlJoin) answer.mReplies.push_back(JoinAnswer(*aControl.mUserId, 2, 0));
    return answer;
  });
  SEngine refused(SteadyClock());
  ASSERT_TRUE(refused.Open());
  refused.mConnection.Join(&refused.mEndPoint, 1, kLoopback, refusing.Port(), nullptr, kRoom);
  ASSERT_TRUE(refused.mEvents.WaitForKind(kAvsEventJoinState, kPatience));
  EXPECT_EQ(refused.mEvents.Values(kAvsEventJoinState), (std::vector<std::uint16_t>{2}));
  EXPECT_FALSE(refused.mConnection.IsAttached());
  EXPECT_TRUE(refusing.Members().empty());

  // No answer at all, not even acknowledgements: 3 s of the engine's
  // clock, then a failure; the server saw the join repeated every 50 ms,
  // and each request sent again by the transfer layer.
  CFakeMediaServer silent;
  silent.SetScript([](const CFakeMediaServer::SControl&) { return CFakeMediaServer::SAnswer{}; });
  silent.SetAcknowledging(false);
  testbed::FakeClock clock;
  SEngine unanswered(clock);
  ASSERT_TRUE(unanswered.Open());
  unanswered.mConnection.Join(&unanswered.mEndPoint, 1, kLoopback, silent.Port(), nullptr, kRoom);
  for (int pass = 0; pass < 60; ++pass) {
    clock.Advance(50);
    unanswered.mConnection.AliveTick();
  }
  ASSERT_TRUE(unanswered.mEvents.WaitForKind(kAvsEventJoinState, kPatience));
  EXPECT_EQ(unanswered.mEvents.Values(kAvsEventJoinState), (std::vector<std::uint16_t>{0}));
  EXPECT_FALSE(unanswered.mConnection.IsAttached());
  EXPECT_TRUE(silent.WaitUntil([&] { return silent.ControlsOfType(kCtlJoin).size() >= 60; }, kPatience));
  EXPECT_TRUE(silent.WaitUntil(
      [&] {
        const std::vector<CFakeMediaServer::SControl> joins = silent.ControlsOfType(kCtlJoin);
        return std::any_of(joins.begin(), joins.end(),
                           [](const CFakeMediaServer::SControl& aJoin) { return aJoin.mbRepeat; });
      },
      kPatience));
}

// ---------------------------------------------------------------------
// On a fake clock

class MediaServerMediaTest : public ::testing::Test {
 protected:
  testbed::FakeClock mClock;
  CFakeMediaServer mServer;
};

// Two engines join; one speaks with a tone and a camera, the other hears
// and sees it through the server. One audio packet forwarded to the
// listener is dropped once: the listener asks the server to repair it.
TEST_F(MediaServerMediaTest, MediaIsForwardedBetweenTwoEnginesAndRepairedFromTheCache) {
  constexpr int kBlocks = 43;
  constexpr int kFrames = 20;
  // Outlives the engines, whose threads hand it what they show.
  sessiontest::CReceived shown;
  SEngine speaker(mClock);
  SEngine listener(mClock);
  ASSERT_TRUE(speaker.Open());
  ASSERT_TRUE(listener.Open());
  ASSERT_TRUE(speaker.JoinAt(mServer, 1));
  ASSERT_TRUE(listener.JoinAt(mServer, 2));
  ASSERT_EQ(mServer.Members().size(), 2u);

  STRU_SEND_CHANNEL_PARAM audio = sessiontest::AudioSendParam();
  STRU_SEND_CHANNEL_PARAM video = sessiontest::VideoSendParam();
  const std::uint32_t audioSsrc = speaker.mEndPoint.CreateSendChannel(sessiontest::kAudio, audio);
  const std::uint32_t videoSsrc = speaker.mEndPoint.CreateSendChannel(sessiontest::kVideo, video);
  ASSERT_NE(audioSsrc, 0u);
  ASSERT_NE(videoSsrc, 0u);
  STRU_RECV_CHANNEL_PARAM listening = sessiontest::AudioRecvParam(&sessiontest::CReceived::OnAudio, &shown);
  listening.muiDelayMs = 500;  // room for repairs on a loaded machine
  ASSERT_TRUE(listener.mEndPoint.OpenRecvChannel(kRoom, audioSsrc, sessiontest::kAudio, listening));
  ASSERT_TRUE(listener.mEndPoint.OpenRecvChannel(
      kRoom, videoSsrc, sessiontest::kVideo, sessiontest::VideoRecvParam(176, 144, &sessiontest::CReceived::OnVideo, &shown)));

  std::mutex droppedLock;
  std::map<std::uint16_t, std::int64_t> dropped;  // sequence number, when
  int audioPackets = 0;
  // The 5th, 15th, 25th and 35th audio packets, each once: later packets
  // show the gap.
  mServer.DropForwardWhen([&](const SRtp& aPacket, const CFakeMediaServer::SPeer&) {
    std::lock_guard<std::mutex> lock(droppedLock);
    if (aPacket.muiSsrc != audioSsrc || dropped.count(aPacket.musSequence) != 0) return true;
    if (++audioPackets % 10 != 5 || audioPackets > 35) return true;
    dropped.emplace(aPacket.musSequence, mClock.NowMs());
    return false;
  });
  // The clock waits for the repair of a packet dropped 100 ms ago (the
  // listener has seen the gap by then), so that it never outruns the
  // repair, however slow the machine; it moves on slowly meanwhile, since
  // the listener looks for gaps on its clock.
  const auto repairsKeptUp = [&] {
    std::size_t owed = 0;
    {
      std::lock_guard<std::mutex> lock(droppedLock);
      for (const auto& [sequence, at] : dropped) owed += at <= mClock.NowMs() - 100;
    }
    int looks = 0;
    return WaitUntil(
        [&] {
          if (mServer.Stats().muiRepairsAnswered >= owed) return true;
          if (++looks % 50 == 0) mClock.Advance(10);
          return false;
        },
        kPatience);
  };

  const std::int64_t start = mClock.NowMs();
  int block = 0;
  int frame = 0;
  while (block < kBlocks || frame < kFrames) {
    const auto blockAt = static_cast<std::int64_t>(sessiontest::BlockCaptureMs(start, block));
    const std::int64_t frameAt = start + frame * 100;
    const bool audioNext = frame >= kFrames || (block < kBlocks && blockAt <= frameAt);
    const std::int64_t at = audioNext ? blockAt : frameAt;
    if (at > mClock.NowMs()) mClock.Advance(at - mClock.NowMs());
    if (audioNext) {
      const sessiontest::Bytes pcm = sessiontest::ToneBlock(1000.0, block++);
      ASSERT_TRUE(speaker.mEndPoint.SendAudioFrame(audioSsrc, pcm.data(), static_cast<std::uint32_t>(pcm.size()),
                                                   static_cast<std::uint64_t>(at)));
    } else {
      const sessiontest::Bytes picture = videotest::CameraFrame(176, 144, frame++);
      ASSERT_TRUE(speaker.mEndPoint.SendVideoFrame(videoSsrc, picture.data(),
                                                   static_cast<std::uint32_t>(picture.size()),
                                                   static_cast<std::uint64_t>(at)));
    }
    // Let each packet through the server before the clock moves on.
    ASSERT_TRUE(mServer.Sync(kPatience));
    ASSERT_TRUE(repairsKeptUp());
  }
  ASSERT_TRUE(WaitUntil(
      [&] {
        mClock.Advance(20);
        return repairsKeptUp() && shown.Blocks() >= kBlocks - 1 && shown.Pictures().size() >= kFrames - 2;
      },
      kPatience))
      << shown.Blocks() << " blocks, " << shown.Pictures().size() << " pictures";

  const CFakeMediaServer::SStats stats = mServer.Stats();
  EXPECT_GT(stats.muiForwarded, 0u);
  EXPECT_EQ(stats.muiStrayMedia, 0u);
  EXPECT_GE(stats.muiRepairsAnswered, 1u);
  {
    std::lock_guard<std::mutex> lock(droppedLock);
    EXPECT_EQ(dropped.size(), 4u);
  }
  // Every block came out: the dropped packets were repaired in time.
  const std::vector<double> samples = avs::test::Channel(shown.Pcm(), sessiontest::kChannels, 0);
  const std::vector<double> steady(samples.end() - 16 * sessiontest::kBlockFrames, samples.end());
  EXPECT_NEAR(avs::test::PeakHz(steady, sessiontest::kRate, 1000.0), 1000.0, 0.5);
  // AAC-LC at 32 kbit/s in stereo keeps a tone 22 to 25 dB clean.
  EXPECT_GT(avs::test::FitSine(steady, 1000.0, sessiontest::kRate).dSnrDb, 20.0);
  const std::vector<sessiontest::Bytes> pictures = shown.Pictures();
  // Each picture shown is close to one of the frames sent.
  for (const sessiontest::Bytes& picture : pictures) {
    double best = 0;
    for (int index = 0; index < kFrames; ++index) {
      const sessiontest::Bytes sent = videotest::CameraFrame(176, 144, index);
      ASSERT_EQ(picture.size(), sent.size());
      best = std::max(best, videotest::Psnr(sent.data(), picture.data(), sent.size()));
    }
    EXPECT_GT(best, 30.0);
  }
}

// The server streams frames encoded beforehand (by bare x264) to one
// engine alone, withholding one packet of a frame, which the engine gets
// from the server's cache.
TEST_F(MediaServerMediaTest, TheServerStreamsPreEncodedVideoToOneEngineAlone) {
  constexpr int kFrames = 8;
  const std::vector<videotest::Bytes> frames = videotest::EncodeStream({.width = 352, .height = 288, .frames = kFrames});
  ASSERT_EQ(frames.size(), static_cast<std::size_t>(kFrames));
  ASSERT_GT(frames[0].size(), 960u);  // the key frame takes several packets

  // Outlives the engine, whose threads hand it what they show.
  sessiontest::CReceived shown;
  SEngine viewer(mClock);
  ASSERT_TRUE(viewer.Open());
  ASSERT_TRUE(viewer.JoinAt(mServer, 9));
  constexpr std::uint32_t kSsrc = 0x5EED;
  ASSERT_TRUE(viewer.mEndPoint.OpenRecvChannel(kRoom, kSsrc, sessiontest::kVideo,
                                               sessiontest::VideoRecvParam(352, 288, &sessiontest::CReceived::OnVideo, &shown)));
  bool withheld = false;
  mServer.DropForwardWhen([&](const SRtp& aPacket, const CFakeMediaServer::SPeer&) {
    if (aPacket.musSequence != 1 || withheld) return true;
    withheld = true;
    return false;
  });

  const std::int64_t start = mClock.NowMs();
  for (int index = 0; index < kFrames; ++index) {
    const std::int64_t at = start + index * 66;
    if (at > mClock.NowMs()) mClock.Advance(at - mClock.NowMs());
    ASSERT_TRUE(mServer.StreamFrame(viewer.Peer(), kSsrc, sessiontest::kH264, static_cast<std::uint32_t>(at),
                                    frames[static_cast<std::size_t>(index)], index == 0));
    ASSERT_TRUE(mServer.Sync(kPatience));
  }
  // Without audio to follow, the engine shows a video frame once the delay
  // has passed since the frame before it. The clock moves only as far as
  // that needs and only once the engine has caught up, so a slow machine
  // costs real time, not pictures: still until the server has sent the
  // repair, in small steps until the key frame is shown, then by one delay
  // per picture.
  ASSERT_TRUE(WaitUntil([&] { return mServer.Stats().muiRepairsAnswered >= 1; }, kPatience));
  ASSERT_TRUE(WaitUntil(
      [&] {
        mClock.Advance(20);
        return shown.PictureCount() >= 1;
      },
      kPatience));
  for (std::size_t count = shown.PictureCount(); count < kFrames - 1; count = shown.PictureCount()) {
    mClock.Advance(avs::CRecvChannel::kVideoDelayMs);
    ASSERT_TRUE(shown.WaitFor(0, count + 1, kPatience)) << count << " pictures";
  }
  EXPECT_TRUE(withheld);
  EXPECT_GE(mServer.Stats().muiRepairsAnswered, 1u);
  for (const sessiontest::Bytes& picture : shown.Pictures()) EXPECT_EQ(picture.size(), 352u * 288 * 3);
}

// A probe the engine sends as it is comes back as a receiver report whose
// block names it; the server's own receiver reports tell a sender how its
// stream arrived.
TEST_F(MediaServerMediaTest, TheServerEchoesProbesAndReportsOnTheStreamsItReceives) {
  SEngine engine(mClock);
  ASSERT_TRUE(engine.Open());
  ASSERT_TRUE(engine.JoinAt(mServer, 3));
  // A sender report without blocks: SSRC 0x51, NTP 0x01020304.0A0B0C0D.
  const Bytes probe = {0x80, 200, 0x00, 0x06, 0, 0, 0, 0x51, 0x01, 0x02, 0x03, 0x04, 0x0A, 0x0B,
                       0x0C, 0x0D, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  ASSERT_TRUE(engine.mEndPoint.SendRaw(probe, kLoopback, mServer.Port()));
  ASSERT_TRUE(engine.mEndPointEvents.WaitForKind(kAvsEventReceiverReport, kPatience));
  EXPECT_EQ(mServer.Stats().muiProbesEchoed, 1u);
  // Its block: the probe's SSRC, and the middle of its NTP time as LSR.
  const Bytes echo = engine.mEndPointEvents.OfKind(kAvsEventReceiverReport)[0].mReportBlock;
  EXPECT_EQ(Be32At(echo, 0), 0x51u);
  EXPECT_EQ(Be32At(echo, 16), 0x03040A0Bu);
  engine.mEndPointEvents.Clear();

  // Ten packets of a stream, two of them lost on the way in.
  STRU_SEND_CHANNEL_PARAM audio = sessiontest::AudioSendParam();
  const std::uint32_t ssrc = engine.mEndPoint.CreateSendChannel(sessiontest::kAudio, audio);
  ASSERT_NE(ssrc, 0u);
  int seen = 0;
  mServer.DropIncomingWhen([&](const SRtp& aPacket) { return aPacket.muiSsrc != ssrc || ++seen % 5 != 3; });
  // Half blocks: one 1024-sample frame, one packet each once the first
  // has primed the encoder.
  for (int block = 0; block < 11; ++block) {
    const sessiontest::Bytes pcm = sessiontest::ToneBlock(700.0, block);
    ASSERT_TRUE(engine.mEndPoint.SendAudioFrame(ssrc, pcm.data(), static_cast<std::uint32_t>(pcm.size() / 2),
                                                sessiontest::BlockCaptureMs(mClock.NowMs(), 0)));
    mClock.Advance(23);
  }
  ASSERT_TRUE(mServer.Sync(kPatience));
  ASSERT_EQ(seen, 10);
  mServer.SendReceiverReports();
  ASSERT_TRUE(engine.mEndPointEvents.WaitForKind(kAvsEventReceiverReport, kPatience));
  const Bytes block = engine.mEndPointEvents.OfKind(kAvsEventReceiverReport)[0].mReportBlock;
  EXPECT_EQ(Be32At(block, 0), ssrc);
  // 2 of 10 lost: a fraction of 51/256 and a total of 2.
  EXPECT_EQ(Be32At(block, 4), 51u << 24 | 2u);
}

}  // namespace
