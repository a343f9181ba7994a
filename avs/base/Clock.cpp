/*
 * Reads calendar time and converts it. NowUs gives microseconds since 1970,
 * NtpFromUnixMicroseconds splits those into NTP seconds since 1900 and a 2^-32 fraction, and
 * TimeDifference subtracts second/microsecond pairs.
 */
#include "avs/base/Clock.h"

#include <chrono>

namespace avs {
namespace {

constexpr std::int64_t kMicrosecondsPerSecond = 1'000'000;

}  // namespace

std::int64_t CSystemWallClock::NowUs() const {
  const auto sinceEpoch = std::chrono::system_clock::now().time_since_epoch();
  return std::chrono::duration_cast<std::chrono::microseconds>(sinceEpoch).count();
}

IWallClock& SystemWallClock() {
  // Never destroyed, like the other shared defaults of the engine.
  static CSystemWallClock* const clock = new CSystemWallClock;
  return *clock;
}

SNtpTime NtpFromUnixMicroseconds(std::int64_t aiUnixUs) {
  std::int64_t seconds = aiUnixUs / kMicrosecondsPerSecond;
  std::int64_t microseconds = aiUnixUs % kMicrosecondsPerSecond;
  // Negative times are floored: -1 µs becomes second -1 with 999999 µs, so the fraction is never
  // negative.
  if (microseconds < 0) {
    microseconds += kMicrosecondsPerSecond;
    --seconds;
  }
  SNtpTime time;
  // The cast wraps modulo 2^32 before the 1900 offset is added, so the result wraps with the NTP
  // era. For example, 500000 µs gives a fraction of 2^31.
  time.muiSeconds = static_cast<std::uint32_t>(seconds) + kNtpUnixOffsetSeconds;
  // µs × 2^32 / 10^6 stays below 2^53, so the 64-bit product is exact.
  time.muiFraction = static_cast<std::uint32_t>(
      (static_cast<std::uint64_t>(microseconds) << 32) / kMicrosecondsPerSecond);
  return time;
}

SNtpTime NtpTime(const IWallClock& aClock) { return NtpFromUnixMicroseconds(aClock.NowUs()); }

STimeValue TimeDifference(STimeValue aA, STimeValue aB) {
  STimeValue difference{aA.miSeconds - aB.miSeconds, aA.miMicroseconds - aB.miMicroseconds};
  // (5 s, 100 µs) minus (3 s, 900 µs) gives (2, -800), which borrows to (1, 999200).
  if (difference.miMicroseconds < 0) {
    difference.miMicroseconds += kMicrosecondsPerSecond;
    --difference.miSeconds;
  }
  return difference;
}

}  // namespace avs
