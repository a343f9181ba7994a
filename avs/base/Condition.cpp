/*
 * Wait notes the signal counter under the lock and sleeps until Signal raises it. Spurious
 * wake-ups are ignored, and only signals sent after the wait begins count.
 */
#include "avs/base/Condition.h"

#include <chrono>

namespace avs {

int CCondition::Wait(int aiMilliseconds) {
  std::unique_lock<std::mutex> lock(mLock);
  const unsigned long long seen = muiSignals;
  const auto signalled = [&] { return muiSignals != seen; };
  if (aiMilliseconds < 0) {
    mCondition.wait(lock, signalled);
    return 0;
  }
  return mCondition.wait_for(lock, std::chrono::milliseconds(aiMilliseconds), signalled) ? 0 : -1;
}

void CCondition::Signal() {
  {
    std::lock_guard<std::mutex> lock(mLock);
    ++muiSignals;
  }
  mCondition.notify_all();
}

}  // namespace avs
