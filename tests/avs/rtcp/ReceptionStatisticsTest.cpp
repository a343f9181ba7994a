/*
 * Tests CReceptionStatistics and FractionLost with table-driven cases: extending 16-bit sequence
 * numbers across wraps, interarrival jitter from timestamps and arrival times, clamping of the
 * loss fraction, smoothing of loss per period, and the peer-reported fraction. Each case builds a
 * fresh statistics object, so no state carries from one case to the next.
 */
#include "avs/rtcp/ReceptionStatistics.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

struct SArrival {
  std::uint16_t sequence;
  std::uint32_t timestamp;
  std::int64_t atMs;
};

// Arrivals are stored in vector order, which matters because both the highest sequence and the
// jitter depend on arrival order.
void Store(avs::CReceptionStatistics& aStatistics, const std::vector<SArrival>& aArrivals) {
  for (const SArrival& arrival : aArrivals) {
    aStatistics.OnPacketStored(arrival.sequence, arrival.timestamp, arrival.atMs);
  }
}

// The cycle count sits in the upper 16 bits: 0x10001 is cycle 1, sequence 1. The base is one below
// the first sequence (5 gives 4). A stream that starts at 0 gets a base of 0xFFFF, which lies in
// cycle 0, so its packets are in cycle 1.
TEST(ReceptionStatisticsTest, TheExtendedHighestSequenceCountsWrapsOnceEach) {
  struct SCase {
    const char* name;
    std::vector<std::uint16_t> sequences;
    std::uint32_t extended;
    std::uint32_t base;
  };
  const SCase cases[] = {
      {"in order", {5, 6, 7}, 7, 4},
      {"older packets change nothing", {5, 9, 6}, 9, 4},
      {"a wrap counts a cycle", {65534, 65535, 0, 1}, 0x10001, 65533},
      // A packet from before the wrap, arriving after it, neither moves
      // the highest number back nor counts the wrap twice.
      {"a late packet across the wrap", {65535, 0, 1, 65534, 2}, 0x10002, 65534},
      {"a stream that starts at 0 opens cycle 1", {0, 1}, 0x10001, 0xFFFF},
      {"two wraps", {65535, 0, 32767, 65535, 1}, 0x20001, 65534},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.name);
    avs::CReceptionStatistics statistics;
    std::int64_t at = 0;
    // Timestamps are all 0 and arrival times rise by 1, because only the sequence numbers are
    // under test here.
    for (const std::uint16_t sequence : c.sequences) statistics.OnPacketStored(sequence, 0, at++);
    EXPECT_EQ(statistics.ExtendedHighestSequence(), c.extended);
    EXPECT_EQ(statistics.BaseSequence(), c.base);
  }
}

// Expectations follow J += (|D| - J) / 16, truncated, where D is the change in arrival minus
// timestamp. For "32 ms late", transit goes from 4000 to 4032, so D = 32 and J = 2. When the clock
// wraps, 0x20 - 0xFFFFFFF0 wraps to 48, which matches the 48 ms of arrival, so D = 0.
TEST(ReceptionStatisticsTest, JitterFollowsTheChangeInTransitTimeAcrossClockWraps) {
  struct SCase {
    const char* name;
    std::vector<SArrival> arrivals;
    std::int32_t jitter;
  };
  const SCase cases[] = {
      {"steady transit", {{1, 1000, 5000}, {2, 1040, 5040}, {3, 1080, 5080}}, 0},
      {"one packet 32 ms late", {{1, 1000, 5000}, {2, 1040, 5072}}, 2},
      {"late, then back on time", {{1, 1000, 5000}, {2, 1040, 5072}, {3, 1080, 5080}}, 3},
      // 2 + (32 - 2) / 16 = 3.875
      {"early by 48 ms", {{1, 1000, 5000}, {2, 1040, 4992}}, 3},
      {"the sender's clock wraps",
       {{1, 0xFFFFFFF0u, 5000}, {2, 0x00000020u, 5048}, {3, 0x00000040u, 5080}}, 0},
      {"the first packet only sets the reference", {{1, 123456, 99}}, 0},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.name);
    avs::CReceptionStatistics statistics;
    Store(statistics, c.arrivals);
    EXPECT_EQ(statistics.Jitter(), c.jitter);
    // The report block carries the same jitter as Jitter(), only as an unsigned field.
    EXPECT_EQ(statistics.ReportBlock(1).muiJitter, static_cast<std::uint32_t>(c.jitter));
  }
}

TEST(ReceptionStatisticsTest, AWildTimestampCannotOverflowTheReportedJitter) {
  avs::CReceptionStatistics statistics;
  statistics.OnPacketStored(1, 0, 0);
  for (std::uint16_t i = 2; i < 200; ++i) {
    // Timestamps alternate between 0 and 0x7FFFFFFF, so every step gives a change near 2^31, which
    // drives the jitter as high as it can go.
    statistics.OnPacketStored(i, (i % 2) * 0x7FFFFFFFu, i);
  }
  EXPECT_GT(statistics.Jitter(), 0);
  EXPECT_LE(statistics.ReportBlock(1).muiJitter, 0x7FFFFFFFu);
}

// Expected values follow lost * 256 / (lost + read), capped at 255. For example, 1 lost and 3 read
// gives 64, and 1 lost and 2 read gives 85. 10 lost and 0 read gives 256, which a byte would wrap
// to 0; 0 lost and 0 read gives 0.
TEST(ReceptionStatisticsTest, FractionLostIsClampedWhenEveryPacketWasLost) {
  struct SCase {
    std::uint64_t lost;
    std::uint64_t read;
    std::uint8_t fraction;
  };
  const SCase cases[] = {
      {0, 0, 0}, {0, 10, 0}, {1, 3, 64}, {1, 2, 85}, {1, 1, 128}, {255, 1, 255}, {254, 2, 254},
      {10, 0, 255},  // all lost: full loss, not a wrapped 0
      {1, 0, 255},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.lost << " lost, " << c.read << " read");
    EXPECT_EQ(avs::FractionLost(c.lost, c.read), c.fraction);
  }
}

// Sequences 10 and 14 give a base of 9. The smoothed rate behaves as the mean of the previous
// smoothed rate and the period's rate: (0 + 0.25) / 2 = 0.125, then (0.125 + 1) / 2 = 0.5625.
TEST(ReceptionStatisticsTest, PeriodsSmoothTheLossAndOnlyTheTotalSurvivesThem) {
  avs::CReceptionStatistics statistics;
  statistics.OnPacketStored(10, 0, 0);
  statistics.OnPacketStored(14, 0, 0);
  statistics.CountRead(3);
  statistics.CountLost(1);
  EXPECT_EQ(statistics.ReportBlock(7).mucFractionLost, 64);

  auto loss = statistics.TakePeriodLoss();
  EXPECT_FLOAT_EQ(loss.mfRate, 0.25f);
  EXPECT_FLOAT_EQ(loss.mfSmoothedBefore, 0.0f);
  statistics.StartPeriod();
  EXPECT_EQ(statistics.ReadInPeriod(), 0u);
  EXPECT_EQ(statistics.LostInPeriod(), 0u);
  // StartPeriod moves the base up to the highest sequence seen, 14, so the next period is measured
  // from there.
  EXPECT_EQ(statistics.BaseSequence(), 14u);

  statistics.CountLost(4);  // a period that lost everything
  const avs::rtcp::SReportBlock block = statistics.ReportBlock(7);
  EXPECT_EQ(block.mucFractionLost, 255);
  // The cumulative loss counts across periods, 1 + 4 = 5, while the fraction covers the current
  // period only.
  EXPECT_EQ(block.muiCumulativeLost, 5u);
  EXPECT_EQ(block.muiExtendedHighestSequence, 14u);
  loss = statistics.TakePeriodLoss();
  EXPECT_FLOAT_EQ(loss.mfRate, 1.0f);
  EXPECT_FLOAT_EQ(loss.mfSmoothedBefore, 0.125f);
  statistics.StartPeriod();
  loss = statistics.TakePeriodLoss();
  EXPECT_FLOAT_EQ(loss.mfRate, 0.0f);  // an empty period
  EXPECT_FLOAT_EQ(loss.mfSmoothedBefore, 0.5625f);
  EXPECT_EQ(statistics.LostTotal(), 5u);
}

// 128/256 gives 0.5, which is smoothed to (0 + 0.5) / 2 = 0.25. The report of 64/256 = 0.25 then
// averages with 0.25 and leaves it unchanged.
TEST(ReceptionStatisticsTest, ThePeerFractionIsAveragedAndClearedEachPeriod) {
  avs::CReceptionStatistics statistics;
  statistics.OnPeerReport(128);
  EXPECT_FLOAT_EQ(statistics.PeerFraction(), 0.5f);
  EXPECT_FLOAT_EQ(statistics.PeerSmoothedFraction(), 0.25f);
  statistics.OnPeerReport(64);
  EXPECT_FLOAT_EQ(statistics.PeerSmoothedFraction(), 0.25f);
  statistics.StartPeriod();
  EXPECT_FLOAT_EQ(statistics.PeerFraction(), 0.0f);
  EXPECT_FLOAT_EQ(statistics.PeerSmoothedFraction(), 0.25f);
  // StartPeriod clears only the current fraction; Reset clears the smoothed one as well.
  statistics.Reset();
  EXPECT_FLOAT_EQ(statistics.PeerSmoothedFraction(), 0.0f);
}

}  // namespace
