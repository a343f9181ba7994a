#include "ui/qt/QtMainLoop.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>

#include "tests/client/platform/MainLoopContract.h"

namespace qv::testing {
namespace {

using ui::QtMainLoop;

// A clock that moves only when told.
class SteppedClock final : public QtMainLoop::Clock {
 public:
  MonotonicTime monotonicNow() const override {
    std::lock_guard lock(mLock);
    return mMonotonic;
  }
  WallTime wallNow() const override {
    std::lock_guard lock(mLock);
    return mWall;
  }
  void moveTo(MonotonicTime now) {
    std::lock_guard lock(mLock);
    mWall += std::chrono::duration_cast<WallTime::duration>(now - mMonotonic);
    mMonotonic = now;
  }

 private:
  mutable std::mutex mLock;
  MonotonicTime mMonotonic{std::chrono::hours(1)};       // guarded by mLock
  WallTime mWall{std::chrono::seconds(1'400'000'000)};  // guarded by mLock
};

// Drives the Qt loop through the shared contract tests: time is a stepped
// clock, and every task still runs from Qt's event queue.
class QtDriver {
 public:
  IMainLoop& loop() { return mLoop; }

  void advance(Duration step) {
    const MonotonicTime target = mClock.monotonicNow() + step;
    settle();
    for (std::optional<MonotonicTime> due = mLoop.nextDue(); due && *due <= target; due = mLoop.nextDue()) {
      if (*due > mClock.monotonicNow()) {
        mClock.moveTo(*due);
        mLoop.clockChanged();
      }
      settle();
    }
    mClock.moveTo(target);
    mLoop.clockChanged();
    settle();
  }

  bool runUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
    return QTest::qWaitFor(done, static_cast<int>(timeout.count()));
  }

 private:
  // Lets Qt's event loop turn until the loop has no run queued.
  void settle() {
    for (int turns = 0; mLoop.runScheduled() && turns < 100'000; ++turns) QCoreApplication::processEvents();
    ASSERT_FALSE(mLoop.runScheduled()) << "the loop never settled";
  }

  SteppedClock mClock;
  QtMainLoop mLoop{&mClock};
};

INSTANTIATE_TYPED_TEST_SUITE_P(Qt, MainLoopContractTest, QtDriver);

}  // namespace
}  // namespace qv::testing

namespace qv::ui {
namespace {

using namespace std::chrono_literals;

// On the real clocks, inside Qt's own event loop with nobody pumping: the
// timer wakes the loop for delayed calls and a post from another thread
// wakes it at once.
TEST(QtMainLoopTest, RealTimeCallsAndWorkerPostsWakeQtsEventLoop) {
  QtMainLoop loop;
  QEventLoop events;
  std::vector<std::string> ran;
  const int owner = 0;
  const auto start = std::chrono::steady_clock::now();
  std::chrono::steady_clock::duration lateSeenAt{};
  std::thread worker;
  loop.postDelayed(&owner, "late", 60ms, [&] {
    ran.push_back("late");
    lateSeenAt = std::chrono::steady_clock::now() - start;
    worker = std::thread([&] {
      loop.post([&] {
        ran.push_back("from worker");
        events.quit();
      });
    });
  });
  loop.postDelayed(&owner, "early", 20ms, [&] { ran.push_back("early"); });
  loop.postDelayed(&owner, "cancelled", 40ms, [&] { ran.push_back("cancelled"); });
  loop.cancelDelayed(&owner, "cancelled");
  QTimer::singleShot(20'000, &events, [&] { events.exit(1); });  // a hang fails instead
  const int exitCode = events.exec();
  if (worker.joinable()) worker.join();
  ASSERT_EQ(exitCode, 0);
  EXPECT_EQ(ran, (std::vector<std::string>{"early", "late", "from worker"}));
  EXPECT_GE(lateSeenAt, 60ms);
}

// A task that keeps posting runs in turns, so Qt's own events (input,
// painting, timers) still get through.
TEST(QtMainLoopTest, AStreamOfPostsLeavesRoomForQtsOwnEvents) {
  QtMainLoop loop;
  constexpr int kPosts = 5000;
  int count = 0;
  int countWhenQtRan = -1;
  std::function<void()> again = [&] {
    if (++count < kPosts) loop.post(again);
  };
  loop.post(again);
  QTimer::singleShot(0, [&] { countWhenQtRan = count; });
  ASSERT_TRUE(QTest::qWaitFor([&] { return count == kPosts; }, 20'000));
  EXPECT_GE(countWhenQtRan, 0);
  EXPECT_LT(countWhenQtRan, kPosts);
}

}  // namespace
}  // namespace qv::ui
