// The RTP session over a transfer layer that records what it is handed:
// where the send walk sends, when a send channel encodes, how received
// datagrams are dispatched, the receive totals, the streams registered with
// the transfer, and the stream ids.
#include "avs/session/RtpSession.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "avs/base/Random.h"
#include "avs/rtcp/ReceptionStatistics.h"
#include "avs/rtcp/SendStatistics.h"
#include "avs/session/StreamId.h"
#include "testbed/AvsFakes.h"
#include "testbed/Harness.h"
#include "tests/avs/session/SessionTestSupport.h"
#include "tests/avs/video/VideoTestSupport.h"

namespace {

using namespace sessiontest;

// What the control callback was handed.
struct SControl {
  Bytes mPayload;
  std::int32_t miLength = 0;
  std::uint16_t musSequence = 0;
  std::string mstrAddress;
  std::uint16_t musPort = 0;
  std::uint8_t mucDirect = 0;
  std::uint8_t mucPayloadType = 0;
};

void OnControl(void* apUser, const std::uint8_t* apPayload, std::int32_t aiLength,
               std::uint16_t ausSequence, const char* apAddress, std::uint16_t ausPort,
               std::uint8_t aucDirect, std::uint8_t aucPayloadType) {
  static_cast<std::vector<SControl>*>(apUser)->push_back(
      {Bytes(apPayload, apPayload + aiLength), aiLength, ausSequence, apAddress, ausPort, aucDirect,
       aucPayloadType});
}

// A datagram with the engine's RTP header (little-endian fields) written by
// hand, and `aiPayload` bytes 0xP0, 0xP1, ...
Bytes Datagram(std::uint8_t aucPayloadType, std::uint16_t ausSequence, std::uint32_t auiSsrc,
               int aiPayload, std::uint32_t auiTimestamp = 1000) {
  // clang-format off
  Bytes bytes = {
      0x80, aucPayloadType,
      static_cast<std::uint8_t>(ausSequence), static_cast<std::uint8_t>(ausSequence >> 8),
      static_cast<std::uint8_t>(auiTimestamp), static_cast<std::uint8_t>(auiTimestamp >> 8),
      static_cast<std::uint8_t>(auiTimestamp >> 16), static_cast<std::uint8_t>(auiTimestamp >> 24),
      static_cast<std::uint8_t>(auiSsrc), static_cast<std::uint8_t>(auiSsrc >> 8),
      static_cast<std::uint8_t>(auiSsrc >> 16), static_cast<std::uint8_t>(auiSsrc >> 24),
  };
  // clang-format on
  for (int i = 0; i < aiPayload; ++i) bytes.push_back(static_cast<std::uint8_t>(0xA0 + i));
  return bytes;
}

// A receiver report from the media server (reporter 0) with one block
// about `auiSsrc`, fraction lost 64: RTCP is big-endian.
Bytes ReceiverReport(std::uint32_t auiSsrc) {
  // clang-format off
  return {
      0x81, 201, 0x00, 0x07,                 // V=2, one block; 8 words
      0x00, 0x00, 0x00, 0x00,                // reporter
      static_cast<std::uint8_t>(auiSsrc >> 24), static_cast<std::uint8_t>(auiSsrc >> 16),
      static_cast<std::uint8_t>(auiSsrc >> 8), static_cast<std::uint8_t>(auiSsrc),
      64, 0x00, 0x00, 0x03,                  // fraction lost, cumulative lost
      0x00, 0x00, 0x10, 0x00,                // extended highest sequence
      0x00, 0x00, 0x00, 0x05,                // jitter
      0x00, 0x00, 0x00, 0x00,                // last SR
      0x00, 0x00, 0x00, 0x00,                // delay since last SR
  };
  // clang-format on
}

class RtpSessionTest : public ::testing::Test {
 protected:
  RtpSessionTest() { mSession.Open(&mTransfer); }
  ~RtpSessionTest() override { mSession.Close(); }

  void AddRoom(std::uint64_t aui64Id, const char* apAddress, std::uint16_t ausPort,
               std::uint32_t auiMask, bool abDirect = false) {
    ASSERT_TRUE(mSession.AddSession(aui64Id));
    if (apAddress != nullptr) {
      ASSERT_TRUE(mSession.SetSessionAddress(aui64Id, apAddress, ausPort, abDirect));
    }
    ASSERT_TRUE(mSession.SetCapability(aui64Id, auiMask));
  }
  std::int32_t Deliver(const Bytes& aDatagram, const char* apAddress = kLoopback,
                       std::uint16_t ausPort = 7000, std::uint8_t aucDirect = 0) {
    return avs::CRtpSession::DealRecvData(&mSession, aDatagram.data(),
                                          static_cast<std::int32_t>(aDatagram.size()), apAddress,
                                          ausPort, aucDirect);
  }
  // The highest sequence number the receive channel of `auiSsrc` stored, or
  // none when there is no such channel.
  std::optional<std::uint32_t> HighestStored(std::uint32_t auiSsrc) {
    std::optional<std::uint32_t> highest;
    mSession.VisitRecvStreams([&](const avs::IRtcpSession::SRecvStream& aStream) {
      if (aStream.muiSsrc == auiSsrc) highest = aStream.mpStatistics->ExtendedHighestSequence();
    });
    return highest;
  }
  std::uint64_t PacketsSent(std::uint8_t aucKind) {
    std::uint64_t packets = 0;
    mSession.VisitSendStreams([&](const avs::IRtcpSession::SSendStream& aStream) {
      if (aStream.mucKind == aucKind) packets = aStream.mpStatistics->PacketsSent();
    });
    return packets;
  }
  // Sends one camera frame and two tone blocks (the first only primes the
  // encoder).
  void Capture(std::uint32_t auiAudioSsrc, std::uint32_t auiVideoSsrc) {
    mClock.Advance(200);
    const Bytes frame = videotest::CameraFrame(176, 144, 0);
    const auto now = static_cast<std::uint64_t>(mClock.NowMs());
    mSession.SendVideoFrame(auiVideoSsrc, frame.data(), static_cast<std::uint32_t>(frame.size()), now, nullptr);
    for (int i = 0; i < 2; ++i) {
      const Bytes block = ToneBlock(1000.0, i);
      mSession.SendAudioFrame(auiAudioSsrc, block.data(), static_cast<std::uint32_t>(block.size()), now, nullptr);
    }
  }

  testbed::FakeClock mClock;
  testbed::RecordingLogSink mLog;
  avs::SEnv mEnv{.mpClock = &mClock, .mpLog = &mLog};
  avs::CRandom mRandom{7};
  RecordingTransfer mTransfer;
  avs::CRtpSession mSession{mEnv, mRandom};
};

// ---------------------------------------------------------------------
// Sending

TEST_F(RtpSessionTest, EachPacketGoesToTheRoomSessionsThatTakeItsPayloadType) {
  AddRoom(1, "127.0.0.1", 5001, avs::kCapabilityVideo);
  AddRoom(2, "127.0.0.2", 5002, avs::kCapabilityAudio);
  AddRoom(3, nullptr, 0, avs::kCapabilityAll);  // no address yet
  AddRoom(4, "127.0.0.4", 5004, avs::kCapabilityAll, true);
  STRU_SEND_CHANNEL_PARAM audio = AudioSendParam();
  STRU_SEND_CHANNEL_PARAM video = VideoSendParam();
  const std::uint32_t audioSsrc = mSession.CreateSendChannel(kAudio, audio);
  const std::uint32_t videoSsrc = mSession.CreateSendChannel(kVideo, video);
  Capture(audioSsrc, videoSsrc);

  std::set<std::tuple<std::uint8_t, std::uint16_t, std::uint8_t>> seen;  // payload type, port, direct
  std::size_t videoPackets = 0;
  for (const RecordingTransfer::SSent& sent : mTransfer.Rtp()) {
    SRtpFields rtp;
    ASSERT_TRUE(ReadRtpFields(sent.mBytes, &rtp));
    seen.insert({rtp.mucPayloadType, sent.musPort, sent.mucDirect});
    if (rtp.mucPayloadType == kH264 && sent.musPort == 5001) ++videoPackets;
  }
  const std::set<std::tuple<std::uint8_t, std::uint16_t, std::uint8_t>> expected = {
      {kH264, 5001, 0}, {kH264, 5004, 1}, {kAac, 5002, 0}, {kAac, 5004, 1}};
  EXPECT_EQ(seen, expected);
  EXPECT_EQ(PacketsSent(kVideo), videoPackets);
  // Two blocks of two 1024-sample frames each; the first frame primes the
  // encoder.
  EXPECT_EQ(PacketsSent(kAudio), 3u);

  // A packet that no room session took counts for nothing.
  mTransfer.SetSendsSucceed(false);
  Capture(audioSsrc, videoSsrc);
  EXPECT_EQ(PacketsSent(kVideo), videoPackets);
}

// A send channel encodes while some room session takes its payload type:
// video by bit 29, audio by bit 11 of the union of the masks.
TEST_F(RtpSessionTest, AChannelEncodesWhileSomeRoomSessionTakesItsPayloadType) {
  STRU_SEND_CHANNEL_PARAM audio = AudioSendParam();
  STRU_SEND_CHANNEL_PARAM video = VideoSendParam();
  ASSERT_NE(mSession.CreateSendChannel(kAudio, audio), 0u);
  ASSERT_NE(mSession.CreateSendChannel(kVideo, video), 0u);
  // No room session takes anything yet.
  EXPECT_FALSE(mSession.IsSendChannelEnabled(kAudio));
  EXPECT_FALSE(mSession.IsSendChannelEnabled(kVideo));

  AddRoom(9001, "127.0.0.1", 5001, 0);
  struct SCase {
    const char* pszName;
    std::uint32_t uiMask;
    bool bAudio;
    bool bVideo;
  };
  const SCase cases[] = {
      {"nothing", 0, false, false},
      {"video on", avs::kCapabilityVideo, false, true},
      {"audio bits only", avs::kCapabilityAudio, true, false},
      {"audio on (every bit)", avs::kCapabilityAll, true, true},
      {"video off", avs::kCapabilityAll & ~avs::kCapabilityVideo, true, false},
      {"audio off", avs::kCapabilityAll & ~avs::kCapabilityAudio, false, true},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.pszName);
    ASSERT_TRUE(mSession.SetCapability(9001, c.uiMask));
    EXPECT_EQ(mSession.IsSendChannelEnabled(kAudio), c.bAudio);
    EXPECT_EQ(mSession.IsSendChannelEnabled(kVideo), c.bVideo);
  }
  // A second session adds to what the first takes; removing it takes it
  // away again.
  ASSERT_TRUE(mSession.SetCapability(9001, avs::kCapabilityAudio));
  AddRoom(1000, "127.0.0.1", 5002, avs::kCapabilityVideo);
  EXPECT_TRUE(mSession.IsSendChannelEnabled(kVideo));
  mSession.RemoveSession(1000);
  EXPECT_FALSE(mSession.IsSendChannelEnabled(kVideo));
}

TEST_F(RtpSessionTest, OneSendChannelPerKindRegisteredWithTheTransfer) {
  STRU_SEND_CHANNEL_PARAM audio = AudioSendParam();
  STRU_SEND_CHANNEL_PARAM video = VideoSendParam();
  EXPECT_EQ(mSession.CreateSendChannel(0u, kAudio, audio), 0u);
  const std::uint32_t audioSsrc = mSession.CreateSendChannel(0xA1u, kAudio, audio);
  EXPECT_EQ(audioSsrc, 0xA1u);
  EXPECT_EQ(mSession.CreateSendChannel(kAudio, audio), 0u);
  EXPECT_EQ(mSession.CreateSendChannel(0xA2u, kAudio, audio), 0u);
  EXPECT_EQ(mLog.CountContaining("a send channel of kind 0 is open"), 1u);
  const std::uint32_t videoSsrc = mSession.CreateSendChannel(kVideo, video);
  ASSERT_NE(videoSsrc, 0u);

  const auto streams = mTransfer.SendStreams();
  ASSERT_EQ(streams.size(), 2u);
  EXPECT_EQ(streams.at(audioSsrc).miRingSize, 128);
  EXPECT_EQ(streams.at(videoSsrc).miRingSize, 1024);
  EXPECT_EQ(mSession.ReporterSsrc(kAudio), audioSsrc);
  EXPECT_EQ(mSession.ReporterSsrc(kVideo), videoSsrc);

  mSession.CloseSendChannel(audioSsrc);
  EXPECT_EQ(mTransfer.SendStreams().count(audioSsrc), 0u);
  // The first SSRC of a kind keeps naming the receiver reports.
  const std::uint32_t again = mSession.CreateSendChannel(kAudio, audio);
  ASSERT_NE(again, 0u);
  EXPECT_EQ(mSession.ReporterSsrc(kAudio), audioSsrc);
  mSession.Open(&mTransfer);
  EXPECT_EQ(mSession.ReporterSsrc(kAudio), 0u);

  // A request the channel refuses leaves nothing behind.
  STRU_SEND_CHANNEL_PARAM oldH264 = VideoSendParam();
  oldH264.mbyPayloadType = 10;
  EXPECT_EQ(mSession.CreateSendChannel(0xB1u, kVideo, oldH264), 0u);
  EXPECT_EQ(mLog.CountContaining("CRtpSession::CreateSendChannel CreateChannel失败"), 1u);
  STRU_SEND_CHANNEL_PARAM odd = VideoSendParam(177, 144);
  EXPECT_EQ(mSession.CreateSendChannel(0xB2u, kVideo, odd), 0u);
  EXPECT_EQ(mLog.CountContaining("CRtpSession::CreateSendChannel OpenChannel失败"), 1u);
  EXPECT_FALSE(mSession.IsSendChannelEnabled(kVideo));
}

// ---------------------------------------------------------------------
// Receiving

TEST_F(RtpSessionTest, ReceiveStreamsAreRegisteredWithTheirRingSize) {
  AddRoom(2, "127.0.0.1", 5002, 0);
  struct SCase {
    std::uint32_t uiSsrc;
    std::uint8_t ucKind;
    std::int16_t wHeight;
    std::int32_t iRing;
  };
  const SCase cases[] = {
      {0x10, kAudio, 0, 256},  {0x11, kVideo, 288, 1024}, {0x12, kVideo, 240, 1024},
      {0x13, kVideo, 239, 512}, {0x14, kVideo, 120, 512},  {0x15, kVideo, 96, 512},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.wHeight);
    const STRU_RECV_CHANNEL_PARAM param =
        c.ucKind == kAudio ? AudioRecvParam() : VideoRecvParam(static_cast<std::int16_t>(c.wHeight * 4 / 3), c.wHeight);
    ASSERT_TRUE(mSession.CreateRecvChannel(2, c.uiSsrc, c.ucKind, param, 1));
    const auto streams = mTransfer.RecvStreams();
    ASSERT_EQ(streams.count(c.uiSsrc), 1u);
    EXPECT_EQ(streams.at(c.uiSsrc).mui64Peer, 2u);
    EXPECT_EQ(streams.at(c.uiSsrc).mucKind, c.ucKind);
    EXPECT_EQ(streams.at(c.uiSsrc).miRingSize, c.iRing);
  }
  // Again for a known SSRC: only the transfer's mode changes.
  ASSERT_TRUE(mSession.CreateRecvChannel(2, 0x10, kAudio, AudioRecvParam(), 2));
  EXPECT_EQ(mTransfer.RecvStreams().at(0x10).mucMode, 2);
  // Only for a room session in the table.
  EXPECT_FALSE(mSession.CreateRecvChannel(3, 0x20, kAudio, AudioRecvParam(), 1));
  EXPECT_FALSE(mSession.HasRecvChannel(0x20));
}

TEST_F(RtpSessionTest, RemovingARoomSessionTakesItsReceiveChannels) {
  AddRoom(1, "127.0.0.1", 5001, 0);
  AddRoom(2, "127.0.0.1", 5002, 0);
  ASSERT_TRUE(mSession.CreateRecvChannel(1, 0x11, kAudio, AudioRecvParam(), 1));
  ASSERT_TRUE(mSession.CreateRecvChannel(1, 0x12, kVideo, VideoRecvParam(176, 144), 1));
  ASSERT_TRUE(mSession.CreateRecvChannel(2, 0x21, kAudio, AudioRecvParam(), 1));
  mSession.RemoveSession(1);
  EXPECT_FALSE(mSession.HasRecvChannel(0x11));
  EXPECT_FALSE(mSession.HasRecvChannel(0x12));
  EXPECT_TRUE(mSession.HasRecvChannel(0x21));
  EXPECT_EQ(mTransfer.Peers().count(1), 0u);
  EXPECT_EQ(mTransfer.Peers().count(2), 1u);
  mSession.RemoveRecvChannel(0x21, 1);
  EXPECT_FALSE(mSession.HasRecvChannel(0x21));
  EXPECT_EQ(mTransfer.RemovedRecvStreams().back(), std::make_pair(0x21u, std::uint8_t{1}));
}

// Every datagram the transfer hands up, by what it is.
TEST_F(RtpSessionTest, ReceivedDatagramsAreDispatchedByWhatTheyAre) {
  constexpr std::uint32_t kVideoSsrc = 0x5EC;
  constexpr std::uint32_t kSendSsrc = 0xA1;
  AddRoom(2, "127.0.0.1", 5002, avs::kCapabilityAll);
  ASSERT_TRUE(mSession.CreateRecvChannel(2, kVideoSsrc, kVideo, VideoRecvParam(176, 144), 1));
  STRU_SEND_CHANNEL_PARAM audio = AudioSendParam();
  ASSERT_EQ(mSession.CreateSendChannel(kSendSsrc, kAudio, audio), kSendSsrc);
  std::vector<SControl> controls;
  mSession.SetControlRecvCallBack(&OnControl, &controls);

  Bytes headerRunsPast = Datagram(29, 1, kVideoSsrc, 0);
  headerRunsPast[0] = 0x8F;  // fifteen CSRCs announced, none there
  Bytes longest = Datagram(29, 0, 0x999, 2060 - 12);
  Bytes tooLong = Datagram(29, 0, 0x999, 2061 - 12);

  struct SCase {
    const char* pszName;
    Bytes datagram;
    std::int32_t iResult;
    std::uint64_t uiCounted;  // added to the received count
    const char* pszLine;      // a line containing this, or null for none
    std::optional<std::uint8_t> control;
  };
  const SCase cases[] = {
      {"11 bytes", Bytes(11, 0x80), 0, 0, "packet length error. 11", std::nullopt},
      {"unknown stream", Datagram(99, 5, 0x999, 0), 1, 1, nullptr, std::nullopt},
      {"2060 bytes", longest, 1, 1, nullptr, std::nullopt},
      {"2061 bytes", tooLong, 0, 1, "dropped a datagram of 2061 bytes", std::nullopt},
      {"header runs past", headerRunsPast, 0, 1, "whose header runs past it", std::nullopt},
      {"transport notice 100", Datagram(100, 1, kVideoSsrc, 4), 1, 1, nullptr, std::nullopt},
      {"transport notice 101", Datagram(101, 1, kVideoSsrc, 4), 1, 1, nullptr, std::nullopt},
      {"repair request 105", Datagram(105, 1, kVideoSsrc, 6), 1, 1, nullptr, std::nullopt},
      {"reliable 110", Datagram(110, 1, kVideoSsrc, 4), 1, 1, nullptr, std::nullopt},
      {"control 104", Datagram(104, 300, 0, 5), 1, 1, nullptr, 104},
      {"mic notice 106", Datagram(106, 1, 0, 6), 1, 1, nullptr, 106},
      {"receiver report", ReceiverReport(kSendSsrc), 0, 1, nullptr, std::nullopt},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.pszName);
    mLog.Clear();
    controls.clear();
    mTransfer.Clear();
    const std::uint64_t before = mSession.ReceivedCount();
    EXPECT_EQ(Deliver(c.datagram, "127.0.0.9", 7009, 1), c.iResult);
    EXPECT_EQ(mSession.ReceivedCount() - before, c.uiCounted);
    if (c.pszLine != nullptr) {
      EXPECT_EQ(mLog.CountContaining(c.pszLine), 1u);
    } else {
      EXPECT_EQ(mLog.Lines().size(), 0u);
    }
    ASSERT_EQ(controls.size(), c.control ? 1u : 0u);
    if (c.control) {
      // The payload's length and the packet's sequence number, apart.
      const SControl& control = controls[0];
      SRtpFields rtp;
      ReadRtpFields(c.datagram, &rtp);
      EXPECT_EQ(control.mucPayloadType, *c.control);
      EXPECT_EQ(control.miLength, static_cast<std::int32_t>(c.datagram.size() - 12));
      EXPECT_EQ(control.mPayload, Bytes(c.datagram.begin() + 12, c.datagram.end()));
      EXPECT_EQ(control.musSequence, rtp.musSequence);
      EXPECT_EQ(control.mstrAddress, "127.0.0.9");
      EXPECT_EQ(control.musPort, 7009);
      EXPECT_EQ(control.mucDirect, 1);
    }
    EXPECT_TRUE(mSession.HasRecvChannel(kVideoSsrc));
  }
  // The report gave the send channel the server's view of its loss.
  mSession.VisitSendStreams([](const avs::IRtcpSession::SSendStream& aStream) {
    EXPECT_FLOAT_EQ(aStream.mpStatistics->PeerFraction(), 0.25f);
  });

  // Media of a known stream is stored in its channel.
  EXPECT_EQ(Deliver(Datagram(29, 4000, kVideoSsrc, 10)), 1);
  EXPECT_EQ(HighestStored(kVideoSsrc), 4000u);
  // The server removes the stream, and the transfer forgets it.
  EXPECT_EQ(Deliver(Datagram(103, 0, kVideoSsrc, 0)), 1);
  EXPECT_FALSE(mSession.HasRecvChannel(kVideoSsrc));
  EXPECT_EQ(mTransfer.RemovedRecvStreams().back(), std::make_pair(kVideoSsrc, std::uint8_t{2}));
  // Mic notices numbered 0 and 1 reach the callback like any other.
  controls.clear();
  Deliver(Datagram(106, 0, 0, 2));
  ASSERT_EQ(controls.size(), 1u);
  EXPECT_EQ(controls[0].musSequence, 0);
  EXPECT_EQ(controls[0].miLength, 2);
  mSession.SetControlRecvCallBack(nullptr, nullptr);
}

// The server connection registers its control callback before the endpoint
// opens: opening keeps it (the answer to the first join check would be lost
// otherwise), closing drops it.
TEST_F(RtpSessionTest, OpeningKeepsTheControlCallbackAndClosingDropsIt) {
  std::vector<SControl> controls;
  mSession.Close();
  mSession.SetControlRecvCallBack(&OnControl, &controls);
  mSession.Open(&mTransfer);
  Deliver(Datagram(104, 1, 0, 5));
  EXPECT_EQ(controls.size(), 1u);
  mSession.Close();
  mSession.Open(&mTransfer);
  Deliver(Datagram(104, 2, 0, 5));
  EXPECT_EQ(controls.size(), 1u);
}

// Once a second at most, a media packet brings the receive totals: seven
// events, the received count first, then audio and video of room sessions
// 1 to 3.
TEST_F(RtpSessionTest, ReceiveTotalsComeOnceASecondWithTheCountsOfSessionsOneToThree) {
  AddRoom(1, "127.0.0.1", 5001, 0);
  AddRoom(3, "127.0.0.1", 5003, 0);
  AddRoom(1000, "127.0.0.1", 5000, 0);
  ASSERT_TRUE(mSession.CreateRecvChannel(1, 0x1A, kAudio, AudioRecvParam(), 1));
  ASSERT_TRUE(mSession.CreateRecvChannel(3, 0x3B, kVideo, VideoRecvParam(176, 144), 1));
  ASSERT_TRUE(mSession.CreateRecvChannel(1000, 0xA0, kAudio, AudioRecvParam(), 1));

  const auto totals = [&] {
    std::vector<std::pair<std::uint32_t, std::uint64_t>> records;
    for (const RecordingTransfer::SEvent& event : mTransfer.Events()) {
      if (event.miKind == kAvsEventRecvTotals) records.emplace_back(event.muiCounter, event.mui64Count);
    }
    mTransfer.Clear();
    return records;
  };
  Deliver(Datagram(11, 1, 0x1A, 4));
  EXPECT_EQ(totals(), (std::vector<std::pair<std::uint32_t, std::uint64_t>>{
                          {0, 1}, {1, 0}, {2, 0}, {3, 0}, {4, 0}, {5, 0}, {6, 0}}));
  Deliver(Datagram(11, 2, 0x1A, 4));
  Deliver(Datagram(29, 1, 0x3B, 4));
  Deliver(Datagram(29, 2, 0x3B, 4));
  Deliver(Datagram(11, 1, 0xA0, 4));  // mic 0's session is not counted
  mClock.Advance(1000);
  Deliver(Datagram(11, 3, 0x1A, 4));
  EXPECT_TRUE(totals().empty());
  mClock.Advance(1);
  Deliver(Datagram(11, 4, 0x1A, 4));
  EXPECT_EQ(totals(), (std::vector<std::pair<std::uint32_t, std::uint64_t>>{
                          {0, 7}, {1, 3}, {2, 0}, {3, 0}, {4, 0}, {5, 0}, {6, 2}}));
}

// ---------------------------------------------------------------------
// Stream ids

TEST(StreamIdTest, ThreeDrawsOverlapAndZeroIsDrawnAgain) {
  const auto fromDraws = [](std::vector<std::int32_t> aDraws) {
    std::size_t next = 0;
    return avs::DrawStreamId([&] { return aDraws.at(next++); });
  };
  constexpr std::int32_t kOne = 1 << 15;  // the smallest draw that gives 1
  EXPECT_EQ(fromDraws({kOne, kOne, kOne}), 0x010101u);
  EXPECT_EQ(fromDraws({kOne, 0, 0}), 1u);
  EXPECT_EQ(fromDraws({0, 0, 0x7FFFFFFF}), 0xFFFF0000u);
  EXPECT_EQ(fromDraws({0x7FFFFFFF, 0x7FFFFFFF, 0}), 0xFFFFu ^ 0xFFFF00u);
  // Zero, and a draw that cancels out, are drawn again.
  EXPECT_EQ(fromDraws({0, 0, 0, kOne << 8, kOne, 0, 5, 5, 5 * kOne}), 5u << 16);

  // The engine's generators draw from the system's randomness: two
  // endpoints made at once draw different ids.
  avs::CRandom first(avs::SystemRandomBytes);
  avs::CRandom second(avs::SystemRandomBytes);
  std::set<std::uint32_t> ids;
  for (int i = 0; i < 4; ++i) {
    ids.insert(avs::DrawStreamId(first));
    ids.insert(avs::DrawStreamId(second));
  }
  EXPECT_EQ(ids.size(), 8u);
  EXPECT_EQ(ids.count(0), 0u);
}

}  // namespace
