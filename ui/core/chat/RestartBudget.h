#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>

namespace qv::ui {

// How often something that keeps ending is started again: at most
// `restarts` times within any `windowMs` milliseconds. Once a restart has
// been refused none is allowed again: what ends again and again is left
// ended rather than started in a loop. One thread.
class RestartBudget {
 public:
  RestartBudget(std::size_t restarts, std::int64_t windowMs) : mRestarts(restarts), mWindowMs(windowMs) {}

  // Whether a restart at `nowMs` (a steady clock) is within the budget; a
  // restart that is counts against it.
  bool take(std::int64_t nowMs);

 private:
  const std::size_t mRestarts;
  const std::int64_t mWindowMs;
  // The restarts within the window, the oldest first.
  std::deque<std::int64_t> mTaken;
  bool mSpent = false;
};

}  // namespace qv::ui
