// The transfer layer end to end on loopback: one layer against testbed's UDP
// peers (routing of what arrives, strangers, the few-packets report,
// binding), and two layers talking through testbed's impairment shim
// (losses noticed and repaired on the scan schedule, duplicates, the
// sequence and timestamp wraps). One fake clock drives the layers' time
// passes and the shim's delays; the test plays the time thread by moving
// the clock and asking for the pass at that moment.
#include "avs/transfer/Transfer.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "avs/base/Random.h"
#include "avs/rtp/RtpPacket.h"
#include "avs/transfer/PeerManager.h"
#include "testbed/AvsFakes.h"
#include "testbed/Harness.h"
#include "testbed/LoopbackUdp.h"
#include "testbed/UdpImpairmentShim.h"
#include "testbed/UdpPeer.h"
#include "tests/avs/transfer/RecordingSender.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using Direction = testbed::CUdpImpairmentShim::EDirection;
using std::chrono::milliseconds;
constexpr milliseconds kPatience(10000);
constexpr char kLoopback[] = "127.0.0.1";

constexpr std::uint32_t kVideoSsrc = 0x00C0FFEE;
constexpr std::uint32_t kAudioSsrc = 0x00A0D10A;
constexpr std::uint8_t kTransportNotice = 100;  // handed on, read by no one here

// What a layer hands upward, and the events it raises.
class CUpstream {
 public:
  struct SDatagram {
    Bytes mBytes;
    std::string mstrAddress;
    std::uint16_t musPort;
    std::uint8_t mucDirect;
  };

  static std::int32_t OnDatagram(void* apContext, const std::uint8_t* apData, std::int32_t aiLength,
                                 const char* apAddress, std::uint16_t ausPort,
                                 std::uint8_t aucDirect) {
    auto* self = static_cast<CUpstream*>(apContext);
    {
      std::lock_guard<std::mutex> lock(self->mLock);
      self->mDatagrams.push_back({Bytes(apData, apData + aiLength), apAddress, ausPort, aucDirect});
    }
    self->mChanged.notify_all();
    return 0;
  }
  static std::int32_t OnEvent(void* apContext, std::int32_t aiKind, const void* apData) {
    auto* self = static_cast<CUpstream*>(apContext);
    std::lock_guard<std::mutex> lock(self->mLock);
    self->mEvents.push_back({aiKind, *static_cast<const std::int64_t*>(apData)});
    return 0;
  }

  bool WaitFor(const std::function<bool(const std::vector<SDatagram>&)>& aCheck) {
    std::unique_lock<std::mutex> lock(mLock);
    return mChanged.wait_for(lock, kPatience, [&] { return aCheck(mDatagrams); });
  }
  std::vector<SDatagram> Datagrams() {
    std::lock_guard<std::mutex> lock(mLock);
    return mDatagrams;
  }
  std::vector<std::pair<std::int32_t, std::int64_t>> TakeEvents() {
    std::lock_guard<std::mutex> lock(mLock);
    return std::exchange(mEvents, {});
  }
  // The sequence numbers of the media packets of `auiSsrc` handed up, in
  // the order they came.
  std::vector<std::uint16_t> Media(std::uint32_t auiSsrc) {
    std::vector<std::uint16_t> sequences;
    for (const SDatagram& datagram : Datagrams()) {
      const Bytes& b = datagram.mBytes;
      if (b.size() < 12 || (b[1] & 0x7F) > 99) continue;
      if (static_cast<std::uint32_t>(b[8] | b[9] << 8 | b[10] << 16 | b[11] << 24) != auiSsrc) continue;
      sequences.push_back(static_cast<std::uint16_t>(b[2] | b[3] << 8));
    }
    return sequences;
  }

 private:
  std::mutex mLock;
  std::condition_variable mChanged;
  std::vector<SDatagram> mDatagrams;
  std::vector<std::pair<std::int32_t, std::int64_t>> mEvents;
};

Bytes MediaBytes(std::uint32_t auiSsrc, std::uint16_t ausSequence, std::uint32_t auiTimestamp,
                 std::uint8_t aucPayloadType = 29) {
  Bytes bytes = {0x80, aucPayloadType, static_cast<std::uint8_t>(ausSequence),
                 static_cast<std::uint8_t>(ausSequence >> 8)};
  for (const std::uint32_t field : {auiTimestamp, auiSsrc}) {
    for (int shift = 0; shift < 32; shift += 8) bytes.push_back(static_cast<std::uint8_t>(field >> shift));
  }
  bytes.insert(bytes.end(), {0xAB, 0xCD, static_cast<std::uint8_t>(ausSequence)});
  return bytes;
}

avs::CRtpPacket MediaPacket(std::uint32_t auiSsrc, std::uint16_t ausSequence,
                            std::uint32_t auiTimestamp) {
  avs::CRtpPacket packet;
  EXPECT_TRUE(packet.Parse(MediaBytes(auiSsrc, ausSequence, auiTimestamp)));
  return packet;
}

std::uint16_t SequenceOf(std::span<const std::uint8_t> aBytes) {
  return static_cast<std::uint16_t>(aBytes[2] | aBytes[3] << 8);
}

bool IsMediaOf(std::span<const std::uint8_t> aBytes, std::uint32_t auiSsrc,
               std::uint16_t ausSequence) {
  return aBytes.size() >= 12 && (aBytes[1] & 0x7F) <= 99 && SequenceOf(aBytes) == ausSequence &&
         static_cast<std::uint32_t>(aBytes[8] | aBytes[9] << 8 | aBytes[10] << 16 | aBytes[11] << 24) ==
             auiSsrc;
}

// A port that was free a moment ago: the layers bind it or one of the next.
std::uint16_t FreeBasePort() {
  std::uint16_t port = 0;
  const int socket = testbed::BindLoopbackUdp(kLoopback, 0, &port);
  EXPECT_NE(socket, -1);
  close(socket);
  return port;
}

// One end: a layer with what it hands up, and a peer of its own on
// loopback that sends barriers straight to it.
struct SEnd {
  SEnd(testbed::FakeClock& aClock, std::uint32_t auiSeed)
      : mEnv(transfertest::FakeEnv(aClock, mLog, mResolver)), mRandom(auiSeed) {}

  bool Open() {
    mTransfer.SetRecvCallBack(&CUpstream::OnDatagram, &mUpstream);
    mTransfer.SetEventCallBack(&CUpstream::OnEvent, &mUpstream);
    return mTransfer.Open(kLoopback, FreeBasePort());
  }
  // Sends a barrier from the end's own peer and waits until the layer hands
  // it up: every datagram that was in the layer's socket before it has then
  // been handled.
  void Barrier() {
    const std::uint16_t mark = ++musBarrier;
    Bytes barrier = {0x80, kTransportNotice, static_cast<std::uint8_t>(mark),
                     static_cast<std::uint8_t>(mark >> 8), 'B', 'A', 'R', 'R', 'I', 'E', 'R', '!'};
    ASSERT_TRUE(mBarrierPeer.SendRaw(barrier, kLoopback, mTransfer.GetBoundPort()));
    ASSERT_TRUE(mUpstream.WaitFor([&](const auto& aDatagrams) {
      return std::any_of(aDatagrams.rbegin(), aDatagrams.rend(),
                         [&](const auto& aDatagram) { return aDatagram.mBytes == barrier; });
    })) << "barrier " << mark;
  }
  // Whether `aBytes` is one of this end's barriers.
  static bool IsBarrier(const Bytes& aBytes) {
    return aBytes.size() == 12 && aBytes[1] == kTransportNotice && aBytes[4] == 'B' && aBytes[11] == '!';
  }

  testbed::RecordingLogSink mLog;
  testbed::TableNameResolver mResolver;
  avs::SEnv mEnv;
  avs::CRandom mRandom;
  CUpstream mUpstream;
  avs::CTransfer mTransfer{mEnv, mRandom};
  CUdpPeer mBarrierPeer;
  std::uint16_t musBarrier = 0;
};

// ---------------------------------------------------------------------
// One layer against UDP peers.

class TransferTest : public ::testing::Test {
 protected:
  static constexpr std::uint64_t kPeerId = 1;
  static constexpr std::uint64_t kBarrierPeerId = 2;

  TransferTest() {
    EXPECT_TRUE(mEnd.Open());
    EXPECT_TRUE(mEnd.mTransfer.AddPeer(kPeerId));
    EXPECT_TRUE(mEnd.mTransfer.SetPeerAddress(kPeerId, kLoopback, mPeer.Port(), 0));
    EXPECT_TRUE(mEnd.mTransfer.AddPeer(kBarrierPeerId));
    EXPECT_TRUE(mEnd.mTransfer.SetPeerAddress(kBarrierPeerId, kLoopback, mEnd.mBarrierPeer.Port(), 0));
  }

  // Sends `aDatagrams` from `aFrom`, then a barrier; what the layer handed
  // up in between.
  std::vector<CUpstream::SDatagram> Deliver(const std::vector<Bytes>& aDatagrams, CUdpPeer& aFrom) {
    const std::size_t before = mEnd.mUpstream.Datagrams().size();
    for (const Bytes& datagram : aDatagrams) {
      EXPECT_TRUE(aFrom.SendRaw(datagram, kLoopback, mEnd.mTransfer.GetBoundPort()));
    }
    mEnd.Barrier();
    std::vector<CUpstream::SDatagram> all = mEnd.mUpstream.Datagrams();
    std::vector<CUpstream::SDatagram> between;
    for (std::size_t i = before; i < all.size() && !SEnd::IsBarrier(all[i].mBytes); ++i) {
      between.push_back(all[i]);
    }
    return between;
  }

  testbed::FakeClock mClock;
  SEnd mEnd{mClock, 7};
  CUdpPeer mPeer;
  // On an address of its own: a stranger on a peer's address is another
  // case (a server answering from a second port).
  CUdpPeer mStranger{"127.0.0.2"};
};

TEST_F(TransferTest, WhatArrivesGoesUpByPayloadTypeAndLength) {
  ASSERT_TRUE(mEnd.mTransfer.AddRecvStream(kPeerId, kVideoSsrc, avs::kStreamKindVideo, 512, 1));
  const auto transport = [](std::uint8_t aucPayloadType, std::size_t auiPayload) {
    const std::uint8_t head[] = {0x80, aucPayloadType, 0x01, 0x00, 0, 0, 0, 0, 0x44, 0x33, 0x22, 0x11};
    Bytes bytes(sizeof head + auiPayload, 0x5A);
    std::copy(std::begin(head), std::end(head), bytes.begin());
    return bytes;
  };
  const Bytes rtcp = {0x81, 201, 0x00, 0x01, 0, 0, 0, 1};
  Bytes paddedRtcp = rtcp;
  paddedRtcp.resize(12, 0);
  const Bytes reliable = {0x90, 0xEE, 0x07, 0x00, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 'h', 'i'};
  struct {
    const char* mpCase;
    Bytes mDatagram;
    bool mbUp;
  } const cases[] = {
      {"media of a stream", MediaBytes(kVideoSsrc, 1, 100), true},
      {"the same again", MediaBytes(kVideoSsrc, 1, 100), false},
      {"FEC of a stream", MediaBytes(kVideoSsrc, 2, 100, 99), true},
      {"media of no stream", MediaBytes(kAudioSsrc, 1, 100), false},
      {"payload type 100", transport(100, 4), true},
      {"payload type 101", transport(101, 0), true},
      {"payload type 103", transport(103, 0), true},
      {"payload type 104", transport(104, 6), true},
      {"payload type 106", transport(106, 4), true},
      {"payload type 109", transport(109, 4), true},
      {"repair request, 8 bytes", transport(105, 8), false},
      {"repair request, 6 bytes", transport(105, 6), false},
      {"repair request, 10 bytes", transport(105, 10), false},
      {"RTCP", paddedRtcp, true},
      {"reliable data", reliable, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mpCase);
    const auto up = Deliver({c.mDatagram}, mPeer);
    ASSERT_EQ(up.size(), c.mbUp ? 1u : 0u);
    if (!c.mbUp) continue;
    EXPECT_EQ(up[0].mBytes, c.mDatagram);
    EXPECT_EQ(up[0].mstrAddress, kLoopback);
    EXPECT_EQ(up[0].musPort, mPeer.Port());
    EXPECT_EQ(up[0].mucDirect, 0) << "the plain path passes no relay";
  }
  EXPECT_EQ(mEnd.mLog.CountContaining("dropped a repair request"), 2u);
  // The reliable packet was answered, and nothing else was.
  const auto answer = mPeer.Receive(kPatience);
  ASSERT_TRUE(answer.has_value());
  EXPECT_EQ(answer->mBytes.size(), 20u);
  EXPECT_EQ(SequenceOf(answer->mBytes), 7);
  EXPECT_EQ(mEnd.mTransfer.Active().DroppedFromStrangers(), 0u);
}

TEST_F(TransferTest, StrangersAreNeitherHeardNorAnswered) {
  ASSERT_TRUE(mEnd.mTransfer.AddRecvStream(kPeerId, kVideoSsrc, avs::kStreamKindVideo, 512, 1));
  ASSERT_TRUE(mEnd.mTransfer.AddSendStream(kAudioSsrc, avs::kStreamKindAudio, 128));
  ASSERT_TRUE(mEnd.mTransfer.SendRtpData(kLoopback, mPeer.Port(), 0, MediaPacket(kAudioSsrc, 9, 0)));
  ASSERT_TRUE(mPeer.Receive(kPatience).has_value());
  const Bytes control = {0x90, 0xE8, 0x01, 0x00, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x14, 0x00};
  const Bytes reliable = {0x90, 0xEE, 0x02, 0x00, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  const Bytes request = {0x80, 105, 0, 0, 0, 0, 0, 0, 0x0A, 0xD1, 0xA0, 0x00,
                         0x0A, 0xD1, 0xA0, 0x00, 0x09, 0x00, 0x00, 0x00};
  const Bytes rtcp = {0x80, 201, 0x00, 0x02, 0, 0, 0, 1, 0, 0, 0, 0};
  const std::vector<Bytes> strangers = {MediaBytes(kVideoSsrc, 1, 100), control, reliable, request,
                                        rtcp};
  EXPECT_TRUE(Deliver(strangers, mStranger).empty());
  EXPECT_EQ(mEnd.mTransfer.Active().DroppedFromStrangers(), strangers.size());
  EXPECT_GE(mEnd.mLog.CountContaining("neither a peer nor an address sent to"), 1u);
  // Nothing went back: no acknowledgement, no repair. The layer's marker
  // is the first thing the stranger receives.
  const Bytes marker = {'M', 'A', 'R', 'K'};
  ASSERT_TRUE(mEnd.mTransfer.SendRawData(marker, mStranger.Address().c_str(), mStranger.Port(), 0));
  const auto first = mStranger.Receive(kPatience);
  ASSERT_TRUE(first.has_value());
  EXPECT_EQ(first->mBytes, marker);
  // Once the layer has sent to it, its answers come in; repairs are still
  // for peers only.
  const auto up = Deliver({MediaBytes(kVideoSsrc, 1, 100)}, mStranger);
  ASSERT_EQ(up.size(), 1u);
  EXPECT_EQ(mEnd.mTransfer.Active().DroppedFromStrangers(), strangers.size());
  EXPECT_TRUE(Deliver({request}, mStranger).empty());
  EXPECT_EQ(mEnd.mLog.CountContaining("which is not a peer"), 1u)
      << "a server sent to may answer, but only a peer gets repairs";
}

// A datagram from a peer's address but another port is refused like a
// stranger's, yet each new port shows in the log at once.
TEST_F(TransferTest, APeersAddressOnAnotherPortIsDroppedAndLoggedAtFirstSight) {
  ASSERT_TRUE(mEnd.mTransfer.AddRecvStream(kPeerId, kVideoSsrc, avs::kStreamKindVideo, 512, 1));
  CUdpPeer secondPort;
  CUdpPeer thirdPort;
  const Bytes media = MediaBytes(kVideoSsrc, 1, 100);
  EXPECT_TRUE(Deliver({media, media, media}, secondPort).empty());
  EXPECT_TRUE(Deliver({media}, thirdPort).empty());
  EXPECT_EQ(mEnd.mTransfer.Active().DroppedFromServerPorts(), 4u);
  EXPECT_EQ(mEnd.mTransfer.Active().DroppedFromStrangers(), 0u);
  const std::string server = "not a port it is known on";
  EXPECT_EQ(mEnd.mLog.CountContaining(server), 3u) << "both ports at first sight, and the 2nd drop";
  const std::string third = std::string(":").append(std::to_string(thirdPort.Port())).append(", the address");
  EXPECT_EQ(mEnd.mLog.CountContaining(third), 1u);
  // The peer's own port is still heard.
  EXPECT_EQ(Deliver({MediaBytes(kVideoSsrc, 2, 100)}, mPeer).size(), 1u);
}

TEST_F(TransferTest, AControlPacketsDestinationMayAnswer) {
  CUdpPeer server;
  const Bytes join = {0x0B, 0x00, 0x01, 0x02};
  ASSERT_TRUE(mEnd.mTransfer.SendControlData(kLoopback, server.Port(), 0, join, 1, 3));
  const auto sent = server.Receive(kPatience);
  ASSERT_TRUE(sent.has_value());
  const Bytes answer = {0x80, 104, 0x09, 0x00, 0, 0, 0, 0, 0, 0, 0, 0, 0x15, 0x00};
  const auto up = Deliver({answer}, server);
  ASSERT_EQ(up.size(), 1u);
  EXPECT_EQ(up[0].mBytes, answer);
}

TEST_F(TransferTest, FewMediaPacketsInFiveSecondsAreReported) {
  struct {
    const char* mpCase;
    bool mbStream;
    std::vector<std::uint16_t> mSequences;
    bool mbReported;
  } const cases[] = {
      {"no receive stream, silent link", false, {}, false},
      {"a stream, no packets", true, {}, true},
      {"a stream, 4 packets", true, {1, 2, 3, 4}, true},
      {"a stream, 5 packets", true, {1, 2, 3, 4, 5}, false},
      {"refused duplicates count too", true, {9, 9, 9, 9, 9}, false},
      {"so do packets of no stream", true, {0, 0, 0, 0, 0}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mpCase);
    mEnd.mTransfer.RemoveRecvStream(kVideoSsrc, 0);
    if (c.mbStream) {
      ASSERT_TRUE(mEnd.mTransfer.AddRecvStream(kPeerId, kVideoSsrc, avs::kStreamKindVideo, 512, 1));
    }
    // A period that starts now.
    mClock.Advance(5001);
    mEnd.mTransfer.Active().TimeTick();
    mEnd.mUpstream.TakeEvents();
    std::vector<Bytes> packets;
    for (const std::uint16_t sequence : c.mSequences) {
      packets.push_back(MediaBytes(sequence == 0 ? kAudioSsrc : kVideoSsrc, sequence, 100));
    }
    Deliver(packets, mPeer);
    mClock.Advance(5000);
    mEnd.mTransfer.Active().TimeTick();
    EXPECT_TRUE(mEnd.mUpstream.TakeEvents().empty()) << "the period is not over yet";
    mClock.Advance(1);
    mEnd.mTransfer.Active().TimeTick();
    const auto events = mEnd.mUpstream.TakeEvents();
    ASSERT_EQ(events.size(), c.mbReported ? 1u : 0u);
    if (c.mbReported) {
      EXPECT_EQ(events[0].first, avs::kTransferEventFewMediaPackets);
      EXPECT_EQ(events[0].second, static_cast<std::int64_t>(c.mSequences.size()));
    }
  }
}

// The time thread sleeps until its next pass has work; a thread that looked
// every few milliseconds, or slept past a due scan, is caught here. Each
// step moves the clock and, where asked, runs the pass due then (the thread
// may run it first: the outcome is the same).
TEST_F(TransferTest, TheTimeThreadSleepsUntilTheEarliestPassIsDue) {
  avs::CZellTransfer& layer = mEnd.mTransfer.Active();
  CUdpPeer server;
  struct {
    const char* mpCase;
    std::int64_t miAdvanceMs;  // the clock after the step, from the open
    bool mbPass;
    bool mbControl;  // a reliable copy starts waiting before the pass
    std::int64_t miSleepMs;
  } const steps[] = {
      {"just opened: the first loss scan", 0, false, false, 40},
      {"part of the way", 15, false, false, 25},
      {"a scan done on time", 40, true, false, 40},
      {"the few-packets check comes before the scan", 4990, true, false, 11},
      {"a copy waits; the sweep, overdue, runs with the check", 5001, true, true, 29},
      {"the next sweep comes before the scan", 5290, true, false, 11},
  };
  std::int64_t now = 0;
  for (const auto& step : steps) {
    SCOPED_TRACE(step.mpCase);
    mClock.Advance(step.miAdvanceMs - now);
    now = step.miAdvanceMs;
    if (step.mbControl) {
      ASSERT_TRUE(mEnd.mTransfer.SendControlData(kLoopback, server.Port(), 0, Bytes{0x0B, 0x00}, 1, 3));
    }
    if (step.mbPass) layer.TimeTick();
    EXPECT_EQ(layer.NextPassDelayMs(), step.miSleepMs);
  }
  mClock.Advance(-10'000);
  EXPECT_EQ(layer.NextPassDelayMs(), avs::CPeerManager::kLossScanIntervalMs)
      << "a clock that went back must not stall the scans";
}

TEST_F(TransferTest, AStoppedLayerSendsNothing) {
  ASSERT_TRUE(mEnd.mTransfer.AddSendStream(kVideoSsrc, avs::kStreamKindVideo, 1024));
  EXPECT_TRUE(mEnd.mTransfer.SendRtpData(kLoopback, mPeer.Port(), 0, MediaPacket(kVideoSsrc, 1, 0)));
  mEnd.mTransfer.StopDataPath();
  EXPECT_FALSE(mEnd.mTransfer.SendRtpData(kLoopback, mPeer.Port(), 0, MediaPacket(kVideoSsrc, 2, 0)));
  EXPECT_EQ(mEnd.mLog.CountContaining("CZellTransfer::SendRtpData: CDataTransfer is not open."), 1u);
  EXPECT_FALSE(mEnd.mTransfer.SendControlData(kLoopback, mPeer.Port(), 0, Bytes{1}, 1, 3));
  EXPECT_FALSE(mEnd.mTransfer.SendRawData(Bytes{1}, kLoopback, mPeer.Port(), 0));
  EXPECT_FALSE(mEnd.mTransfer.AddPeer(9));
  mEnd.mTransfer.Close();
  EXPECT_EQ(mEnd.mTransfer.GetTransport(), nullptr);
  // Opened again, it starts from nothing.
  ASSERT_TRUE(mEnd.Open());
  EXPECT_TRUE(mEnd.mTransfer.AddPeer(kPeerId));
  EXPECT_EQ(mEnd.mTransfer.Active().DroppedFromStrangers(), 0u);
}

TEST(TransferOpenTest, BindsTheFirstFreePortOfFifty) {
  testbed::FakeClock clock;
  SEnd end(clock, 3);
  end.mTransfer.SetRecvCallBack(&CUpstream::OnDatagram, &end.mUpstream);
  const std::uint16_t base = FreeBasePort();
  std::vector<int> taken;
  const auto take = [&](std::uint16_t ausPort) {
    std::uint16_t bound = 0;
    // A port some other program holds is taken as well.
    const int socket = testbed::BindLoopbackUdp(kLoopback, ausPort, &bound);
    if (socket != -1) taken.push_back(socket);
  };
  take(base);
  take(static_cast<std::uint16_t>(base + 1));
  ASSERT_TRUE(end.mTransfer.Open(kLoopback, base));
  EXPECT_GT(end.mTransfer.GetBoundPort(), base + 1);
  EXPECT_LT(end.mTransfer.GetBoundPort(), base + 50);
  end.mTransfer.Close();

  for (int i = 2; i < 50; ++i) take(static_cast<std::uint16_t>(base + i));
  EXPECT_FALSE(end.mTransfer.Open(kLoopback, base));
  EXPECT_EQ(end.mLog.CountContaining("no free port among 50"), 1u);
  EXPECT_FALSE(end.mTransfer.IsOpen());
  EXPECT_EQ(end.mTransfer.GetTransport(), nullptr) << "a failed open leaves nothing behind";
  for (const int socket : taken) close(socket);

  // Port 0 stands for 4410 and the 49 after it.
  if (end.mTransfer.Open(kLoopback, 0)) {
    EXPECT_GE(end.mTransfer.GetBoundPort(), 4410);
    EXPECT_LT(end.mTransfer.GetBoundPort(), 4460);
  } else {
    EXPECT_EQ(end.mLog.CountContaining("no free port among 50 from 4410"), 1u);
  }
}

// ---------------------------------------------------------------------
// Two layers through the impairment shim: A sends, B receives.

class TwoLayersTest : public ::testing::Test {
 protected:
  static constexpr std::uint64_t kShimPeer = 1;
  static constexpr std::uint64_t kBarrierPeer = 2;

  TwoLayersTest() {
    EXPECT_TRUE(mShim.IsBound());
    EXPECT_TRUE(mA.Open());
    EXPECT_TRUE(mB.Open());
    mShim.Connect(mA.mTransfer.GetBoundPort(), mB.mTransfer.GetBoundPort());
    for (SEnd* end : {&mA, &mB}) {
      const std::uint16_t shimPort = end == &mA ? mShim.PortFacingA() : mShim.PortFacingB();
      EXPECT_TRUE(end->mTransfer.AddPeer(kShimPeer));
      EXPECT_TRUE(end->mTransfer.SetPeerAddress(kShimPeer, kLoopback, shimPort, 0));
      EXPECT_TRUE(end->mTransfer.AddPeer(kBarrierPeer));
      EXPECT_TRUE(end->mTransfer.SetPeerAddress(kBarrierPeer, kLoopback, end->mBarrierPeer.Port(), 0));
    }
    EXPECT_TRUE(mA.mTransfer.AddSendStream(kVideoSsrc, avs::kStreamKindVideo, 1024));
    EXPECT_TRUE(mA.mTransfer.AddSendStream(kAudioSsrc, avs::kStreamKindAudio, 128));
    EXPECT_TRUE(mB.mTransfer.AddRecvStream(kShimPeer, kVideoSsrc, avs::kStreamKindVideo, 512, 1));
    EXPECT_TRUE(mB.mTransfer.AddRecvStream(kShimPeer, kAudioSsrc, avs::kStreamKindAudio, 256, 1));
  }

  void Send(std::uint32_t auiSsrc, std::uint16_t ausSequence, std::uint32_t auiTimestamp) {
    EXPECT_TRUE(mA.mTransfer.SendRtpData(kLoopback, mShim.PortFacingA(), 0,
                                         MediaPacket(auiSsrc, ausSequence, auiTimestamp)));
  }
  void SendVideo(const std::vector<std::uint16_t>& aSequences) {
    // 10 ms apart, rising across the sequence wrap (from 60000 on).
    for (const std::uint16_t sequence : aSequences) {
      Send(kVideoSsrc, sequence, 1000u + static_cast<std::uint16_t>(sequence - 60000) * 10u);
    }
  }
  // Until everything sent so far has arrived where it was going (or is
  // held by the shim for later): requests at A, A's repairs at B.
  void Settle() {
    ASSERT_TRUE(mShim.Flush(kPatience));
    mA.Barrier();
    ASSERT_TRUE(mShim.Flush(kPatience));
    mB.Barrier();
  }
  // The time thread's work for the next `aiMs`: the clock moves, both
  // layers take their pass, and what it sent settles.
  void Step(std::int64_t aiMs) {
    mClock.Advance(aiMs);
    mB.mTransfer.Active().TimeTick();
    mA.mTransfer.Active().TimeTick();
    Settle();
  }
  // Drops the first `aiTimes` copies of media packet (SSRC, sequence) on
  // the way from A to B.
  void DropFirst(std::uint32_t auiSsrc, std::set<std::uint16_t> aSequences, int aiTimes = 1) {
    auto dropped = std::make_shared<std::map<std::uint16_t, int>>();
    mShim.DropWhen(Direction::kAToB, [=](std::span<const std::uint8_t> aBytes) {
      for (const std::uint16_t sequence : aSequences) {
        if (IsMediaOf(aBytes, auiSsrc, sequence) && (*dropped)[sequence]++ < aiTimes) return true;
      }
      return false;
    });
  }
  // The repair requests that went from B to A for (SSRC, sequence), with
  // the clock time each reached the shim.
  std::vector<std::int64_t> RequestTimes(std::uint32_t auiSsrc, std::uint16_t ausSequence) {
    // clang-format off
    const Bytes expected = {
        0x80, 0x69, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
        static_cast<std::uint8_t>(auiSsrc), static_cast<std::uint8_t>(auiSsrc >> 8),
        static_cast<std::uint8_t>(auiSsrc >> 16), static_cast<std::uint8_t>(auiSsrc >> 24),
        static_cast<std::uint8_t>(auiSsrc), static_cast<std::uint8_t>(auiSsrc >> 8),
        static_cast<std::uint8_t>(auiSsrc >> 16), static_cast<std::uint8_t>(auiSsrc >> 24),
        static_cast<std::uint8_t>(ausSequence), static_cast<std::uint8_t>(ausSequence >> 8),
        0x00, 0x00};
    // clang-format on
    std::vector<std::int64_t> times;
    for (const auto& record : mShim.Records(Direction::kBToA)) {
      if (record.mBytes == expected) times.push_back(record.miArrivalMs);
    }
    return times;
  }
  std::size_t CopiesTowardsB(std::uint32_t auiSsrc, std::uint16_t ausSequence) {
    std::size_t copies = 0;
    for (const auto& record : mShim.Records(Direction::kAToB)) {
      copies += IsMediaOf(record.mBytes, auiSsrc, ausSequence);
    }
    return copies;
  }

  testbed::FakeClock mClock;
  testbed::CUdpImpairmentShim mShim{mClock, 2024};
  SEnd mA{mClock, 11};
  SEnd mB{mClock, 12};
};

TEST_F(TwoLayersTest, AHoleIsRepairedFromTheSendStream) {
  DropFirst(kVideoSsrc, {12});
  SendVideo({10, 11, 12, 13});
  Settle();
  EXPECT_EQ(mB.mUpstream.Media(kVideoSsrc), (std::vector<std::uint16_t>{10, 11, 13}));
  const std::int64_t start = mClock.NowMs();
  Step(40);
  EXPECT_EQ(RequestTimes(kVideoSsrc, 12), std::vector<std::int64_t>{start + 40});
  EXPECT_EQ(mB.mUpstream.Media(kVideoSsrc), (std::vector<std::uint16_t>{10, 11, 13, 12}));
  EXPECT_EQ(CopiesTowardsB(kVideoSsrc, 12), 2u) << "the original and one repair";
  for (int scan = 0; scan < 10; ++scan) Step(40);
  EXPECT_EQ(RequestTimes(kVideoSsrc, 12).size(), 1u) << "never asked again";
}

TEST_F(TwoLayersTest, AHoleIsAskedForOnTheScanScheduleUntilGivenUp) {
  DropFirst(kVideoSsrc, {20}, 100);
  SendVideo({19, 20, 21});
  Settle();
  const std::int64_t start = mClock.NowMs();
  for (int scan = 0; scan < 12; ++scan) Step(40);
  // Asked at the first scan and every second one after it, five times.
  EXPECT_EQ(RequestTimes(kVideoSsrc, 20),
            (std::vector<std::int64_t>{start + 40, start + 120, start + 200, start + 280, start + 360}));
  EXPECT_EQ(CopiesTowardsB(kVideoSsrc, 20), 6u) << "the original and five repairs, all lost";
  EXPECT_EQ(mB.mUpstream.Media(kVideoSsrc), (std::vector<std::uint16_t>{19, 21}));
}

TEST_F(TwoLayersTest, AnAudioRepairComesTwiceAndIsHandedUpOnce) {
  DropFirst(kAudioSsrc, {5});
  for (const std::uint16_t sequence : {4, 5, 6}) Send(kAudioSsrc, sequence, 1000u + sequence * 20u);
  Settle();
  Step(40);
  EXPECT_EQ(CopiesTowardsB(kAudioSsrc, 5), 3u);
  EXPECT_EQ(mB.mUpstream.Media(kAudioSsrc), (std::vector<std::uint16_t>{4, 6, 5}));
}

TEST_F(TwoLayersTest, DuplicatesAreHandedUpOnce) {
  testbed::SImpairment doubling;
  doubling.mdDuplicate = 1.0;
  mShim.Set(Direction::kAToB, doubling);
  SendVideo({30, 31, 32, 33});
  Settle();
  EXPECT_EQ(mShim.Records(Direction::kAToB).size(), 4u);
  EXPECT_EQ(mB.mUpstream.Media(kVideoSsrc), (std::vector<std::uint16_t>{30, 31, 32, 33}));
}

TEST_F(TwoLayersTest, RepairsGoOnAcrossTheSequenceWrap) {
  DropFirst(kVideoSsrc, {65535, 0});
  SendVideo({65533, 65534, 65535, 0, 1, 2});
  Settle();
  const std::int64_t start = mClock.NowMs();
  Step(40);
  EXPECT_EQ(RequestTimes(kVideoSsrc, 0), std::vector<std::int64_t>{start + 40});
  EXPECT_EQ(RequestTimes(kVideoSsrc, 65535), std::vector<std::int64_t>{start + 40});
  EXPECT_EQ(mB.mUpstream.Media(kVideoSsrc),
            (std::vector<std::uint16_t>{65533, 65534, 1, 2, 0, 65535}))
      << "asked for newest first";
}

TEST_F(TwoLayersTest, TheTooOldRuleHoldsAcrossTheTimestampWrap) {
  // Timestamps in ms, wrapping between 100 and 101.
  Send(kVideoSsrc, 100, 0xFFFFFE00);
  Send(kVideoSsrc, 101, 0x00000100);
  Send(kVideoSsrc, 99, 0xFFFFF000);   // 4352 ms before the newest: refused
  Send(kVideoSsrc, 98, 0xFFFFF600);   // 2816 ms before: a late packet kept
  Send(kVideoSsrc, 102, 0x00000200);
  Settle();
  EXPECT_EQ(mB.mUpstream.Media(kVideoSsrc), (std::vector<std::uint16_t>{100, 101, 98, 102}));
}

TEST_F(TwoLayersTest, EveryLossIsRepairedThroughALossyReorderingLink) {
  // Every first copy is lost at random (one in five); repairs, requests and
  // duplicates pass, late and out of order.
  constexpr std::uint16_t kPackets = 300;
  // A stream starts at the first packet that arrives, and a loss is seen
  // only once a later packet has come: the first and last few are kept.
  constexpr std::uint16_t kSafeHead = 5;
  constexpr std::uint16_t kSafeTail = 5;
  auto random = std::make_shared<std::mt19937>(77);
  auto seen = std::make_shared<std::set<std::uint16_t>>();
  mShim.DropWhen(Direction::kAToB, [=](std::span<const std::uint8_t> aBytes) {
    if (!IsMediaOf(aBytes, kVideoSsrc, SequenceOf(aBytes))) return false;
    const std::uint16_t sequence = SequenceOf(aBytes);
    const bool lose = (*random)() % 5 == 0;
    return seen->insert(sequence).second && sequence >= kSafeHead &&
           sequence < kPackets - kSafeTail && lose;
  });
  testbed::SImpairment towardsB;
  towardsB.mdDuplicate = 0.1;
  towardsB.mdReorder = 0.1;
  towardsB.miDelayMs = 5;
  towardsB.miJitterMs = 10;
  mShim.Set(Direction::kAToB, towardsB);
  testbed::SImpairment towardsA;
  towardsA.miDelayMs = 5;
  towardsA.miJitterMs = 5;
  mShim.Set(Direction::kBToA, towardsA);

  for (std::uint16_t sequence = 0; sequence < kPackets; sequence += 2) {
    SendVideo({sequence, static_cast<std::uint16_t>(sequence + 1)});
    Settle();
    Step(10);
  }
  for (int step = 0; step < 100 && mB.mUpstream.Media(kVideoSsrc).size() < kPackets; ++step) Step(10);

  const std::vector<std::uint16_t> delivered = mB.mUpstream.Media(kVideoSsrc);
  EXPECT_EQ(delivered.size(), kPackets);
  EXPECT_EQ(std::set<std::uint16_t>(delivered.begin(), delivered.end()).size(), kPackets)
      << "each once";
  std::size_t lost = 0;
  for (const auto& record : mShim.Records(Direction::kAToB)) lost += record.mFate.mbDropped;
  EXPECT_GT(lost, 30u) << "the link did lose packets";
}

}  // namespace
