/*
 * Checks COEvent, an event whose Create takes whether it is reset by hand and whether it starts
 * set. Wait returns 0 once the event is set and -1 when its time runs out; Set opens the event,
 * Reset closes it, and an auto-reset event is consumed by one Wait. The threaded tests park
 * several waiters and hand two events back and forth between threads, showing that a Set releases
 * every waiter and that no wake-up is lost.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "omgSDK/RoomKernel/base/OEvent.h"

namespace {

// Bounds every wait that should succeed, so a lost wake-up fails the test after five seconds
// instead of hanging it.
constexpr int kStallMs = 5000;

TEST(OEventTest, AnOpenGateLetsEveryWaitThroughUntilReset) {
  COEvent gate;
  ASSERT_TRUE(gate.Create(true, false));
  // A zero wait only checks the state and returns at once.
  EXPECT_EQ(gate.Wait(0), -1);
  gate.Set();
  EXPECT_EQ(gate.Wait(-1), 0);
  EXPECT_EQ(gate.Wait(-1), 0) << "a manual-reset event stays set";
  gate.Reset();
  EXPECT_EQ(gate.Wait(0), -1);
  gate.Close();
}

TEST(OEventTest, AnEventCreatedSetIsOpen) {
  COEvent gate;
  gate.Create(true, true);
  EXPECT_EQ(gate.Wait(0), 0);
}

TEST(OEventTest, WaitTimesOutAfterTheGivenTime) {
  constexpr int kWaitMs = 30;
  COEvent gate;
  gate.Create(true, false);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(gate.Wait(kWaitMs), -1);
  // Only a lower bound is checked, since a busy machine may wake the waiter late.
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(kWaitMs));
}

TEST(OEventTest, SetReleasesEveryParkedThread) {
  COEvent gate;
  gate.Create(true, false);
  std::atomic<int> iReleased{0};
  std::atomic<int> iStalled{0};
  std::vector<std::thread> waiters;
  for (int i = 0; i < 4; ++i) {
    waiters.emplace_back([&] {
      if (gate.Wait(kStallMs) == 0) {
        ++iReleased;
      } else {
        ++iStalled;
      }
    });
  }
  // Threads that reach Wait after this Set still pass, since a manual-reset event stays set.
  gate.Set();
  for (auto& waiter : waiters) waiter.join();
  EXPECT_EQ(iReleased.load(), 4);
  EXPECT_EQ(iStalled.load(), 0);
}

// Two threads open each other's gate in turn. A gate whose wait misses a Set
// that lands just before it (or ends on a spurious wake-up without being set)
// stalls or races ahead within a few rounds.
TEST(OEventTest, GatesHandedBackAndForthLoseNoWakeUp) {
  constexpr int kRounds = 20000;
  COEvent ping;
  COEvent pong;
  ping.Create(true, false);
  pong.Create(true, false);
  std::atomic<int> iStalls{0};
  std::thread partner([&] {
    for (int i = 0; i < kRounds; ++i) {
      if (ping.Wait(kStallMs) != 0) ++iStalls;
      // Reset comes before the Set on pong, so the next wait on ping sees only the next round's
      // Set.
      ping.Reset();
      pong.Set();
    }
  });
  for (int i = 0; i < kRounds; ++i) {
    ping.Set();
    if (pong.Wait(kStallMs) != 0) ++iStalls;
    pong.Reset();
  }
  partner.join();
  EXPECT_EQ(iStalls.load(), 0);
}

TEST(OEventTest, AnAutoResetEventKeepsOneSetForOneWait) {
  COEvent event;
  event.Create(false, false);
  event.Set();
  EXPECT_EQ(event.Wait(kStallMs), 0);
  EXPECT_EQ(event.Wait(0), -1) << "the wait consumed the set";
}

}  // namespace
