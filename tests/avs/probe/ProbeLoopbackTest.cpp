// The probe end to end: an endpoint on loopback probes the fake media
// server, which echoes; the echo comes up as event kind 6 on the receive
// thread, where the probe list matches it, as the chat-room object routes
// it. The test moves both clocks, and holds the matching back until it has
// moved them, so each round trip is known to the millisecond.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "avs/HostRecords.h"
#include "avs/probe/MediaServerProbeList.h"
#include "avs/session/EndPoint.h"
#include "testbed/AvsFakes.h"
#include "testbed/Harness.h"
#include "testbed/LoopbackUdp.h"
#include "testbed/UdpPeer.h"
#include "testbed/media/FakeMediaServer.h"

namespace {

using namespace testbed::media;
using std::chrono::milliseconds;
constexpr milliseconds kPatience(10000);
constexpr char kLoopback[] = "127.0.0.1";
constexpr std::int64_t kWallUs = 1'700'000'000'000'000;

// The chat-room object's routing of event kind 6, with a gate in front of
// the matching.
class CRouter {
 public:
  struct SMatch {
    std::uint16_t musPort = 0;
    std::uint32_t muiRttMs = 0;
    std::uint32_t muiLastSr = 0;
  };

  explicit CRouter(avs::CMediaServerProbeList& aList) : mList(aList) {}
  ~CRouter() { SetGate(true); }

  static std::int32_t OnEvent(void* apContext, std::int32_t aiKind, const void* apData) {
    if (aiKind != kAvsEventReceiverReport) return 0;
    auto* self = static_cast<CRouter*>(apContext);
    STRU_RTT_INFO info = *static_cast<const STRU_RTT_INFO*>(apData);
    std::unique_lock<std::mutex> lock(self->mLock);
    self->mChanged.wait_for(lock, kPatience, [&] { return self->mbGateOpen; });
    if (self->mList.Match(info)) {
      const std::uint8_t* lastSr = info.mpReportBlock + 16;
      self->mMatched.push_back({info.mwPort, info.muiRttMs,
                                static_cast<std::uint32_t>(lastSr[0]) << 24 | lastSr[1] << 16 |
                                    lastSr[2] << 8 | lastSr[3]});
    } else {
      ++self->muiDropped;
    }
    self->mChanged.notify_all();
    return 0;
  }

  void SetGate(bool abOpen) {
    {
      std::lock_guard<std::mutex> lock(mLock);
      mbGateOpen = abOpen;
    }
    mChanged.notify_all();
  }
  // Waits until `auiMatched` echoes were matched and `auiDropped` dropped.
  bool WaitFor(std::size_t auiMatched, std::size_t auiDropped) {
    std::unique_lock<std::mutex> lock(mLock);
    return mChanged.wait_for(lock, kPatience, [&] {
      return mMatched.size() >= auiMatched && muiDropped >= auiDropped;
    });
  }
  std::vector<SMatch> Matched() {
    std::lock_guard<std::mutex> lock(mLock);
    return mMatched;
  }
  std::size_t Dropped() {
    std::lock_guard<std::mutex> lock(mLock);
    return muiDropped;
  }

 private:
  avs::CMediaServerProbeList& mList;
  std::mutex mLock;
  std::condition_variable mChanged;
  bool mbGateOpen = true;            // guarded by mLock
  std::vector<SMatch> mMatched;      // guarded by mLock
  std::size_t muiDropped = 0;        // guarded by mLock
};

// What an echo's last-SR field holds for a probe sent at `aiWallUs`.
std::uint32_t MiddleOfNtp(std::int64_t aiWallUs) {
  const avs::SNtpTime ntp = avs::NtpFromUnixMicroseconds(aiWallUs);
  return ntp.muiSeconds << 16 | ntp.muiFraction >> 16;
}

class ProbeLoopbackTest : public ::testing::Test {
 protected:
  ~ProbeLoopbackTest() override { mEndPoint.Close(); }

  bool Open() {
    std::uint16_t base = 0;
    const int socket = testbed::BindLoopbackUdp(kLoopback, 0, &base);
    if (socket != -1) close(socket);
    if (!mEndPoint.Open(base)) return false;
    mEndPoint.SetEventCallBack(&CRouter::OnEvent, &mRouter);
    return true;
  }
  // A probe to a server that does not answer, as it arrived there, and
  // the echo it waits for.
  struct SUnanswered {
    CUdpPeer::SDatagram mProbe;
    Bytes mEcho;
  };
  std::optional<SUnanswered> ProbeSilently(CUdpPeer& aServer) {
    if (!aServer.IsBound() || !mList.Probe(kLoopback, aServer.Port(), 1)) return std::nullopt;
    std::optional<CUdpPeer::SDatagram> probe = aServer.Receive(kPatience);
    if (!probe) return std::nullopt;
    const std::optional<SProbe> read = ReadProbe(probe->mBytes);
    if (!read) return std::nullopt;
    SReportBlock block;
    block.muiLastSr = read->muiNtpSeconds << 16 | read->muiNtpFraction >> 16;
    return SUnanswered{*probe, BuildReceiverReport(0, {block})};
  }
  CFakeMediaServer::SPeer Engine() {
    std::uint16_t port = 0;
    mEndPoint.GetBoundPort(&port);
    return {kLoopback, port};
  }

  testbed::FakeClock mClock;
  testbed::FakeWallClock mWall{kWallUs};
  testbed::RecordingLogSink mLog;
  testbed::TableNameResolver mResolver;
  avs::SEnv mEnv{.mpClock = &mClock, .mpWallClock = &mWall, .mpLog = &mLog, .mpResolver = &mResolver};
  CFakeMediaServer mServer;
  CUdpPeer mSilent{kLoopback};  // a server that never answers
  avs::CMediaServerProbeList mList{mEnv};
  CRouter mRouter{mList};
  avs::CEndPoint mEndPoint{mEnv, kLoopback};
};

TEST_F(ProbeLoopbackTest, NothingIsSentBeforeTheEndPointIsOpen) {
  EXPECT_FALSE(mList.Probe(kLoopback, mServer.Port(), 1)) << "no endpoint yet";
  mList.SetEndPoint(&mEndPoint);
  EXPECT_FALSE(mList.Probe(kLoopback, mServer.Port(), 1)) << "an endpoint not yet open";
  EXPECT_EQ(mList.PendingCount(), 0u);
  ASSERT_TRUE(Open());
  ASSERT_TRUE(mServer.Sync(kPatience));
  EXPECT_EQ(mServer.Stats().muiRtcpReceived, 0u);

  ASSERT_TRUE(mList.Probe(kLoopback, mServer.Port(), 1));
  ASSERT_TRUE(mRouter.WaitFor(1, 0));
  EXPECT_EQ(mServer.Stats().muiProbesEchoed, 1u);
  EXPECT_EQ(mList.PendingCount(), 0u);
}

TEST_F(ProbeLoopbackTest, TwoProbesToOneServerAreEachAnsweredByTheirOwnEcho) {
  mList.SetEndPoint(&mEndPoint);
  ASSERT_TRUE(Open());
  mRouter.SetGate(false);
  ASSERT_TRUE(mList.Probe(kLoopback, mServer.Port(), 1));
  mClock.Advance(10);
  mWall.Set(kWallUs + 10'000);
  ASSERT_TRUE(mList.Probe(kLoopback, mServer.Port(), 1));
  ASSERT_TRUE(mServer.WaitUntil([&] { return mServer.Stats().muiProbesEchoed == 2; }, kPatience));
  mClock.Advance(30);
  mRouter.SetGate(true);
  ASSERT_TRUE(mRouter.WaitFor(2, 0));

  const std::vector<CRouter::SMatch> matched = mRouter.Matched();
  ASSERT_EQ(matched.size(), 2u);
  EXPECT_EQ(matched[0].muiLastSr, MiddleOfNtp(kWallUs));
  EXPECT_EQ(matched[0].muiRttMs, 40u);
  EXPECT_EQ(matched[1].muiLastSr, MiddleOfNtp(kWallUs + 10'000));
  EXPECT_EQ(matched[1].muiRttMs, 30u);
  EXPECT_EQ(matched[0].musPort, mServer.Port());
  EXPECT_EQ(mList.PendingCount(), 0u);
  EXPECT_EQ(mRouter.Dropped(), 0u);
}

// The probed server stays silent; another server on the same address, one
// the engine probed as well (the transfer layer takes datagrams only from
// where it sent), sends the echo the first probe waits for, from its own
// port.
TEST_F(ProbeLoopbackTest, AnEchoFromAnotherPortIsDroppedAndTheProbeStillWaits) {
  mList.SetEndPoint(&mEndPoint);
  ASSERT_TRUE(Open());
  const std::optional<SUnanswered> probe = ProbeSilently(mSilent);
  ASSERT_TRUE(probe.has_value());

  mWall.Set(kWallUs + 5'000);
  ASSERT_TRUE(mList.Probe(kLoopback, mServer.Port(), 2));
  ASSERT_TRUE(mRouter.WaitFor(1, 0));
  ASSERT_TRUE(mServer.SendRaw(Engine(), probe->mEcho));
  ASSERT_TRUE(mRouter.WaitFor(1, 1));
  EXPECT_EQ(mList.PendingCount(), 1u);

  mClock.Advance(12);
  ASSERT_TRUE(mSilent.Reply(probe->mProbe, probe->mEcho));
  ASSERT_TRUE(mRouter.WaitFor(2, 1));
  EXPECT_EQ(mRouter.Matched()[1].musPort, mSilent.Port());
  EXPECT_EQ(mRouter.Matched()[1].muiRttMs, 12u);
  EXPECT_EQ(mList.PendingCount(), 0u);
  EXPECT_EQ(mRouter.Dropped(), 1u);
}

TEST_F(ProbeLoopbackTest, ClosingDropsWaitingProbesSoALateEchoIsDropped) {
  mList.SetEndPoint(&mEndPoint);
  ASSERT_TRUE(Open());
  const std::optional<SUnanswered> probe = ProbeSilently(mSilent);
  ASSERT_TRUE(probe.has_value());

  // As the chat-room object closes: the probe list is emptied before the
  // endpoint goes. The endpoint stays open here, so the echo still lands.
  mList.Clear();
  ASSERT_TRUE(mSilent.Reply(probe->mProbe, probe->mEcho));
  ASSERT_TRUE(mRouter.WaitFor(0, 1));
  EXPECT_TRUE(mRouter.Matched().empty());
  EXPECT_FALSE(mList.Probe(kLoopback, mSilent.Port(), 1));
}

}  // namespace
