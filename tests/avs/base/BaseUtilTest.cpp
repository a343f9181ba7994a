// The small helpers of the engine's base: condition, text search, random
// numbers and the log line formatter.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <span>
#include <thread>
#include <vector>

#include "avs/base/Condition.h"
#include "avs/base/Log.h"
#include "avs/base/Random.h"
#include "avs/base/Text.h"
#include "testbed/AvsFakes.h"

namespace {

// A signal given while no thread waits is lost, and -1 means the wait timed out. Wait(0) returns
// at once, while Wait(20) returns only after the full 20 ms.
TEST(ConditionTest, ASignalGivenWhileNobodyWaitsIsNotKept) {
  avs::CCondition condition;
  ASSERT_TRUE(condition.Create());
  condition.Signal();
  EXPECT_EQ(condition.Wait(0), -1);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(condition.Wait(20), -1);
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(20));
  condition.Close();
}

TEST(ConditionTest, ASignalWakesEveryWaiter) {
  avs::CCondition condition;
  std::atomic<int> iWoken{0};
  std::thread waiters[2];
  for (auto& waiter : waiters) {
    waiter = std::thread([&] {
      // The thread waits with no timeout (-1), and only a return of 0 counts as woken.
      if (condition.Wait(-1) == 0) ++iWoken;
    });
  }
  // A waiter that was not waiting yet misses a signal, so signal until
  // both have woken.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  // The loop keeps signalling until both threads report waking, and gives up after 10 s so that a
  // broken wake-up fails the count check.
  while (iWoken.load() < 2 && std::chrono::steady_clock::now() < deadline) {
    condition.Signal();
    std::this_thread::yield();
  }
  for (auto& waiter : waiters) waiter.join();
  EXPECT_EQ(iWoken.load(), 2);
}

TEST(TextTest, FindsANeedleWhateverTheCaseOfEither) {
  // Offsets: "Media " covers 0–5, the two high bytes sit at 6 and 7, "Server" starts at 8 and the
  // 'x' of "Example" is at 16.
  const char haystack[] = "Media \xb2\xe2Server.Example";
  struct {
    const char* mpNeedle;
    std::ptrdiff_t miOffset;  // -1: not found
  } const cases[] = {
      {"SERVER", 8}, {"server.example", 8}, {"media", 0}, {"", 0},
      {"\xb2\xe2s", 6}, {"examples", -1}, {"x", 16},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mpNeedle);
    const char* found = avs::StrStrNoCase(haystack, c.mpNeedle);
    if (c.miOffset < 0) {
      EXPECT_EQ(found, nullptr);
    } else {
      EXPECT_EQ(found, haystack + c.miOffset) << "a position in the caller's text";
    }
  }
  // A null haystack or a null needle yields null rather than a search.
  EXPECT_EQ(avs::StrStrNoCase(nullptr, "a"), nullptr);
  EXPECT_EQ(avs::StrStrNoCase("a", nullptr), nullptr);
}

// A CRandom built with 5 and one seeded with 5 give the same values, so the sequence depends only
// on the seed. Draws and reseeds of a second instance leave the first untouched, so state is kept
// per object. Every value lies in [0, kMax].
TEST(RandomTest, EachGeneratorKeepsItsOwnSequence) {
  avs::CRandom reference(5);
  const std::int32_t first = reference.Rand();
  const std::int32_t second = reference.Rand();

  avs::CRandom mine;
  avs::CRandom theirs;
  mine.Seed(5);
  theirs.Seed(5);
  EXPECT_EQ(mine.Rand(), first);
  theirs.Rand();
  theirs.Seed(99);
  theirs.Rand();
  EXPECT_EQ(mine.Rand(), second) << "another engine's draws and seeds do not disturb it";
  for (int i = 0; i < 1000; ++i) {
    const std::int32_t value = mine.Rand();
    ASSERT_GE(value, 0);
    ASSERT_LE(value, avs::CRandom::kMax);
  }
}

// What the engine's stream ids are drawn from: every value afresh from the
// source, four bytes a draw, with no sequence a seed could restart.
TEST(RandomTest, AGeneratorOverASourceTakesEachValueFromIt) {
  // Each draw takes four bytes read high byte first and drops the lowest bit. All 0xFF gives kMax,
  // 0x00000003 gives 1, and 0x12345678 gives 0x12345678 >> 1. Seed(5) between draws does not stop
  // the next value coming from the script.
  const std::vector<std::uint8_t> script = {0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0x03,
                                            0x12, 0x34, 0x56, 0x78};
  std::size_t taken = 0;
  avs::CRandom random([&](std::span<std::uint8_t> aBytes) {
    // The source refuses a request that would run past the script. The final check that all 12
    // bytes were taken confirms exactly three draws of four.
    if (taken + aBytes.size() > script.size()) return false;
    std::copy_n(script.begin() + static_cast<std::ptrdiff_t>(taken), aBytes.size(), aBytes.begin());
    taken += aBytes.size();
    return true;
  });
  EXPECT_EQ(random.Rand(), avs::CRandom::kMax);
  random.Seed(5);
  EXPECT_EQ(random.Rand(), 1);
  EXPECT_EQ(random.Rand(), 0x12345678 >> 1);
  EXPECT_EQ(taken, script.size());
}

TEST(RandomTest, TheSystemsRandomnessFillsWhatItIsGiven) {
  std::array<std::uint8_t, 64> first{};
  std::array<std::uint8_t, 64> second{};
  // Two 64-byte fills from the system source must differ and must not be all zero; a chance
  // failure is negligible.
  ASSERT_TRUE(avs::SystemRandomBytes(first));
  ASSERT_TRUE(avs::SystemRandomBytes(second));
  EXPECT_NE(first, second);
  EXPECT_NE(first, (std::array<std::uint8_t, 64>{}));
}

TEST(LogTest, FormatsOneLineWithoutItsTrailingBreak) {
  testbed::RecordingLogSink sink;
  // The line is formatted printf-style, and its trailing newline is dropped before it reaches the
  // sink.
  avs::LogLine(sink, "CRtpSession::DealRecvData:Received a packet!,packet length error. %d\n", 11);
  avs::LogLine(sink, "%s", std::string(1000, 'x').c_str());
  const auto lines = sink.Lines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], "CRtpSession::DealRecvData:Received a packet!,packet length error. 11");
  EXPECT_EQ(lines[1].size(), 1000u) << "long lines are not cut";
}

}  // namespace
