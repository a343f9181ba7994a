// The duplicate filter's window and bound, on a fake clock.
#include "avs/transfer/DuplicateFilter.h"

#include <gtest/gtest.h>

#include <cstdint>

#include "testbed/Harness.h"

namespace {

constexpr std::uint32_t kAddressA = 0x0100007F;  // 127.0.0.1, network order
constexpr std::uint32_t kAddressB = 0x0200007F;  // 127.0.0.2

class DuplicateFilterTest : public ::testing::Test {
 protected:
  testbed::FakeClock mClock;
  // Declared after mClock, so the clock exists before the filter that reads time from it is built.
  avs::CDuplicateFilter mFilter{mClock};
};

TEST_F(DuplicateFilterTest, ARepeatIsTheSameSequenceFromTheSameSource) {
  // Record returns true only for a sequence, address and port it already holds. The first sighting
  // stores the triple and returns false.
  EXPECT_FALSE(mFilter.Record(7, kAddressA, 5000));
  EXPECT_TRUE(mFilter.Record(7, kAddressA, 5000));
  EXPECT_FALSE(mFilter.Record(7, kAddressA, 5001)) << "another port";
  EXPECT_FALSE(mFilter.Record(7, kAddressB, 5000)) << "another address";
  EXPECT_FALSE(mFilter.Record(8, kAddressA, 5000)) << "another sequence";
  EXPECT_FALSE(mFilter.Record(0, kAddressA, 5000));
  EXPECT_FALSE(mFilter.Record(65535, kAddressA, 5000));
  // Six distinct triples; the repeat added nothing.
  EXPECT_EQ(mFilter.Size(), 6u);
}

TEST_F(DuplicateFilterTest, ARecordExpiresFiveSecondsAfterItWasLastSeen) {
  EXPECT_FALSE(mFilter.Record(7, kAddressA, 5000));
  EXPECT_FALSE(mFilter.Record(9, kAddressA, 5000));
  mClock.Advance(avs::CDuplicateFilter::kWindowMs);
  // A record exactly kWindowMs old still counts, and seeing it again restarts its window.
  EXPECT_TRUE(mFilter.Record(7, kAddressA, 5000)) << "5000 ms: still inside, and seen again now";
  mClock.Advance(1);
  // Size no longer counts a record last seen more than kWindowMs ago.
  EXPECT_EQ(mFilter.Size(), 1u) << "sequence 9 was last seen 5001 ms ago";
  EXPECT_FALSE(mFilter.Record(9, kAddressA, 5000));
  mClock.Advance(avs::CDuplicateFilter::kWindowMs - 1);
  EXPECT_TRUE(mFilter.Record(7, kAddressA, 5000)) << "its window restarted with the repeat";
  // Now past the window for every record, so the next Record of 7 is new.
  mClock.Advance(avs::CDuplicateFilter::kWindowMs + 1);
  EXPECT_EQ(mFilter.Size(), 0u);
  EXPECT_FALSE(mFilter.Record(7, kAddressA, 5000));
}

TEST_F(DuplicateFilterTest, AFullTableForgetsTheLeastRecentlySeen) {
  constexpr std::size_t kMax = avs::CDuplicateFilter::kMaxRecords;
  // Sources on many ports, as a peer that sprays packets would use.
  for (std::size_t i = 0; i < kMax; ++i) {
    // kMax distinct ports fill the table exactly.
    EXPECT_FALSE(mFilter.Record(1, kAddressA, static_cast<std::uint16_t>(i)));
  }
  EXPECT_TRUE(mFilter.Record(1, kAddressA, 0)) << "seen again: now the most recent";
  // A new source in a full table evicts the least recently seen record. That is port 1, since port
  // 0 was just seen again.
  EXPECT_FALSE(mFilter.Record(1, kAddressB, 0));
  EXPECT_EQ(mFilter.Size(), kMax);
  EXPECT_TRUE(mFilter.Record(1, kAddressA, 0)) << "kept";
  EXPECT_TRUE(mFilter.Record(1, kAddressA, 2)) << "kept";
  // Port 1 was forgotten, so it counts as new and in turn evicts the oldest record left.
  EXPECT_FALSE(mFilter.Record(1, kAddressA, 1)) << "the oldest went to make room";
  EXPECT_EQ(mFilter.Size(), kMax);
}

}  // namespace
