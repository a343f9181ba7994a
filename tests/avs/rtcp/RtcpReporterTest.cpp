#include "avs/rtcp/RtcpReporter.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "avs/HostRecords.h"
#include "avs/rtcp/ReceptionStatistics.h"
#include "avs/rtcp/RtcpPacket.h"
#include "avs/rtcp/SendStatistics.h"
#include "avs/transfer/PeerManager.h"
#include "testbed/AvsFakes.h"
#include "testbed/Harness.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
constexpr std::uint8_t kAudio = avs::kStreamKindAudio;
constexpr std::uint8_t kVideo = avs::kStreamKindVideo;

// Records the events and loss reports that RTCP hands the transfer layer.
class RecordingTransfer final : public testbed::NullTransfer {
 public:
  struct SRtt {
    std::string address;
    std::uint16_t port;
    std::uint32_t rtt;
    Bytes block;
  };

  std::string GetLastLocalAddress() override { return mstrLocalAddress; }
  std::int32_t FireEvent(std::int16_t asKind, const void* apData) override {
    if (asKind == kAvsEventChannelStatistics) {
      mStatistics.push_back(*static_cast<const STRU_CHANNEL_STAT_INFO*>(apData));
    } else if (asKind == kAvsEventReceiverReport) {
      const auto* info = static_cast<const STRU_RTT_INFO*>(apData);
      mRtts.push_back({info->mpszAddress, info->mwPort, info->muiRttMs,
                       Bytes(info->mpReportBlock, info->mpReportBlock + 24)});
    }
    return 0;
  }
  void ReportLoss(std::uint8_t aucCount, std::uint8_t aucKind) override {
    mLoss.push_back({aucCount, aucKind});
  }

  std::string mstrLocalAddress = "10.1.2.3";
  std::vector<STRU_CHANNEL_STAT_INFO> mStatistics;
  std::vector<SRtt> mRtts;
  std::vector<std::pair<std::uint8_t, std::uint8_t>> mLoss;
};

// An RTP session as RTCP sees it: channel lists, reporter SSRCs, and the
// compounds it was asked to send.
class FakeSession final : public avs::IRtcpSession {
 public:
  struct SRecv {
    std::uint32_t ssrc;
    std::uint8_t kind;
    std::unique_ptr<avs::CReceptionStatistics> statistics;
  };
  struct SSend {
    std::uint32_t ssrc;
    std::uint8_t kind;
    std::unique_ptr<avs::CSendStatistics> statistics;
  };

  avs::CReceptionStatistics& AddRecv(std::uint32_t auiSsrc, std::uint8_t aucKind) {
    mRecv.push_back({auiSsrc, aucKind, std::make_unique<avs::CReceptionStatistics>()});
    return *mRecv.back().statistics;
  }
  avs::CSendStatistics& AddSend(std::uint32_t auiSsrc, std::uint8_t aucKind) {
    mSend.push_back({auiSsrc, aucKind, std::make_unique<avs::CSendStatistics>()});
    return *mSend.back().statistics;
  }

  void VisitRecvStreams(const std::function<void(const SRecvStream&)>& aVisit) override {
    for (const SRecv& recv : mRecv) aVisit({recv.ssrc, recv.kind, recv.statistics.get()});
  }
  void VisitSendStreams(const std::function<void(const SSendStream&)>& aVisit) override {
    for (const SSend& send : mSend) aVisit({send.ssrc, send.kind, send.statistics.get()});
  }
  std::uint32_t ReporterSsrc(std::uint8_t aucKind) override {
    return aucKind == kAudio ? muiAudioReporter : muiVideoReporter;
  }
  std::uint8_t SendRtcp(std::span<const std::uint8_t> aCompound) override {
    mSent.emplace_back(aCompound.begin(), aCompound.end());
    return mucAnswer;
  }
  avs::ITransfer* Transfer() override { return &mTransfer; }
  std::uint64_t UserId() override { return 12; }

  std::vector<SRecv> mRecv;
  std::vector<SSend> mSend;
  std::uint32_t muiAudioReporter = 0;
  std::uint32_t muiVideoReporter = 0;
  std::uint8_t mucAnswer = 1;
  std::vector<Bytes> mSent;
  RecordingTransfer mTransfer;
};

class RtcpReporterTest : public ::testing::Test {
 protected:
  avs::SEnv FakeEnv() {
    avs::SEnv env;
    env.mpClock = &mClock;
    env.mpWallClock = &mWallClock;
    env.mpLog = &mLog;
    return env;
  }

  // Ticks as the RTCP thread does, 100 ms at a time.
  void RunFor(std::uint64_t auiMs) {
    for (std::uint64_t i = 0; i < auiMs / 100; ++i) mReporter.Tick(100);
  }

  testbed::FakeClock mClock{0x000F4240};
  testbed::FakeWallClock mWallClock{1'500'000};  // 1.5 s after 1970
  testbed::RecordingLogSink mLog;
  avs::SEnv mEnv = FakeEnv();
  FakeSession mSession;
  avs::CRtcpReporter mReporter{mEnv, mSession};
};

TEST_F(RtcpReporterTest, WithAnAudioSenderEveryTenSecondsBringsSenderReportsOnly) {
  mSession.AddSend(0xA0, kAudio);
  mSession.AddSend(0xB0, kVideo);
  RunFor(9900);
  EXPECT_TRUE(mSession.mSent.empty());
  RunFor(100);
  ASSERT_EQ(mSession.mSent.size(), 2u);
  EXPECT_EQ(mSession.mSent[0][1], 200);  // video first
  EXPECT_EQ(mSession.mSent[0][7], 0xB0);
  EXPECT_EQ(mSession.mSent[1][1], 200);
  EXPECT_EQ(mSession.mSent[1][7], 0xA0);
  RunFor(10000);
  EXPECT_EQ(mSession.mSent.size(), 4u);
  EXPECT_EQ(mReporter.ClockMs(), 20000u);
}

TEST_F(RtcpReporterTest, WithoutAnAnsweredAudioReportReceiverReportsFollow) {
  struct SCase {
    const char* name;
    bool audioSender;
    bool videoSender;
    std::uint8_t answer;
    std::vector<std::uint8_t> types;  // byte 1 of each compound, in order
  };
  const SCase cases[] = {
      {"no sender at all", false, false, 1, {201, 201}},
      {"video only", false, true, 1, {200, 201, 201}},
      {"audio sent to nobody", true, false, 0, {200, 201, 201}},
      {"both, answered", true, true, 1, {200, 200}},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.name);
    FakeSession session;
    if (c.audioSender) session.AddSend(1, kAudio);
    if (c.videoSender) session.AddSend(2, kVideo);
    session.mucAnswer = c.answer;
    avs::CRtcpReporter reporter(mEnv, session);
    for (int i = 0; i < 100; ++i) reporter.Tick(100);
    std::vector<std::uint8_t> types;
    for (const Bytes& sent : session.mSent) types.push_back(sent[1]);
    EXPECT_EQ(types, c.types);
  }
}

TEST_F(RtcpReporterTest, ASenderReportCarriesTheKindsBlocksAndTheUsersName) {
  avs::CSendStatistics& audio = mSession.AddSend(0x11223344, kAudio);
  mSession.AddSend(0x55, kVideo);
  audio.CountSent(100);
  audio.CountSent(200);
  audio.CountSent(300);
  avs::CReceptionStatistics& heard = mSession.AddRecv(0xAABBCCDD, kAudio);
  mSession.AddRecv(0x77, kVideo);  // reported with video, not here
  heard.OnPacketStored(4, 1000, 0);
  heard.OnPacketStored(5, 1040, 72);  // 32 ms late: jitter 2
  heard.CountRead(3);
  heard.CountLost(1);

  ASSERT_EQ(mReporter.SendSenderReport(kAudio), 1);
  ASSERT_EQ(mSession.mSent.size(), 1u);
  // clang-format off
  const Bytes golden = {
      0x81, 200, 0x00, 0x0C,
      0x11, 0x22, 0x33, 0x44,
      0x83, 0xAA, 0x7E, 0x81,      // NTP of the wall clock
      0x80, 0x00, 0x00, 0x00,
      0x00, 0x0F, 0x42, 0x40,      // the tick of the same moment
      0x00, 0x00, 0x00, 0x03,
      0x00, 0x00, 0x02, 0x58,      // 600 octets
      0xAA, 0xBB, 0xCC, 0xDD,
      0x40, 0x00, 0x00, 0x01,
      0x00, 0x00, 0x00, 0x05,
      0x00, 0x00, 0x00, 0x02,
      0x00, 0x00, 0x00, 0x00,
      0x00, 0x00, 0x00, 0x00,
      0x81, 202, 0x00, 0x05,
      0x11, 0x22, 0x33, 0x44,      // the first send channel of the list
      0x01, 0x0B, '1', '2', '@', '1', '0', '.', '1', '.', '2', '.', '3', 0x00, 0x00, 0x00,
  };
  // clang-format on
  EXPECT_EQ(mSession.mSent[0], golden);
}

TEST_F(RtcpReporterTest, AReceiverReportNamesTheSessionsReporterAndTheFirstSender) {
  mSession.muiVideoReporter = 0x01020304;
  mSession.AddSend(0x99, kAudio);
  mSession.AddRecv(0x10, kVideo);
  mSession.AddRecv(0x20, kAudio);
  mSession.AddRecv(0x30, kVideo);
  mReporter.SendReceiverReport(kVideo);
  ASSERT_EQ(mSession.mSent.size(), 1u);
  const Bytes& sent = mSession.mSent[0];
  EXPECT_EQ(sent[0], 0x82);
  EXPECT_EQ(Bytes(sent.begin() + 4, sent.begin() + 8), (Bytes{0x04, 0x03, 0x02, 0x01}));
  EXPECT_EQ(sent[11], 0x10);
  EXPECT_EQ(sent[35], 0x30);
  EXPECT_EQ(sent[56 + 7], 0x99);  // the source description's SSRC
  EXPECT_EQ(sent.size(), 56u + 24u);
}

TEST_F(RtcpReporterTest, EveryTwoSecondsEachChannelsLossGoesToTheHostAndTheTransfer) {
  avs::CReceptionStatistics& audio = mSession.AddRecv(0x10, kAudio);
  avs::CReceptionStatistics& video = mSession.AddRecv(0x20, kVideo);
  avs::CSendStatistics& send = mSession.AddSend(0x30, kVideo);
  audio.CountRead(3);
  audio.CountLost(1);
  video.CountLost(300);  // every packet of the period lost
  audio.OnPeerReport(128);
  send.OnPeerReport(64);

  RunFor(1900);
  EXPECT_TRUE(mSession.mTransfer.mStatistics.empty());
  RunFor(100);
  const auto& records = mSession.mTransfer.mStatistics;
  ASSERT_EQ(records.size(), 3u);
  EXPECT_EQ(records[0].muiChannelID, 0x10u);
  EXPECT_FLOAT_EQ(records[0].mfLossRate, 0.25f);
  EXPECT_FLOAT_EQ(records[0].mfSmoothedLossRate, 0.0f);
  EXPECT_FLOAT_EQ(records[0].mfPeerLossRate, 0.5f);
  EXPECT_FLOAT_EQ(records[0].mfPeerSmoothedLossRate, 0.25f);
  EXPECT_EQ(records[1].muiChannelID, 0x20u);
  EXPECT_FLOAT_EQ(records[1].mfLossRate, 1.0f);
  EXPECT_EQ(records[2].muiChannelID, 0x30u);
  EXPECT_FLOAT_EQ(records[2].mfLossRate, -1.0f);
  EXPECT_FLOAT_EQ(records[2].mfSmoothedLossRate, -1.0f);
  EXPECT_FLOAT_EQ(records[2].mfPeerLossRate, 0.25f);
  // The loss counts of the period, modulo 256, audio then video.
  using Loss = std::pair<std::uint8_t, std::uint8_t>;
  EXPECT_EQ(mSession.mTransfer.mLoss, (std::vector<Loss>{{1, kAudio}, {300 % 256, kVideo}}));

  // The period starts over; the smoothed rate remembers the last one.
  EXPECT_EQ(audio.LostInPeriod(), 0u);
  EXPECT_FLOAT_EQ(audio.PeerFraction(), 0.0f);
  RunFor(2000);
  ASSERT_EQ(records.size(), 6u);
  EXPECT_FLOAT_EQ(records[3].mfLossRate, 0.0f);
  EXPECT_FLOAT_EQ(records[3].mfSmoothedLossRate, 0.125f);
}

// A sender report's NTP time (bytes 8-15) and RTP time (16-19), big-endian.
std::pair<std::uint64_t, std::uint32_t> ReportTimes(const Bytes& aReport) {
  std::uint64_t ntp = 0;
  for (int i = 8; i < 16; ++i) ntp = ntp << 8 | aReport[i];
  std::uint32_t rtp = 0;
  for (int i = 16; i < 20; ++i) rtp = rtp << 8 | aReport[i];
  return {ntp, rtp};
}

// Closing the engine ends its session and reporter; what the next one
// shares with it keeps the report grid going and the report times rising,
// even when the wall clock was set back in between.
TEST_F(RtcpReporterTest, AReopenedSessionContinuesTheClockAndNeverStampsEarlier) {
  avs::CRtcpContinuity continuity;
  std::pair<std::uint64_t, std::uint32_t> first;
  {
    FakeSession session;
    session.AddSend(1, kAudio);
    avs::CRtcpReporter reporter(mEnv, session, &continuity);
    for (int i = 0; i < 106; ++i) reporter.Tick(100);
    ASSERT_EQ(session.mSent.size(), 1u);
    first = ReportTimes(session.mSent[0]);
  }
  mWallClock.Set(500'000);  // one second back
  mClock.Advance(-200);     // a clock of another engine, say: behind as well
  FakeSession session;
  session.AddSend(1, kAudio);
  avs::CRtcpReporter reporter(mEnv, session, &continuity);
  EXPECT_EQ(reporter.ClockMs(), 10600u);
  for (int i = 0; i < 93; ++i) reporter.Tick(100);
  EXPECT_TRUE(session.mSent.empty()) << "the grid did not start over";
  reporter.Tick(100);
  ASSERT_EQ(session.mSent.size(), 1u);
  EXPECT_EQ(ReportTimes(session.mSent[0]), first) << "the last report's times again";

  // Once the tick is past the last report's, the NTP time runs on from the
  // first report by the ticks, whatever the wall clock says.
  mWallClock.Set(3'000'000);
  mClock.Advance(1000);
  ASSERT_EQ(reporter.SendSenderReport(kAudio), 1);
  const auto third = ReportTimes(session.mSent.back());
  EXPECT_EQ(third.first, avs::NtpTime64(avs::NtpFromUnixMicroseconds(1'500'000 + 800'000)));
  EXPECT_EQ(third.second, 0x000F4240u + 800u);
}

// A receiver maps RTP times to NTP times by the pair in each sender report:
// when the wall clock steps (a user sets it, a time sync corrects it), the
// NTP time must still advance exactly as the RTP time does, neither
// freezing nor jumping.
TEST_F(RtcpReporterTest, TheNtpTimeKeepsInStepWithTheRtpTimeAcrossWallClockSteps) {
  mSession.AddSend(1, kAudio);
  ASSERT_EQ(mReporter.SendSenderReport(kAudio), 1);
  const auto first = ReportTimes(mSession.mSent.back());
  EXPECT_EQ(first.first, avs::NtpTime64(avs::NtpFromUnixMicroseconds(1'500'000)));

  const struct {
    std::int64_t miWallUs;  // where the wall clock is set
    std::int64_t miTickMs;  // how far the tick goes on
  } steps[] = {
      {1'500'000 - 3'600'000'000, 10'000},  // an hour back
      {1'500'000 - 3'600'000'000, 250},
      {1'500'000 + 7'200'000'000, 4'321},  // two hours forward
      {1'500'000 + 7'200'000'000, 99'000'000},  // a day later, past 2^32 fractions
  };
  std::int64_t elapsedMs = 0;
  for (const auto& step : steps) {
    SCOPED_TRACE(elapsedMs);
    mWallClock.Set(step.miWallUs);
    mClock.Advance(step.miTickMs);
    elapsedMs += step.miTickMs;
    ASSERT_EQ(mReporter.SendSenderReport(kAudio), 1);
    const auto times = ReportTimes(mSession.mSent.back());
    EXPECT_EQ(times.second, first.second + static_cast<std::uint32_t>(elapsedMs));
    EXPECT_EQ(times.first, avs::NtpTime64(avs::NtpFromUnixMicroseconds(1'500'000 + elapsedMs * 1000)));
  }
}

Bytes ReceiverReport(std::uint32_t auiReporterLittleEndian,
                     const std::vector<std::pair<std::uint32_t, std::uint8_t>>& aBlocks) {
  const std::uint16_t words = static_cast<std::uint16_t>(1 + 6 * aBlocks.size());
  Bytes report = {0x80, 201, static_cast<std::uint8_t>(words >> 8),
                  static_cast<std::uint8_t>(words)};
  for (int i = 0; i < 4; ++i) report.push_back(static_cast<std::uint8_t>(auiReporterLittleEndian >> (8 * i)));
  for (const auto& [ssrc, fraction] : aBlocks) {
    for (int i = 3; i >= 0; --i) report.push_back(static_cast<std::uint8_t>(ssrc >> (8 * i)));
    report.push_back(fraction);
    report.insert(report.end(), 19, 0);
  }
  return report;
}

TEST_F(RtcpReporterTest, OnlyTheServersReportsSpeakForReceivedStreams) {
  avs::CReceptionStatistics& received = mSession.AddRecv(0x10, kAudio);
  avs::CSendStatistics& sent = mSession.AddSend(0x20, kAudio);

  // Reporter bytes 05 00 00 00: send channels take it, receive channels do not.
  const Bytes fromPeer = ReceiverReport(5, {{0x10, 128}, {0x20, 64}, {0x30, 32}});
  EXPECT_EQ(mReporter.ReceiveRtcp(fromPeer, "127.0.0.9", 5004), 0);
  EXPECT_FLOAT_EQ(received.PeerFraction(), 0.0f);
  EXPECT_FLOAT_EQ(sent.PeerFraction(), 0.25f);
  EXPECT_FLOAT_EQ(sent.PeerSmoothedFraction(), 0.125f);
  // Every block is handed on, matched or not.
  const auto& rtts = mSession.mTransfer.mRtts;
  ASSERT_EQ(rtts.size(), 3u);
  EXPECT_EQ(rtts[0].address, "127.0.0.9");
  EXPECT_EQ(rtts[0].port, 5004);
  EXPECT_EQ(rtts[0].rtt, 0u);
  EXPECT_EQ(rtts[2].block, Bytes(fromPeer.begin() + 56, fromPeer.begin() + 80));

  for (const std::uint32_t reporter : {0u, 1u}) {
    SCOPED_TRACE(reporter);
    mReporter.ReceiveRtcp(ReceiverReport(reporter, {{0x10, 128}}), "127.0.0.9", 5004);
    EXPECT_FLOAT_EQ(received.PeerFraction(), 0.5f);
    received.StartPeriod();
  }
  EXPECT_FLOAT_EQ(received.PeerSmoothedFraction(), 0.375f);
}

}  // namespace
