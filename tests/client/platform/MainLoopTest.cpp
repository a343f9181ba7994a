#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "client/platform/ManualMainLoop.h"
#include "client/platform/ThreadedMainLoop.h"

namespace qv {
namespace {

using namespace std::chrono_literals;

// Records the names of the calls that ran, in order.
struct Trace {
  std::vector<std::string> names;
  IMainLoop::Task note(std::string name) {
    return [this, name = std::move(name)] { names.push_back(name); };
  }
};

TEST(ManualMainLoopTest, DelayedCallsRunInDueOrderAtTheirDueTime) {
  ManualMainLoop loop;
  Trace trace;
  const MonotonicTime start = loop.monotonicNow();
  std::vector<Duration> seenAt;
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

  loop.advance(999ms);
  EXPECT_TRUE(trace.names.empty());
  loop.advance(1ms);
  EXPECT_EQ(trace.names, (std::vector<std::string>{"a"}));
  loop.advance(10s);
  EXPECT_EQ(trace.names, (std::vector<std::string>{"a", "b1", "b2", "c"}));
  EXPECT_EQ(seenAt, (std::vector<Duration>{1s, 3s}));
  EXPECT_EQ(loop.monotonicNow() - start, 11s);
}

TEST(ManualMainLoopTest, CallsMadeByACallRunWithinTheSameAdvance) {
  ManualMainLoop loop;
  Trace trace;
  const int owner = 0;
  loop.postDelayed(&owner, "first", 1s, [&] {
    trace.names.push_back("first");
    loop.postDelayed(&owner, "second", 1s, trace.note("second"));
    loop.post(trace.note("posted"));
  });
  loop.advance(1500ms);
  EXPECT_EQ(trace.names, (std::vector<std::string>{"first", "posted"}));
  loop.advance(500ms);
  EXPECT_EQ(trace.names, (std::vector<std::string>{"first", "posted", "second"}));
}

TEST(ManualMainLoopTest, CancellingByOwnerAndKeyRemovesOnlyThoseCalls) {
  ManualMainLoop loop;
  Trace trace;
  const int room = 0;
  const int account = 0;
  loop.postDelayed(&room, "loginCheck", 3s, trace.note("room/loginCheck"));
  loop.postDelayed(&room, "loginCheck", 4s, trace.note("room/loginCheck2"));
  loop.postDelayed(&room, "giftList", 2s, trace.note("room/giftList"));
  loop.postDelayed(&account, "loginCheck", 3s, trace.note("account/loginCheck"));

  loop.cancelDelayed(&room, "loginCheck");
  loop.advance(5s);
  EXPECT_EQ(trace.names, (std::vector<std::string>{"room/giftList", "account/loginCheck"}));

  trace.names.clear();
  loop.postDelayed(&room, "a", 1s, trace.note("room/a"));
  loop.postDelayed(&room, "b", 1s, trace.note("room/b"));
  loop.postDelayed(&account, "a", 1s, trace.note("account/a"));
  loop.cancelAllDelayed(&room);
  loop.advance(1s);
  EXPECT_EQ(trace.names, (std::vector<std::string>{"account/a"}));
}

TEST(ManualMainLoopTest, ACallCancelledByAnEarlierCallDueAtTheSameTimeDoesNotRun) {
  ManualMainLoop loop;
  Trace trace;
  const int owner = 0;
  loop.postDelayed(&owner, "leave", 1s, [&] {
    trace.names.push_back("leave");
    loop.cancelAllDelayed(&owner);
  });
  loop.postDelayed(&owner, "retry", 1s, trace.note("retry"));
  loop.advance(1s);
  EXPECT_EQ(trace.names, (std::vector<std::string>{"leave"}));
}

TEST(ManualMainLoopTest, PostsFromOtherThreadsRunOnTheLoopThreadInOrder) {
  ManualMainLoop loop;
  constexpr int kThreads = 4;
  constexpr int kPostsEach = 50;
  std::vector<std::pair<int, int>> ran;
  std::atomic<int> offLoop{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      EXPECT_FALSE(loop.isMainThread());
      for (int i = 0; i < kPostsEach; ++i) {
        loop.post([&, t, i] {
          if (!loop.isMainThread()) ++offLoop;
          ran.emplace_back(t, i);
        });
      }
    });
  }
  ASSERT_TRUE(loop.runUntil([&] { return ran.size() == kThreads * kPostsEach; }));
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(offLoop, 0);
  // Each thread's posts keep their order.
  std::vector<int> next(kThreads, 0);
  for (const auto& [t, i] : ran) EXPECT_EQ(i, next[t]++);
}

TEST(ManualMainLoopTest, RunUntilTimesOutWhenNothingComes) {
  ManualMainLoop loop;
  EXPECT_FALSE(loop.runUntil([] { return false; }, 20ms));
}

TEST(ManualMainLoopTest, WallClockMovesWithMonotonicTimeAndCanStepAlone) {
  const WallTime start(std::chrono::seconds(1'000'000));
  ManualMainLoop loop(start);
  const MonotonicTime monotonicStart = loop.monotonicNow();
  loop.advance(90s);
  EXPECT_EQ(loop.wallNow(), start + 90s);
  loop.setWallNow(start - 24h);
  EXPECT_EQ(loop.wallNow(), start - 24h);
  EXPECT_EQ(loop.monotonicNow() - monotonicStart, 90s);
}

TEST(ThreadedMainLoopTest, RunsPostsFromOtherThreadsAndDelayedCallsOnItsThread) {
  ThreadedMainLoop loop;
  std::atomic<int> offLoop{0};
  std::vector<std::string> ran;
  const int owner = 0;
  loop.postDelayed(&owner, "cancelled", 10ms, [&] { ran.push_back("cancelled"); });
  loop.cancelDelayed(&owner, "cancelled");
  std::thread poster([&] {
    loop.post([&] {
      if (!loop.isMainThread()) ++offLoop;
      ran.push_back("posted");
      loop.postDelayed(&owner, "later", 20ms, [&] {
        if (!loop.isMainThread()) ++offLoop;
        ran.push_back("later");
        loop.quit();
      });
    });
  });
  loop.run();
  poster.join();
  EXPECT_EQ(ran, (std::vector<std::string>{"posted", "later"}));
  EXPECT_EQ(offLoop, 0);
}

TEST(ThreadedMainLoopTest, QuitFromAnotherThreadEndsAnIdleRun) {
  ThreadedMainLoop loop;
  std::promise<void> running;
  loop.post([&] { running.set_value(); });
  std::thread quitter([&] {
    running.get_future().wait();
    loop.quit();
  });
  loop.run();  // returns only through the other thread's quit()
  quitter.join();
}

}  // namespace
}  // namespace qv
