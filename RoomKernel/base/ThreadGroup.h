#pragma once

#include <pthread.h>

#include <cstddef>
#include <cstdint>
#include <list>
#include <memory>
#include <string>

#include "RoomKernel/base/Lock.h"

class CThreadGroup;

// What a worker thread of a group gets: the argument its starter passed, and
// who and what it is. Owned by the group; valid until the group has joined
// the thread.
struct STRU_THREAD_CONTEXT {
  void* mpArgument = nullptr;
  CThreadGroup* mpGroup = nullptr;
  std::string mstrName;  // "<index>号<group name>" in GB18030; empty without a name
  int miIndex = 0;
  int miValue = 0;
  std::int64_t miStartSeconds = 0;  // wall-clock start, for diagnostics only
  int miStartMilliseconds = 0;
  pthread_t mThread{};  // written by the group while the thread starts: the thread must not read it
};

using ThreadFunction = unsigned (*)(STRU_THREAD_CONTEXT* apContext);

// A named group of worker threads, each with a 2,000,000-byte stack. Threads
// are joined, never detached: `Stop` and the destructor wait for every thread
// of the group to return, so each thread function must return once its owner
// tells it to (through the owner's own stop flag and wake-up event).
class CThreadGroup {
 public:
  CThreadGroup() = default;
  ~CThreadGroup();  // same as Stop()
  CThreadGroup(const CThreadGroup&) = delete;
  CThreadGroup& operator=(const CThreadGroup&) = delete;

  // Starts `auiCount` threads running `apFunction` (not null), each with its
  // own context; returns how many actually started. The group counts as
  // running afterwards, also when none started.
  unsigned Start(ThreadFunction apFunction, void* apArg, unsigned auiCount, const char* apName,
                 int aiValue);
  // Joins every thread of the group and frees their contexts; the group is
  // stopped afterwards and may be started again. Must not be called from a
  // thread of this group. Always true.
  bool Stop();
  bool IsStopped();
  std::size_t ThreadCount();

 private:
  COCriticalSection mLock;
  bool mbStopped = true;                                      // guarded by mLock
  std::list<std::unique_ptr<STRU_THREAD_CONTEXT>> mContexts;  // guarded by mLock
};
