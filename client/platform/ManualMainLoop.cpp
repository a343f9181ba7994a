/*
 * Runs queued tasks by hand: takeNext yields those due at the loop's own monotonic time, which
 * moves only in advance(), and runUntil waits in real time for other threads' posts.
 */
#include "client/platform/ManualMainLoop.h"

#include <cassert>

namespace qv {

ManualMainLoop::ManualMainLoop(WallTime wallStart)
    : mMonotonicNow(MonotonicTime(std::chrono::hours(1))), mWallNow(wallStart) {}

int ManualMainLoop::runPending() {
  assert(isMainThread() && "the manual loop runs on the thread that made it");
  int count = 0;
  while (std::optional<Task> task = takeNext(monotonicNow())) {
    (*task)();
    ++count;
  }
  return count;
}

void ManualMainLoop::advance(Duration step) {
  const MonotonicTime target = monotonicNow() + step;
  runPending();
  // Each call due within the step runs with the clocks at its due time; a 10 s step with calls at
  // +3 s and +7 s stops at +3, +7, then +10; a due time already past never moves the clock back.
  for (std::optional<MonotonicTime> due = nextDue(); due && *due <= target; due = nextDue()) {
    if (*due > monotonicNow()) moveTo(*due);
    runPending();
  }
  moveTo(target);
  runPending();
}

bool ManualMainLoop::runUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    runPending();
    if (done()) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    waitForWork(deadline, false);
    consumeWake();
  }
}

void ManualMainLoop::setWallNow(WallTime now) {
  std::lock_guard lock(mClockLock);
  mWallNow = now;
}

MonotonicTime ManualMainLoop::monotonicNow() const {
  std::lock_guard lock(mClockLock);
  return mMonotonicNow;
}

WallTime ManualMainLoop::wallNow() const {
  std::lock_guard lock(mClockLock);
  return mWallNow;
}

void ManualMainLoop::moveTo(MonotonicTime now) {
  std::lock_guard lock(mClockLock);
  // Wall time moves with monotonic time, so any step setWallNow made is kept.
  mWallNow += std::chrono::duration_cast<WallTime::duration>(now - mMonotonicNow);
  mMonotonicNow = now;
}

}  // namespace qv
