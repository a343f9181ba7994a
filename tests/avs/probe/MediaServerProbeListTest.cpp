// The probe list over an endpoint that records what it is asked to send:
// the probe's bytes, which echoes answer which probe, and what happens
// without an endpoint, after closing, when a send fails and when echoes
// never come.
#include "avs/probe/MediaServerProbeList.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "testbed/AvsFakes.h"
#include "testbed/Harness.h"
#include "testbed/NullEndPoint.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using Block = std::array<std::uint8_t, 24>;

// 2023-11-14 22:13:20.5 UTC: NTP seconds 0xE8FE6F80, fraction 0x80000000.
constexpr std::int64_t kWallUs = 1'700'000'000'500'000;

class CRecordingEndPoint final : public testbed::NullEndPoint {
 public:
  struct SSent {
    Bytes mBytes;
    std::string mstrAddress;
    std::uint16_t musPort = 0;
  };
  bool SendRaw(std::span<const std::uint8_t> aData, const char* apAddress,
               std::uint16_t ausPort) override {
    std::lock_guard<std::mutex> lock(mLock);
    mSent.push_back({Bytes(aData.begin(), aData.end()), apAddress, ausPort});
    return mbSendWorks;
  }
  std::vector<SSent> Sent() {
    std::lock_guard<std::mutex> lock(mLock);
    return mSent;
  }
  std::atomic<bool> mbSendWorks = true;

 private:
  std::mutex mLock;
  std::vector<SSent> mSent;
};

// A report block, written as a media server writes it; only the last-SR
// field matters to the probe list.
Block Echo(std::uint32_t auiLastSr) {
  Block block{};
  block[3] = 0x51;  // SSRC
  block[16] = static_cast<std::uint8_t>(auiLastSr >> 24);
  block[17] = static_cast<std::uint8_t>(auiLastSr >> 16);
  block[18] = static_cast<std::uint8_t>(auiLastSr >> 8);
  block[19] = static_cast<std::uint8_t>(auiLastSr);
  return block;
}

// The echo's last-SR field for a probe: bytes 10 to 13 of it.
std::uint32_t LastSrOf(const Bytes& aProbe) {
  return static_cast<std::uint32_t>(aProbe[10]) << 24 | static_cast<std::uint32_t>(aProbe[11]) << 16 |
         static_cast<std::uint32_t>(aProbe[12]) << 8 | aProbe[13];
}

class ProbeListTest : public ::testing::Test {
 protected:
  // A receiver report block from (`apAddress`, `ausPort`) through the list.
  std::optional<std::uint32_t> Answer(const Block& aBlock, const char* apAddress = "10.0.0.7",
                                      std::uint16_t ausPort = 7000) {
    STRU_RTT_INFO info;
    info.mpszAddress = apAddress;
    info.mwPort = ausPort;
    info.mpReportBlock = aBlock.data();
    if (!mList.Match(info)) return std::nullopt;
    return info.muiRttMs;
  }

  testbed::FakeClock mClock;
  testbed::FakeWallClock mWall{kWallUs};
  testbed::RecordingLogSink mLog;
  avs::SEnv mEnv{.mpClock = &mClock, .mpWallClock = &mWall, .mpLog = &mLog};
  CRecordingEndPoint mEndPoint;
  avs::CMediaServerProbeList mList{mEnv};
};

TEST_F(ProbeListTest, AProbeIsABareSenderReportWithTheWallClockInNtpForm) {
  mList.SetEndPoint(&mEndPoint);
  ASSERT_TRUE(mList.Probe("10.0.0.7", 7000, 55));
  const std::vector<CRecordingEndPoint::SSent> sent = mEndPoint.Sent();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].mstrAddress, "10.0.0.7");
  EXPECT_EQ(sent[0].musPort, 7000);
  // clang-format off
  const Bytes golden = {
      0x80,                    // version 2, no padding, no blocks
      200,                     // sender report
      0x00, 0x06,              // 7 words
      0x00, 0x00, 0x00, 0x00,  // SSRC 0
      0xE8, 0xFE, 0x6F, 0x80,  // NTP seconds
      0x80, 0x00, 0x00, 0x00,  // NTP fraction: half a second
      0x00, 0x00, 0x00, 0x00,  // RTP timestamp
      0x00, 0x00, 0x00, 0x00,  // packet count
      0x00, 0x00, 0x00, 0x00,  // octet count
  };
  // clang-format on
  EXPECT_EQ(sent[0].mBytes, golden);
  EXPECT_EQ(mList.PendingCount(), 1u);
  mClock.Advance(73);
  EXPECT_EQ(Answer(Echo(0x6F808000)), 73u);
  EXPECT_EQ(mList.PendingCount(), 0u);
}

TEST_F(ProbeListTest, NothingIsSentOrKeptWithoutAnEndPointOrAFittingAddress) {
  EXPECT_FALSE(mList.Probe("10.0.0.7", 7000, 1));
  EXPECT_TRUE(mEndPoint.Sent().empty());
  EXPECT_EQ(mList.PendingCount(), 0u);

  mList.SetEndPoint(&mEndPoint);
  EXPECT_FALSE(mList.Probe("255.255.255.2550", 7000, 1)) << "16 characters";
  EXPECT_FALSE(mList.Probe("", 7000, 1));
  EXPECT_FALSE(mList.Probe(nullptr, 7000, 1));
  EXPECT_TRUE(mEndPoint.Sent().empty());
  EXPECT_EQ(mLog.CountContaining("server address of 16 characters refused"), 1u);
  EXPECT_TRUE(mList.Probe("255.255.255.255", 7000, 1)) << "15 characters";

  // A probe that could not be sent is not kept.
  mEndPoint.mbSendWorks = false;
  EXPECT_FALSE(mList.Probe("10.0.0.8", 7000, 2));
  EXPECT_EQ(mList.PendingCount(), 1u);
  EXPECT_EQ(Answer(Echo(LastSrOf(mEndPoint.Sent().back().mBytes)), "10.0.0.8"), std::nullopt);
}

TEST_F(ProbeListTest, TwoProbesToOneServerAreToldApartByTheirTimestamps) {
  mList.SetEndPoint(&mEndPoint);
  ASSERT_TRUE(mList.Probe("10.0.0.7", 7000, 1));
  mClock.Advance(10);
  mWall.Set(kWallUs + 10'000);
  ASSERT_TRUE(mList.Probe("10.0.0.7", 7000, 1));
  const std::vector<CRecordingEndPoint::SSent> sent = mEndPoint.Sent();
  ASSERT_EQ(sent.size(), 2u);
  const std::uint32_t first = LastSrOf(sent[0].mBytes);
  const std::uint32_t second = LastSrOf(sent[1].mBytes);
  ASSERT_NE(first, second);

  // The later probe's echo comes first: it answers the later probe.
  mClock.Advance(25);
  EXPECT_EQ(Answer(Echo(second)), 25u);
  EXPECT_EQ(Answer(Echo(second)), std::nullopt) << "answered once";
  // Right timestamp, wrong sender: dropped, the probe still waits.
  EXPECT_EQ(Answer(Echo(first), "10.0.0.7", 7001), std::nullopt);
  EXPECT_EQ(Answer(Echo(first), "10.0.0.70", 7000), std::nullopt);
  EXPECT_EQ(Answer(Echo(first ^ 1)), std::nullopt);
  EXPECT_EQ(mList.PendingCount(), 1u);
  mClock.Advance(5);
  EXPECT_EQ(Answer(Echo(first)), 40u);
  EXPECT_EQ(mList.PendingCount(), 0u);

  STRU_RTT_INFO empty;
  EXPECT_FALSE(mList.Match(empty)) << "no address, no block";
}

TEST_F(ProbeListTest, ClearingDropsWaitingProbesAndTheEndPoint) {
  mList.SetEndPoint(&mEndPoint);
  ASSERT_TRUE(mList.Probe("10.0.0.7", 7000, 1));
  const std::uint32_t lastSr = LastSrOf(mEndPoint.Sent()[0].mBytes);
  mList.Clear();
  EXPECT_EQ(mList.PendingCount(), 0u);
  EXPECT_EQ(Answer(Echo(lastSr)), std::nullopt) << "a late echo";
  EXPECT_FALSE(mList.Probe("10.0.0.7", 7000, 1));
  EXPECT_EQ(mEndPoint.Sent().size(), 1u);

  mList.SetEndPoint(&mEndPoint);
  ASSERT_TRUE(mList.Probe("10.0.0.7", 7000, 1));
  mList.SetEndPoint(nullptr);
  EXPECT_EQ(mList.PendingCount(), 0u);
}

TEST_F(ProbeListTest, ProbesWithoutEchoAreBoundedDroppingTheOldest) {
  mList.SetEndPoint(&mEndPoint);
  constexpr std::size_t kLimit = avs::CMediaServerProbeList::kMaxPending;
  for (std::size_t i = 0; i <= kLimit; ++i) {
    mWall.Set(kWallUs + static_cast<std::int64_t>(i) * 1000);
    ASSERT_TRUE(mList.Probe("10.0.0.7", 7000, i));
  }
  EXPECT_EQ(mList.PendingCount(), kLimit);
  EXPECT_EQ(mLog.CountContaining("no echo from 10.0.0.7:7000, probe dropped"), 1u);
  const std::vector<CRecordingEndPoint::SSent> sent = mEndPoint.Sent();
  EXPECT_EQ(Answer(Echo(LastSrOf(sent[0].mBytes))), std::nullopt) << "the oldest went";
  EXPECT_TRUE(Answer(Echo(LastSrOf(sent[1].mBytes))).has_value());
  EXPECT_TRUE(Answer(Echo(LastSrOf(sent[kLimit].mBytes))).has_value());
}

// Probes come from the host's thread, echoes on the receive thread and the
// clearing from the closing path, all at once; under ThreadSanitizer this
// shows the list's own lock.
TEST_F(ProbeListTest, ProbingMatchingAndClearingMayRunAtOnce) {
  mList.SetEndPoint(&mEndPoint);
  std::atomic<bool> done = false;
  std::thread prober([&] {
    for (int i = 0; i < 2000; ++i) mList.Probe("10.0.0.7", 7000, static_cast<std::uint64_t>(i));
    done = true;
  });
  std::thread matcher([&] {
    std::uint32_t lastSr = 0x6F808000;
    while (!done) {
      Answer(Echo(lastSr++));
      EXPECT_LE(mList.PendingCount(), avs::CMediaServerProbeList::kMaxPending);
    }
  });
  for (int i = 0; i < 50; ++i) {
    mList.Clear();
    mList.SetEndPoint(&mEndPoint);
  }
  prober.join();
  matcher.join();
  EXPECT_LE(mList.PendingCount(), avs::CMediaServerProbeList::kMaxPending);
}

}  // namespace
