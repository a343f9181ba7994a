/*
 * A typed test suite of seven cases that checks any IMainLoop through a Driver type of its own.
 * Each case gets a fresh fixture holding one Driver, queues calls through loop(), then moves the
 * clocks with advance() or pumps cross-thread posts with runUntil(). LoopTrace's names vector then
 * shows which calls ran and in what order. The cases cover due-time order, calls queued from
 * inside a running call, cancelling by owner and key, and which thread runs a call. A loop joins
 * the suite with INSTANTIATE_TYPED_TEST_SUITE_P and its own driver.
 */
#pragma once

// The behaviour every IMainLoop promises, as a typed test suite that each
// loop instantiates with a driver of its own:
//
//   struct Driver {
//     IMainLoop& loop();
//     // Moves both clocks forward by `step`; every delayed call that falls
//     // due on the way runs with the clocks at its own due time.
//     void advance(Duration step);
//     // Runs posts from other threads, in real time, until `done()` holds;
//     // false after `timeout`.
//     bool runUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout);
//   };

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "client/platform/MainLoop.h"

namespace qv::testing {

// Records the names of the calls that ran, in order.
struct LoopTrace {
  // Only the calls the loop runs append here; the tests read it after advance() or runUntil()
  // returns.
  std::vector<std::string> names;
  // The Task captures this, so the LoopTrace must outlive every queued call that could still run.
  IMainLoop::Task note(std::string name) {
    return [this, name = std::move(name)] { names.push_back(name); };
  }
};

template <typename Driver>
class MainLoopContractTest : public ::testing::Test {
 protected:
  // Default-constructed for each test, so every case starts with a fresh loop and clocks.
  Driver driver;
  IMainLoop& loop() { return driver.loop(); }
};

TYPED_TEST_SUITE_P(MainLoopContractTest);

// Worked through: at 999ms nothing is due; at 1000ms "a" runs. The 10s advance takes the clock to
// 11s and runs b1, b2 (2s) and c (3s). seenAt holds 1s and 3s because each call sees the clock at
// its own due time, not at the end of the advance.
TYPED_TEST_P(MainLoopContractTest, DelayedCallsRunInDueOrderAtTheirDueTime) {
  using namespace std::chrono_literals;
  IMainLoop& loop = this->loop();
  LoopTrace trace;
  const MonotonicTime start = loop.monotonicNow();
  std::vector<Duration> seenAt;
  // Only this address matters, as the owner key that cancellation matches.
  const int owner = 0;
  loop.postDelayed(&owner, "c", 3s, [&] {
    trace.names.push_back("c");
    seenAt.push_back(loop.monotonicNow() - start);
  });
  loop.postDelayed(&owner, "a", 1s, [&] {
    trace.names.push_back("a");
    seenAt.push_back(loop.monotonicNow() - start);
  });
  loop.postDelayed(&owner, "b1", 2s, trace.note("b1"));
  loop.postDelayed(&owner, "b2", 2s, trace.note("b2"));  // same time: made later, runs later

  this->driver.advance(999ms);
  EXPECT_TRUE(trace.names.empty());
  this->driver.advance(1ms);
  EXPECT_EQ(trace.names, (std::vector<std::string>{"a"}));
  this->driver.advance(10s);
  EXPECT_EQ(trace.names, (std::vector<std::string>{"a", "b1", "b2", "c"}));
  EXPECT_EQ(seenAt, (std::vector<Duration>{1s, 3s}));
  EXPECT_EQ(loop.monotonicNow() - start, 11s);
}

// "first" runs at 1s and queues "second" for 2s plus a plain post. The post runs within the same
// 1500ms advance. "second" waits until the next 500ms brings the clock to 2s.
TYPED_TEST_P(MainLoopContractTest, CallsMadeByACallRunWithinTheSameAdvance) {
  using namespace std::chrono_literals;
  IMainLoop& loop = this->loop();
  LoopTrace trace;
  const int owner = 0;
  loop.postDelayed(&owner, "first", 1s, [&] {
    trace.names.push_back("first");
    loop.postDelayed(&owner, "second", 1s, trace.note("second"));
    loop.post(trace.note("posted"));
  });
  this->driver.advance(1500ms);
  EXPECT_EQ(trace.names, (std::vector<std::string>{"first", "posted"}));
  this->driver.advance(500ms);
  EXPECT_EQ(trace.names, (std::vector<std::string>{"first", "posted", "second"}));
}

TYPED_TEST_P(MainLoopContractTest, APostRunsAfterEarlierPostsAndNeverInsideTheCall) {
  IMainLoop& loop = this->loop();
  LoopTrace trace;
  loop.post([&] {
    trace.names.push_back("outer");
    loop.post(trace.note("inner"));
    trace.names.push_back("outer done");
  });
  loop.post(trace.note("second"));
  // Posting never runs a call on the spot; nothing runs until the driver pumps.
  EXPECT_TRUE(trace.names.empty());
  ASSERT_TRUE(this->driver.runUntil([&] { return trace.names.size() == 4; }, std::chrono::seconds(20)));
  // "inner" was queued while "outer" ran, so it lands behind "second", which was queued earlier.
  EXPECT_EQ(trace.names, (std::vector<std::string>{"outer", "outer done", "second", "inner"}));
}

TYPED_TEST_P(MainLoopContractTest, CancellingByOwnerAndKeyRemovesOnlyThoseCalls) {
  using namespace std::chrono_literals;
  IMainLoop& loop = this->loop();
  LoopTrace trace;
  // Two distinct locals, so their addresses differ even though their values are equal.
  const int room = 0;
  const int account = 0;
  loop.postDelayed(&room, "loginCheck", 3s, trace.note("room/loginCheck"));
  loop.postDelayed(&room, "loginCheck", 4s, trace.note("room/loginCheck2"));
  loop.postDelayed(&room, "giftList", 2s, trace.note("room/giftList"));
  loop.postDelayed(&account, "loginCheck", 3s, trace.note("account/loginCheck"));

  // Removes both of room's "loginCheck" calls (3s and 4s), but not account's call under the same
  // key.
  loop.cancelDelayed(&room, "loginCheck");
  this->driver.advance(5s);
  EXPECT_EQ(trace.names, (std::vector<std::string>{"room/giftList", "account/loginCheck"}));

  trace.names.clear();
  loop.postDelayed(&room, "a", 1s, trace.note("room/a"));
  loop.postDelayed(&room, "b", 1s, trace.note("room/b"));
  loop.postDelayed(&account, "a", 1s, trace.note("account/a"));
  // Drops every key of this owner and leaves other owners alone.
  loop.cancelAllDelayed(&room);
  this->driver.advance(1s);
  EXPECT_EQ(trace.names, (std::vector<std::string>{"account/a"}));
}

// Both calls are due at 1s. "leave" was made first, so it runs first and cancels "retry", which
// was already due in the same advance.
TYPED_TEST_P(MainLoopContractTest, ACallCancelledByAnEarlierCallDueAtTheSameTimeDoesNotRun) {
  using namespace std::chrono_literals;
  IMainLoop& loop = this->loop();
  LoopTrace trace;
  const int owner = 0;
  loop.postDelayed(&owner, "leave", 1s, [&] {
    trace.names.push_back("leave");
    loop.cancelAllDelayed(&owner);
  });
  loop.postDelayed(&owner, "retry", 1s, trace.note("retry"));
  this->driver.advance(1s);
  EXPECT_EQ(trace.names, (std::vector<std::string>{"leave"}));
}

TYPED_TEST_P(MainLoopContractTest, PostsFromOtherThreadsRunOnTheLoopThreadInOrder) {
  IMainLoop& loop = this->loop();
  constexpr int kThreads = 4;
  constexpr int kPostsEach = 50;
  // 4 threads of 50 posts each make 200 entries. Only the loop thread appends, so the vector needs
  // no lock; offLoop checks exactly that.
  std::vector<std::pair<int, int>> ran;
  std::atomic<int> offLoop{0};
  std::atomic<int> onLoopWhilePosting{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      // A poster thread must never count as the loop's thread.
      if (loop.isMainThread()) ++onLoopWhilePosting;
      for (int i = 0; i < kPostsEach; ++i) {
        loop.post([&, t, i] {
          if (!loop.isMainThread()) ++offLoop;
          ran.emplace_back(t, i);
        });
      }
    });
  }
  ASSERT_TRUE(this->driver.runUntil([&] { return ran.size() == kThreads * kPostsEach; }, std::chrono::seconds(20)));
  // By now all 200 posts have run, so every thread has finished posting; joining only reaps them.
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(onLoopWhilePosting, 0);
  EXPECT_EQ(offLoop, 0);
  // Each thread's posts keep their order.
  std::vector<int> next(kThreads, 0);
  // Order is checked within each thread only; how threads interleave is left free.
  for (const auto& [t, i] : ran) EXPECT_EQ(i, next[t]++);
}

TYPED_TEST_P(MainLoopContractTest, DelayedCallsPostedFromOtherThreadsRunOnTheLoopThread) {
  using namespace std::chrono_literals;
  IMainLoop& loop = this->loop();
  const int owner = 0;
  std::atomic<bool> made{false};
  bool ran = false;
  bool ranOnLoop = false;
  std::thread poster([&] {
    loop.postDelayed(&owner, "late", 2s, [&] {
      ran = true;
      ranOnLoop = loop.isMainThread();
    });
    made = true;
  });
  // Joined before advancing, so the delayed call is in place when the clock moves. Its 2s counts
  // from the clock at posting time: 1999ms is too early, 2000ms runs it.
  poster.join();
  ASSERT_TRUE(made);
  this->driver.advance(1999ms);
  EXPECT_FALSE(ran);
  this->driver.advance(1ms);
  EXPECT_TRUE(ran);
  EXPECT_TRUE(ranOnLoop);
}

// Every TYPED_TEST_P must be named here, or registration of the suite fails.
REGISTER_TYPED_TEST_SUITE_P(MainLoopContractTest, DelayedCallsRunInDueOrderAtTheirDueTime,
                            CallsMadeByACallRunWithinTheSameAdvance,
                            APostRunsAfterEarlierPostsAndNeverInsideTheCall,
                            CancellingByOwnerAndKeyRemovesOnlyThoseCalls,
                            ACallCancelledByAnEarlierCallDueAtTheSameTimeDoesNotRun,
                            PostsFromOtherThreadsRunOnTheLoopThreadInOrder,
                            DelayedCallsPostedFromOtherThreadsRunOnTheLoopThread);

}  // namespace qv::testing
