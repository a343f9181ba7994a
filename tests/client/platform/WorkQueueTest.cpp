/*
 * Checks the work queues. A serial ThreadWorkQueue must run its tasks one at a time and in the
 * order they were handed in. prestart must make the worker thread before the first task arrives. A
 * queue built with 2 must run two tasks together and post their results back to a ManualMainLoop.
 * cancelAll must drop queued tasks while the running one completes. ManualWorkQueue lets the test
 * pick which pending task runs, and the thread counts are read from /proc/self/task, which exists
 * only on Linux.
 */
#include "client/platform/WorkQueue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <future>
#include <mutex>
#include <set>
#include <vector>

#include "client/platform/ManualMainLoop.h"

namespace qv {
namespace {

// Each of the 200 tasks raises running as it starts and counts an overlap if another task was
// already inside. Tasks push to order without a lock, which holds only while no two of them
// overlap.
TEST(ThreadWorkQueueTest, SerialQueueRunsTasksOneAtATimeInOrder) {
  ThreadWorkQueue queue("serial", ThreadWorkQueue::kSerial);
  std::vector<int> order;
  std::atomic<int> running{0};
  std::atomic<int> overlap{0};
  for (int i = 0; i < 200; ++i) {
    queue.async([&, i] {
      if (++running > 1) ++overlap;
      order.push_back(i);
      --running;
    });
  }
  // Without this wait the checks below would race the worker that is still pushing to order.
  queue.waitUntilIdle();
  ASSERT_EQ(order.size(), 200u);
  for (int i = 0; i < 200; ++i) EXPECT_EQ(order[i], i);
  EXPECT_EQ(overlap, 0);
}

// Counts the entries of /proc/self/task, one per thread of this process, so it works only on
// Linux.
std::size_t threadCount() {
  const std::filesystem::directory_iterator tasks("/proc/self/task");
  return static_cast<std::size_t>(std::distance(tasks, std::filesystem::directory_iterator()));
}

// A prestarted queue has its worker before the first task, and that worker
// runs it: no thread is made on the way of the first task.
TEST(ThreadWorkQueueTest, APrestartedQueueRunsItsFirstTaskOnTheWorkerMadeUpFront) {
  const std::size_t before = threadCount();
  ThreadWorkQueue queue("warm", ThreadWorkQueue::kSerial);
  EXPECT_EQ(threadCount(), before) << "no worker until asked";
  queue.prestart();
  // The second call must not add a worker: after both calls the count is before + 1, not before +
  // 2.
  queue.prestart();
  EXPECT_EQ(threadCount(), before + 1);
  std::promise<void> ran;
  queue.async([&] { ran.set_value(); });
  ran.get_future().wait();
  // Still before + 1 after the task ran, so the task ran on the prestarted worker and no thread
  // was made for it.
  EXPECT_EQ(threadCount(), before + 1);
}

TEST(ThreadWorkQueueTest, ParallelQueueRunsTasksAtOnceAndResultsReachTheMainLoop) {
  ManualMainLoop loop;
  ThreadWorkQueue queue("parallel", 2);
  // Both tasks must be running together to get past the barrier.
  std::promise<void> firstStarted;
  std::promise<void> secondStarted;
  std::vector<int> results;
  std::atomic<int> offLoop{0};
  auto report = [&](int value) {
    loop.post([&, value] {
      if (!loop.isMainThread()) ++offLoop;
      results.push_back(value);
    });
  };
  queue.async([&] {
    firstStarted.set_value();
    // Each task waits for the other to start. With a single worker the second task would never
    // start, and this wait would never end.
    secondStarted.get_future().wait();
    report(1);
  });
  queue.async([&] {
    secondStarted.set_value();
    firstStarted.get_future().wait();
    report(2);
  });
  ASSERT_TRUE(loop.runUntil([&] { return results.size() == 2; }));
  EXPECT_EQ(std::set<int>(results.begin(), results.end()), (std::set<int>{1, 2}));
  EXPECT_EQ(offLoop, 0);
}

TEST(ThreadWorkQueueTest, CancelAllDropsQueuedTasksButLetsTheRunningOneFinish) {
  ThreadWorkQueue queue("cancel", ThreadWorkQueue::kSerial);
  std::promise<void> started;
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::atomic<int> ran{0};
  queue.async([&] {
    started.set_value();
    released.wait();
    ++ran;
  });
  for (int i = 0; i < 5; ++i) queue.async([&] { ran += 100; });
  // The first task is now blocked on released, so the five +100 tasks are still queued when
  // cancelAll runs.
  started.get_future().wait();
  queue.cancelAll();
  release.set_value();
  queue.waitUntilIdle();
  // The blocked task adds 1 and none of the +100 tasks ran; if even one had survived the cancel,
  // ran would be 101.
  EXPECT_EQ(ran, 1);
}

TEST(ManualWorkQueueTest, TheTestChoosesTheOrder) {
  ManualWorkQueue queue;
  std::vector<int> order;
  for (int i = 0; i < 3; ++i) queue.async([&, i] { order.push_back(i); });
  // runAt(2) runs the third pending task. With two tasks left, index 5 is out of range and runAt
  // returns false.
  EXPECT_TRUE(queue.runAt(2));
  EXPECT_FALSE(queue.runAt(5));
  // runAll runs the tasks that are left in queue order and returns their count, 2, so order
  // becomes {2, 0, 1}.
  EXPECT_EQ(queue.runAll(), 2u);
  EXPECT_EQ(order, (std::vector<int>{2, 0, 1}));
  queue.async([&] { order.push_back(9); });
  queue.cancelAll();
  // cancelAll drops task 9 without running it, which leaves nothing pending.
  EXPECT_EQ(queue.pending(), 0u);
}

}  // namespace
}  // namespace qv
