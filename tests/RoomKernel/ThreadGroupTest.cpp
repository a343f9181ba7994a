/*
 * Tests CThreadGroup, which starts a given number of threads on one function and joins them in
 * Stop or in its destructor. Each thread gets a STRU_THREAD_CONTEXT carrying its name, index,
 * value, argument and group. Workers record that context in the shared SWorkers under its mutex,
 * then block until TellStop sets the stop flag. Each test calls TellStop before Stop or before the
 * group is destroyed, because the join waits for workers that return only after that flag is set.
 */
#include "RoomKernel/base/ThreadGroup.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;

// Each thread's stack is expected to be at least this size and less than 64 KiB larger.
constexpr std::size_t kStackSizeBytes = 2'000'000;

struct SSeen {
  std::string mstrName;
  int miIndex;
  int miValue;
  void* mpArgument;
  CThreadGroup* mpGroup;
  std::size_t muiStackBytes;
};

// What the worker threads share with the test: they report in, then wait
// until told to stop, the way the kernels' threads watch their own flag.
struct SWorkers {
  std::mutex mMutex;
  std::condition_variable mChanged;
  std::vector<SSeen> mSeen;
  bool mbStop = false;
  int miFinished = 0;

  // The predicate form handles reports that arrived before the wait began; false after ten seconds
  // lets the test fail instead of hang.
  bool WaitForReports(std::size_t auiCount) {
    std::unique_lock<std::mutex> lock(mMutex);
    return mChanged.wait_for(lock, 10s, [&] { return mSeen.size() >= auiCount; });
  }
  void TellStop() {
    std::lock_guard<std::mutex> lock(mMutex);
    mbStop = true;
    mChanged.notify_all();
  }
  int Finished() {
    std::lock_guard<std::mutex> lock(mMutex);
    return miFinished;
  }
};

// Reads the calling thread's own stack size through glibc's pthread_getattr_np; if that call fails
// it returns 0, which then fails the lower-bound check.
std::size_t OwnStackSize() {
  pthread_attr_t attributes;
  if (pthread_getattr_np(pthread_self(), &attributes) != 0) return 0;
  std::size_t uiSize = 0;
  pthread_attr_getstacksize(&attributes, &uiSize);
  pthread_attr_destroy(&attributes);
  return uiSize;
}

// Reports and waits under one lock, so a TellStop sent at any time is seen through the predicate.
// Each return bumps miFinished, which the tests use to confirm the threads were joined.
unsigned Worker(STRU_THREAD_CONTEXT* apContext) {
  auto* pWorkers = static_cast<SWorkers*>(apContext->mpArgument);
  std::unique_lock<std::mutex> lock(pWorkers->mMutex);
  pWorkers->mSeen.push_back({apContext->mstrName, apContext->miIndex, apContext->miValue,
                             apContext->mpArgument, apContext->mpGroup, OwnStackSize()});
  pWorkers->mChanged.notify_all();
  pWorkers->mChanged.wait(lock, [&] { return pWorkers->mbStop; });
  ++pWorkers->miFinished;
  return 1;
}

TEST(ThreadGroupTest, CountZeroStartsNothing) {
  CThreadGroup group;
  EXPECT_TRUE(group.IsStopped());
  // A count of zero starts no thread and returns 0, yet the group still leaves the stopped state
  // until Stop is called.
  EXPECT_EQ(group.Start(&Worker, nullptr, 0, "NetWorkThread", 0), 0u);
  EXPECT_EQ(group.ThreadCount(), 0u);
  EXPECT_FALSE(group.IsStopped());
  EXPECT_TRUE(group.Stop());
  EXPECT_TRUE(group.IsStopped());
}

TEST(ThreadGroupTest, ThreadsGetNamedContextsAndTheirStack) {
  SWorkers workers;
  CThreadGroup group;
  ASSERT_EQ(group.Start(&Worker, &workers, 2, "NetWorkThread", 9), 2u);
  ASSERT_TRUE(workers.WaitForReports(2));
  EXPECT_EQ(group.ThreadCount(), 2u);

  std::vector<SSeen> seen;
  {
    std::lock_guard<std::mutex> lock(workers.mMutex);
    seen = workers.mSeen;
  }
  // Threads report in any order, so they are sorted by index before comparing names.
  std::sort(seen.begin(), seen.end(),
            [](const SSeen& a, const SSeen& b) { return a.miIndex < b.miIndex; });
  // "0号NetWorkThread" with 号 in GB18030.
  EXPECT_EQ(seen[0].mstrName, "0\xBA\xC5NetWorkThread");
  EXPECT_EQ(seen[1].mstrName, "1\xBA\xC5NetWorkThread");
  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(seen[i].miIndex, i);
    EXPECT_EQ(seen[i].miValue, 9);
    EXPECT_EQ(seen[i].mpArgument, &workers);
    EXPECT_EQ(seen[i].mpGroup, &group);
    EXPECT_GE(seen[i].muiStackBytes, kStackSizeBytes);
    EXPECT_LT(seen[i].muiStackBytes, kStackSizeBytes + 64 * 1024) << "rounded to pages only";
  }

  workers.TellStop();
  EXPECT_TRUE(group.Stop());
  // Reading 2 right after Stop shows that both workers had returned before Stop did.
  EXPECT_EQ(workers.Finished(), 2) << "Stop returns only after joining";
  EXPECT_EQ(group.ThreadCount(), 0u);
}

TEST(ThreadGroupTest, UnnamedGroupLeavesNamesEmptyAndRestartsAfterStop) {
  SWorkers workers;
  CThreadGroup group;
  // A null name and an empty name must both leave thread names empty; the same group object is
  // restarted for each.
  for (const char* pName : {static_cast<const char*>(nullptr), ""}) {
    {
      // Resets the shared state so WaitForReports(1) waits for the new thread rather than the old
      // report, and so the new worker blocks until told to stop.
      std::lock_guard<std::mutex> lock(workers.mMutex);
      workers.mSeen.clear();
      workers.mbStop = false;
    }
    ASSERT_EQ(group.Start(&Worker, &workers, 1, pName, 0), 1u);
    ASSERT_TRUE(workers.WaitForReports(1));
    EXPECT_EQ(workers.mSeen[0].mstrName, "");
    workers.TellStop();
    group.Stop();
  }
  // One worker finished in each of the two rounds.
  EXPECT_EQ(workers.Finished(), 2);
}

TEST(ThreadGroupTest, DestructorJoinsTheThreads) {
  SWorkers workers;
  {
    CThreadGroup group;
    ASSERT_EQ(group.Start(&Worker, &workers, 3, "PrimeThread", 0), 3u);
    ASSERT_TRUE(workers.WaitForReports(3));
    // No Stop is called here: the destructor at the closing brace must join all three threads
    // before the count below is read.
    workers.TellStop();
  }
  EXPECT_EQ(workers.Finished(), 3);
}

}  // namespace
