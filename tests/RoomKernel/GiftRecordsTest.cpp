/*
 * Checks the wire layout of the gift, loudspeaker and award records in both directions. Two
 * records are pinned to golden byte tables; the others are compared with, or read from, bodies
 * written field by field with the Wire builder, record id first. Pack turns a record into bytes
 * and Unpacked reads one back from a body. Unpacked's optional second argument is the unpack
 * result the test expects: 1 where the body is well formed and -1 where it must be refused. The
 * later tests probe the limits a reader enforces, the room data size and award counts that cannot
 * fit the body.
 */
#include "RoomKernel/base/pack/GiftRecords.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <limits>
#include <string>

#include "tests/RoomKernel/RecordWireBuilder.h"

namespace {

using recordtest::Pack;
using rktest::Bytes;
using rktest::Unpacked;
using rktest::Wire;

// clang-format off
const Bytes kFlowers = {
  0x20, 0x15,                                       // id 5408
  0x00, 0x00, 0x00, 0x00,                           // field 1: 0
  0x78, 0x56, 0x34, 0x12, 0x00, 0x00, 0x00, 0x00,   // to id 0x12345678
  0xDD, 0xCC, 0xBB, 0xAA, 0x00, 0x00, 0x00, 0x00,   // from id 0xAABBCCDD
  0x00,                                             // field 4: 0
  0x03, 0x00, 0x00, 0x00,                           // flower index 3
};

// A loudspeaker as the client sends it: a 5-byte content, a 3-byte control.
const Bytes kLoudSpeaker = {
  0x9A, 0x15,                                       // id 5530
  0x88, 0x77, 0x66, 0x55, 0x44, 0x33, 0x22, 0x11,   // sender id
  0x00, 0x00,                                       // sender name: empty
  0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,   // field 3: 0
  0x00, 0x00,                                       // field 4: empty
  0x01,                                             // type 1
  0x00,                                             // vip level
  0x00,                                             // peer level
  0x00,                                             // power level
  0x00,                                             // week star
  0x00,                                             // seller
  0x1D, 0x00,                                       // total 29 = 0 + 3 + 5 + 21
  0x00, 0x00,                                       // mood count 0
  0x03, 0x00,                                       // control count 3
  'a', 'b', 'c',                                    // control
  'h', 'e', 'l', 'l', 'o',                          // content (count from the total)
  0x88, 0x77, 0x66, 0x55, 0x44, 0x33, 0x22, 0x11,   // from id
  0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,   // to id 0
  0x00,                                             // chat type 0
};
// clang-format on

constexpr std::int64_t kUserId = 0x1122334455667788;

// The unset fields 1 and 4 must pack as zeros. The table's 27 bytes are the 2-byte id followed by
// fields of 4, 8, 8, 1 and 4 bytes.
TEST(GiftRecordsTest, FlowersMatchTheirGoldenBytesBothWays) {
  STRU_ZELL_CL_CRS_FLOWERS_ID flowers{
      .mi64ToId = 0x12345678, .mi64FromId = 0xAABBCCDD, .muiFlowerIndex = 3};
  EXPECT_EQ(Pack(flowers), kFlowers);
  ASSERT_EQ(kFlowers.size(), 27u);

  // Reading the same bytes back must restore the three set fields, so the one table pins both the
  // packer and the reader.
  const auto read = Unpacked<STRU_ZELL_CL_CRS_FLOWERS_ID>(kFlowers);
  EXPECT_EQ(read.mi64ToId, 0x12345678);
  EXPECT_EQ(read.mi64FromId, 0xAABBCCDD);
  EXPECT_EQ(read.muiFlowerIndex, 3u);
}

// No content length travels on the wire. The 2-byte total of 29 covers the mood, control and
// content counts plus 21, so the reader derives the content as 29 - 21 - 0 - 3 = 5 bytes, exactly
// 'hello'. The 59 bytes are: 2 id, 8 sender id, 2 empty name, 8, 2 empty field, 6 one-byte fields,
// 2 total, 2 mood count, 2 control count, 3 control, 5 content, 8 from, 8 to and 1 chat type.
TEST(GiftRecordsTest, LoudSpeakerMatchesItsGoldenBytesBothWays) {
  STRU_ZELL_CRS_CL_LOUDSPEAKER_NOTIFY notice;
  notice.mstSender.mi64SenderId = kUserId;
  notice.mstSender.mucType = 1;
  // Only control and content are filled; the mood stays empty and packs as a count of 0.
  std::strcpy(notice.mstMsg.mszControl, "abc");
  std::strcpy(notice.mstMsg.mszContent, "hello");
  notice.mstMsg.mi64FromId = kUserId;
  EXPECT_EQ(Pack(notice), kLoudSpeaker);
  ASSERT_EQ(kLoudSpeaker.size(), 59u);

  const auto read = Unpacked<STRU_ZELL_CRS_CL_LOUDSPEAKER_NOTIFY>(kLoudSpeaker);
  EXPECT_EQ(read.mstSender.mi64SenderId, kUserId);
  EXPECT_EQ(read.mstSender.mucType, 1);
  // A mood count of 0 must read back as an empty string rather than leave the array unset.
  EXPECT_STREQ(read.mstMsg.mszMood, "");
  EXPECT_STREQ(read.mstMsg.mszControl, "abc");
  EXPECT_STREQ(read.mstMsg.mszContent, "hello");
  EXPECT_EQ(read.mstMsg.mi64FromId, kUserId);
  // The trailing to id is zero on the wire and must read as 0.
  EXPECT_EQ(read.mstMsg.mi64ToId, 0);
}

TEST(GiftRecordsTest, GiftRequestPacksToItsLayout) {
  STRU_ZELL_CL_CRS_GIFT_PROP_USE_RQ request{
      .mi64FromId = 1, .mi64ToId = 2, .muiGiftId = 30, .mszText = "for you", .muiCount = 99};
  // The expected bytes list the fields in member order after the id 5523, so any reordering or
  // width change in the packer shows as a mismatch.
  EXPECT_EQ(Pack(request),
            Wire().U16(5523).I64(1).I64(2).U32(30).Text("for you").U32(99).bytes());
}

// Each block writes a received record's body in wire order and checks where the fields come out.
// Values equal to a field's position make a field read from the wrong slot show up as a wrong
// number.
TEST(GiftRecordsTest, ReceivedRecordsUnpackFromTheirLayout) {
  {
    SCOPED_TRACE("5524 gift result");
    const auto r = Unpacked<STRU_ZELL_CRS_CL_GIFT_PROP_USE_RS>(
        Wire().U16(5524).U8(2).I64(5).I64(6).U32(7).Text("rose").U32(8).U32(9));
    EXPECT_EQ(r.mucResult, 2);
    EXPECT_EQ(r.mi64FromId, 5);
    EXPECT_EQ(r.mi64ToId, 6);
    EXPECT_EQ(r.muiGiftId, 7u);
    EXPECT_STREQ(r.mszGiftName, "rose");
    EXPECT_EQ(r.muiCount, 8u);
    EXPECT_EQ(r.muiField7, 9u);
  }
  {
    SCOPED_TRACE("5525 gift use notice");
    // Fields 6 to 8 are written but not checked; they must still be consumed for fields 9 to 11 to
    // line up.
    const auto r = Unpacked<STRU_ZELL_CRS_CL_GIFT_PROP_USE_NOTIFY>(Wire()
                                                                       .U16(5525)
                                                                       .I64(1)
                                                                       .I64(2)
                                                                       .U32(3)
                                                                       .Text("car")
                                                                       .U32(5)
                                                                       .U32(6)
                                                                       .U32(7)
                                                                       .U32(8)
                                                                       .U32(9)
                                                                       .Text("from")
                                                                       .Text("to"));
    EXPECT_EQ(r.mi64FromId, 1);
    EXPECT_EQ(r.mi64ToId, 2);
    EXPECT_EQ(r.muiGiftId, 3u);
    EXPECT_STREQ(r.mszGiftName, "car");
    EXPECT_EQ(r.muiField5, 5u);
    EXPECT_EQ(r.muiField9, 9u);
    EXPECT_STREQ(r.mszField10, "from");
    EXPECT_STREQ(r.mszField11, "to");
  }
  {
    SCOPED_TRACE("5528 gift message notice");
    // The ten one-byte values 15 to 24 fill the two level arrays, from levels first, and the last
    // two U32 values must land after them.
    const auto r = Unpacked<STRU_ZELL_CRS_CL_GIFT_MSG_NOTIFY>(Wire()
                                                                  .U16(5528)
                                                                  .I64(1)
                                                                  .Text("alice")
                                                                  .I64(2)
                                                                  .Text("bob")
                                                                  .U32(3)
                                                                  .Text("ring")
                                                                  .U32(4)
                                                                  .U32(5)
                                                                  .Text("nine")
                                                                  .U32(10)
                                                                  .U32(11)
                                                                  .U16(12)
                                                                  .U32(13)
                                                                  .U32(14)
                                                                  .U8(15)
                                                                  .U8(16)
                                                                  .U8(17)
                                                                  .U8(18)
                                                                  .U8(19)
                                                                  .U8(20)
                                                                  .U8(21)
                                                                  .U8(22)
                                                                  .U8(23)
                                                                  .U8(24)
                                                                  .U32(25)
                                                                  .U32(26));
    EXPECT_EQ(r.mi64FromId, 1);
    EXPECT_STREQ(r.mszFromName, "alice");
    EXPECT_EQ(r.mi64ToId, 2);
    EXPECT_STREQ(r.mszToName, "bob");
    EXPECT_EQ(r.muiGiftId, 3u);
    EXPECT_STREQ(r.mszGiftName, "ring");
    EXPECT_EQ(r.muiUseCount, 4u);
    EXPECT_STREQ(r.mszField9, "nine");
    EXPECT_EQ(r.muiField10, 10u);
    EXPECT_EQ(r.musField12, 12);
    EXPECT_EQ(r.muiField14, 14u);
    // Slot i of the from levels must hold 15 + i and of the to levels 20 + i, so an array read
    // short or long shifts every later value.
    for (int i = 0; i < kNoticeLevelCount; ++i) {
      EXPECT_EQ(r.maucFromLevels[i], 15 + i);
      EXPECT_EQ(r.maucToLevels[i], 20 + i);
    }
    EXPECT_EQ(r.muiField25, 25u);
    EXPECT_EQ(r.muiField26, 26u);
  }
  {
    SCOPED_TRACE("5529 balance");
    const auto r =
        Unpacked<STRU_ZELL_CRS_CL_BALANCE_NOTIFY>(Wire().U16(5529).I64(4).U32(1000).U8(1).U32(2));
    EXPECT_EQ(r.mi64UserId, 4);
    EXPECT_EQ(r.muiBalance, 1000u);
    EXPECT_EQ(r.mucField3, 1);
    EXPECT_EQ(r.muiField4, 2u);
  }
  {
    SCOPED_TRACE("5531 loudspeaker result");
    const auto r = Unpacked<STRU_ZELL_CRS_CL_LOUDSPEAKER_RS>(Wire().U16(5531).U8(4));
    EXPECT_EQ(r.mucResult, 4);
  }
  {
    SCOPED_TRACE("5536 fireworks");
    // The gain point is signed 64-bit; -6 checks that the sign survives the read.
    const auto r = Unpacked<STRU_ZELL_CRS_CL_FIREWORKS_NOTIFY>(
        Wire().U16(5536).I64(3).Text("carol").U32(4).U32(5).I64(-6));
    EXPECT_EQ(r.mi64UserId, 3);
    EXPECT_STREQ(r.mszUserName, "carol");
    EXPECT_EQ(r.muiGiftId, 4u);
    EXPECT_EQ(r.muiUseCount, 5u);
    EXPECT_EQ(r.mi64GainPoint, -6);
  }
  {
    // 5429 carries a 2-byte data length followed by that many raw bytes, so U16(3) then 'xyz'
    // reads as a 3-byte block copied into maucData.
    SCOPED_TRACE("5429, 5532, 5534 idle");
    const auto r5429 = Unpacked<STRU_ZELL_CRS_RECORD_5429>(
        Wire().U16(5429).I64(1).I64(2).U8(3).U8(4).U16(3).Raw("xyz"));
    EXPECT_EQ(r5429.mi64Field2, 2);
    EXPECT_EQ(r5429.mucField4, 4);
    EXPECT_EQ(r5429.musDataLength, 3);
    EXPECT_EQ(std::memcmp(r5429.maucData, "xyz", 3), 0);
    const auto r5532 = Unpacked<STRU_ZELL_CRS_RECORD_5532>(Wire().U16(5532).I64(-9));
    EXPECT_EQ(r5532.mi64Field1, -9);
    const auto r5534 = Unpacked<STRU_ZELL_CRS_RECORD_5534>(Wire().U16(5534).U8(7).Text("note"));
    EXPECT_EQ(r5534.mucField1, 7);
    EXPECT_STREQ(r5534.mszField2, "note");
    // A declared data length of 52 must be refused with -1 even though 52 bytes follow, so the
    // length limit, not a short body, causes the refusal.
    Unpacked<STRU_ZELL_CRS_RECORD_5429>(
        Wire().U16(5429).I64(1).I64(2).U8(3).U8(4).U16(52).Zeros(52), -1);
  }
}

// Here the total is 2 + 0 + 4 + 21 = 27, and the content 'text' has no count of its own: the
// reader takes 27 - 21 - 2 - 0 = 4 bytes after the mood and control. The room data sits between
// the sender's one-byte fields and the total, as a 2-byte length and raw bytes.
TEST(GiftRecordsTest, LoudSpeaker2011CarriesRoomDataAndBothNames) {
  // Ten raw bytes: four fixed ones, the five letters and a terminating zero. They are built with
  // an explicit length so the embedded zeros are kept, and the read-back compares them byte for
  // byte.
  const std::string roomData = std::string("\x39\x30\x00\x00", 4) + "Lobby" + '\0';
  const auto body = Wire()
                        .U16(5451)
                        .I64(kUserId)
                        .Text("dave")
                        .I64(77)
                        .Text("eve")
                        .U8(2)  // type
                        .U8(3)
                        .U8(4)
                        .U8(5)
                        .U8(6)
                        .U8(7)
                        .U16(roomData.size())
                        .Raw(roomData)
                        .U16(2 + 0 + 4 + 21)  // total: mood, control, content counts + 21
                        .U16(2)
                        .Raw("md")
                        .U16(0)
                        .Raw("text")
                        .I64(kUserId)
                        .I64(0)
                        .U8(0);
  const auto r = Unpacked<STRU_ZELL_CRS_CL_LOUDSPEAKER2011_NOTIFY>(body);
  EXPECT_EQ(r.mstSender.mi64SenderId, kUserId);
  EXPECT_STREQ(r.mstSender.mszSenderName, "dave");
  EXPECT_EQ(r.mstSender.mi64Field3, 77);
  EXPECT_STREQ(r.mstSender.mszField4, "eve");
  EXPECT_EQ(r.mstSender.mucType, 2);
  EXPECT_EQ(r.mstSender.mucVipLevel, 3);
  EXPECT_EQ(r.mstSender.mucSeller, 7);
  ASSERT_EQ(r.musRoomDataLength, roomData.size());
  EXPECT_EQ(std::memcmp(r.maucRoomData, roomData.data(), roomData.size()), 0);
  EXPECT_STREQ(r.mstMsg.mszMood, "md");
  EXPECT_STREQ(r.mstMsg.mszContent, "text");

  // Room data over its 256-byte limit makes the record malformed.
  for (int count : {256, 257}) {
    SCOPED_TRACE(count);
    // Empty names, six zero one-byte fields and a total of 21 give an empty mood, control and
    // content, so the room data is the only thing that varies.
    const auto withRoom = Wire()
                              .U16(5451)
                              .I64(1)
                              .Text("")
                              .I64(0)
                              .Text("")
                              .Zeros(6)
                              .U16(count)
                              .Zeros(count)
                              .U16(21)
                              .U16(0)
                              .U16(0)
                              .I64(1)
                              .I64(0)
                              .U8(0);
    // A count of 256 is accepted and 257 refused, and a refused record reports a room data length
    // of 0 rather than the announced count.
    const auto read =
        Unpacked<STRU_ZELL_CRS_CL_LOUDSPEAKER2011_NOTIFY>(withRoom, count <= 256 ? 1 : -1);
    EXPECT_EQ(read.musRoomDataLength, count <= 256 ? count : 0);
  }
}

// After the fixed fields comes a signed 32-bit count and then that many blocks: 16 bytes each for
// the big surprise (U32, U32, I64) and 8 bytes each for the prop list (U32, U32). Each block must
// land in its own vector entry.
TEST(GiftRecordsTest, AwardBlocksReadEveryEntry) {
  const auto surprise = Unpacked<STRU_ZELL_CRS_CL_AWARD_BIG_SURPRISE_NOTIFY>(Wire()
                                                                                 .U16(5535)
                                                                                 .U32(1)
                                                                                 .I64(2)
                                                                                 .Text("winner")
                                                                                 .U32(3)
                                                                                 .U32(4)
                                                                                 .I32(2)
                                                                                 .U32(10)
                                                                                 .U32(11)
                                                                                 .I64(-12)
                                                                                 .U32(20)
                                                                                 .U32(21)
                                                                                 .I64(22));
  EXPECT_EQ(surprise.muiPackMark, 1u);
  EXPECT_EQ(surprise.mi64UserId, 2);
  EXPECT_STREQ(surprise.mszUserName, "winner");
  EXPECT_EQ(surprise.muiGiftId, 3u);
  EXPECT_EQ(surprise.muiField5, 4u);
  ASSERT_EQ(surprise.mvecAwards.size(), 2u);
  EXPECT_EQ(surprise.mvecAwards[0].muiAwardCount, 10u);
  EXPECT_EQ(surprise.mvecAwards[0].muiAwardTimes, 11u);
  EXPECT_EQ(surprise.mvecAwards[0].mi64Points, -12);
  EXPECT_EQ(surprise.mvecAwards[1].mi64Points, 22);

  const auto props = Unpacked<STRU_ZELL_CRS_CL_AWARD_PROP_LIST_ID>(
      Wire().U16(5537).U32(1).I64(2).Text("w").U32(3).U32(50).I32(1).U32(100).U32(7));
  EXPECT_EQ(props.muiMaxTimes, 50u);
  ASSERT_EQ(props.mvecAwards.size(), 1u);
  EXPECT_EQ(props.mvecAwards[0].muiMultiple, 100u);
  EXPECT_EQ(props.mvecAwards[0].muiTimes, 7u);

  // Count 0 carries no block.
  const auto none = Unpacked<STRU_ZELL_CRS_CL_AWARD_BIG_SURPRISE_NOTIFY>(
      Wire().U16(5535).U32(1).I64(2).Text("").U32(3).U32(4).I32(0));
  EXPECT_TRUE(none.mvecAwards.empty());
}

// A count that is negative, or whose block does not fit in what is left of
// the body, is refused before any memory is taken for it.
TEST(GiftRecordsTest, AwardCountsThatCannotFitAreRefused) {
  // count is the announced entry count, blockBytes the bytes that follow it in the big surprise
  // body, and expected the unpack result.
  struct Case {
    std::int32_t count;
    int blockBytes;
    int expected;
  };
  // Big surprise blocks are 16 bytes. A count of 2 needs 32 bytes, so 31 is refused and 32
  // accepted, and 641 blocks with room for only 640 is refused. Negative counts, and the largest
  // int32 count, whose byte size far exceeds the body, must be refused rather than turned into a
  // huge or negative size.
  const Case cases[] = {
      {-1, 16, -1},        {std::numeric_limits<std::int32_t>::min(), 16, -1},
      {2, 31, -1},         {2, 32, 1},
      {641, 640 * 16, -1}, {std::numeric_limits<std::int32_t>::max(), 64, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.count);
    const auto surprise = Unpacked<STRU_ZELL_CRS_CL_AWARD_BIG_SURPRISE_NOTIFY>(
        Wire().U16(5535).U32(1).I64(2).Text("").U32(3).U32(4).I32(c.count).Zeros(c.blockBytes),
        c.expected);
    // A refused record must come back with no entries.
    EXPECT_EQ(surprise.mvecAwards.size(), c.expected == 1 ? std::size_t(c.count) : 0u);
    // The prop list gets half the bytes because its blocks are half the size, so each case keeps
    // the same fit; 31 / 2 truncates to 15, one short of the 16 that two blocks need.
    const auto props = Unpacked<STRU_ZELL_CRS_CL_AWARD_PROP_LIST_ID>(
        Wire().U16(5537).U32(1).I64(2).Text("").U32(3).U32(4).I32(c.count).Zeros(c.blockBytes / 2),
        c.expected);
    EXPECT_EQ(props.mvecAwards.size(), c.expected == 1 ? std::size_t(c.count) : 0u);
  }
}

// Packing writes the count as a signed 32-bit value taken from the vector size, then each entry's
// two fields.
TEST(GiftRecordsTest, AwardListsPackToTheirLayout) {
  STRU_ZELL_CRS_CL_AWARD_PROP_LIST_ID props{
      .muiPackMark = 1, .mi64UserId = 2, .mszUserName = "u", .muiGiftId = 3, .muiMaxTimes = 4};
  props.mvecAwards = {{.muiMultiple = 5, .muiTimes = 6}};
  EXPECT_EQ(Pack(props),
            Wire().U16(5537).U32(1).I64(2).Text("u").U32(3).U32(4).I32(1).U32(5).U32(6).bytes());
}

}  // namespace
