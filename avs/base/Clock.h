#pragma once

#include <cstdint>

#include "RoomKernel/base/Clock.h"

// The engine's clocks. Every interval (timers, jitter, resends, time-outs)
// is measured on a monotonic `IClock`; the wall clock is read only where a
// peer expects calendar time, in the NTP fields of RTCP and of the probe.
namespace avs {

// Calendar time, for NTP fields only. Tests pass a fake.
class IWallClock {
 public:
  virtual ~IWallClock() = default;
  // Microseconds since 1970-01-01 00:00:00 UTC.
  virtual std::int64_t NowUs() const = 0;
};

// The system's calendar clock (CLOCK_REALTIME).
class CSystemWallClock final : public IWallClock {
 public:
  std::int64_t NowUs() const override;
};

// A shared instance for engines that are not given a wall clock. Stateless.
IWallClock& SystemWallClock();

// The engine's millisecond tick in its two widths. The 32-bit form wraps
// every 49.7 days: compare its values only through unsigned differences.
inline std::uint64_t TickCount64(const IClock& aClock) {
  return static_cast<std::uint64_t>(aClock.NowMs());
}
inline std::uint32_t TickCount32(const IClock& aClock) {
  return static_cast<std::uint32_t>(aClock.NowMs());
}

// Seconds from 1900-01-01 (the NTP era) to 1970-01-01.
inline constexpr std::uint32_t kNtpUnixOffsetSeconds = 2208988800u;

struct SNtpTime {
  std::uint32_t muiSeconds = 0;   // since 1900, wrapping with the NTP era
  std::uint32_t muiFraction = 0;  // units of 2^-32 s
};

// The wall-clock time in NTP form; the fraction is truncated.
SNtpTime NtpTime(const IWallClock& aClock);
// The same time in one number: seconds × 2^32 + fraction.
inline std::uint64_t NtpTime64(SNtpTime aTime) {
  return static_cast<std::uint64_t>(aTime.muiSeconds) << 32 | aTime.muiFraction;
}
// NTP form of `aiUnixUs` microseconds since 1970.
SNtpTime NtpFromUnixMicroseconds(std::int64_t aiUnixUs);

// A time as seconds and microseconds (0 to 999999).
struct STimeValue {
  std::int64_t miSeconds = 0;
  std::int64_t miMicroseconds = 0;
};

// a − b, borrowing 1000000 microseconds from the seconds where needed.
STimeValue TimeDifference(STimeValue aA, STimeValue aB);

}  // namespace avs
