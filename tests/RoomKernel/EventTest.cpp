/*
 * Checks CEvent's wait and signal behaviour. A signal is latched until one Wait consumes it, and
 * Reset drops it. Wait returns 0 when signalled and -1 on timeout, and -1 as the argument waits
 * without a limit. Most tests use the event without calling Init or Destroy first.
 */
#include "RoomKernel/base/Event.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace {

TEST(EventTest, SignalGivenBeforeTheWaitIsKeptForOneWait) {
  CEvent event;
  ASSERT_TRUE(event.Init());
  event.Signal();
  // The signal is already pending, so this returns 0 at once; the 5000 ms limit only stops a
  // failing event from hanging the test.
  EXPECT_EQ(event.Wait(5000), 0);
  // A zero timeout only polls, and it finds nothing because the first Wait consumed the signal.
  EXPECT_EQ(event.Wait(0), -1) << "the wait consumed the signal";
  event.Destroy();
}

TEST(EventTest, ResetDropsAPendingSignal) {
  CEvent event;
  event.Signal();
  event.Reset();
  EXPECT_EQ(event.Wait(0), -1);
}

TEST(EventTest, WaitTimesOutAfterTheGivenTime) {
  constexpr int kWaitMs = 30;
  CEvent event;
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(event.Wait(kWaitMs), -1);
  // The elapsed time is measured on the steady clock, so a change to the wall clock cannot shorten
  // it.
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(kWaitMs));
}

TEST(EventTest, UnlimitedWaitReturnsOnlyAfterASignalFromAnotherThread) {
  CEvent event;
  std::atomic<bool> bSignalled{false};
  std::thread signaller([&] {
    // The flag is set before Signal, so if Wait returns only after a signal, the flag is already
    // true when it is read.
    bSignalled = true;
    event.Signal();
  });
  EXPECT_EQ(event.Wait(-1), 0);
  EXPECT_TRUE(bSignalled.load());
  signaller.join();
}

// Two threads hand a token back and forth. An event that forgets a signal
// given just before the other side waits stalls this within a few rounds.
TEST(EventTest, PingPongLosesNoWakeUp) {
  constexpr int kRounds = 20000;
  // Every wait is bounded, so a lost wake-up shows up as a counted stall instead of a hung test.
  constexpr int kStallMs = 5000;
  CEvent ping;
  CEvent pong;
  std::atomic<int> iStalls{0};
  std::thread partner([&] {
    for (int i = 0; i < kRounds; ++i) {
      // The partner waits for ping and then answers with pong, while the main loop signals ping
      // and then waits for pong. Each side therefore often signals just before the other starts
      // waiting.
      if (ping.Wait(kStallMs) != 0) ++iStalls;
      pong.Signal();
    }
  });
  for (int i = 0; i < kRounds; ++i) {
    ping.Signal();
    if (pong.Wait(kStallMs) != 0) ++iStalls;
  }
  partner.join();
  EXPECT_EQ(iStalls.load(), 0);
}

}  // namespace
