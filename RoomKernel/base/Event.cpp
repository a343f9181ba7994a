#include "RoomKernel/base/Event.h"

#include <chrono>

bool CEvent::Init() {
  // The mutex and the condition are ready from construction; nothing can fail.
  return true;
}

void CEvent::Destroy() {}

int CEvent::Wait(int aiMilliseconds) {
  std::unique_lock<std::mutex> lock(mMutex);
  const auto signalled = [this] { return mbSignalled; };
  if (aiMilliseconds < 0) {
    mCondition.wait(lock, signalled);
  } else if (!mCondition.wait_for(lock, std::chrono::milliseconds(aiMilliseconds), signalled)) {
    return -1;
  }
  mbSignalled = false;
  return 0;
}

void CEvent::Signal() {
  {
    std::lock_guard<std::mutex> lock(mMutex);
    mbSignalled = true;
  }
  // One waiter consumes the signal; waking more would only send them back to sleep.
  mCondition.notify_one();
}

void CEvent::Reset() {
  std::lock_guard<std::mutex> lock(mMutex);
  mbSignalled = false;
}
