// Two chat-room video objects on loopback against the fake media server,
// driven in the order the client calls the flat interface, on a fake
// clock: one speaks a tone and shows a test picture, the other hears and
// sees it; then the same through the impairment shim with loss and
// reordering on the listener's link, where repairs keep the residual loss
// near what five repair requests leave and what they leave is filled in;
// and closing and opening again.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <ostream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "avs/net/Transport.h"
#include "avs/room/ChatRoomVideo.h"
#include "avs/session/IEndPoint.h"
#include "testbed/AvsFakes.h"
#include "testbed/Harness.h"
#include "testbed/UdpImpairmentShim.h"
#include "testbed/media/FakeMediaServer.h"
#include "testbed/proxy/FakeHttpProxy.h"
#include "testbed/proxy/FakeRelay.h"
#include "testbed/proxy/RealProxy.h"
#include "tests/avs/audio/AudioTestSignals.h"
#include "tests/avs/room/RoomTestSupport.h"
#include "tests/avs/session/SessionTestSupport.h"
#include "tests/avs/video/VideoTestSupport.h"

namespace {

using testbed::CUdpImpairmentShim;
using testbed::media::CFakeMediaServer;
using testbed::media::SRtp;
using roomtest::CHost;
using std::chrono::milliseconds;
constexpr milliseconds kPatience(20000);
constexpr std::uint32_t kToken = 0x3E57;
constexpr std::uint64_t kRoom = 64;
constexpr std::uint32_t kMic = 1;
constexpr int kWidth = 176;
constexpr int kHeight = 144;
constexpr double kToneHz = 1000.0;
constexpr char kCamera[] = "AVMediaTypeVideo";

// One client's engine: its own object on the shared fake clock.
struct SEngine {
  // `astrRelaySettings`: the relay settings file its relay transports read.
  explicit SEngine(testbed::FakeClock& aClock, const std::string& astrRelaySettings = {})
      : mClock(aClock), mEnv{.mpClock = &aClock, .mpLog = &mLog, .mstrRelaySettingsFile = astrRelaySettings} {}

  // After the room login and the media-server list: open, token, event
  // callback, join; then the room's mic. True once joined.
  bool EnterRoom(std::uint64_t aui64User, std::uint16_t ausServerPort) {
    if (!mRoom.OpenAvs() || !mRoom.SetAvsToken(kToken)) return false;
    mRoom.SetEventCallBack(&CHost::OnEvent, &mHost);
    const auto joins = [&] {
      const std::vector<int> kinds = mHost.EventKinds();
      return std::count(kinds.begin(), kinds.end(), kAvsEventJoinState);
    };
    // Counted before the join: its answer may be in before ConnectAvs
    // returns.
    const auto joinsBefore = joins();
    if (!mRoom.ConnectAvs(aui64User, sessiontest::kLoopback, ausServerPort, nullptr, 1, kRoom)) return false;
    // The clock moves on meanwhile, so that the join is repeated until it
    // is answered.
    if (!mHost.WaitFor(
            [&] {
              if (joins() > joinsBefore) return true;
              mClock.Advance(10);
              return false;
            },
            kPatience)) {
      for (const std::string& line : mLog.Lines()) ADD_FAILURE() << line;
      return false;
    }
    return CreateRoomMic();
  }
  // Opening and joining in one call, as the client does when the room names
  // a proxy; the call waits for the join, meanwhile the clock moves on.
  bool EnterRoomWithServer(std::uint64_t aui64User, std::uint16_t ausServerPort, const STRU_PROXY_INFO& aProxy) {
    if (!mRoom.SetAvsToken(kToken)) return false;
    mRoom.SetEventCallBack(&CHost::OnEvent, &mHost);
    auto opened = std::async(std::launch::async, [&] {
      return mRoom.OpenAvsWithServer(aui64User, sessiontest::kLoopback, ausServerPort, &aProxy, 1, kRoom);
    });
    const auto deadline = std::chrono::steady_clock::now() + kPatience;
    while (opened.wait_for(milliseconds(2)) != std::future_status::ready) {
      if (std::chrono::steady_clock::now() > deadline) break;
      mClock.Advance(10);
    }
    if (!opened.get()) {
      for (const std::string& line : mLog.Lines()) ADD_FAILURE() << line;
      return false;
    }
    return CreateRoomMic();
  }
  bool CreateRoomMic() {
    const STRU_VIDEO_CONFIG video = roomtest::VideoConf(roomtest::kSize176x144);
    const STRU_AUDIO_CONFIG audio = roomtest::AudioConf();
    if (!mRoom.CreateMic(kMic)) return false;
    mRoom.SetMicVideoConf(kMic, &video);
    return mRoom.SetMicAudioConf(kMic, &audio);
  }
  // To speak: begin, open the camera, read the own streams, show them.
  bool Speak(STRU_AUDIO_INFO* apAudio, STRU_VIDEO_INFO* apVideo) {
    return mRoom.BeginSpeak(kMic) && mRoom.OpenLocalVideo(kCamera, 16, kMic) && mRoom.GetSpeakAudioInfo(apAudio) &&
           mRoom.GetSpeakVideoInfo(apVideo) && mRoom.SetLocalVideoShowCallBack(0, &CHost::OnVideo, &mPreview) &&
           mRoom.SetLocalAudioShowCallBack(0, &CHost::OnAudio, &mPreview);
  }
  // A speaker came onto the mic.
  bool Listen(const STRU_AUDIO_INFO& aAudio, const STRU_VIDEO_INFO& aVideo) {
    return mRoom.SetMicAudioInfo(kMic, &aAudio) && mRoom.SetMicVideoInfo(kMic, &aVideo) &&
           mRoom.OpenMic(kMic, &CHost::OnVideo, &mHost, &CHost::OnAudio, &mHost);
  }
  std::uint16_t BoundPort() {
    std::uint16_t port = 0;
    if (mRoom.EndPoint() != nullptr) mRoom.EndPoint()->GetBoundPort(&port);
    return port;
  }

  testbed::FakeClock& mClock;
  testbed::RecordingLogSink mLog;
  avs::SEnv mEnv;
  CHost mHost;
  CHost mPreview;
  avs::CChatRoomVideo mRoom{mEnv, sessiontest::kLoopback};
};

class RoomLoopbackTest : public ::testing::Test {
 protected:
  RoomLoopbackTest() {
    mServer.DropIncomingWhen([this](const SRtp& aPacket) {
      std::lock_guard<std::mutex> lock(mSentLock);
      if (aPacket.mucPayloadType < testbed::media::kPtLastMedia) {
        mSent[aPacket.muiSsrc].emplace(aPacket.musSequence, mClock.NowMs());
      }
      return true;
    });
  }

  // What the server took of a stream: sequence number and when.
  std::map<std::uint16_t, std::int64_t> Sent(std::uint32_t auiSsrc) {
    std::lock_guard<std::mutex> lock(mSentLock);
    return mSent[auiSsrc];
  }

  // The speaker's capture of the next `aiMs`: tone blocks and camera frames
  // every 100 ms, through the flat functions, each let through the server
  // (and `aFlush`) before the clock moves on in steps of at most 10 ms.
  void Capture(SEngine& aSpeaker, const STRU_AUDIO_INFO& aAudio, const STRU_VIDEO_INFO& aVideo, int aiMs,
               const std::function<void()>& aFlush = {}) {
    const std::int64_t end = mClock.NowMs() + aiMs;
    while (mClock.NowMs() < end) {
      const auto blockAt = static_cast<std::int64_t>(sessiontest::BlockCaptureMs(mStart, miBlock));
      const std::int64_t frameAt = mStart + miFrame * 100;
      const std::int64_t at = std::min(blockAt, frameAt);
      if (at <= mClock.NowMs()) {
        if (blockAt <= frameAt) {
          const sessiontest::Bytes pcm = sessiontest::ToneBlock(kToneHz, miBlock++);
          ASSERT_TRUE(aSpeaker.mRoom.SendAudioFrame(static_cast<std::uint32_t>(aAudio.mulChannelID), pcm.data(),
                                                    static_cast<std::uint32_t>(pcm.size()),
                                                    static_cast<std::uint64_t>(at)));
        } else {
          const sessiontest::Bytes picture = videotest::CameraFrame(kWidth, kHeight, miFrame++);
          ASSERT_TRUE(aSpeaker.mRoom.SendAvsVideoFrame(static_cast<std::uint32_t>(aVideo.mulChannelID),
                                                       picture.data(), static_cast<std::uint32_t>(picture.size()),
                                                       static_cast<std::uint64_t>(at)));
        }
      } else {
        mClock.Advance(std::min<std::int64_t>(10, std::min(at, end) - mClock.NowMs()));
        // The engine's timers sleep until their next call is due on this
        // clock, in real time, and catch up on what fell due meanwhile: the
        // clock runs at most about twice as fast as real time, so no picture
        // or block comes out late.
        std::this_thread::sleep_for(milliseconds(5));
      }
      ASSERT_TRUE(mServer.Sync(kPatience));
      if (aFlush) aFlush();
    }
  }
  // Moves the clock on until `aCondition` holds.
  bool RunUntil(const std::function<bool()>& aCondition, const std::function<void()>& aFlush = {}) {
    return servertest_WaitUntil([&] {
      mClock.Advance(10);
      std::this_thread::sleep_for(milliseconds(4));
      mServer.Sync(kPatience);
      if (aFlush) aFlush();
      return aCondition();
    });
  }
  static bool servertest_WaitUntil(const std::function<bool()>& aCondition) {
    const auto deadline = std::chrono::steady_clock::now() + kPatience;
    while (!aCondition()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
    }
    return true;
  }

  // `aiMs` spoken from now on: the listener hears the tone and sees the
  // pictures, nearly all of them.
  void SpeakHeardAndSeen(SEngine& aSpeaker, SEngine& aListener, const STRU_AUDIO_INFO& aAudio,
                         const STRU_VIDEO_INFO& aVideo, int aiMs) {
    mStart = mClock.NowMs();
    Capture(aSpeaker, aAudio, aVideo, aiMs);
    const int blocks = aiMs * 40 / 3000;
    const int pictures = aiMs * 20 / 3000;
    ASSERT_TRUE(RunUntil(
        [&] { return aListener.mHost.Blocks() >= blocks && aListener.mHost.PictureCount() >= pictures; }))
        << aListener.mHost.Blocks() << " blocks, " << aListener.mHost.PictureCount() << " pictures";
    ExpectTone(aListener.mHost);
    ExpectPicturesLikeTheSent(aListener.mHost);
  }

  // Each picture shown is close to one of the frames sent.
  void ExpectPicturesLikeTheSent(CHost& aHost) {
    const std::vector<std::vector<std::uint8_t>> pictures = aHost.Pictures();
    ASSERT_FALSE(pictures.empty());
    EXPECT_EQ(aHost.Width(), static_cast<std::uint32_t>(kWidth));
    EXPECT_EQ(aHost.Height(), static_cast<std::uint32_t>(kHeight));
    double worst = 99;
    for (const std::vector<std::uint8_t>& picture : pictures) {
      double best = 0;
      for (int index = 0; index < miFrame; ++index) {
        const sessiontest::Bytes sent = videotest::CameraFrame(kWidth, kHeight, index);
        ASSERT_EQ(picture.size(), sent.size());
        best = std::max(best, videotest::Psnr(sent.data(), picture.data(), sent.size()));
      }
      worst = std::min(worst, best);
    }
    EXPECT_GT(worst, 30.0);
  }
  // The last second heard is the tone, in step throughout: a frame lost
  // for good (as many as the repairs may leave) is filled in with silence
  // and the tone goes on where it would have been.
  void ExpectTone(CHost& aHost) {
    const std::vector<double> samples = avs::test::Channel(aHost.Pcm(), sessiontest::kChannels, 0);
    ASSERT_GE(samples.size(), static_cast<std::size_t>(sessiontest::kRate));
    const std::vector<double> steady(samples.end() - sessiontest::kRate, samples.end());
    EXPECT_NEAR(avs::test::PeakHz(steady, sessiontest::kRate, kToneHz), kToneHz, 0.5);
    constexpr std::size_t kAacFrame = 1024;
    const std::vector<bool> filledIn = avs::test::FilledIn(steady, kAacFrame / 2, kAacFrame);
    EXPECT_LT(std::count(filledIn.begin(), filledIn.end(), true), sessiontest::kRate / 10);
    EXPECT_GT(avs::test::FitSine(steady, kToneHz, sessiontest::kRate, filledIn).dSnrDb, 25.0);
  }

  testbed::FakeClock mClock;
  CFakeMediaServer mServer;
  std::mutex mSentLock;
  std::map<std::uint32_t, std::map<std::uint16_t, std::int64_t>> mSent;  // guarded by mSentLock
  std::int64_t mStart = mClock.NowMs();
  int miBlock = 0;
  int miFrame = 0;
};

TEST_F(RoomLoopbackTest, OneSpeaksTheOtherHearsAndSees) {
  SEngine speaker(mClock);
  SEngine listener(mClock);
  ASSERT_TRUE(speaker.EnterRoom(1, mServer.Port()));
  ASSERT_TRUE(listener.EnterRoom(2, mServer.Port()));
  ASSERT_EQ(mServer.Members().size(), 2u);

  STRU_AUDIO_INFO audio;
  STRU_VIDEO_INFO video;
  ASSERT_TRUE(speaker.Speak(&audio, &video));
  EXPECT_EQ(audio.mbyCodecType, roomtest::kAac);
  EXPECT_EQ(audio.mulChannelID, speaker.mRoom.Device(0).AudioSsrc());
  EXPECT_EQ(video.mbyCodecType, roomtest::kX264);
  EXPECT_EQ(video.mwFrameWidth, kWidth);
  EXPECT_EQ(video.mulChannelID, speaker.mRoom.Device(0).VideoSsrc());
  ASSERT_TRUE(listener.Listen(audio, video));

  ASSERT_NO_FATAL_FAILURE(SpeakHeardAndSeen(speaker, listener, audio, video, 3000));
  // The speaker sees its own camera; its own sound is not played back.
  EXPECT_EQ(speaker.mPreview.PictureCount(), miFrame);
  EXPECT_EQ(speaker.mPreview.Blocks(), 0);

  // Events: the join first, then the received totals and the statistics;
  // the link stayed up and the token matched.
  for (SEngine* engine : {&speaker, &listener}) {
    const std::vector<CHost::SEvent> events = engine->mHost.Events();
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.front().miKind, kAvsEventJoinState);
    EXPECT_EQ(events.front().musState, 1);
    EXPECT_TRUE(engine->mHost.HasEvent(kAvsEventChannelStatistics));
    EXPECT_FALSE(engine->mHost.HasEvent(kAvsEventLinkLost));
    EXPECT_FALSE(engine->mHost.HasEvent(kAvsEventTokenMismatch));
  }
  EXPECT_TRUE(listener.mHost.HasEvent(kAvsEventRecvTotals));

  // To stop: the camera, then the speaking; the own streams end once each.
  ASSERT_TRUE(speaker.mRoom.StopLocalVideo());
  ASSERT_TRUE(speaker.mRoom.StopSpeak());
  EXPECT_EQ(speaker.mPreview.VideoEnds(), 1);
  EXPECT_EQ(speaker.mPreview.AudioEnds(), 1);
  ASSERT_TRUE(listener.mRoom.CloseMic(kMic));
  ASSERT_TRUE(listener.mRoom.DeleteMic(kMic));
}

TEST_F(RoomLoopbackTest, ClosingAndOpeningAgainSpeaksUnderTheSameStreamIds) {
  SEngine speaker(mClock);
  SEngine listener(mClock);
  ASSERT_TRUE(speaker.EnterRoom(1, mServer.Port()));
  ASSERT_TRUE(listener.EnterRoom(2, mServer.Port()));
  STRU_AUDIO_INFO audio;
  STRU_VIDEO_INFO video;
  ASSERT_TRUE(speaker.Speak(&audio, &video));
  ASSERT_TRUE(listener.Listen(audio, video));
  Capture(speaker, audio, video, 1500);
  ASSERT_TRUE(RunUntil([&] { return listener.mHost.Blocks() >= 5; }));

  // Leaving the room closes the engine; the next room login opens it
  // again, and the client sets up its mics and its speaking anew.
  ASSERT_TRUE(speaker.mRoom.CloseAvs());
  EXPECT_EQ(speaker.mPreview.AudioEnds(), 1);
  EXPECT_FALSE(speaker.mRoom.IsOpen());
  EXPECT_FALSE(speaker.mRoom.HasMic(kMic));
  EXPECT_FALSE(speaker.mRoom.SendAudioFrame(static_cast<std::uint32_t>(audio.mulChannelID), "", 0, 0));
  ASSERT_TRUE(speaker.EnterRoom(1, mServer.Port()));
  STRU_AUDIO_INFO audioAgain;
  STRU_VIDEO_INFO videoAgain;
  ASSERT_TRUE(speaker.Speak(&audioAgain, &videoAgain));
  EXPECT_EQ(audioAgain.mulChannelID, audio.mulChannelID);
  EXPECT_EQ(videoAgain.mulChannelID, video.mulChannelID);
  // The events of the second opening come only once the callback is set
  // again: its join is there.
  const std::vector<CHost::SEvent> events = speaker.mHost.Events();
  EXPECT_EQ(std::count_if(events.begin(), events.end(),
                          [](const CHost::SEvent& aEvent) { return aEvent.miKind == kAvsEventJoinState; }),
            2);

  // The room server announces the speaker's streams again, and the
  // listener's client hands them to its mic, which starts the streams over.
  ASSERT_TRUE(listener.mRoom.SetMicAudioInfo(kMic, &audioAgain));
  ASSERT_TRUE(listener.mRoom.SetMicVideoInfo(kMic, &videoAgain));
  const int blocksBefore = listener.mHost.Blocks();
  const int picturesBefore = listener.mHost.PictureCount();
  Capture(speaker, audioAgain, videoAgain, 2500);
  ASSERT_TRUE(RunUntil([&] {
    return listener.mHost.Blocks() >= blocksBefore + 30 && listener.mHost.PictureCount() >= picturesBefore + 15;
  })) << listener.mHost.Blocks() - blocksBefore << " blocks, " << listener.mHost.PictureCount() - picturesBefore
      << " pictures";
  ExpectTone(listener.mHost);
}

// Loss and reordering on the listener's link, both ways: the listener's
// five repair requests per lost packet, about 80 ms apart, each answered
// once by the fake media server from its cache (an engine answering its
// peer sends audio twice; this server does not), leave a packet lost only
// when it and all five repairs fail.
class RoomImpairmentTest : public RoomLoopbackTest, public ::testing::WithParamInterface<double> {};

TEST_P(RoomImpairmentTest, RepairKeepsResidualLossNearTheExpectationAndVideoPlays) {
  const double loss = GetParam();
  SEngine speaker(mClock);
  SEngine listener(mClock);
  ASSERT_TRUE(speaker.EnterRoom(1, mServer.Port()));
  // The listener reaches the server through the shim: A is the listener,
  // B the server.
  CUdpImpairmentShim shim(mClock, 20260);
  ASSERT_TRUE(shim.IsBound());
  const testbed::SImpairment impairment{.mdLoss = loss, .mdReorder = 0.1, .miReorderMs = 20};
  shim.Set(CUdpImpairmentShim::EDirection::kAToB, impairment);
  shim.Set(CUdpImpairmentShim::EDirection::kBToA, impairment);
  const auto flush = [&] { ASSERT_TRUE(shim.Flush(kPatience)); };
  ASSERT_TRUE(listener.mRoom.OpenAvs());
  shim.Connect(listener.BoundPort(), mServer.Port());
  // The join itself goes through the lossy link: it is repeated until
  // answered.
  ASSERT_TRUE(listener.mRoom.SetAvsToken(kToken));
  listener.mRoom.SetEventCallBack(&CHost::OnEvent, &listener.mHost);
  ASSERT_TRUE(listener.mRoom.ConnectAvs(2, sessiontest::kLoopback, shim.PortFacingA(), nullptr, 1, kRoom));
  ASSERT_TRUE(RunUntil([&] { return listener.mHost.HasEvent(kAvsEventJoinState); }, flush));
  ASSERT_EQ(listener.mHost.Events().front().musState, 1);
  const STRU_VIDEO_CONFIG videoConf = roomtest::VideoConf(roomtest::kSize176x144);
  const STRU_AUDIO_CONFIG audioConf = roomtest::AudioConf();
  ASSERT_TRUE(listener.mRoom.CreateMic(kMic));
  listener.mRoom.SetMicVideoConf(kMic, &videoConf);
  ASSERT_TRUE(listener.mRoom.SetMicAudioConf(kMic, &audioConf));

  STRU_AUDIO_INFO audio;
  STRU_VIDEO_INFO video;
  ASSERT_TRUE(speaker.Speak(&audio, &video));
  ASSERT_TRUE(listener.Listen(audio, video));
  mStart = mClock.NowMs();
  // The stream starts on a clean link: a key frame whose first packet is
  // overtaken before the listener has seen any is dropped, and the
  // pictures wait for the next key frame, four seconds on.
  shim.Set(CUdpImpairmentShim::EDirection::kAToB, {});
  shim.Set(CUdpImpairmentShim::EDirection::kBToA, {});
  Capture(speaker, audio, video, 1000, flush);
  const std::int64_t impairedFrom = mClock.NowMs();
  shim.Set(CUdpImpairmentShim::EDirection::kAToB, impairment);
  shim.Set(CUdpImpairmentShim::EDirection::kBToA, impairment);
  Capture(speaker, audio, video, 4000, flush);
  // Time for the last repairs (five requests 80 ms apart) and for the
  // pictures held back behind the sound.
  const std::int64_t lastSent = mClock.NowMs();
  RunUntil([&] { return mClock.NowMs() >= lastSent + 1500 && listener.mHost.PictureCount() >= miFrame * 8 / 10; },
           flush);

  // What reached the listener's socket, the repairs included.
  std::set<std::pair<std::uint32_t, std::uint16_t>> arrived;
  std::size_t toListener = 0;
  std::size_t droppedToListener = 0;
  for (const CUdpImpairmentShim::SRecord& record : shim.Records(CUdpImpairmentShim::EDirection::kBToA)) {
    sessiontest::SRtpFields fields;
    if (!sessiontest::ReadRtpFields(record.mBytes, &fields) || fields.mucPayloadType >= 99) continue;
    ++toListener;
    if (record.mFate.mbDropped) {
      ++droppedToListener;
      continue;
    }
    arrived.emplace(fields.muiSsrc, fields.musSequence);
  }
  // The impairment was there.
  EXPECT_GT(static_cast<double>(droppedToListener), 0.4 * loss * static_cast<double>(toListener));

  for (const auto& [ssrc, kind] : {std::pair{static_cast<std::uint32_t>(audio.mulChannelID), "audio"},
                                    std::pair{static_cast<std::uint32_t>(video.mulChannelID), "video"}}) {
    SCOPED_TRACE(kind);
    const std::map<std::uint16_t, std::int64_t> sent = Sent(ssrc);
    std::size_t missing = 0;
    std::size_t impaired = 0;
    for (const auto& [sequence, at] : sent) {
      if (at < impairedFrom) continue;
      ++impaired;
      missing += arrived.count({ssrc, sequence}) == 0;
    }
    // One repair fails when its request or its answer is lost.
    const double repairFails = 1 - (1 - loss) * (1 - loss);
    const double expected = static_cast<double>(impaired) * loss * std::pow(repairFails, 5);
    EXPECT_LE(static_cast<double>(missing), expected + 3 * std::sqrt(expected) + 1)
        << missing << " of " << impaired << " lost for good, " << expected << " expected";
    RecordProperty(std::string(kind) + "_residual",
                   std::to_string(missing) + "/" + std::to_string(impaired) + " (expected " +
                       std::to_string(expected) + ")");
  }
  // Video kept playing: nearly every frame was shown.
  EXPECT_GE(listener.mHost.PictureCount(), miFrame * 8 / 10);
  ExpectPicturesLikeTheSent(listener.mHost);
  ExpectTone(listener.mHost);
}

INSTANTIATE_TEST_SUITE_P(Loss, RoomImpairmentTest, ::testing::Values(0.01, 0.05, 0.2));

// One engine opened and joined in one call, as the client does when the
// room names a proxy: behind the fake relay itself (kind 7) or behind a
// CONNECT tunnel to the relay (kind 6) through the fake HTTP proxy or
// tinyproxy. The other engine is on the plain path. Both directions are covered: the relayed engine speaks in
// some cases and listens in the others.
struct SRelayCase {
  const char* mpName;
  std::uint8_t mucKind;
  bool mbRealProxy;      // tinyproxy in place of the fake HTTP proxy
  bool mbRelayedSpeaks;  // else the relayed engine listens
};

void PrintTo(const SRelayCase& aCase, std::ostream* apOut) { *apOut << aCase.mpName; }

class RoomRelayTest : public RoomLoopbackTest, public ::testing::WithParamInterface<SRelayCase> {
 protected:
  RoomRelayTest() {
    char folder[] = "/tmp/room-relay-XXXXXX";
    if (::mkdtemp(folder) != nullptr) mFolder = folder;
    mstrSettings = (mFolder / "ZellSocket.ini").string();
    std::ofstream(mstrSettings) << "[Server]\nIP=127.0.0.1\nPort=" << mRelay.Port() << "\n";
  }
  ~RoomRelayTest() override {
    if (!mFolder.empty()) std::filesystem::remove_all(mFolder);
  }

  std::filesystem::path mFolder;
  std::string mstrSettings;
  testbed::FakeRelay mRelay;
};

TEST_P(RoomRelayTest, AudioAndVideoCrossTheRelay) {
  const SRelayCase& relayCase = GetParam();
  STRU_PROXY_INFO proxy;
  proxy.mbyProxyType = relayCase.mucKind;
  std::unique_ptr<testbed::CRealProxy> tinyproxy;
  std::unique_ptr<testbed::FakeHttpProxy> httpProxy;
  if (relayCase.mucKind == avs::kProxyHttpTunnel) {
    if (relayCase.mbRealProxy) {
      std::string why;
      tinyproxy = testbed::CRealProxy::StartTinyproxy("", "", why);
      if (!tinyproxy && testbed::CRealProxy::TinyproxyPath().empty()) GTEST_SKIP() << why;
      ASSERT_TRUE(tinyproxy) << why;
      proxy.mwPort = tinyproxy->Port();
    } else {
      httpProxy = std::make_unique<testbed::FakeHttpProxy>();
      proxy.mwPort = httpProxy->Port();
    }
    std::strcpy(proxy.mszHost, sessiontest::kLoopback);
  }
  SEngine relayed(mClock, mstrSettings);
  SEngine plain(mClock);
  ASSERT_TRUE(relayed.EnterRoomWithServer(relayCase.mbRelayedSpeaks ? 1 : 2, mServer.Port(), proxy));
  ASSERT_TRUE(plain.EnterRoom(relayCase.mbRelayedSpeaks ? 2 : 1, mServer.Port()));
  ASSERT_EQ(mServer.Members().size(), 2u);
  // The relay registered the engine: the server knows it by the relay's
  // public port.
  EXPECT_NE(mRelay.PublicPort(), 0);
  SEngine& speaker = relayCase.mbRelayedSpeaks ? relayed : plain;
  SEngine& listener = relayCase.mbRelayedSpeaks ? plain : relayed;

  STRU_AUDIO_INFO audio;
  STRU_VIDEO_INFO video;
  ASSERT_TRUE(speaker.Speak(&audio, &video));
  ASSERT_TRUE(listener.Listen(audio, video));
  ASSERT_NO_FATAL_FAILURE(SpeakHeardAndSeen(speaker, listener, audio, video, 2000));
  // Opening and joining in one call answers the join itself: no join
  // event; the engine's other events reach the host.
  EXPECT_FALSE(relayed.mHost.HasEvent(kAvsEventJoinState));
  EXPECT_TRUE(relayed.mHost.HasEvent(kAvsEventChannelStatistics));
  EXPECT_FALSE(relayed.mHost.HasEvent(kAvsEventLinkLost));
  EXPECT_FALSE(relayed.mHost.HasEvent(kAvsEventTokenMismatch));
  EXPECT_EQ(mRelay.DecodeError(), "");
  ASSERT_TRUE(relayed.mRoom.CloseAvs());
  ASSERT_TRUE(plain.mRoom.CloseAvs());
}

INSTANTIATE_TEST_SUITE_P(
    Proxies, RoomRelayTest,
    ::testing::Values(SRelayCase{"RelaySpeaks", static_cast<std::uint8_t>(avs::kProxyTcpRelay), false, true},
                      SRelayCase{"RelayListens", static_cast<std::uint8_t>(avs::kProxyTcpRelay), false, false},
                      SRelayCase{"FakeHttpTunnelSpeaks", static_cast<std::uint8_t>(avs::kProxyHttpTunnel), false, true},
                      SRelayCase{"TinyproxyTunnelListens", static_cast<std::uint8_t>(avs::kProxyHttpTunnel), true, false}),
    [](const ::testing::TestParamInfo<SRelayCase>& aInfo) { return std::string(aInfo.param.mpName); });

}  // namespace
