/*
 * Runs a main loop from two queues under one lock: tasks posted from any thread, and delayed calls
 * filed by owner and key. Each post notifies the condition variable. takeNext always prefers a
 * posted task over a due delayed one. waitForWork sleeps until a deadline, a wake, a new post or
 * an earlier due time. The thread that built the loop counts as the main thread.
 */
#include "client/platform/QueuedMainLoop.h"

namespace qv {

QueuedMainLoop::QueuedMainLoop() : mMainThread(std::this_thread::get_id()) {}

void QueuedMainLoop::post(Task task) {
  {
    std::lock_guard lock(mLock);
    mPosted.push_back(std::move(task));
  }
  mChanged.notify_all();
}

void QueuedMainLoop::postDelayed(const void* owner, std::string key, Duration delay, Task task) {
  // Read the clock before taking the lock: a manual clock has its own.
  const MonotonicTime due = monotonicNow() + delay;
  {
    std::lock_guard lock(mLock);
    mDelayed.add(owner, std::move(key), due, std::move(task));
  }
  mChanged.notify_all();
}

void QueuedMainLoop::cancelDelayed(const void* owner, std::string_view key) {
  std::lock_guard lock(mLock);
  mDelayed.cancel(owner, key);
}

void QueuedMainLoop::cancelAllDelayed(const void* owner) {
  std::lock_guard lock(mLock);
  mDelayed.cancelAll(owner);
}

bool QueuedMainLoop::isMainThread() const { return std::this_thread::get_id() == mMainThread; }

std::optional<IMainLoop::Task> QueuedMainLoop::takeNext(MonotonicTime now) {
  std::lock_guard lock(mLock);
  if (!mPosted.empty()) {
    Task task = std::move(mPosted.front());
    mPosted.pop_front();
    return task;
  }
  return mDelayed.takeDue(now);
}

std::optional<MonotonicTime> QueuedMainLoop::nextDue() const {
  std::lock_guard lock(mLock);
  return mDelayed.nextDue();
}

void QueuedMainLoop::waitForWork(std::chrono::steady_clock::time_point deadline,
                                 bool delayedOnRealClock) {
  std::unique_lock lock(mLock);
  mChanged.wait_until(lock, deadline, [&] {
    // mWoken stays set until consumeWake clears it, so a wake sent before this wait still ends it
    // at once.
    if (mWoken || !mPosted.empty()) return true;
    // A call made meanwhile that falls due before the deadline needs a
    // shorter wait.
    const std::optional<MonotonicTime> due = mDelayed.nextDue();
    // Due times are compared with the deadline only when delayed calls run on the real clock; on a
    // manual clock a new delayed call does not shorten the wait.
    return delayedOnRealClock && due && *due < deadline;
  });
}

void QueuedMainLoop::wake() {
  {
    std::lock_guard lock(mLock);
    mWoken = true;
  }
  mChanged.notify_all();
}

bool QueuedMainLoop::consumeWake() {
  std::lock_guard lock(mLock);
  const bool woken = mWoken;
  // Cleared here so that each wake ends only one wait.
  mWoken = false;
  return woken;
}

}  // namespace qv
