#include "client/platform/ThreadedMainLoop.h"

#include <cassert>

namespace qv {

namespace {
// How long run() sleeps when nothing at all is pending; a post or a new
// delayed call wakes it earlier.
constexpr auto kIdleWait = std::chrono::hours(1);
}  // namespace

void ThreadedMainLoop::run() {
  assert(isMainThread() && "run() belongs to the main thread");
  mQuit = false;
  while (!mQuit) {
    const MonotonicTime now = monotonicNow();
    if (std::optional<Task> task = takeNext(now)) {
      (*task)();
      continue;
    }
    const std::optional<MonotonicTime> due = nextDue();
    waitForWork(due ? *due : now + kIdleWait, true);
    consumeWake();
  }
}

void ThreadedMainLoop::quit() {
  mQuit = true;
  wake();
}

MonotonicTime ThreadedMainLoop::monotonicNow() const { return std::chrono::steady_clock::now(); }

WallTime ThreadedMainLoop::wallNow() const { return std::chrono::system_clock::now(); }

}  // namespace qv
