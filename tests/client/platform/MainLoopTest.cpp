/*
 * Runs the shared loop contract against ManualMainLoop through ManualDriver, which forwards each
 * call to the manual loop. It then tests behaviour outside the contract: ManualMainLoop's runUntil
 * time-out and its wall clock, and ThreadedMainLoop running posts and delayed calls on the thread
 * that calls run() until quit().
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "client/platform/ManualMainLoop.h"
#include "client/platform/ThreadedMainLoop.h"
#include "tests/client/platform/MainLoopContract.h"

namespace qv::testing {
namespace {

// Drives the manual loop through the shared contract tests.
class ManualDriver {
 public:
  IMainLoop& loop() { return mLoop; }
  void advance(Duration step) { mLoop.advance(step); }
  bool runUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
    return mLoop.runUntil(done, timeout);
  }

 private:
  ManualMainLoop mLoop;
};

// "Manual" prefixes the names of the instantiated contract tests.
INSTANTIATE_TYPED_TEST_SUITE_P(Manual, MainLoopContractTest, ManualDriver);

}  // namespace
}  // namespace qv::testing

namespace qv {
namespace {

using namespace std::chrono_literals;

TEST(ManualMainLoopTest, RunUntilTimesOutWhenNothingComes) {
  ManualMainLoop loop;
  // done() never holds, so the call returns false once the 20ms run out.
  EXPECT_FALSE(loop.runUntil([] { return false; }, 20ms));
}

TEST(ManualMainLoopTest, WallClockMovesWithMonotonicTimeAndCanStepAlone) {
  // Wall time starts at 1,000,000s. advance(90s) moves both clocks; setWallNow(start - 24h) moves
  // only the wall clock, so monotonic time stays 90s on.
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
  // Cancelled before run(), so it never runs.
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
  // The promise makes sure quit() comes only after run() has started and handled a post.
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
