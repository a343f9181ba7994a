/*
 * Checks the clock helpers: Unix microseconds to NTP seconds and truncated fraction, packing into
 * 64 bits, tick counts read from a fake monotonic clock in 64 and 32 bits, and the borrow in
 * TimeDifference.
 */
#include "avs/base/Clock.h"

#include <gtest/gtest.h>

#include "testbed/AvsFakes.h"
#include "testbed/Harness.h"

namespace {

struct SNtpCase {
  std::int64_t miUnixUs;
  std::uint32_t muiSeconds;
  std::uint32_t muiFraction;
};

TEST(ClockTest, NtpTimeCountsFrom1900WithATruncatedFraction) {
  // 0x83AA7E80 is the NTP seconds count at the Unix epoch. The fraction is µs × 2^32 / 10^6
  // truncated: 1 µs → 4294.97 → 4294, and half a second → 0x80000000. The last case wraps the
  // 32-bit seconds to 0.
  const SNtpCase cases[] = {
      {0, 0x83AA7E80u, 0},
      {1'500'000, 0x83AA7E81u, 0x80000000u},
      {1, 0x83AA7E80u, 4294},             // 2^32 / 10^6, truncated
      {999'999, 0x83AA7E80u, 4294963001u},  // 2^32 − 4294.97, truncated
      // 2036-02-07 06:28:16 UTC: the NTP era rolls over.
      {2'085'978'496'000'000, 0, 0},
  };
  for (const SNtpCase& c : cases) {
    SCOPED_TRACE(c.miUnixUs);
    const avs::SNtpTime time = avs::NtpFromUnixMicroseconds(c.miUnixUs);
    EXPECT_EQ(time.muiSeconds, c.muiSeconds);
    EXPECT_EQ(time.muiFraction, c.muiFraction);
    // The seconds go in the high 32 bits and the fraction in the low 32.
    EXPECT_EQ(avs::NtpTime64(time), std::uint64_t{c.muiSeconds} << 32 | c.muiFraction);
  }
}

TEST(ClockTest, NtpTimeReadsOnlyTheWallClock) {
  testbed::FakeWallClock wall(1'500'000);
  EXPECT_EQ(avs::NtpTime(wall).muiSeconds, 0x83AA7E81u);
  EXPECT_EQ(avs::NtpTime(wall).muiFraction, 0x80000000u);
}

TEST(ClockTest, TickCountsAreTheMonotonicClockInTwoWidths) {
  testbed::FakeClock clock((std::int64_t{1} << 32) + 7);
  EXPECT_EQ(avs::TickCount64(clock), (std::uint64_t{1} << 32) + 7);
  // The 32-bit count keeps only the low word: 2^32 + 7 → 7.
  EXPECT_EQ(avs::TickCount32(clock), 7u);
}

// In {5,200} − {3,500}, 200 < 500, so one second is borrowed: 1 s and 1,000,200 − 500 = 999,700
// µs.
TEST(ClockTest, TimeDifferenceBorrowsAMillionMicroseconds) {
  struct {
    avs::STimeValue mA, mB, mDifference;
  } const cases[] = {
      {{5, 500}, {3, 200}, {2, 300}},
      {{5, 200}, {3, 500}, {1, 999'700}},
      {{3, 0}, {3, 0}, {0, 0}},
      {{3, 0}, {2, 999'999}, {0, 1}},
  };
  for (const auto& c : cases) {
    const avs::STimeValue difference = avs::TimeDifference(c.mA, c.mB);
    EXPECT_EQ(difference.miSeconds, c.mDifference.miSeconds);
    EXPECT_EQ(difference.miMicroseconds, c.mDifference.miMicroseconds);
  }
}

}  // namespace
