#pragma once

#include <cstdint>

// Source of time for every interval the kernels measure (keep-alives,
// resends, time-outs). Always monotonic: a wall-clock step must not fire or
// starve a timer. Tests pass a fake they advance by hand.
class IClock {
 public:
  virtual ~IClock() = default;
  // Milliseconds since an arbitrary fixed origin; never goes backwards.
  virtual std::int64_t NowMs() const = 0;
};

// The process's monotonic clock (CLOCK_MONOTONIC).
class CSteadyClock final : public IClock {
 public:
  std::int64_t NowMs() const override;
};

// A shared instance for kernels that are not given a clock.
IClock& SteadyClock();
