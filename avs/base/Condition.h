#pragma once

#include <condition_variable>
#include <mutex>

namespace avs {

// A wake-up without memory: Signal wakes the threads that wait at that
// moment and no one else. A thread that starts waiting after a signal waits
// for the next one, so a waiter must check its own state (under its own
// lock) before it waits.
class CCondition {
 public:
  CCondition() = default;
  CCondition(const CCondition&) = delete;
  CCondition& operator=(const CCondition&) = delete;

  // Kept for the callers' create/close pairing; usable from construction.
  bool Create() { return true; }
  void Close() {}

  // Waits for a signal, at most `aiMilliseconds` (-1: no limit), measured on
  // the monotonic clock. 0 when woken, -1 when the time ran out.
  int Wait(int aiMilliseconds);
  // Wakes every waiting thread.
  void Signal();
  // There is no signalled state to clear.
  void Reset() {}

 private:
  std::mutex mLock;
  std::condition_variable mCondition;
  unsigned long long muiSignals = 0;  // guarded by mLock; tells a wake-up from a spurious one
};

}  // namespace avs
