#include "avs/base/Period.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <vector>

#include "testbed/AvsFakes.h"
#include "testbed/Harness.h"

namespace {

using std::chrono::milliseconds;
constexpr milliseconds kPatience(10000);

struct SStepCase {
  std::uint32_t muiPeriodMs;
  std::uint32_t muiStepMs;
};

TEST(PeriodGridTest, StepIsTheLargestDivisorFromNineDown) {
  const SStepCase cases[] = {
      {0, 0}, {1, 1},   {2, 2},  {7, 7},   {9, 9},  {10, 5}, {11, 1},  {13, 1},
      {16, 8}, {18, 9}, {20, 5}, {40, 8}, {50, 5}, {60, 6}, {100, 5}, {0xFFFFFFFFu, 5},
  };
  for (const SStepCase& c : cases) {
    SCOPED_TRACE(c.muiPeriodMs);
    EXPECT_EQ(avs::CPeriodGrid::StepMs(c.muiPeriodMs), c.muiStepMs);
  }
}

// The thread looks at the clock when a call is due, not every step; after
// an overrun the calls it owes come one step apart.
TEST(PeriodGridTest, TheThreadSleepsUntilTheNextCallIsDue) {
  avs::CPeriodGrid grid(50, 1000);
  struct {
    std::int64_t miNowMs;
    bool mbDue;
    std::int64_t miSleepMs;
  } const looks[] = {
      {1005, true, 45},   // the call due at the start, a step late
      {1049, false, 1},   // woken early
      {1050, true, 50},   // on time
      {1190, true, 5},    // after an overrun: 1100 and 1150 are owed
      {1195, true, 5},
      {1200, true, 50},   // back on the grid
  };
  for (const auto& look : looks) {
    SCOPED_TRACE(look.miNowMs);
    EXPECT_EQ(grid.Due(look.miNowMs), look.mbDue);
    EXPECT_EQ(grid.SleepMs(look.miNowMs), look.miSleepMs);
  }
}

// Plays the timer thread on simulated time: each step's sleep moves the
// clock by the step, each call by its duration. Returns the call times.
std::vector<std::int64_t> Simulate(std::uint32_t auiPeriodMs, std::int64_t aiStartMs,
                                   std::int64_t aiUntilMs,
                                   const std::map<std::size_t, std::int64_t>& aCallDurations = {},
                                   const std::set<std::int64_t>& aPausedFrom = {},
                                   std::int64_t aiPausedUntil = 0) {
  const std::int64_t step = avs::CPeriodGrid::StepMs(auiPeriodMs);
  avs::CPeriodGrid grid(auiPeriodMs, aiStartMs);
  std::vector<std::int64_t> calls;
  for (std::int64_t now = aiStartMs + step; now <= aiUntilMs; now += step) {
    if (!grid.Due(now)) continue;
    const bool paused =
        !aPausedFrom.empty() && now >= *aPausedFrom.begin() && now < aiPausedUntil;
    if (paused) continue;
    const auto duration = aCallDurations.find(calls.size());
    calls.push_back(now - aiStartMs);
    if (duration != aCallDurations.end()) now += duration->second;
  }
  return calls;
}

TEST(PeriodGridTest, CallsStayOnTheGridOfEachPeriod) {
  EXPECT_EQ(Simulate(50, 0, 200), (std::vector<std::int64_t>{5, 50, 100, 150, 200}));
  EXPECT_EQ(Simulate(20, 0, 60), (std::vector<std::int64_t>{5, 20, 40, 60}));
  EXPECT_EQ(Simulate(7, 0, 28), (std::vector<std::int64_t>{7, 14, 21, 28}));
  EXPECT_EQ(Simulate(13, 0, 39), (std::vector<std::int64_t>{1, 13, 26, 39}));
}

TEST(PeriodGridTest, AnOverrunIsCaughtUpOneStepApartThenTheGridResumes) {
  // Call 1 (due at 50) takes 120 ms: calls 2 and 3, due at 100 and 150, come
  // late and 5 ms apart; call 4 is on time at 200.
  EXPECT_EQ(Simulate(50, 0, 300, {{1, 120}}),
            (std::vector<std::int64_t>{5, 50, 175, 180, 200, 250, 300}));
}

TEST(PeriodGridTest, TicksWhilePausedAreSkippedNotMadeUp) {
  EXPECT_EQ(Simulate(50, 0, 300, {}, {60}, 210), (std::vector<std::int64_t>{5, 50, 250, 300}));
}

TEST(PeriodGridTest, KeepsTheGridAcrossTheThirtyTwoBitWrapOfTheTick) {
  // A start 100 ms before 2^32 ms (49.7 days of uptime).
  const std::int64_t start = (std::int64_t{1} << 32) - 100;
  EXPECT_EQ(Simulate(50, start, start + 250),
            (std::vector<std::int64_t>{5, 50, 100, 150, 200, 250}));
}

// A callback that counts its calls and can run a hook on the timer thread.
struct SCounter {
  std::mutex mLock;
  std::condition_variable mCalled;
  int miCalls = 0;
  std::function<void(int)> mHook;  // gets the call's number, from 1

  static void OnTick(void* apUser) {
    auto* self = static_cast<SCounter*>(apUser);
    int call = 0;
    {
      std::lock_guard<std::mutex> lock(self->mLock);
      call = ++self->miCalls;
    }
    self->mCalled.notify_all();
    // Last, so that a hook that releases the test touches nothing after it.
    if (self->mHook) self->mHook(call);
  }
  bool WaitForCalls(int aiCount) {
    std::unique_lock<std::mutex> lock(mLock);
    return mCalled.wait_for(lock, kPatience, [&] { return miCalls >= aiCount; });
  }
  int Calls() {
    std::lock_guard<std::mutex> lock(mLock);
    return miCalls;
  }
};

class PeriodThreadTest : public ::testing::Test {
 protected:
  PeriodThreadTest() {
    mEnv.mpClock = &mClock;
    mEnv.mpLog = &mLog;
  }
  // Lets the timer thread look at the clock a few more times. Each of its
  // rounds reads the clock twice (is a tick due, how long to sleep), so six
  // reads hold at least two whole rounds, each of which also looked at the
  // pause flag.
  void LetTheThreadLook(int aiReads = 3) {
    ASSERT_TRUE(mClock.WaitForReadsAbove(mClock.Reads() + aiReads, kPatience));
  }

  testbed::FakeClock mClock;
  testbed::RecordingLogSink mLog;
  avs::SEnv mEnv;
  SCounter mCounter;
  std::mutex mStopLock;
  std::condition_variable mStopped;
  bool mbStopped = false;  // guarded by mStopLock
};

TEST_F(PeriodThreadTest, CallsOnTheFakeClockGridCatchesUpAndSkipsPausedTicks) {
  avs::CPeriod period(mEnv);
  period.SetCallBack(&SCounter::OnTick, &mCounter);
  // Call 2 plays a callback that takes 120 ms.
  mCounter.mHook = [&](int aiCall) {
    if (aiCall == 2) mClock.Advance(120);
  };
  ASSERT_EQ(period.Start(50), 1);
  ASSERT_TRUE(mCounter.WaitForCalls(1));  // the call due at the start

  mClock.Advance(49);
  LetTheThreadLook();
  EXPECT_EQ(mCounter.Calls(), 1) << "one millisecond early";
  mClock.Advance(1);
  ASSERT_TRUE(mCounter.WaitForCalls(4)) << "the 50 ms call, then two to catch up";
  LetTheThreadLook();
  EXPECT_EQ(mCounter.Calls(), 4) << "back on the grid: the next call is due at 200";

  period.Pause();
  mClock.Advance(100);  // now 270: the ticks of 200 and 250 pass while paused
  LetTheThreadLook(6);  // one round per tick, before the resume below
  EXPECT_EQ(mCounter.Calls(), 4);
  EXPECT_EQ(period.Resume(), 1);
  LetTheThreadLook();
  EXPECT_EQ(mCounter.Calls(), 4) << "skipped ticks are not made up";
  mClock.Advance(30);
  ASSERT_TRUE(mCounter.WaitForCalls(5));

  period.DeleteThreadPeriod();
  EXPECT_FALSE(period.IsRunning());
  mClock.Advance(500);
  EXPECT_EQ(mCounter.Calls(), 5);
  EXPECT_TRUE(mLog.Lines().empty());
}

TEST_F(PeriodThreadTest, StartsAgainAfterAStopAndRestartsARunningTimer) {
  avs::CPeriod period(mEnv);
  period.SetCallBack(&SCounter::OnTick, &mCounter);
  ASSERT_EQ(period.Start(20), 1);
  ASSERT_TRUE(mCounter.WaitForCalls(1));
  period.DeleteThreadPeriod();
  period.DeleteThreadPeriod();  // a second stop has nothing to do

  ASSERT_EQ(period.Start(20), 1);
  ASSERT_TRUE(mCounter.WaitForCalls(2)) << "a new run calls at its start";
  ASSERT_EQ(period.Start(40), 1) << "restarting a running timer";
  ASSERT_TRUE(mCounter.WaitForCalls(3));
  mClock.Advance(39);
  LetTheThreadLook();
  EXPECT_EQ(mCounter.Calls(), 3) << "the new period holds";
  mClock.Advance(1);
  EXPECT_TRUE(mCounter.WaitForCalls(4));
}

TEST_F(PeriodThreadTest, APeriodOfZeroIsRefused) {
  avs::CPeriod period(mEnv);
  period.SetCallBack(&SCounter::OnTick, &mCounter);
  EXPECT_EQ(period.Start(0), -1);
  EXPECT_FALSE(period.IsRunning());
}

TEST_F(PeriodThreadTest, StopFromInsideTheCallbackIsReportedAndTheThreadEnds) {
  auto period = std::make_unique<avs::CPeriod>(mEnv);
  mCounter.mHook = [&](int) {
    period->DeleteThreadPeriod();
    std::lock_guard<std::mutex> guard(mStopLock);
    mbStopped = true;
    mStopped.notify_all();
  };
  period->SetCallBack(&SCounter::OnTick, &mCounter);
  ASSERT_EQ(period->Start(10), 1);
  {
    std::unique_lock<std::mutex> guard(mStopLock);
    ASSERT_TRUE(mStopped.wait_for(guard, kPatience, [&] { return mbStopped; }));
  }
  EXPECT_FALSE(period->IsRunning());
  period.reset();  // the thread may still be leaving; it owns what it uses
  mClock.Advance(1000);
  EXPECT_EQ(mCounter.Calls(), 1);
  const auto lines = mLog.Lines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].rfind("CPeriod::DeleteThreadPeriod mhThread 线程退出失败 threadID:", 0), 0u)
      << lines[0];
}

TEST_F(PeriodThreadTest, CallNowNeedsBothACallbackAndAUser) {
  avs::CPeriod period(mEnv);
  period.CallNow();
  period.SetCallBack(&SCounter::OnTick, nullptr);
  period.CallNow();
  EXPECT_EQ(mCounter.Calls(), 0);
  period.SetCallBack(&SCounter::OnTick, &mCounter);
  period.CallNow();
  EXPECT_EQ(mCounter.Calls(), 1);
}

}  // namespace
