/*
 * Dispatches on the kind chosen in Create. Auto-reset calls go to the base CEvent. Manual-reset
 * calls use a flag under mMutex, waited on through mCondition.
 */
#include "omgSDK/RoomKernel/base/OEvent.h"

#include <chrono>

bool COEvent::Create(bool abManualReset, bool abInitiallySet) {
  mbManualReset = abManualReset;
  if (abInitiallySet) {
    Set();
  } else {
    Reset();
  }
  return true;
}

int COEvent::Wait(int aiMilliseconds) {
  if (!mbManualReset) {
    return mAutoEvent.Wait(aiMilliseconds);
  }
  std::unique_lock<std::mutex> lock(mMutex);
  const auto isSet = [this] { return mbSignalled; };
  // A negative time waits with no limit.
  if (aiMilliseconds < 0) {
    mCondition.wait(lock, isSet);
    return 0;
  }
  // With the predicate, wait_for returns false only when the time ran out and the flag is still
  // clear.
  return mCondition.wait_for(lock, std::chrono::milliseconds(aiMilliseconds), isSet) ? 0 : -1;
}

void COEvent::Set() {
  if (!mbManualReset) {
    mAutoEvent.Signal();
    return;
  }
  {
    std::lock_guard<std::mutex> lock(mMutex);
    mbSignalled = true;
  }
  // An open gate lets every parked thread through.
  mCondition.notify_all();
}

void COEvent::Reset() {
  if (!mbManualReset) {
    mAutoEvent.Reset();
    return;
  }
  std::lock_guard<std::mutex> lock(mMutex);
  mbSignalled = false;
}
