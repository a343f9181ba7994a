// The peer manager against a recording sender on a fake clock: which
// streams exist for which peers, who gets repairs, and when the loss scan
// runs.
#include "avs/transfer/PeerManager.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "avs/rtp/RtpPacket.h"
#include "testbed/AvsFakes.h"
#include "testbed/Harness.h"
#include "tests/avs/transfer/RecordingSender.h"

namespace {

using transfertest::Bytes;
using transfertest::FakeEnv;
using transfertest::RecordingSender;

constexpr std::uint32_t kLoopback8 = 0x0800007F;  // 127.0.0.8, network order
constexpr std::uint32_t kLoopback9 = 0x0900007F;
constexpr std::uint32_t kLoopback7 = 0x0700007F;

// The same SSRC and sequence always give the same bytes, so a test can rebuild the packet it
// stored and compare a resend against it. The timestamp rises 20 per sequence number: sequence 7
// gets 1140, sequence 8 gets 1160.
avs::CRtpPacket Media(std::uint32_t auiSsrc, std::uint16_t ausSequence) {
  avs::CRtpPacket packet(2);
  packet.SetPayloadType(11);
  packet.SetSsrc(auiSsrc);
  packet.SetSequenceNumber(ausSequence);
  packet.SetTimestamp(1000u + ausSequence * 20u);
  return packet;
}

class PeerManagerTest : public ::testing::Test {
 protected:
  PeerManagerTest() {
    // Added before anything is registered, so any test may name a peer by media.example.
    mResolver.Add("media.example", {"127.0.0.9"});
    EXPECT_TRUE(mPeers.Start(&mSender));
  }

  // Both steps are asserted, so a test stops at the first registration that fails. The direct flag
  // given here comes back as mucDirect on each datagram sent to that peer.
  void AddPeer(std::uint64_t aui64Id, const char* apAddress, std::uint16_t ausPort,
               std::uint8_t aucDirect) {
    ASSERT_TRUE(mPeers.AddPeer(aui64Id));
    ASSERT_TRUE(mPeers.SetPeerAddress(aui64Id, apAddress, ausPort, aucDirect));
  }
  // The sequence numbers the repair requests sent so far ask for, and
  // forgets them.
  std::vector<std::uint16_t> TakeRequests() {
    std::vector<std::uint16_t> requested;
    for (const auto& sent : mSender.mSent) {
      // Bytes 16 and 17 of a repair request hold the missing sequence low byte first: 0x02, 0x00
      // reads as 2.
      requested.push_back(static_cast<std::uint16_t>(sent.mBytes[16] | sent.mBytes[17] << 8));
    }
    // Cleared so that the next call sees only requests sent after this one.
    mSender.mSent.clear();
    return requested;
  }

  testbed::FakeClock mClock;
  testbed::RecordingLogSink mLog;
  testbed::TableNameResolver mResolver;
  // Declared after the clock, log and resolver, and members are built in declaration order, so the
  // sender and the manager are handed references to objects that already exist.
  RecordingSender mSender{mClock};
  avs::CPeerManager mPeers{FakeEnv(mClock, mLog, mResolver)};
};

TEST_F(PeerManagerTest, ReceiveStreamsBelongToRegisteredPeers) {
  EXPECT_FALSE(mPeers.AddRecvStream(5, 100, avs::kStreamKindAudio, 256, true)) << "no such peer";
  ASSERT_TRUE(mPeers.AddPeer(5));
  EXPECT_FALSE(mPeers.AddPeer(5));
  EXPECT_TRUE(mPeers.AddRecvStream(5, 100, avs::kStreamKindAudio, 256, true));
  // 300 is refused with a log line, while 256, 512 and 1024 open elsewhere in these tests.
  EXPECT_FALSE(mPeers.AddRecvStream(5, 101, avs::kStreamKindVideo, 300, true));
  EXPECT_EQ(mLog.CountContaining("a ring of 300 slots is not possible"), 1u);
  // A send stream with a ring of 0 slots is refused.
  EXPECT_FALSE(mPeers.AddSendStream(102, avs::kStreamKindVideo, 0));
  EXPECT_EQ(mPeers.CountRecvStreams(avs::kStreamKindAudio), 1);
  EXPECT_EQ(mPeers.CountRecvStreams(avs::kStreamKindVideo), 0);

  // Stop drops the streams, as the packet and the count after it show, and the peers, as adding
  // peer 5 after the restart shows.
  mPeers.Stop();
  EXPECT_FALSE(mPeers.AcceptReceivedPacket(Media(100, 1)));
  EXPECT_EQ(mPeers.CountRecvStreams(avs::kStreamKindAudio), 0);
  EXPECT_FALSE(mPeers.AddRecvStream(5, 100, avs::kStreamKindAudio, 256, true)) << "stopped";
  EXPECT_FALSE(mPeers.AddSendStream(100, avs::kStreamKindAudio, 128)) << "stopped";
  ASSERT_TRUE(mPeers.Start(&mSender));
  EXPECT_TRUE(mPeers.AddPeer(5)) << "the peers went with the stop";
}

TEST_F(PeerManagerTest, AddingAStreamAgainOnlyChangesDelivery) {
  AddPeer(1, "127.0.0.8", 6000, 0);
  // The last argument off pauses delivery: packets are still accepted into the ring and repaired,
  // but Accept reports false.
  ASSERT_TRUE(mPeers.AddRecvStream(1, 100, avs::kStreamKindVideo, 512, false));
  // Receiving paused: packets are kept and repaired, never handed on.
  EXPECT_FALSE(mPeers.AcceptReceivedPacket(Media(100, 1)));
  EXPECT_FALSE(mPeers.AcceptReceivedPacket(Media(100, 3)));
  // 40 ms is the least time the loss scan waits for, so it runs here and asks for 2, the hole
  // between 1 and 3.
  mClock.Advance(40);
  mPeers.LossScan();
  EXPECT_EQ(TakeRequests(), std::vector<std::uint16_t>{2});

  // Another kind and ring size, with delivery on. Only delivery changes: the stream keeps its kind
  // and its ring, so 3 is still a duplicate while the missing 2 is now taken and handed on.
  ASSERT_TRUE(mPeers.AddRecvStream(1, 100, avs::kStreamKindAudio, 256, true));
  EXPECT_EQ(mPeers.CountRecvStreams(avs::kStreamKindVideo), 1) << "the stream stays as it was";
  EXPECT_FALSE(mPeers.AcceptReceivedPacket(Media(100, 3))) << "its ring too: still a duplicate";
  EXPECT_TRUE(mPeers.AcceptReceivedPacket(Media(100, 2)));
  EXPECT_TRUE(mPeers.AcceptReceivedPacket(Media(100, 4)));
  EXPECT_FALSE(mPeers.AcceptReceivedPacket(Media(101, 4))) << "no stream for this SSRC";
}

TEST_F(PeerManagerTest, RepairsGoOnlyToPeersAsRegistered) {
  AddPeer(1, "127.0.0.8", 6000, 1);
  AddPeer(2, "media.example", 6001, 0);
  // 128 and 1024 slots, the sizes SendStreamRingSize gives for audio and video.
  ASSERT_TRUE(mPeers.AddSendStream(0xA0, avs::kStreamKindAudio, 128));
  ASSERT_TRUE(mPeers.AddSendStream(0xB0, avs::kStreamKindVideo, 1024));
  for (const std::uint32_t ssrc : {0xA0u, 0xB0u}) {
    for (std::uint16_t sequence = 5; sequence <= 9; ++sequence) {
      ASSERT_TRUE(mPeers.StoreSentPacket(Media(ssrc, sequence)));
    }
  }
  EXPECT_FALSE(mPeers.StoreSentPacket(Media(0xC0, 1))) << "no send stream";

  struct {
    const char* mpCase;
    std::uint32_t muiSsrc;
    std::uint16_t musSequence;
    std::uint32_t muiFrom;
    std::uint16_t musFromPort;
    std::size_t muiResends;
    const char* mpTo;
    std::uint16_t musToPort;
    std::uint8_t mucDirect;
  } const cases[] = {
      {"video from a peer: once", 0xB0, 7, kLoopback8, 6000, 1, "127.0.0.8", 6000, 1},
      {"audio: twice", 0xA0, 7, kLoopback8, 6000, 2, "127.0.0.8", 6000, 1},
      {"a peer registered by name", 0xB0, 9, kLoopback9, 6001, 1, "media.example", 6001, 0},
      {"a peer's address, another port", 0xB0, 7, kLoopback8, 6001, 0, nullptr, 0, 0},
      {"a stranger", 0xB0, 7, kLoopback7, 6000, 0, nullptr, 0, 0},
      {"an unknown stream", 0xC0, 7, kLoopback8, 6000, 0, nullptr, 0, 0},
      {"a packet never sent", 0xB0, 10, kLoopback8, 6000, 0, nullptr, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mpCase);
    // Cleared per case so that the expected count covers this request alone.
    mSender.mSent.clear();
    // RepairRequest reports true exactly when at least one copy went out.
    EXPECT_EQ(mPeers.RepairRequest(c.muiSsrc, c.musSequence, c.muiFrom, c.musFromPort),
              c.muiResends > 0);
    ASSERT_EQ(mSender.mSent.size(), c.muiResends);
    for (const auto& sent : mSender.mSent) {
      // Rebuilt through Media, which gives the bytes that StoreSentPacket kept.
      const avs::CRtpPacket original = Media(c.muiSsrc, c.musSequence);
      EXPECT_EQ(sent.mBytes, Bytes(original.Data(), original.Data() + original.Size()));
      // The resend goes to the peer as registered, by name for peer 2, not to the address the
      // request came from.
      EXPECT_EQ(sent.mstrAddress, c.mpTo);
      EXPECT_EQ(sent.musPort, c.musToPort);
      EXPECT_EQ(sent.mucDirect, c.mucDirect);
    }
  }
  // Only the "another port" and "a stranger" cases come from a source that is no peer. An unknown
  // stream and a packet never sent come from peer 1 and log no such line.
  EXPECT_EQ(mLog.CountContaining("which is not a peer"), 2u);
}

TEST_F(PeerManagerTest, RemovingAPeerRemovesItsReceiveStreams) {
  AddPeer(1, "127.0.0.8", 6000, 0);
  AddPeer(2, "127.0.0.9", 6000, 0);
  ASSERT_TRUE(mPeers.AddRecvStream(1, 100, avs::kStreamKindAudio, 256, true));
  ASSERT_TRUE(mPeers.AddRecvStream(1, 101, avs::kStreamKindVideo, 1024, true));
  ASSERT_TRUE(mPeers.AddRecvStream(2, 200, avs::kStreamKindVideo, 512, true));
  // Streams 100 and 101 go with peer 1. Stream 200 of peer 2 stays, so one video stream is left.
  mPeers.RemovePeer(1);
  EXPECT_EQ(mPeers.CountRecvStreams(avs::kStreamKindAudio), 0);
  EXPECT_EQ(mPeers.CountRecvStreams(avs::kStreamKindVideo), 1);
  EXPECT_FALSE(mPeers.AcceptReceivedPacket(Media(100, 1)));
  EXPECT_TRUE(mPeers.AcceptReceivedPacket(Media(200, 1)));
  // The removed peer's address and port no longer count as a peer source.
  EXPECT_FALSE(mPeers.IsPeerSource(kLoopback8, 6000));
  EXPECT_TRUE(mPeers.IsPeerSource(kLoopback9, 6000));
}

TEST_F(PeerManagerTest, TheLossScanRunsAtMostEvery40Ms) {
  AddPeer(1, "127.0.0.8", 6000, 0);
  ASSERT_TRUE(mPeers.AddRecvStream(1, 100, avs::kStreamKindAudio, 256, true));
  ASSERT_TRUE(mPeers.AcceptReceivedPacket(Media(100, 1)));
  ASSERT_TRUE(mPeers.AcceptReceivedPacket(Media(100, 3)));
  struct {
    std::int64_t miAdvanceMs;
    std::vector<std::uint16_t> mRequested;
  } const steps[] = {
      {39, {}},   // 39 ms after the start: not yet
      {1, {2}},   // 40: the first scan
      {39, {}},   // 79
      {1, {}},    // 80: the second scan, which does not ask again
      {40, {2}},  // 120: the third
  };
  // The clock reads 39, 40, 79, 80 and 120 ms after the start. A hole is asked for only on every
  // second scan, so the scans at 40 and 120 ask and the one at 80 does not.
  for (const auto& step : steps) {
    mClock.Advance(step.miAdvanceMs);
    mPeers.LossScan();
    // A second call at the same time must send nothing more: the 40 ms gate counts from the last
    // scan that ran.
    mPeers.LossScan();
    EXPECT_EQ(TakeRequests(), step.mRequested);
  }
}

TEST_F(PeerManagerTest, AnAddressGivenLaterReachesThePeersStreams) {
  ASSERT_TRUE(mPeers.AddPeer(1));
  ASSERT_TRUE(mPeers.AddRecvStream(1, 100, avs::kStreamKindAudio, 256, true));
  ASSERT_TRUE(mPeers.AcceptReceivedPacket(Media(100, 1)));
  ASSERT_TRUE(mPeers.AcceptReceivedPacket(Media(100, 3)));
  // The scan at 40 runs and counts its request for 2, but with no address nothing is sent.
  mClock.Advance(40);
  mPeers.LossScan();
  EXPECT_TRUE(mSender.mSent.empty()) << "no address yet";
  // media20.example.test is 20 characters long and is refused, and the peer stays without an
  // address.
  EXPECT_FALSE(mPeers.SetPeerAddress(1, "media20.example.test", 6000, 0)) << "20 characters";
  EXPECT_FALSE(mPeers.SetPeerAddress(3, "127.0.0.8", 6000, 0)) << "no such peer";
  ASSERT_TRUE(mPeers.SetPeerAddress(1, "127.0.0.8", 6000, 1));
  // Now at 120: the second scan, which does not ask. The scan at 40 counted as the first even
  // though it sent nothing.
  mClock.Advance(80);
  mPeers.LossScan();
  ASSERT_EQ(mSender.mSent.size(), 0u) << "the second scan does not ask";
  // At 160, the third scan asks, and the request goes to the address and direct flag given later.
  mClock.Advance(40);
  mPeers.LossScan();
  ASSERT_EQ(mSender.mSent.size(), 1u);
  EXPECT_EQ(mSender.mSent[0].mstrAddress, "127.0.0.8");
  EXPECT_EQ(mSender.mSent[0].musPort, 6000);
  EXPECT_EQ(mSender.mSent[0].mucDirect, 1);
}

// Video below a height of 240 gets 512 slots and from 240 on gets 1024. Audio gets 256 whatever
// the height. On the send side, audio gets 128 and video 1024.
TEST(StreamRingSizeTest, EveryVideoSizeGetsAStream) {
  struct {
    std::uint8_t mucKind;
    int miHeight;
    std::int32_t miSlots;
  } const cases[] = {
      {avs::kStreamKindAudio, 0, 256},    {avs::kStreamKindVideo, 96, 512},
      {avs::kStreamKindVideo, 119, 512},  {avs::kStreamKindVideo, 120, 512},
      {avs::kStreamKindVideo, 239, 512},  {avs::kStreamKindVideo, 240, 1024},
      {avs::kStreamKindVideo, 480, 1024},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.miHeight);
    EXPECT_EQ(avs::RecvStreamRingSize(c.mucKind, c.miHeight), c.miSlots);
  }
  EXPECT_EQ(avs::SendStreamRingSize(avs::kStreamKindAudio), 128);
  EXPECT_EQ(avs::SendStreamRingSize(avs::kStreamKindVideo), 1024);
}

}  // namespace
