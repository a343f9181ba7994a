// The endpoint on loopback: against fake media servers (testbed's UDP
// peers, which read the RTP headers with their own code) and against a
// second endpoint. The engine runs on a fake clock that the test moves; the
// test plays the capture threads.
#include "avs/session/EndPoint.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "avs/session/RoomSessionTable.h"
#include "testbed/AvsFakes.h"
#include "testbed/Harness.h"
#include "testbed/UdpPeer.h"
#include "tests/avs/session/SessionTestSupport.h"
#include "tests/avs/video/VideoTestSupport.h"

namespace {

using namespace sessiontest;
using std::chrono::milliseconds;
constexpr milliseconds kPatience(10000);

constexpr std::uint64_t kRoom = 9001;
constexpr std::uint64_t kMicSession = 1;

// One endpoint with its own log, on the test's clock.
struct SEnd {
  explicit SEnd(testbed::FakeClock& aClock)
      : mEnv{.mpClock = &aClock, .mpLog = &mLog, .mpResolver = &mResolver} {}
  bool Open() { return mEndPoint.Open(FreeBasePort()); }
  // Open, with the room session at a server that takes every payload type.
  bool OpenInRoomAt(std::uint16_t ausServerPort) {
    return Open() && mEndPoint.AddSession(kRoom) &&
           mEndPoint.SetSessionAddress(kRoom, kLoopback, ausServerPort, 0) &&
           mEndPoint.SetCapability(kRoom, avs::kCapabilityAll);
  }
  std::uint16_t Port() {
    std::uint16_t port = 0;
    mEndPoint.GetBoundPort(&port);
    return port;
  }

  testbed::RecordingLogSink mLog;
  testbed::TableNameResolver mResolver;
  avs::SEnv mEnv;
  avs::CEndPoint mEndPoint{mEnv, kLoopback};
};

struct SSsrcs {
  std::uint32_t muiAudio = 0;
  std::uint32_t muiVideo = 0;
};
// The user's two streams, as speaking opens them.
SSsrcs CreateSendChannels(avs::IEndPoint& aEndPoint, std::uint32_t auiWidth = 176,
                          std::uint32_t auiHeight = 144) {
  STRU_SEND_CHANNEL_PARAM audio = AudioSendParam();
  STRU_SEND_CHANNEL_PARAM video = VideoSendParam(auiWidth, auiHeight);
  const SSsrcs ssrcs{aEndPoint.CreateSendChannel(kAudio, audio), aEndPoint.CreateSendChannel(kVideo, video)};
  EXPECT_NE(ssrcs.muiAudio, 0u);
  EXPECT_NE(ssrcs.muiVideo, 0u);
  return ssrcs;
}

class EndPointTest : public ::testing::Test {
 protected:
  testbed::FakeClock mClock;
};

// ---------------------------------------------------------------------
// Open and closed

TEST_F(EndPointTest, AClosedEndpointRefusesWhatNeedsItsTransfer) {
  SEnd end(mClock);
  avs::IEndPoint& endPoint = end.mEndPoint;
  STRU_SEND_CHANNEL_PARAM audio = AudioSendParam();
  EXPECT_EQ(endPoint.CreateSendChannel(kAudio, audio), 0u);
  EXPECT_EQ(end.mLog.CountContaining("CEndPoint::CreateSendChannel:the endpoint hasn't opened! return false."), 1u);
  // The form with the caller's SSRC says nothing.
  EXPECT_EQ(endPoint.CreateSendChannel(0x1234u, kAudio, audio), 0u);
  EXPECT_EQ(end.mLog.Lines().size(), 1u);

  std::uint16_t port = 0;
  std::uint32_t mask = 0;
  const Bytes data = {1, 2, 3};
  EXPECT_FALSE(endPoint.IsOpen());
  EXPECT_FALSE(endPoint.AddSession(kRoom));
  EXPECT_FALSE(endPoint.GetCapability(kRoom, &mask));
  EXPECT_FALSE(endPoint.GetBoundPort(&port));
  EXPECT_FALSE(endPoint.GetMappedPort(&port));
  EXPECT_EQ(endPoint.GetTransport(), nullptr);
  EXPECT_FALSE(endPoint.SendControlPacket(kLoopback, 9, 0, data, 1, 1));
  EXPECT_FALSE(endPoint.SendRaw(data, kLoopback, 9));
  EXPECT_FALSE(endPoint.SetPeerSwitch(1));
  EXPECT_FALSE(endPoint.SetTransferTunables(1, 100));
  EXPECT_EQ(endPoint.GetVersion(), 16367u);
  // The line comes whether or not there was such a channel.
  endPoint.RemoveRecvChannel(77, 1);
  EXPECT_EQ(end.mLog.CountContaining("CEndPoint::the special Recvchannel (ID=77) has been removed!"), 1u);
  endPoint.Close();
  EXPECT_FALSE(endPoint.IsOpen());
}

TEST_F(EndPointTest, OpenAfterCloseStartsAFreshTransferWithAnEmptyTable) {
  SEnd end(mClock);
  avs::IEndPoint& endPoint = end.mEndPoint;
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    ASSERT_TRUE(end.Open());
    EXPECT_TRUE(endPoint.IsOpen());
    EXPECT_NE(end.Port(), 0);
    EXPECT_NE(endPoint.GetTransport(), nullptr);
    std::uint32_t mask = 0;
    EXPECT_FALSE(endPoint.GetCapability(kRoom, &mask));
    EXPECT_TRUE(endPoint.AddSession(kRoom));
    STRU_SEND_CHANNEL_PARAM audio = AudioSendParam();
    EXPECT_NE(endPoint.CreateSendChannel(kAudio, audio), 0u);
    endPoint.Close();
    EXPECT_FALSE(endPoint.IsOpen());
    EXPECT_EQ(endPoint.GetTransport(), nullptr);
  }
}

// The chat-room video object stops the endpoint's threads first and closes
// it afterwards: the close still releases the channels and the transfer.
TEST_F(EndPointTest, CloseAfterStopProcessReleasesTheTransfer) {
  SEnd end(mClock);
  avs::IEndPoint& endPoint = end.mEndPoint;
  ASSERT_TRUE(end.Open());
  ASSERT_TRUE(endPoint.AddSession(kRoom));
  ASSERT_TRUE(endPoint.OpenRecvChannel(kRoom, 0xA0D10, kAudio, AudioRecvParam()));
  STRU_SEND_CHANNEL_PARAM video = VideoSendParam();
  const std::uint32_t ssrc = endPoint.CreateSendChannel(kVideo, video);
  ASSERT_NE(ssrc, 0u);
  endPoint.StopProcess();
  EXPECT_FALSE(endPoint.IsOpen());
  endPoint.Close();
  EXPECT_EQ(endPoint.GetTransport(), nullptr);
  EXPECT_FALSE(end.mEndPoint.Session().HasRecvChannel(0xA0D10));
  std::int16_t width = 0;
  EXPECT_FALSE(endPoint.GetSendVideoSize(&width, nullptr, nullptr));
  EXPECT_TRUE(end.Open());
}

TEST_F(EndPointTest, FramesForAStreamThatIsNotThereAreRefusedWithTheirLines) {
  SEnd end(mClock);
  avs::IEndPoint& endPoint = end.mEndPoint;
  ASSERT_TRUE(end.Open());
  const Bytes block = ToneBlock(1000.0, 0);
  const Bytes frame = videotest::CameraFrame(176, 144, 0);
  const auto size = [](const Bytes& aBytes) { return static_cast<std::uint32_t>(aBytes.size()); };

  EXPECT_FALSE(endPoint.SendAudioFrame(5, block.data(), size(block), 0));
  EXPECT_EQ(end.mLog.CountContaining("CSendDevice::SendAudioFrame 发送音频数据 通道不存在。auiMicIndex:5"), 1u);
  EXPECT_FALSE(endPoint.SendVideoFrame(5, frame.data(), size(frame), 0));
  EXPECT_EQ(end.mLog.CountContaining("CEndPoint::SendVideoFrame 发送视频数据 没有找到发送通道"), 1u);

  const auto [audioSsrc, videoSsrc] = CreateSendChannels(endPoint);
  ASSERT_FALSE(HasFailure());
  // A frame for the video stream names its id in the audio stream's words.
  EXPECT_FALSE(endPoint.SendVideoFrame(audioSsrc, frame.data(), size(frame), 0));
  EXPECT_EQ(end.mLog.CountContaining("CSendDevice::SendAudioFrame 通道ID不匹配 传入ID：" +
                                     std::to_string(audioSsrc) + ",当前ID：" + std::to_string(videoSsrc)),
            1u);
  EXPECT_FALSE(endPoint.SendAudioFrame(videoSsrc, block.data(), size(block), 0));
  EXPECT_EQ(end.mLog.CountContaining("通道ID不匹配 传入ID：" + std::to_string(videoSsrc)), 1u);

  // A block longer than the host's is refused; a frame that comes too soon
  // is dropped by design and still answers true.
  const Bytes longBlock(8194, 0);
  EXPECT_FALSE(endPoint.SendAudioFrame(audioSsrc, longBlock.data(), size(longBlock), 0));
  EXPECT_TRUE(endPoint.SendVideoFrame(videoSsrc, frame.data(), size(frame), 0));
  EXPECT_TRUE(endPoint.SendVideoFrame(videoSsrc, frame.data(), size(frame), 0));

  std::int16_t width = 0;
  std::int16_t height = 0;
  std::int16_t bits = 0;
  EXPECT_TRUE(endPoint.GetSendVideoFormat(videoSsrc, &width, &height, &bits));
  EXPECT_EQ(std::make_tuple(width, height, bits), std::make_tuple(std::int16_t{176}, std::int16_t{144}, std::int16_t{24}));
  width = -1;
  EXPECT_TRUE(endPoint.GetSendVideoFormat(audioSsrc, &width, &height, &bits));
  EXPECT_EQ(width, -1);
  EXPECT_FALSE(endPoint.GetVideoFormat(audioSsrc, &width, &height, &bits));
  EXPECT_FALSE(endPoint.GetVideoFormat(12345, &width, &height, &bits));
}

// The transfer layer takes no configuration, so Configure answers false;
// the user id still names this user in the reports' source description.
TEST_F(EndPointTest, ConfigureAnswersFalseAndTheUserIdNamesTheReports) {
  CUdpPeer server;
  SEnd end(mClock);
  avs::IEndPoint& endPoint = end.mEndPoint;
  ASSERT_TRUE(end.OpenInRoomAt(server.Port()));
  EXPECT_FALSE(endPoint.Configure(1, 1, 1, 7, 424242, kRoom));
  // The end point's own RTCP thread ticks as the clock passes, and the
  // first reports go out at its 10-second mark. Ticking the reporter from
  // here as well would give it a second thread it is not built for.
  std::optional<CUdpPeer::SDatagram> report;
  const auto deadline = std::chrono::steady_clock::now() + kPatience;
  while (!report && std::chrono::steady_clock::now() < deadline) {
    mClock.Advance(100);
    report = server.Receive(milliseconds(5));
  }
  ASSERT_TRUE(report.has_value());
  EXPECT_EQ(report->mBytes[1], 201);  // a receiver report: nothing is sent yet
  const std::string text(report->mBytes.begin(), report->mBytes.end());
  EXPECT_NE(text.find("424242@"), std::string::npos);
}

// ---------------------------------------------------------------------
// Capabilities reach the room session they name

// Packets and repeats of each stream that a fake server received.
struct SStreamCount {
  std::size_t muiPackets = 0;
  std::size_t muiRepeats = 0;
};

// Every datagram the server received from the endpoint so far, counted per
// stream by SSRC and sequence number: the endpoint sends a sentinel last,
// and loopback keeps the order of one sender's datagrams.
std::map<std::uint32_t, SStreamCount> CountAtServer(avs::IEndPoint& aEndPoint, CUdpPeer& aServer) {
  const Bytes sentinel = {'s', 'e', 'n', 't', 'i', 'n', 'e', 'l'};
  EXPECT_TRUE(aEndPoint.SendRaw(sentinel, kLoopback, aServer.Port()));
  std::map<std::uint32_t, SStreamCount> counts;
  std::map<std::uint32_t, std::map<std::uint16_t, int>> seen;
  for (;;) {
    const std::optional<CUdpPeer::SDatagram> datagram = aServer.Receive(kPatience);
    if (!datagram) {
      ADD_FAILURE() << "the sentinel never came";
      break;
    }
    if (datagram->mBytes == sentinel) break;
    SRtpFields rtp;
    if (!ReadRtpFields(datagram->mBytes, &rtp)) continue;
    SStreamCount& count = counts[rtp.muiSsrc];
    ++count.muiPackets;
    if (seen[rtp.muiSsrc][rtp.musSequence]++ > 0) ++count.muiRepeats;
  }
  return counts;
}

// The host's order of calls: the send device announces its audio when it
// is attached, the media-server connection then adds the room session,
// speaking opens both channels and announces video, and a speaker's mic
// opens its own receive session at the same server. The device changes the
// capabilities of the room session it knows of; until the device is told
// its room, that id is 0. Both streams must reach the server, each packet
// exactly once, or, when the device names no session, not at all: a
// capability change for id 0 used to land in a free entry of the table,
// which the next session added there took over.
TEST_F(EndPointTest, CapabilityChangesReachOnlyTheRoomSessionTheyName) {
  struct SCase {
    const char* pszName;
    std::uint64_t ui64DeviceSession;
    bool bAnnounceAfterJoin;
    bool bDelivered;
  };
  const SCase cases[] = {
      {"device without its room (id 0)", 0, false, false},
      {"device in its room session", kRoom, true, true},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.pszName);
    CUdpPeer server;
    ASSERT_TRUE(server.IsBound());
    SEnd end(mClock);
    ASSERT_TRUE(end.Open());
    avs::IEndPoint& endPoint = end.mEndPoint;
    std::uint32_t mask = 0;
    const auto announce = [&](std::uint32_t auiBits, bool abAll) {
      endPoint.GetCapability(c.ui64DeviceSession, &mask);
      return endPoint.SetCapability(c.ui64DeviceSession, abAll ? auiBits : mask | auiBits);
    };

    bool announced = false;
    if (!c.bAnnounceAfterJoin) announced = announce(avs::kCapabilityAll, true);
    ASSERT_TRUE(endPoint.AddSession(kRoom));
    ASSERT_TRUE(endPoint.SetSessionAddress(kRoom, kLoopback, server.Port(), 0));
    if (c.bAnnounceAfterJoin) announced = announce(avs::kCapabilityAll, true);
    EXPECT_EQ(announced, c.bDelivered);

    const auto [audioSsrc, videoSsrc] = CreateSendChannels(endPoint);
    ASSERT_FALSE(HasFailure());
    EXPECT_EQ(announce(avs::kCapabilityVideo, false), c.bDelivered);
    ASSERT_TRUE(endPoint.AddSession(kMicSession));
    ASSERT_TRUE(endPoint.SetSessionAddress(kMicSession, kLoopback, server.Port(), 0));

    for (int i = 0; i < 6; ++i) {
      mClock.Advance(100);
      const Bytes frame = videotest::CameraFrame(176, 144, i);
      const Bytes block = ToneBlock(1000.0, i);
      const auto now = static_cast<std::uint64_t>(mClock.NowMs());
      EXPECT_TRUE(endPoint.SendVideoFrame(videoSsrc, frame.data(), static_cast<std::uint32_t>(frame.size()), now));
      EXPECT_TRUE(endPoint.SendAudioFrame(audioSsrc, block.data(), static_cast<std::uint32_t>(block.size()), now));
    }
    const std::map<std::uint32_t, SStreamCount> counts = CountAtServer(endPoint, server);
    for (const auto& [ssrc, count] : counts) {
      EXPECT_EQ(count.muiRepeats, 0u) << "stream " << ssrc << ": " << count.muiRepeats << " of "
                                      << count.muiPackets << " packets came twice";
    }
    EXPECT_EQ(counts.count(audioSsrc) == 1, c.bDelivered);
    EXPECT_EQ(counts.count(videoSsrc) == 1, c.bDelivered);
    // The mic's own session never asked for the user's streams.
    std::uint32_t micMask = 1;
    EXPECT_TRUE(endPoint.GetCapability(kMicSession, &micMask));
    EXPECT_EQ(micMask, 0u);
  }
}

// Two capture threads hand in blocks and frames while the caller's thread
// switches the capabilities and closes and reopens the video channel: a
// frame never meets a channel being closed (a frame that finds none is
// refused), and the audio stream goes on whole, each packet once. (Each
// new video channel starts its sequence afresh, so its numbers may meet
// those of an earlier one.)
TEST_F(EndPointTest, CaptureThreadsMeetChannelChangesSafely) {
  CUdpPeer server;
  SEnd end(mClock);
  avs::IEndPoint& endPoint = end.mEndPoint;
  ASSERT_TRUE(end.OpenInRoomAt(server.Port()));
  STRU_SEND_CHANNEL_PARAM audio = AudioSendParam();
  const std::uint32_t audioSsrc = endPoint.CreateSendChannel(kAudio, audio);
  constexpr std::uint32_t kVideoSsrc = 0x51DE0;
  STRU_SEND_CHANNEL_PARAM video = VideoSendParam();
  ASSERT_EQ(endPoint.CreateSendChannel(kVideoSsrc, kVideo, video), kVideoSsrc);

  std::atomic<int> audioTaken{0};
  std::mutex handedLock;
  std::condition_variable handedMore;
  int framesHanded = 0;  // guarded by handedLock
  bool stop = false;     // guarded by handedLock
  std::thread audioThread([&] {
    for (int i = 0; i < 120; ++i) {
      const Bytes block = ToneBlock(1000.0, i);
      audioTaken += endPoint.SendAudioFrame(audioSsrc, block.data(), 8192,
                                            static_cast<std::uint64_t>(mClock.NowMs()));
    }
  });
  std::thread videoThread([&] {
    for (int i = 0;; ++i) {
      {
        std::lock_guard<std::mutex> lock(handedLock);
        if (stop) return;
      }
      const Bytes frame = videotest::CameraFrame(176, 144, i);
      endPoint.SendVideoFrame(kVideoSsrc, frame.data(), static_cast<std::uint32_t>(frame.size()),
                              static_cast<std::uint64_t>(mClock.NowMs()));
      {
        std::lock_guard<std::mutex> lock(handedLock);
        ++framesHanded;
      }
      handedMore.notify_all();
    }
  });
  for (int round = 0; round < 20; ++round) {
    mClock.Advance(50);
    endPoint.SetCapability(kRoom, round % 2 == 0 ? avs::kCapabilityAll & ~avs::kCapabilityVideo
                                                 : avs::kCapabilityAll);
    endPoint.CloseSendChannel(kVideoSsrc);
    STRU_SEND_CHANNEL_PARAM again = VideoSendParam();
    EXPECT_EQ(endPoint.CreateSendChannel(kVideoSsrc, kVideo, again), kVideoSsrc);
    // Two frames meet each new channel.
    std::unique_lock<std::mutex> lock(handedLock);
    const int seen = framesHanded;
    if (!handedMore.wait_for(lock, kPatience, [&] { return framesHanded >= seen + 2; })) {
      ADD_FAILURE() << "the video thread stalled in round " << round;
      break;
    }
  }
  {
    std::lock_guard<std::mutex> lock(handedLock);
    stop = true;
  }
  audioThread.join();
  videoThread.join();
  EXPECT_EQ(audioTaken.load(), 120);

  const std::map<std::uint32_t, SStreamCount> counts = CountAtServer(endPoint, server);
  ASSERT_EQ(counts.count(audioSsrc), 1u);
  // Two 1024-sample frames a block; the first frame primes the encoder.
  EXPECT_EQ(counts.at(audioSsrc).muiPackets, 239u);
  EXPECT_EQ(counts.at(audioSsrc).muiRepeats, 0u);
  EXPECT_EQ(counts.count(kVideoSsrc), 1u);
}

// ---------------------------------------------------------------------
// Two endpoints

// One side of the call: an endpoint that sends a tone and a camera of its
// own, and receives the other side's.
struct SSide {
  SSide(testbed::FakeClock& aClock, double adToneHz, int aiWidth, int aiHeight)
      : mdToneHz(adToneHz), miWidth(aiWidth), miHeight(aiHeight), mEnd(aClock) {}

  Bytes Frame(int aiIndex) const {
    // A camera of its own: the other side's picture differs in every pixel.
    Bytes frame = videotest::CameraFrame(miWidth, miHeight, aiIndex);
    if (mdToneHz > 1200) std::reverse(frame.begin(), frame.end());
    return frame;
  }

  double mdToneHz;
  int miWidth;
  int miHeight;
  std::uint32_t muiAudioSsrc = 0;
  std::uint32_t muiVideoSsrc = 0;
  // Before the endpoint, so that it outlives the endpoint's threads.
  CReceived mReceived;
  SEnd mEnd;
};

// Each endpoint has a room session pointing at the other and sends its own
// tone and camera; each decodes the other's: the tone comes out clean at
// its frequency, and every picture shown is one of the frames sent, close
// to it. The small camera (128 × 96) travels as well as the larger one.
TEST_F(EndPointTest, TwoEndpointsExchangeAudioAndVideo) {
  constexpr int kBlocks = 43;  // 2 s of audio
  constexpr int kFrames = 20;  // 2 s of video at 10 frames a second
  constexpr std::int64_t kFrameIntervalMs = 100;
  SSide sides[2] = {{mClock, 1000.0, 176, 144}, {mClock, 1500.0, 128, 96}};
  for (SSide& side : sides) ASSERT_TRUE(side.mEnd.Open());
  for (int i = 0; i < 2; ++i) {
    avs::IEndPoint& endPoint = sides[i].mEnd.mEndPoint;
    ASSERT_TRUE(endPoint.AddSession(kRoom));
    ASSERT_TRUE(endPoint.SetSessionAddress(kRoom, kLoopback, sides[1 - i].mEnd.Port(), 0));
    ASSERT_TRUE(endPoint.SetCapability(kRoom, avs::kCapabilityAll));
    const SSsrcs ssrcs = CreateSendChannels(endPoint, static_cast<std::uint32_t>(sides[i].miWidth),
                                            static_cast<std::uint32_t>(sides[i].miHeight));
    ASSERT_FALSE(HasFailure());
    sides[i].muiAudioSsrc = ssrcs.muiAudio;
    sides[i].muiVideoSsrc = ssrcs.muiVideo;
  }
  for (int i = 0; i < 2; ++i) {
    const SSide& other = sides[1 - i];
    avs::IEndPoint& endPoint = sides[i].mEnd.mEndPoint;
    ASSERT_TRUE(endPoint.OpenRecvChannel(kRoom, other.muiAudioSsrc, kAudio,
                                         AudioRecvParam(&CReceived::OnAudio, &sides[i].mReceived)));
    ASSERT_TRUE(endPoint.OpenRecvChannel(
        kRoom, other.muiVideoSsrc, kVideo,
        VideoRecvParam(static_cast<std::int16_t>(other.miWidth), static_cast<std::int16_t>(other.miHeight),
                       &CReceived::OnVideo, &sides[i].mReceived)));
  }

  // The capture threads, played in the order of their capture times.
  const std::int64_t start = mClock.NowMs();
  int block = 0;
  int frame = 0;
  while (block < kBlocks || frame < kFrames) {
    const std::int64_t blockAt = static_cast<std::int64_t>(BlockCaptureMs(start, block));
    const std::int64_t frameAt = start + frame * kFrameIntervalMs;
    const bool audioNext = frame >= kFrames || (block < kBlocks && blockAt <= frameAt);
    const std::int64_t at = audioNext ? blockAt : frameAt;
    if (at > mClock.NowMs()) mClock.Advance(at - mClock.NowMs());
    for (SSide& side : sides) {
      avs::IEndPoint& endPoint = side.mEnd.mEndPoint;
      if (audioNext) {
        const Bytes pcm = ToneBlock(side.mdToneHz, block);
        ASSERT_TRUE(endPoint.SendAudioFrame(side.muiAudioSsrc, pcm.data(),
                                            static_cast<std::uint32_t>(pcm.size()),
                                            static_cast<std::uint64_t>(at)));
      } else {
        const Bytes picture = side.Frame(frame);
        ASSERT_TRUE(endPoint.SendVideoFrame(side.muiVideoSsrc, picture.data(),
                                            static_cast<std::uint32_t>(picture.size()),
                                            static_cast<std::uint64_t>(at)));
      }
    }
    (audioNext ? block : frame) += 1;
  }
  // Let playout run its course: the receivers read on their own timers as
  // the clock passes. The clock keeps moving until both have it all, so a
  // packet that a loaded machine delivers after the last step, to a ring
  // already read empty, still gets the delay it is held for.
  const auto deadline = std::chrono::steady_clock::now() + kPatience;
  const auto waiting = [&]() -> SSide* {
    for (SSide& side : sides) {
      if (side.mReceived.Blocks() < kBlocks - 1 || side.mReceived.PictureCount() < kFrames - 2) return &side;
    }
    return nullptr;
  };
  for (SSide* side = waiting(); side != nullptr && std::chrono::steady_clock::now() < deadline; side = waiting()) {
    mClock.Advance(20);
    side->mReceived.WaitFor(kBlocks - 1, kFrames - 2, milliseconds(1));
  }

  // The first block only primes the encoder, so one packet fewer than
  // blocks goes out; each decodes to one block.
  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE(i == 0 ? "first endpoint receiving" : "second endpoint receiving");
    const SSide& sender = sides[1 - i];
    CReceived& received = sides[i].mReceived;
    ASSERT_TRUE(received.WaitFor(kBlocks - 1, kFrames - 2, kPatience))
        << received.Pcm().size() / (kChannels * kBlockFrames) << " blocks, "
        << received.Pictures().size() << " pictures";

    const std::vector<std::int16_t> pcm = received.Pcm();
    for (int channel = 0; channel < kChannels; ++channel) {
      const std::vector<double> samples = avs::test::Channel(pcm, kChannels, channel);
      const std::vector<double> steady(samples.end() - 16 * kBlockFrames, samples.end());
      EXPECT_NEAR(avs::test::PeakHz(steady, kRate, sender.mdToneHz), sender.mdToneHz, 0.5);
      const avs::test::SFit fit = avs::test::FitSine(steady, sender.mdToneHz, kRate);
      EXPECT_NEAR(fit.dAmplitude, 8000.0, 1000.0);
      // AAC-LC at 32 kbit/s in stereo keeps a tone 22 to 25 dB clean.
      EXPECT_GT(fit.dSnrDb, 20.0);
    }

    std::vector<Bytes> sent;
    for (int index = 0; index < kFrames; ++index) sent.push_back(sender.Frame(index));
    const std::vector<Bytes> pictures = received.Pictures();
    for (std::size_t p = 0; p < pictures.size(); ++p) {
      ASSERT_EQ(pictures[p].size(), sent[0].size()) << "picture " << p;
      double best = 0;
      for (const Bytes& original : sent) {
        best = std::max(best, videotest::Psnr(original.data(), pictures[p].data(), original.size()));
      }
      EXPECT_GT(best, 30.0) << "picture " << p;
    }
    for (const auto& [width, height] : received.Sizes()) {
      EXPECT_EQ(width, static_cast<std::uint32_t>(sender.miWidth));
      EXPECT_EQ(height, static_cast<std::uint32_t>(sender.miHeight));
    }
  }
}

}  // namespace
