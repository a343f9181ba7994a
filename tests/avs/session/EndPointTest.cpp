// The endpoint on loopback: against fake media servers (testbed's UDP
// peers, which read the RTP headers with their own code) and against a
// second endpoint. The engine runs on a fake clock that the test moves; the
// test plays the capture threads.
#include "avs/session/EndPoint.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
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

class EndPointTest : public ::testing::Test {
 protected:
  testbed::FakeClock mClock;
};

// ---------------------------------------------------------------------
// Capabilities reach the room session they name

// Packets and repeats of each stream that a fake server received.
struct SStreamCount {
  std::size_t muiPackets = 0;
  std::size_t muiRepeats = 0;
};

// Every datagram the server receives until `aSentinel`, which the endpoint
// sends last (loopback keeps the order of one sender's datagrams), counted
// per stream by SSRC and sequence number.
std::map<std::uint32_t, SStreamCount> CountUntil(CUdpPeer& aServer, const Bytes& aSentinel) {
  std::map<std::uint32_t, SStreamCount> counts;
  std::map<std::uint32_t, std::map<std::uint16_t, int>> seen;
  for (;;) {
    const std::optional<CUdpPeer::SDatagram> datagram = aServer.Receive(kPatience);
    if (!datagram) {
      ADD_FAILURE() << "the sentinel never came";
      break;
    }
    if (datagram->mBytes == aSentinel) break;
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

    STRU_SEND_CHANNEL_PARAM audio = AudioSendParam();
    STRU_SEND_CHANNEL_PARAM video = VideoSendParam();
    const std::uint32_t audioSsrc = endPoint.CreateSendChannel(kAudio, audio);
    const std::uint32_t videoSsrc = endPoint.CreateSendChannel(kVideo, video);
    ASSERT_NE(audioSsrc, 0u);
    ASSERT_NE(videoSsrc, 0u);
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
    const Bytes sentinel = {'s', 'e', 'n', 't', 'i', 'n', 'e', 'l'};
    ASSERT_TRUE(endPoint.SendRaw(sentinel, kLoopback, server.Port()));

    const std::map<std::uint32_t, SStreamCount> counts = CountUntil(server, sentinel);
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

}  // namespace
