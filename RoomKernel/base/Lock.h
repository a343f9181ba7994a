#pragma once

#include <mutex>

// The kernel's recursive lock and its scope guard. A thread that already holds
// the lock may take it again (dispatch paths re-enter the send helpers).
class COCriticalSection {
 public:
  COCriticalSection() = default;
  COCriticalSection(const COCriticalSection&) = delete;
  COCriticalSection& operator=(const COCriticalSection&) = delete;

  void Enter() { mMutex.lock(); }
  void Leave() { mMutex.unlock(); }

 private:
  std::recursive_mutex mMutex;
};

class COAutoLock {
 public:
  // `apLock` must outlive this guard.
  explicit COAutoLock(COCriticalSection* apLock) : mpLock(apLock) { mpLock->Enter(); }
  ~COAutoLock() { mpLock->Leave(); }
  COAutoLock(const COAutoLock&) = delete;
  COAutoLock& operator=(const COAutoLock&) = delete;

 private:
  COCriticalSection* const mpLock;
};
