/*
 * Checks the room session table, which holds at most sixteen sessions keyed by a nonzero 64-bit
 * id. Each entry carries a capability mask, an optional address and an audio playout clock. The
 * tests trace how entries are freed and reused: a new session takes the lowest free index and
 * starts with a zero mask and a reset clock. Only entries with an address are reported as send
 * targets.
 */
#include "avs/session/RoomSessionTable.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace {

using avs::CRoomSessionTable;

TEST(RoomSessionTableTest, SixteenSessionsFitAndEachIdOnce) {
  CRoomSessionTable table;
  EXPECT_FALSE(table.Add(0));
  for (std::uint64_t id = 1; id <= 16; ++id) EXPECT_TRUE(table.Add(id * 100)) << id;
  EXPECT_FALSE(table.Add(1700));
  EXPECT_EQ(table.Count(), 16);
  EXPECT_TRUE(table.Remove(500));
  // Refused even though an entry is free, because 300 already holds one: each id appears at most
  // once.
  EXPECT_FALSE(table.Add(300));  // still there
  EXPECT_TRUE(table.Add(1700));  // takes the freed entry
  // Ids 100 to 1600 filled indexes 0 to 15, so 500 held index 4, and 1700 takes that freed entry.
  EXPECT_EQ(table.IndexOf(1700), 4);
  EXPECT_FALSE(table.Remove(500));
  EXPECT_FALSE(table.Remove(0));
}

// Id 0 names no session, so nothing reaches a free entry through it, and a
// session never inherits the mask of the one that had its entry before.
TEST(RoomSessionTableTest, MasksBelongToTheSessionTheyWereSetFor) {
  CRoomSessionTable table;
  std::uint32_t mask = 7;
  EXPECT_FALSE(table.SetMask(0, avs::kCapabilityAll));
  EXPECT_FALSE(table.GetMask(0, &mask));
  // A failed lookup leaves the output untouched, so the sentinel 7 survives.
  EXPECT_EQ(mask, 7u);
  EXPECT_EQ(table.IndexOf(0), -1);

  ASSERT_TRUE(table.Add(9001));
  EXPECT_TRUE(table.GetMask(9001, &mask));
  EXPECT_EQ(mask, 0u);
  EXPECT_TRUE(table.SetMask(9001, avs::kCapabilityAll));
  ASSERT_TRUE(table.Add(1000));
  EXPECT_TRUE(table.SetMask(1000, avs::kCapabilityVideo));
  // The union of every capability bit with the video bit is every bit.
  EXPECT_EQ(table.UnionOfMasks(), avs::kCapabilityAll);

  ASSERT_TRUE(table.Remove(9001));
  EXPECT_EQ(table.UnionOfMasks(), avs::kCapabilityVideo);
  ASSERT_TRUE(table.Add(1));
  // Index 0, freed by 9001, goes to the next Add, but its mask reads 0 rather than 9001's
  // every-bit mask.
  EXPECT_EQ(table.IndexOf(1), 0);
  EXPECT_TRUE(table.GetMask(1, &mask));
  EXPECT_EQ(mask, 0u);

  table.Clear();
  EXPECT_EQ(table.Count(), 0);
  EXPECT_EQ(table.UnionOfMasks(), 0u);
  ASSERT_TRUE(table.Add(2));
  EXPECT_TRUE(table.GetMask(2, &mask));
  EXPECT_EQ(mask, 0u);
}

TEST(RoomSessionTableTest, OnlySessionsWithAPortAreTargets) {
  CRoomSessionTable table;
  ASSERT_TRUE(table.Add(1));
  ASSERT_TRUE(table.Add(2));
  ASSERT_TRUE(table.Add(3));
  EXPECT_TRUE(table.SetAddress(1, "127.0.0.1", 5001, false));
  EXPECT_TRUE(table.SetAddress(3, "255.255.255.255", 5003, true));  // 15 characters
  EXPECT_TRUE(table.SetMask(3, avs::kCapabilityAudio));
  // A longer text would be cut into another address.
  EXPECT_FALSE(table.SetAddress(2, "127.000.000.0001", 5002, false));
  EXPECT_FALSE(table.SetAddress(2, nullptr, 5002, false));
  EXPECT_FALSE(table.SetAddress(4, "127.0.0.4", 5004, false));

  // Session 2 has no address, so only sessions 1 and 3 are listed, in entry order.
  const CRoomSessionTable::STargets targets = table.Targets();
  ASSERT_EQ(targets.miCount, 2);
  EXPECT_EQ(std::string(targets.mItems[0].mszAddress.data()), "127.0.0.1");
  EXPECT_EQ(targets.mItems[0].musPort, 5001);
  EXPECT_FALSE(targets.mItems[0].mbDirect);
  EXPECT_EQ(std::string(targets.mItems[1].mszAddress.data()), "255.255.255.255");
  EXPECT_TRUE(targets.mItems[1].mbDirect);
  EXPECT_EQ(targets.mItems[1].muiMask, avs::kCapabilityAudio);

  ASSERT_TRUE(table.Remove(1));
  EXPECT_EQ(table.Targets().miCount, 1);
}

TEST(RoomSessionTableTest, AnEntryThatChangesHandsStartsItsPlayoutClockAfresh) {
  CRoomSessionTable table;
  ASSERT_TRUE(table.Add(1));
  // The reference outlives Remove, so it shows what Remove resets (the latest point only) and what
  // the next Add resets (the base too).
  avs::CAudioPlayoutClock& clock = table.PlayoutClock(table.IndexOf(1));
  clock.SetBase({100, 200});
  clock.SetLatest({300, 400});
  ASSERT_TRUE(table.Remove(1));
  EXPECT_EQ(clock.Latest().muiTimestamp, 0u);
  EXPECT_EQ(clock.Base().muiTimestamp, 100u);
  ASSERT_TRUE(table.Add(2));
  EXPECT_EQ(clock.Base().muiTimestamp, 0u);
}

}  // namespace
