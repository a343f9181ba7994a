#include "RoomKernel/base/Clock.h"

#include <chrono>

std::int64_t CSteadyClock::NowMs() const {
  static_assert(std::chrono::steady_clock::is_steady);
  const auto elapsed = std::chrono::steady_clock::now().time_since_epoch();
  return std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count();
}

IClock& SteadyClock() {
  // Stateless, so sharing one instance between threads is safe.
  static CSteadyClock clock;
  return clock;
}
