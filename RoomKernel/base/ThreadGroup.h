#pragma once

#include <cstdint>
#include <list>
#include <memory>
#include <string>
#include <thread>

#include "RoomKernel/base/Event.h"
#include "RoomKernel/base/Lock.h"

class CThreadGroup;

// What a worker thread of a group gets: the argument its starter passed, and
// who and what it is.
struct STRU_THREAD_CONTEXT {
  void* mpArgument = nullptr;
  CThreadGroup* mpGroup = nullptr;
  std::string mstrName;  // "<index>号<group name>" in GB18030; empty without a name
  int miIndex = 0;
  int miValue = 0;
  std::int64_t miStartSeconds = 0;  // wall-clock start, for diagnostics only
  int miStartMilliseconds = 0;
  std::thread mThread;
};

using ThreadFunction = unsigned (*)(STRU_THREAD_CONTEXT* apContext);

// A named group of worker threads. Threads are joined, never detached: `Stop`
// and the destructor wait for every thread of the group to return, so each
// thread function must return once its owner tells it to (its own stop flag;
// the group's stop event is signalled too).
class CThreadGroup {
 public:
  CThreadGroup() = default;
  ~CThreadGroup();  // same as Stop()
  CThreadGroup(const CThreadGroup&) = delete;
  CThreadGroup& operator=(const CThreadGroup&) = delete;

  // Starts `auiCount` threads running `apFunction`; returns how many started.
  unsigned Start(ThreadFunction apFunction, void* apArg, unsigned auiCount,
                 const char* apName, int aiValue);
  // Signals the stop event and joins every thread. Must not be called from a
  // thread of this group.
  bool Stop();
  bool IsStopped();
  std::size_t ThreadCount();

 private:
  COCriticalSection mLock;
  bool mbStopped = true;                                    // guarded by mLock
  std::list<std::unique_ptr<STRU_THREAD_CONTEXT>> mContexts;  // guarded by mLock
  CEvent mStopEvent;
};
