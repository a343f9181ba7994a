#pragma once

#include <chrono>
#include <functional>

#include "client/platform/QueuedMainLoop.h"

namespace qv {

// The main loop of the tests: time moves only when the test says so, and
// tasks run only inside runPending(), advance() and runUntil(), on the thread
// that made the loop (the test's main thread).
class ManualMainLoop final : public QueuedMainLoop {
 public:
  // Wall time starts at `wallStart`; monotonic time at an arbitrary origin.
  explicit ManualMainLoop(WallTime wallStart = WallTime(std::chrono::seconds(1'400'000'000)));

  // Runs posted tasks and the delayed calls due now, and whatever they post,
  // until nothing runnable is left. Returns how many ran.
  int runPending();
  // Moves both clocks forward by `step`. Every delayed call that falls due on
  // the way runs with the clocks at its own due time, in due order.
  void advance(Duration step);
  // Waits in real time, at most `timeout`, for posts from other threads,
  // running them, until `done()` holds. False on time-out.
  bool runUntil(const std::function<bool()>& done,
                std::chrono::milliseconds timeout = std::chrono::seconds(20));
  // Steps the wall clock alone (a date change, the user setting the clock).
  void setWallNow(WallTime now);

  MonotonicTime monotonicNow() const override;
  WallTime wallNow() const override;

 private:
  void moveTo(MonotonicTime now);

  mutable std::mutex mClockLock;
  MonotonicTime mMonotonicNow;  // guarded by mClockLock
  WallTime mWallNow;            // guarded by mClockLock
};

}  // namespace qv
