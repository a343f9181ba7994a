#pragma once

#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>

#include "client/platform/DelayedCalls.h"
#include "client/platform/MainLoop.h"

namespace qv {

// The queue part that every main loop shares: posted tasks, the delayed
// calls, and a wait that wakes when either changes. The loops differ only in
// their clocks and in who drives them.
class QueuedMainLoop : public IMainLoop {
 public:
  QueuedMainLoop(const QueuedMainLoop&) = delete;
  QueuedMainLoop& operator=(const QueuedMainLoop&) = delete;

  void post(Task task) override;
  void postDelayed(const void* owner, std::string key, Duration delay, Task task) override;
  void cancelDelayed(const void* owner, std::string_view key) override;
  void cancelAllDelayed(const void* owner) override;
  bool isMainThread() const override;

 protected:
  // The constructing thread becomes the main thread.
  QueuedMainLoop();

  // The next task to run at `now`: posted tasks first, in order, then the
  // first delayed call that is due.
  std::optional<Task> takeNext(MonotonicTime now);
  std::optional<MonotonicTime> nextDue() const;
  // Blocks until a task is posted, wake() is called, or the real steady clock
  // reaches `deadline`. With `delayedOnRealClock` (delayed calls are due on
  // the real clock), also until a delayed call is due before `deadline`.
  void waitForWork(std::chrono::steady_clock::time_point deadline, bool delayedOnRealClock);
  void wake();
  // Under the lock: whether wake() was called since the last waitForWork.
  bool consumeWake();

 private:
  const std::thread::id mMainThread;
  mutable std::mutex mLock;
  std::condition_variable mChanged;
  std::deque<Task> mPosted;  // guarded by mLock
  DelayedCalls mDelayed;     // guarded by mLock
  bool mWoken = false;       // guarded by mLock
};

}  // namespace qv
