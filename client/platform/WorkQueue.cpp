/*
 * A pool of worker threads that grows on demand up to a cap, plus a queue for tests that runs
 * nothing until the test says so. In ThreadWorkQueue, every worker shares one deque under mLock.
 * The idle and running counts decide when async() adds a thread and when waitUntilIdle() wakes.
 * ManualWorkQueue runs each task on the caller's thread, outside its lock.
 */
#include "client/platform/WorkQueue.h"

#include <pthread.h>

#include <algorithm>
#include <cassert>

namespace qv {

ThreadWorkQueue::ThreadWorkQueue(std::string name, std::size_t maxConcurrent)
    : mName(std::move(name)),
      mMaxConcurrent(maxConcurrent != 0 ? maxConcurrent
                                        : std::max<std::size_t>(2, std::thread::hardware_concurrency())) {}

ThreadWorkQueue::~ThreadWorkQueue() {
  std::vector<std::thread> workers;
  {
    std::lock_guard lock(mLock);
    mStopping = true;
    mTasks.clear();
    // The threads are joined outside the lock, because each worker must take it to see mStopping
    // and return.
    workers.swap(mWorkers);
  }
  mWork.notify_all();
  for (std::thread& worker : workers) worker.join();
}

void ThreadWorkQueue::async(Task task) {
  {
    std::lock_guard lock(mLock);
    assert(!mStopping && "work queued while the queue is being destroyed");
    mTasks.push_back(std::move(task));
    // A new worker only when every existing one is busy.
    if (mIdleWorkers < mTasks.size() && mWorkers.size() < mMaxConcurrent) {
      // The check counts the task just pushed: one idle worker and one task adds no thread, while
      // one idle worker and two tasks adds one, if under the cap.
      mWorkers.emplace_back([this] { workerLoop(); });
    }
  }
  mWork.notify_one();
}

void ThreadWorkQueue::prestart() {
  std::lock_guard lock(mLock);
  if (mWorkers.empty() && !mStopping) mWorkers.emplace_back([this] { workerLoop(); });
}

void ThreadWorkQueue::cancelAll() {
  {
    std::lock_guard lock(mLock);
    mTasks.clear();
  }
  // Dropping queued tasks while none runs meets waitUntilIdle's condition, and no worker would
  // notify it.
  mIdle.notify_all();
}

void ThreadWorkQueue::waitUntilIdle() {
  std::unique_lock lock(mLock);
  mIdle.wait(lock, [this] { return mTasks.empty() && mRunning == 0; });
}

void ThreadWorkQueue::workerLoop() {
  // Thread names are limited to 16 bytes, including the terminator.
  const std::string threadName = mName.substr(0, 15);
  pthread_setname_np(pthread_self(), threadName.c_str());
  std::unique_lock lock(mLock);
  for (;;) {
    ++mIdleWorkers;
    mWork.wait(lock, [this] { return mStopping || !mTasks.empty(); });
    --mIdleWorkers;
    // The destructor has already cleared the tasks, so returning here drops nothing.
    if (mStopping) return;
    Task task = std::move(mTasks.front());
    mTasks.pop_front();
    ++mRunning;
    lock.unlock();
    task();
    // Whatever the task captured goes before the queue counts it as done.
    task = nullptr;
    lock.lock();
    --mRunning;
    if (mTasks.empty() && mRunning == 0) mIdle.notify_all();
  }
}

void ManualWorkQueue::async(Task task) {
  std::lock_guard lock(mLock);
  mTasks.push_back(std::move(task));
}

void ManualWorkQueue::cancelAll() {
  std::lock_guard lock(mLock);
  mTasks.clear();
}

std::size_t ManualWorkQueue::pending() const {
  std::lock_guard lock(mLock);
  return mTasks.size();
}

bool ManualWorkQueue::runAt(std::size_t index) {
  Task task;
  {
    std::lock_guard lock(mLock);
    if (index >= mTasks.size()) return false;
    // The task leaves the deque before it runs unlocked, so it may queue more work on this queue.
    task = std::move(mTasks[index]);
    mTasks.erase(mTasks.begin() + static_cast<std::ptrdiff_t>(index));
  }
  task();
  return true;
}

// Always taking index 0 also runs tasks queued by the tasks that run.
std::size_t ManualWorkQueue::runAll() {
  std::size_t count = 0;
  while (runAt(0)) ++count;
  return count;
}

}  // namespace qv
