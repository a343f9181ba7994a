// The resend buffer's timelines, driven the way the transfer layer's time
// thread drives it (a sweep every 10 ms), on a fake clock, against an owner
// that records what it is asked to send.
#include "avs/transfer/ResendBuffer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <mutex>
#include <span>
#include <string>
#include <vector>

#include "tests/avs/transfer/RecordingSender.h"
#include "testbed/AvsFakes.h"
#include "testbed/Harness.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

using transfertest::FakeEnv;
using transfertest::RecordingSender;

// The address Add uses by default and the one media.example resolves to, so acknowledgements from
// here match both.
constexpr std::uint32_t kLoopback5 = 0x0500007F;  // 127.0.0.5, network order

class ResendBufferTest : public ::testing::Test {
 protected:
  ResendBufferTest() {
    mResolver.Add("media.example", {"127.0.0.5"});
    // The start time is read after Start, so every time a test checks is measured from it.
    mBuffer.Start(&mSender);
    miStartMs = mClock.NowMs();
  }

  std::int64_t SinceStart() const { return mClock.NowMs() - miStartMs; }
  // Moves the clock to `aiMs` after the start in 10 ms steps, sweeping at
  // each, as the time thread does.
  void SweepUntil(std::int64_t aiMs) {
    // It stops short when the next step would overshoot: from the start, SweepUntil(99) sweeps at
    // 10 to 90 and leaves the clock at 90.
    while (SinceStart() + 10 <= aiMs) {
      mClock.Advance(10);
      mBuffer.Sweep();
    }
  }
  // When (after the start) each recorded sending happened.
  std::vector<std::int64_t> SendTimes() const {
    std::vector<std::int64_t> times;
    for (const auto& sent : mSender.mSent) times.push_back(sent.miAtMs - miStartMs);
    return times;
  }
  // The direct flag is always 1 here, which the first test expects on every resend.
  void Add(const Bytes& aPacket, std::uint16_t ausSequence, avs::STRU_RESEND_OPTION aOption,
           const char* apAddress = "127.0.0.5", std::uint16_t ausPort = 7000) {
    mBuffer.Add(aPacket, apAddress, ausPort, 1, ausSequence, aOption);
  }

  testbed::FakeClock mClock;
  testbed::RecordingLogSink mLog;
  testbed::TableNameResolver mResolver;
  RecordingSender mSender{mClock};
  avs::CResendBuffer mBuffer{FakeEnv(mClock, mLog, mResolver)};
  std::int64_t miStartMs = 0;
};

TEST_F(ResendBufferTest, ResendsFollowTheIntervalOnTheSweepGrid) {
  struct {
    const char* mpCase;
    std::int64_t miAddAtMs;
    avs::STRU_RESEND_OPTION mOption;
    std::vector<std::int64_t> mResendsAtMs;
  } const cases[] = {
      // Sweeps act every 300 ms; a copy goes again at the first sweep more
      // than 800 ms after its last sending.
      {"3 attempts", 0, {1, 3, 800}, {900, 1800}},
      {"3 attempts, 10 copies each", 0, {10, 3, 800}, {900, 900, 900, 900, 900, 900, 900, 900, 900, 900,
                                                       1800, 1800, 1800, 1800, 1800, 1800, 1800, 1800, 1800, 1800}},
      {"2 attempts", 0, {1, 2, 800}, {900}},
      {"1 attempt: dropped at the next sweep", 0, {1, 1, 800}, {}},
      {"sent 801 ms before the sweep at 900: due at it", 99, {1, 3, 800}, {900, 1800}},
      {"sent 800 ms before it: not yet due", 100, {1, 3, 800}, {1200, 2100}},
      {"a longer interval", 0, {1, 3, 1000}, {1200, 2400}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mpCase);
    mSender.mSent.clear();
    // Each case restarts the buffer and measures its times from its own start, so the earlier
    // cases' sendings and pending entries do not count.
    mBuffer.Start(&mSender);
    miStartMs = mClock.NowMs();
    SweepUntil(c.miAddAtMs);
    const Bytes packet = {0x90, 0xE8, 0x01, 0x02};
    // From the expected times, 3 attempts give 2 resends, 2 give 1 and 1 gives none. The first
    // attempt counts as the sending the caller already made.
    Add(packet, 0x0201, c.mOption);
    EXPECT_EQ(mBuffer.PendingCount(), 1u);
    // 5000 ms lies well past the last resend any case expects, so each case must have used up its
    // attempts.
    SweepUntil(5000);
    EXPECT_EQ(SendTimes(), c.mResendsAtMs);
    EXPECT_EQ(mBuffer.PendingCount(), 0u) << "attempts used up";
    for (const auto& sent : mSender.mSent) {
      EXPECT_EQ(sent.mBytes, packet);
      EXPECT_EQ(sent.mstrAddress, "127.0.0.5");
      EXPECT_EQ(sent.musPort, 7000);
      EXPECT_EQ(sent.mucDirect, 1) << "resent with the flag it was first sent with";
    }
  }
}

TEST_F(ResendBufferTest, AnAcknowledgementEndsOnlyItsOwnPacket) {
  Add({1}, 41, {1, 3, 800});
  Add({2}, 42, {1, 3, 800});
  // Same address and sequence as the second entry but another port, so it is a separate entry.
  Add({3}, 42, {1, 3, 800}, "127.0.0.5", 7001);
  EXPECT_FALSE(mBuffer.Acknowledge(kLoopback5, 7002, 41)) << "another port";
  EXPECT_FALSE(mBuffer.Acknowledge(0x0600007F, 7000, 41)) << "another address";
  EXPECT_FALSE(mBuffer.Acknowledge(kLoopback5, 7000, 43)) << "another sequence";
  EXPECT_TRUE(mBuffer.Acknowledge(kLoopback5, 7000, 41));
  EXPECT_FALSE(mBuffer.Acknowledge(kLoopback5, 7000, 41)) << "no longer pending";
  // Both entries with sequence 42 remain.
  EXPECT_EQ(mBuffer.PendingCount(), 2u);
  SweepUntil(1000);
  ASSERT_EQ(mSender.mSent.size(), 2u);
  // Each remaining packet is one byte long, so a total of 2 means each was resent once by 1000,
  // and neither was packet {1}.
  EXPECT_EQ(mSender.mSent[0].mBytes.size() + mSender.mSent[1].mBytes.size(), 2u);
  for (const auto& sent : mSender.mSent) EXPECT_NE(sent.mBytes, Bytes{1});
}

TEST_F(ResendBufferTest, AnAcknowledgementBetweenSendingsStopsTheResends) {
  // 65535, the top of the sequence range, acknowledges like any other.
  Add({9}, 65535, {1, 3, 800});
  // At 850 no resend is due yet, since the first comes at 900 in the first test. The
  // acknowledgement here leaves nothing to send.
  SweepUntil(850);
  EXPECT_TRUE(mBuffer.Acknowledge(kLoopback5, 7000, 65535));
  SweepUntil(5000);
  EXPECT_TRUE(mSender.mSent.empty());
}

TEST_F(ResendBufferTest, ANamedDestinationIsAcknowledgedFromItsAddress) {
  // A destination given by name is matched against the address it resolves to.
  Add({9}, 5, {1, 3, 800}, "media.example", 7000);
  EXPECT_TRUE(mBuffer.Acknowledge(kLoopback5, 7000, 5));
  // Names no entry in the resolver. It still stays pending and is resent under its name.
  Add({9}, 6, {1, 3, 800}, "nowhere.example", 7000);
  SweepUntil(1000);
  ASSERT_EQ(mSender.mSent.size(), 1u) << "a name without an address is still resent";
  EXPECT_EQ(mSender.mSent[0].mstrAddress, "nowhere.example");
}

TEST_F(ResendBufferTest, KeepsNothingWhenStoppedOrTooLongAndReplacesUnderOneKey) {
  // One byte over kMaxPacket is not kept.
  Add(Bytes(avs::CResendBuffer::kMaxPacket + 1, 0), 1, {1, 3, 800});
  EXPECT_EQ(mBuffer.PendingCount(), 0u);
  Add(Bytes(avs::CResendBuffer::kMaxPacket, 0), 1, {1, 3, 800});
  // Same address, port and sequence as the entry of kMaxPacket bytes, so it replaces that entry.
  // Only {7} is resent.
  Add({7}, 1, {1, 3, 800});
  EXPECT_EQ(mBuffer.PendingCount(), 1u);
  SweepUntil(1000);
  ASSERT_EQ(mSender.mSent.size(), 1u);
  EXPECT_EQ(mSender.mSent[0].mBytes, Bytes{7});

  // Stop empties the buffer. Adds and acknowledgements after it do nothing, and sweeps send
  // nothing.
  mBuffer.Stop();
  EXPECT_EQ(mBuffer.PendingCount(), 0u);
  Add({8}, 2, {1, 3, 800});
  EXPECT_EQ(mBuffer.PendingCount(), 0u);
  EXPECT_FALSE(mBuffer.Acknowledge(kLoopback5, 7000, 1));
  SweepUntil(5000);
  EXPECT_EQ(mSender.mSent.size(), 1u) << "nothing goes out once stopped";
}

}  // namespace
