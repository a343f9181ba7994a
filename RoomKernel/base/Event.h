#pragma once

#include <condition_variable>
#include <mutex>

// A latched, auto-reset event: a `Signal` given while nobody waits is kept
// until the next `Wait` consumes it, so a wake-up sent between a thread's
// check of its flags and its wait is never lost.
class CEvent {
 public:
  CEvent() = default;
  CEvent(const CEvent&) = delete;
  CEvent& operator=(const CEvent&) = delete;

  // Kept for the callers' init/destroy pairing; the event is usable at once.
  bool Init();
  void Destroy();

  // Waits until signalled or until `aiMilliseconds` have passed (-1: no limit).
  // Returns 0 when signalled (consuming the signal), -1 on time-out.
  int Wait(int aiMilliseconds);
  // Latches the signal and wakes one waiter, which consumes it.
  void Signal();
  // Drops a pending signal.
  void Reset();

 private:
  std::mutex mMutex;
  std::condition_variable mCondition;
  bool mbSignalled = false;  // guarded by mMutex
};
