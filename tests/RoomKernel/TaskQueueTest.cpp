/*
 * Tests the queue that hands work from posting threads to the one thread that calls Run. Push may
 * come from any thread; Run on the running thread executes the tasks that were queued when it
 * started; Clear and the queue's destruction drop pending tasks without running them.
 * NewRunnableMethod binds a target, a method and its arguments into a task, and DeleteTask frees a
 * buffer when it runs unless it was cancelled. PostBody pairs the two so the handler reads a
 * copied body and the very next task frees it. The last test checks that COCriticalSection can be
 * re-entered by its owner.
 */
#include "RoomKernel/base/TaskQueue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

using namespace std::chrono_literals;

// Wraps any callable so a test can push inline lambdas; Run calls it each time the task runs.
class CFunctionTask final : public Task {
 public:
  explicit CFunctionTask(std::function<void()> aFunction) : mFunction(std::move(aFunction)) {}
  void Run() override { mFunction(); }

 private:
  std::function<void()> mFunction;
};

// Runs `aQueue` until `aDone` holds or a generous deadline passes.
bool RunUntil(TaskQueue& aQueue, const std::function<bool()>& aDone) {
  // Returns false on timeout, so the caller's assertion reports how far it got instead of hanging.
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (!aDone()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    aQueue.Run();
    // Yielding lets the poster threads get CPU time while the queue is drained in a tight loop.
    std::this_thread::yield();
  }
  return true;
}

struct SPosted {
  int miPoster;
  int miSeq;
  std::thread::id mRunner;
};

class CSequenceRecorder {
 public:
  void Note(int aiPoster, int aiSeq) {
    mSeen.push_back({aiPoster, aiSeq, std::this_thread::get_id()});
  }
  std::vector<SPosted> mSeen;  // touched only by the thread that runs the queue
};

TEST(TaskQueueTest, TasksFromSeveralThreadsRunInPostingOrderOnTheRunningThread) {
  constexpr int kPosters = 4;
  constexpr int kTasksEach = 2000;
  TaskQueue queue;
  CSequenceRecorder recorder;

  std::vector<std::thread> posters;
  for (int p = 0; p < kPosters; ++p) {
    posters.emplace_back([&queue, &recorder, p] {
      for (int i = 0; i < kTasksEach; ++i)
        queue.Push(NewRunnableMethod(&recorder, &CSequenceRecorder::Note, p, i));
    });
  }
  // Runs while the posters are still pushing.
  const bool bAllRan =
      RunUntil(queue, [&] { return recorder.mSeen.size() == std::size_t{kPosters * kTasksEach}; });
  // The join comes after RunUntil so that running and posting overlap; joining first would only
  // test a full queue.
  for (auto& poster : posters) poster.join();
  ASSERT_TRUE(bAllRan) << recorder.mSeen.size() << " tasks ran";

  // Posters interleave freely, but each poster's own tasks must come out as 0, 1, 2 and so on; for
  // example (0,0) (1,0) (0,1) passes, while (0,1) before (0,0) fails.
  std::vector<int> nextSeq(kPosters, 0);
  for (const SPosted& posted : recorder.mSeen) {
    ASSERT_EQ(posted.miSeq, nextSeq[posted.miPoster]) << "poster " << posted.miPoster;
    ++nextSeq[posted.miPoster];
    // Every task must run on the thread that called Run, whichever thread pushed it.
    ASSERT_EQ(posted.mRunner, std::this_thread::get_id());
  }
  EXPECT_TRUE(queue.IsEmpty());
}

TEST(TaskQueueTest, TaskPostedDuringARunWaitsForTheNextRun) {
  TaskQueue queue;
  std::vector<std::string> ran;
  queue.Push(std::make_unique<CFunctionTask>([&] {
    ran.push_back("first");
    queue.Push(std::make_unique<CFunctionTask>([&] { ran.push_back("posted by first"); }));
  }));
  queue.Push(std::make_unique<CFunctionTask>([&] { ran.push_back("second"); }));

  // This Run does not reach the task pushed by "first" during the run, so the queue is still
  // non-empty afterwards.
  queue.Run();
  EXPECT_EQ(ran, (std::vector<std::string>{"first", "second"}));
  EXPECT_FALSE(queue.IsEmpty());

  queue.Run();
  EXPECT_EQ(ran, (std::vector<std::string>{"first", "second", "posted by first"}));
  EXPECT_TRUE(queue.IsEmpty());
}

TEST(TaskQueueTest, EmptyQueueNullTaskAndNullTarget) {
  TaskQueue queue;
  queue.Run();
  // The test expects a null task to be ignored, leaving the queue empty.
  queue.Push(static_cast<Task*>(nullptr));
  EXPECT_TRUE(queue.IsEmpty());

  CSequenceRecorder* pNoTarget = nullptr;
  // A task is still queued for a null target, and running it must neither call Note nor leave the
  // task behind.
  queue.Push(NewRunnableMethod(pNoTarget, &CSequenceRecorder::Note, 1, 2));
  EXPECT_FALSE(queue.IsEmpty());
  queue.Run();  // must not call through the null target
  EXPECT_TRUE(queue.IsEmpty());
}

// The room kernel's dispatcher shape: room id by const reference, the body
// copy and its length.
class CBodyHandler {
 public:
  explicit CBodyHandler(bool abReadsBody) : mbReadsBody(abReadsBody) {}
  // Same parameter shape as the dispatcher: the room id by const reference, then the body pointer
  // and its 16-bit length.
  void OnBody(int const& aiRoomId, char* apBody, unsigned short ausLength) {
    ++miCalls;
    miRoomId = aiRoomId;
    if (mbReadsBody) mstrBody.assign(apBody, ausLength);
  }
  const bool mbReadsBody;
  int miCalls = 0;
  int miRoomId = 0;
  std::string mstrBody;
};

// How a network thread hands one received body to the main thread.
void PostBody(TaskQueue& aQueue, CBodyHandler& aHandler, int aiRoomId,
              const std::string& astrBody) {
  // The copy is owned by the queued tasks, not by the caller, because the handler runs later on
  // another thread.
  auto* pCopy = new char[astrBody.size()];
  std::memcpy(pCopy, astrBody.data(), astrBody.size());
  aQueue.Push(NewRunnableMethod(&aHandler, &CBodyHandler::OnBody, aiRoomId, pCopy,
                                static_cast<unsigned short>(astrBody.size())));
  // Pushed right after the method task, so in posting order the buffer is freed only after OnBody
  // has read it.
  aQueue.Push(std::make_unique<DeleteTask<char>>(pCopy));
}

// Body buffers are plain `new char[]` copies: a double free or a leak on any
// of these paths is reported by the sanitizer build.
TEST(TaskQueueTest, BodyBufferPatternFreesEachBufferOnce) {
  for (bool bReadsBody : {true, false}) {
    SCOPED_TRACE(bReadsBody ? "handler reads the body" : "handler ignores the body");
    CBodyHandler handler(bReadsBody);
    TaskQueue queue;
    PostBody(queue, handler, 7, "first body");
    PostBody(queue, handler, 8, "second");
    queue.Run();
    EXPECT_EQ(handler.miCalls, 2);
    // Room id 8 shows both bodies ran in posting order, with the second one last.
    EXPECT_EQ(handler.miRoomId, 8);
    EXPECT_EQ(handler.mstrBody, bReadsBody ? "second" : "");
  }
}

TEST(TaskQueueTest, ClearAndDestructionFreePendingBodiesWithoutRunningThem) {
  CBodyHandler handler(true);
  {
    TaskQueue queue;
    PostBody(queue, handler, 1, "cleared");
    // Clear must free the first buffer without calling OnBody, so miCalls stays 0.
    queue.Clear();
    EXPECT_TRUE(queue.IsEmpty());
    // This body is still pending when the queue goes out of scope at the closing brace.
    PostBody(queue, handler, 2, "dropped with the queue");
  }
  EXPECT_EQ(handler.miCalls, 0);
}

TEST(TaskQueueTest, DeleteTaskCancelLeavesTheBufferToItsNewOwner) {
  auto body = std::make_unique<char[]>(4);
  {
    TaskQueue queue;
    auto task = std::make_unique<DeleteTask<char>>(body.get());
    // Once cancelled, the delete task must leave the buffer alone when it runs; the unique_ptr
    // frees it once at the end of the test.
    task->Cancel();
    queue.Push(std::move(task));
    queue.Run();
  }
  body[0] = 'x';  // still ours: the sanitizer build flags a use after free
  EXPECT_EQ(body[0], 'x');
}

TEST(LockTest, OwnerReentersWhileOthersWait) {
  COCriticalSection lock;
  std::atomic<bool> bOtherEntered{false};
  std::thread other;
  {
    COAutoLock outer(&lock);
    {
      COAutoLock inner(&lock);  // same thread: must not block
      other = std::thread([&] {
        COAutoLock guard(&lock);
        bOtherEntered = true;
      });
    }
    // The other thread can only enter after both nested guards are released, so it cannot have
    // entered yet.
    EXPECT_FALSE(bOtherEntered.load()) << "still held once by the owner";
  }
  // The outer guard was released at the closing brace, so the other thread can now take the lock
  // and set the flag.
  other.join();
  EXPECT_TRUE(bOtherEntered.load());
}

}  // namespace
