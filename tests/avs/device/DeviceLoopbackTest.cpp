// The send device and the microphone on loopback against the fake media
// server, on a fake clock: one engine speaks through its send device,
// another hears and sees it through a microphone; what the server receives
// shows which streams are announced.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "avs/HostRecords.h"
#include "avs/device/Microphone.h"
#include "avs/device/SendDevice.h"
#include "avs/server/RtpCommunication.h"
#include "avs/session/EndPoint.h"
#include "testbed/AvsFakes.h"
#include "testbed/Harness.h"
#include "testbed/media/FakeMediaServer.h"
#include "tests/avs/device/RecordingEndPoint.h"
#include "tests/avs/server/ConnectionTestSupport.h"
#include "tests/avs/session/SessionTestSupport.h"
#include "tests/avs/video/VideoTestSupport.h"

namespace {

using testbed::media::CFakeMediaServer;
using testbed::media::SRtp;
using servertest::CEvents;
using servertest::WaitUntil;
using sessiontest::kLoopback;
using std::chrono::milliseconds;
constexpr milliseconds kPatience(10000);
constexpr std::uint64_t kRoom = 31;
constexpr std::uint32_t kToken = 0x51DE;
constexpr int kWidth = 176;
constexpr int kHeight = 144;

// One engine: an endpoint joined to the server through its connection.
struct SEngine {
  explicit SEngine(const IClock& aClock) : mEnv{.mpClock = &aClock, .mpLog = &mLog} {}
  ~SEngine() { mEndPoint.Close(); }

  bool JoinAt(CFakeMediaServer& aServer, std::uint64_t aui64User) {
    if (!mEndPoint.Open(sessiontest::FreeBasePort())) return false;
    mConnection.SetEventCallBack(&CEvents::OnEvent, &mEvents);
    mConnection.SetToken(kToken);
    return mConnection.Join(&mEndPoint, aui64User, kLoopback, aServer.Port(), nullptr, kRoom) &&
           mEvents.WaitForKind(kAvsEventJoinState, kPatience) &&
           mEvents.Values(kAvsEventJoinState) == std::vector<std::uint16_t>{1};
  }

  testbed::RecordingLogSink mLog;
  avs::SEnv mEnv;
  CEvents mEvents;
  avs::CEndPoint mEndPoint{mEnv, kLoopback};
  avs::CRtpCommunication mConnection{mEnv};
};

// What a host's show callbacks got, for one mic or the local preview.
class CHost {
 public:
  static void OnAudio(void* apUser, const char* apPcm, std::uint32_t auiSize) {
    auto* self = static_cast<CHost*>(apUser);
    std::lock_guard<std::mutex> lock(self->mLock);
    if (apPcm == nullptr) {
      ++self->miAudioEnds;
      return;
    }
    const auto* samples = reinterpret_cast<const std::int16_t*>(apPcm);
    self->mPcm.insert(self->mPcm.end(), samples, samples + auiSize / 2);
    ++self->miBlocks;
  }
  static void OnVideo(void* apUser, const STRU_VIDEO_SHOW_DATA* apFrame) {
    auto* self = static_cast<CHost*>(apUser);
    std::lock_guard<std::mutex> lock(self->mLock);
    if (apFrame == nullptr) {
      ++self->miVideoEnds;
      return;
    }
    self->mLastPicture.assign(apFrame->mpData, apFrame->mpData + apFrame->muiSize);
    ++self->miPictures;
  }
  int Blocks() { return Read(miBlocks); }
  int Pictures() { return Read(miPictures); }
  int AudioEnds() { return Read(miAudioEnds); }
  int VideoEnds() { return Read(miVideoEnds); }
  std::vector<std::int16_t> Pcm() {
    std::lock_guard<std::mutex> lock(mLock);
    return mPcm;
  }
  std::vector<std::uint8_t> LastPicture() {
    std::lock_guard<std::mutex> lock(mLock);
    return mLastPicture;
  }

 private:
  int Read(const int& aiValue) {
    std::lock_guard<std::mutex> lock(mLock);
    return aiValue;
  }
  std::mutex mLock;
  std::vector<std::int16_t> mPcm;
  std::vector<std::uint8_t> mLastPicture;
  int miBlocks = 0;
  int miPictures = 0;
  int miAudioEnds = 0;
  int miVideoEnds = 0;
};

class DeviceLoopbackTest : public ::testing::Test {
 protected:
  DeviceLoopbackTest() {
    // Counts what reaches the server, stream by stream; drops nothing.
    mServer.DropIncomingWhen([this](const SRtp& aPacket) {
      std::lock_guard<std::mutex> lock(mCountLock);
      ++mArrived[aPacket.muiSsrc];
      return true;
    });
  }
  std::size_t Arrived(std::uint32_t auiSsrc) {
    std::lock_guard<std::mutex> lock(mCountLock);
    return mArrived[auiSsrc];
  }

  // Captures the next `aiMs` of the speaker: tone blocks and camera frames
  // (every 100 ms) at their times, each let through the server before the
  // clock moves on.
  void Capture(avs::CSendDevice& aDevice, int aiMs) {
    const std::int64_t end = mClock.NowMs() + aiMs;
    while (true) {
      const auto blockAt = static_cast<std::int64_t>(sessiontest::BlockCaptureMs(mStart, miBlock));
      const std::int64_t frameAt = mStart + miFrame * 100;
      const std::int64_t at = std::min(blockAt, frameAt);
      if (at >= end) break;
      if (at > mClock.NowMs()) mClock.Advance(at - mClock.NowMs());
      if (blockAt <= frameAt) {
        const sessiontest::Bytes pcm = sessiontest::ToneBlock(1000.0, miBlock++);
        aDevice.SendAudioFrame(aDevice.AudioSsrc(), pcm.data(), static_cast<std::uint32_t>(pcm.size()),
                               static_cast<std::uint64_t>(at));
      } else {
        const sessiontest::Bytes picture = videotest::CameraFrame(kWidth, kHeight, miFrame++);
        aDevice.SendVideoFrame(aDevice.VideoSsrc(), picture.data(), static_cast<std::uint32_t>(picture.size()),
                               static_cast<std::uint64_t>(at));
      }
      ASSERT_TRUE(mServer.Sync(kPatience));
    }
    if (end > mClock.NowMs()) mClock.Advance(end - mClock.NowMs());
  }
  // Moves the clock on until `aCondition` holds.
  bool RunUntil(const std::function<bool()>& aCondition) {
    return WaitUntil(
        [&] {
          mClock.Advance(20);
          return aCondition();
        },
        kPatience);
  }

  testbed::FakeClock mClock;
  CFakeMediaServer mServer;
  std::mutex mCountLock;
  std::map<std::uint32_t, std::size_t> mArrived;
  std::int64_t mStart = mClock.NowMs();
  int miBlock = 0;
  int miFrame = 0;
};

TEST_F(DeviceLoopbackTest, ASpeakerIsHeardAndSeenThroughAMicrophone) {
  SEngine speaker(mClock);
  SEngine listener(mClock);
  ASSERT_TRUE(speaker.JoinAt(mServer, 1));
  ASSERT_TRUE(listener.JoinAt(mServer, 2));

  // The speaker's device takes the room at attaching, after the join made
  // the room session.
  avs::CSendDevice device(speaker.mEnv);
  CHost preview;
  device.SetAudioShowCallBack(&CHost::OnAudio, &preview);
  device.SetVideoShowCallBack(&CHost::OnVideo, &preview);
  ASSERT_TRUE(device.Attach(&speaker.mEndPoint, kRoom));
  const STRU_VIDEO_CONFIG_EX video = devicetest::VideoConfig("x264");
  ASSERT_TRUE(device.BeginSpeak(devicetest::AudioConfig("aac"), &video));
  ASSERT_TRUE(device.OpenLocalVideo(0, &video, 1));
  STRU_AUDIO_INFO_EX audioStream;
  STRU_VIDEO_INFO_EX videoStream;
  ASSERT_TRUE(device.GetAudioStream(&audioStream));
  ASSERT_TRUE(device.GetVideoStream(&videoStream));
  EXPECT_EQ(videoStream.muiWidth, static_cast<std::uint32_t>(kWidth));

  // The listener's mic 2 takes the streams the room server would announce.
  avs::CMicrophone microphone(2, listener.mEnv);
  CHost host;
  microphone.SetAudioShowCallBack(&CHost::OnAudio, &host);
  microphone.SetVideoShowCallBack(&CHost::OnVideo, &host);
  microphone.SetAudioStream(audioStream);
  microphone.SetVideoStream(videoStream);
  ASSERT_TRUE(microphone.SetLowDelay(true));
  std::string server;
  std::uint16_t port = 0;
  ASSERT_TRUE(listener.mConnection.CurrentServer(&server, &port));
  EXPECT_EQ(port, mServer.Port());
  ASSERT_TRUE(microphone.Attach(&listener.mEndPoint, server, port));
  avs::CRtpSession& session = listener.mEndPoint.Session();
  ASSERT_TRUE(session.HasRecvChannel(device.AudioSsrc()));
  ASSERT_TRUE(session.HasRecvChannel(device.VideoSsrc()));

  Capture(device, 1000);
  ASSERT_TRUE(RunUntil([&] { return host.Blocks() >= 15 && host.Pictures() >= 8; }))
      << host.Blocks() << " blocks, " << host.Pictures() << " pictures";
  EXPECT_GE(Arrived(device.AudioSsrc()), 20u);
  EXPECT_GE(Arrived(device.VideoSsrc()), 10u);
  // The local preview saw each frame; the own audio is not shown.
  EXPECT_EQ(preview.Pictures(), miFrame);
  EXPECT_EQ(preview.Blocks(), 0);
  const std::vector<double> samples = avs::test::Channel(host.Pcm(), sessiontest::kChannels, 0);
  const std::vector<double> steady(samples.end() - 8 * sessiontest::kBlockFrames, samples.end());
  EXPECT_NEAR(avs::test::PeakHz(steady, sessiontest::kRate, 1000.0), 1000.0, 0.5);
  const std::vector<std::uint8_t> picture = host.LastPicture();
  ASSERT_EQ(picture.size(), static_cast<std::size_t>(kWidth * kHeight * 3));

  // The same video stream opened again: still one channel, pictures go on.
  ASSERT_TRUE(microphone.SetVideoStream(videoStream));
  ASSERT_TRUE(microphone.ReopenVideoChannel());
  EXPECT_TRUE(session.HasRecvChannel(device.VideoSsrc()));
  // Out of low delay: the audio channel is made anew with the long delay,
  // and the sound comes back after it.
  ASSERT_TRUE(microphone.SetLowDelay(false));
  ASSERT_TRUE(session.HasRecvChannel(device.AudioSsrc()));
  const int blocksBefore = host.Blocks();
  const int picturesBefore = host.Pictures();
  Capture(device, 2000);
  ASSERT_TRUE(RunUntil([&] { return host.Blocks() >= blocksBefore + 10 && host.Pictures() >= picturesBefore + 10; }))
      << host.Blocks() - blocksBefore << " blocks, " << host.Pictures() - picturesBefore << " pictures";

  // Stopping speaking ends the own audio for the host once, and no more
  // audio reaches the server; closing the video ends the preview.
  ASSERT_TRUE(device.StopSpeak());
  EXPECT_EQ(preview.AudioEnds(), 1);
  ASSERT_TRUE(device.CloseVideoChannel());
  EXPECT_EQ(preview.VideoEnds(), 1);
  const std::size_t audioArrived = Arrived(device.AudioSsrc());
  Capture(device, 500);
  ASSERT_TRUE(mServer.Sync(kPatience));
  EXPECT_EQ(Arrived(device.AudioSsrc()), audioArrived);
  EXPECT_GE(speaker.mLog.CountContaining("通道不存在"), 1u);

  // Closing the mic removes its channels and its session.
  ASSERT_TRUE(microphone.Detach());
  EXPECT_FALSE(session.HasRecvChannel(device.AudioSsrc()));
  EXPECT_FALSE(session.HasRecvChannel(device.VideoSsrc()));
}

// With its audio held back, a device announces nothing: its camera is
// shown but not sent until the video is announced; audio allowed then opens
// the room session to every payload type.
TEST_F(DeviceLoopbackTest, WithoutPermissionTheCameraIsShownButNotSent) {
  SEngine speaker(mClock);
  ASSERT_TRUE(speaker.JoinAt(mServer, 1));
  // Declared first so it outlives the device, which tells it the video ended
  // as it closes.
  CHost preview;
  avs::CSendDevice device(speaker.mEnv);
  device.SetVideoShowCallBack(&CHost::OnVideo, &preview);
  ASSERT_TRUE(device.SetAllowAudio(0));
  ASSERT_TRUE(device.Attach(&speaker.mEndPoint, kRoom));
  ASSERT_TRUE(device.BeginSpeak(devicetest::AudioConfig("aac"), nullptr));

  // "h264" asks for a channel the endpoint refuses.
  const STRU_VIDEO_CONFIG_EX refused = devicetest::VideoConfig("h264");
  EXPECT_FALSE(device.OpenLocalVideo(0, &refused, 1));
  EXPECT_EQ(speaker.mLog.CountContaining("CVideoChannel::OpenSendChannel: 创建视频发送通道失败!"), 1u);

  const STRU_VIDEO_CONFIG_EX video = devicetest::VideoConfig("x264");
  ASSERT_TRUE(device.OpenLocalVideo(0, &video, 0));
  Capture(device, 1000);
  EXPECT_EQ(Arrived(device.AudioSsrc()), 0u);
  EXPECT_EQ(Arrived(device.VideoSsrc()), 0u);
  EXPECT_EQ(preview.Pictures(), miFrame);

  // Announced, the video goes out; the audio still does not.
  ASSERT_TRUE(device.StartSendVideo());
  Capture(device, 1000);
  EXPECT_GE(Arrived(device.VideoSsrc()), 5u);
  EXPECT_EQ(Arrived(device.AudioSsrc()), 0u);
  // Audio allowed: it goes out too.
  ASSERT_TRUE(device.SetAllowAudio(1));
  Capture(device, 1000);
  EXPECT_GE(Arrived(device.AudioSsrc()), 15u);
}

}  // namespace
