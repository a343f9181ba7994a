#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>

namespace qv::ui {

// How often something that keeps ending is started again: at most
// `restarts` times within any `windowMs` milliseconds. What ends again and
// again is started more slowly, never left ended for good: a restart
// refused now is within the budget again at nextAt(). One thread.
class RestartBudget {
 public:
  // `restarts` is at least 1: with none, nextAt() could not be reached.
  RestartBudget(std::size_t restarts, std::int64_t windowMs);

  // Whether a restart at `nowMs` (a steady clock) is within the budget; a
  // restart that is counts against it.
  bool take(std::int64_t nowMs);
  // When a restart is within the budget again: `nowMs`, or when the oldest
  // restart counted leaves the window.
  std::int64_t nextAt(std::int64_t nowMs) const;

 private:
  const std::size_t mRestarts;
  const std::int64_t mWindowMs;
  // The restarts within the window, the oldest first; never more than
  // mRestarts.
  std::deque<std::int64_t> mTaken;
};

}  // namespace qv::ui
