#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace qv {

// A queue of work that runs off the main thread: a serial queue runs one task
// at a time in order (capture, music timing), a parallel one several at once,
// finishing in any order (chat messages, image downloads). A task that has a
// result for a manager posts it to the main loop; it never calls the manager
// directly.
class IWorkQueue {
 public:
  using Task = std::function<void()>;

  virtual ~IWorkQueue() = default;
  // Any thread.
  virtual void async(Task task) = 0;
  // Any thread. Drops the tasks that have not started; running ones finish.
  virtual void cancelAll() = 0;
};

// Worker threads, started as work arrives, up to `maxConcurrent`.
class ThreadWorkQueue final : public IWorkQueue {
 public:
  static constexpr std::size_t kSerial = 1;

  // `name` names the worker threads (cut to 15 bytes) for debuggers and logs.
  // `maxConcurrent` 0 means as many as the machine has cores.
  ThreadWorkQueue(std::string name, std::size_t maxConcurrent);
  // Drops the tasks that have not started and waits for the running ones.
  ~ThreadWorkQueue() override;
  ThreadWorkQueue(const ThreadWorkQueue&) = delete;
  ThreadWorkQueue& operator=(const ThreadWorkQueue&) = delete;

  void async(Task task) override;
  void cancelAll() override;
  // Any thread. Starts a worker before work arrives: a new thread can wait
  // long for its first turn on a busy machine, and the first task should not
  // wait with it.
  void prestart();
  // Any thread but a worker of this queue. Blocks until no task is queued or
  // running.
  void waitUntilIdle();

 private:
  void workerLoop();

  const std::string mName;
  const std::size_t mMaxConcurrent;
  std::mutex mLock;
  std::condition_variable mWork;
  std::condition_variable mIdle;
  std::deque<Task> mTasks;             // guarded by mLock
  std::vector<std::thread> mWorkers;   // guarded by mLock
  std::size_t mIdleWorkers = 0;        // guarded by mLock
  std::size_t mRunning = 0;            // guarded by mLock
  bool mStopping = false;              // guarded by mLock
};

// The tests' queue: tasks wait until the test runs them, in any order it
// chooses, on the test's thread.
class ManualWorkQueue final : public IWorkQueue {
 public:
  void async(Task task) override;
  void cancelAll() override;

  std::size_t pending() const;
  // Runs the task at `index` (0 is the oldest). False when there is none.
  bool runAt(std::size_t index);
  // Runs tasks oldest first, also those queued meanwhile, until none is left.
  // Returns how many ran.
  std::size_t runAll();

 private:
  mutable std::mutex mLock;
  std::deque<Task> mTasks;  // guarded by mLock
};

}  // namespace qv
