/*
 * Checks the wire format of user records. Client records must pack to fixed byte sequences, and
 * server bodies must unpack into named fields. ServerBodies feeds two tests, one for full bodies
 * and one for every truncated prefix. Further tests pin four behaviours. User lists keep only
 * users that arrived whole and reserve memory by body size, not by count. A body cut inside a
 * field leaves that field and the later ones zero. Malformed bodies return -1. The twenty-slot id
 * list and the one-byte item count limit what Pack will write.
 */
#include "RoomKernel/base/pack/UserRecords.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/RoomKernel/RecordTestBytes.h"

namespace {

using namespace recordtest;

// Every byte of these ids differs, so a misplaced or byte-swapped id shows up in the bytes. kOwnId
// is written 0x55 down to 0x11 and kPeerId 0xAA down to 0x66, each followed by three zero bytes.
constexpr std::int64_t kOwnId = 0x0000001122334455;
constexpr std::int64_t kPeerId = 0x00000066778899AA;

// Each record is filled by hand and paired with the exact bytes it must pack to. The 16-bit
// message id is written first, low byte first.
TEST(UserRecordsTest, ClientRecordsPackToGoldenBytes) {
  STRU_ZELL_CL_CRS_CHG_USER_INFO_ID noItems;
  noItems.mi64UserId = kOwnId;
  // twoItems is a copy of noItems, so both carry kOwnId and differ only in their items.
  STRU_ZELL_CL_CRS_CHG_USER_INFO_ID twoItems = noItems;
  // The item count goes out as a single byte (0x02). Item 1 keeps a default empty value and packs
  // as its type byte plus 0x00, 0x00.
  twoItems.mvecItems.resize(2);
  twoItems.mvecItems[0].mbyType = 0;
  SetText(twoItems.mvecItems[0].mszValue, "nick");
  twoItems.mvecItems[1].mbyType = 1;

  STRU_CL_CRS_CHATROOM_USER_STATE_CHG_ID hermit;
  hermit.mi64UserId = kOwnId;
  // kKindHermit goes out as the byte 0x01, which the 5363 read case below also uses.
  hermit.mbyKind = STRU_CL_CRS_CHATROOM_USER_STATE_CHG_ID::kKindHermit;
  hermit.mbyState = 1;

  STRU_ZELL_CL_CRS_USER_STATE_CHG_ID_390 state;
  state.mi64UserId = kOwnId;
  // 0x0304 packs low byte first, as 0x04, 0x03.
  state.musFirst = 0x0304;
  state.mbySecond = 5;

  STRU_ZELL_CL_CRS_USER_STATE_RQ query;
  query.mi64UserId = kPeerId;

  // In the expected 5421 bytes the wire order is second, first, third, which is not the order the
  // members are named or set.
  STRU_ZELL_CL_CRS_USER_RECV_STATE_CHG_ID recv;
  recv.mi64UserId = kOwnId;
  recv.mbyFirst = 1;
  recv.mbySecond = 2;
  recv.mbyThird = 3;

  // clang-format off
  CheckSendCases({
      Send("5554 without items", noItems, Bytes{
          0xB2, 0x15,                                      // message id 5554
          0x55, 0x44, 0x33, 0x22, 0x11, 0x00, 0x00, 0x00,  // user id
          0x00,                                            // count
      }),
      Send("5554 with two items", twoItems, Bytes{
          0xB2, 0x15,                                      // message id 5554
          0x55, 0x44, 0x33, 0x22, 0x11, 0x00, 0x00, 0x00,  // user id
          0x02,                                            // count
          0x00,                                            // item 0: type
          0x04, 0x00, 'n', 'i', 'c', 'k',                  //         value
          0x01,                                            // item 1: type
          0x00, 0x00,                                      //         value
      }),
      Send("5363 hermit on", hermit, Bytes{
          0xF3, 0x14,                                      // message id 5363
          0x55, 0x44, 0x33, 0x22, 0x11, 0x00, 0x00, 0x00,  // user id
          0x01,                                            // kind: hermit
          0x01,                                            // state: on
      }),
      Send("5403", state, Bytes{
          0x1B, 0x15,                                      // message id 5403
          0x55, 0x44, 0x33, 0x22, 0x11, 0x00, 0x00, 0x00,  // user id
          0x04, 0x03,                                      // first value
          0x05,                                            // second value
      }),
      Send("5411", query, Bytes{
          0x23, 0x15,                                      // message id 5411
          0xAA, 0x99, 0x88, 0x77, 0x66, 0x00, 0x00, 0x00,  // the user asked about
      }),
      Send("5421", recv, Bytes{
          0x2D, 0x15,                                      // message id 5421
          0x55, 0x44, 0x33, 0x22, 0x11, 0x00, 0x00, 0x00,  // user id
          0x02,                                            // second value
          0x01,                                            // first value
          0x03,                                            // third value
      }),
  });
  // clang-format on
}

// clang-format off
const Bytes kUserItemFirst = {
  0xAA, 0x99, 0x88, 0x77, 0x66, 0x00, 0x00, 0x00,  // user id
  0x01, 0x00, 'A',                                 // nick
  0x02, 0x01,                                      // field 3
  0x03,                                            // field 4
  0x08, 0x00, 0x00, 0x05,                          // state word
  0x06,                                            // field 6
  0x07,                                            // field 7
  0x0D, 0x0C, 0x0B, 0x0A,                          // field 8
  0x00, 0x00,                                      // field 9
  0x00, 0x00,                                      // field 10
  0x00, 0x00,                                      // field 11
  0x0C,                                            // field 12
  0x01, 0x00, 0x00, 0x00,                          // field 13
  0x02, 0x00, 0x00, 0x00,                          // field 14
  0x03, 0x00, 0x00, 0x00,                          // field 15
  0x04, 0x00, 0x00, 0x00,                          // field 16
  0x05, 0x00, 0x00, 0x00,                          // field 17
  0x12,                                            // field 18
  0x01, 0x00, 'z',                                 // field 19
};
// kUserItemSecond is 53 bytes: kOwnId, an empty nick, an empty field 19 and every other field
// zero. UserListKeepsOnlyUsersThatArrivedWhole cuts its tail to test partial users.
const Bytes kUserItemSecond = {
  0x55, 0x44, 0x33, 0x22, 0x11, 0x00, 0x00, 0x00,  // user id
  0x00, 0x00,                                      // nick: empty
  0x00, 0x00,                                      // field 3
  0x00,                                            // field 4
  0x00, 0x00, 0x00, 0x00,                          // state word
  0x00,                                            // field 6
  0x00,                                            // field 7
  0x00, 0x00, 0x00, 0x00,                          // field 8
  0x00, 0x00,                                      // field 9
  0x00, 0x00,                                      // field 10
  0x00, 0x00,                                      // field 11
  0x00,                                            // field 12
  0x00, 0x00, 0x00, 0x00,                          // field 13
  0x00, 0x00, 0x00, 0x00,                          // field 14
  0x00, 0x00, 0x00, 0x00,                          // field 15
  0x00, 0x00, 0x00, 0x00,                          // field 16
  0x00, 0x00, 0x00, 0x00,                          // field 17
  0x00,                                            // field 18
  0x00, 0x00,                                      // field 19
};
// clang-format on

std::vector<ReceiveCase> ServerBodies() {
  // clang-format off
  return {
      Receive<STRU_CRS_CL_CHATROOM_USER_LEAVE_ID>("5382", Bytes{
          0x06, 0x15,                                      // message id 5382
          0xEF, 0xBE, 0xAD, 0xDE,                          // field 1
          0xAA, 0x99, 0x88, 0x77, 0x66, 0x00, 0x00, 0x00,  // user id
          0x02,                                            // leave type
          0x03, 0x00, 'b', 'y', 'e',                       // reason
        }, [](const STRU_CRS_CL_CHATROOM_USER_LEAVE_ID& aLeave) {
          // 5382 starts with a 4-byte field before the user id. The bytes EF BE AD DE read
          // little-endian into muiField1.
          EXPECT_EQ(aLeave.muiField1, 0xDEADBEEFu);
          EXPECT_EQ(aLeave.mi64UserId, kPeerId);
          EXPECT_EQ(aLeave.mbyLeaveType, 2);
          EXPECT_STREQ(aLeave.mszReason, "bye");
        }),
      Receive<STRU_ZELL_CRS_CL_USER_INFO_ID>("5519", Bytes{
          0x8F, 0x15,                                      // message id 5519
          0x01, 0x00, 0x00, 0x00,                          // field 1
          0xAA, 0x99, 0x88, 0x77, 0x66, 0x00, 0x00, 0x00,  // user id
          0x04, 0x00, 'A', 'n', 'n', 'e',                  // nick
          0x02, 0x01,                                      // field 4
          0x07,                                            // field 5
          0x08, 0x00, 0x00, 0x05,                          // state word
          0x09,                                            // field 7
          0x0D, 0x0C, 0x0B, 0x0A,                          // field 8
          0x01, 0x00, 'x',                                 // field 9
          0x00, 0x00,                                      // field 10
          0x00, 0x00,                                      // field 11
          0x0E,                                            // field 12
          0x01, 0x00, 0x00, 0x00,                          // field 13
          0x02, 0x00, 0x00, 0x00,                          // field 14
          0x03, 0x00, 0x00, 0x00,                          // field 15
          0x04, 0x00, 0x00, 0x00,                          // field 16
          0x05, 0x00, 0x00, 0x00,                          // field 17
          0x0F,                                            // field 18
          0x01, 0x00, 'z',                                 // field 19
        }, [](const STRU_ZELL_CRS_CL_USER_INFO_ID& aInfo) {
          // Multi-byte fields all read little-endian. Field 4's bytes 0x02, 0x01 give 0x0102. The
          // state word 08 00 00 05 gives 0x05000008. Field 8's bytes 0D 0C 0B 0A give 0x0A0B0C0D.
          EXPECT_EQ(aInfo.mi64UserId, kPeerId);
          EXPECT_STREQ(aInfo.mszNick, "Anne");
          EXPECT_EQ(aInfo.musField4, 0x0102);
          EXPECT_EQ(aInfo.mbyField5, 7);
          EXPECT_EQ(aInfo.muiState, 0x05000008u);
          EXPECT_EQ(aInfo.mbyField7, 9);
          EXPECT_EQ(aInfo.muiField8, 0x0A0B0C0Du);
          EXPECT_STREQ(aInfo.mszField9, "x");
          EXPECT_EQ(aInfo.mbyField12, 0x0E);
          // Fields 13 to 17 are five consecutive 4-byte values read into one array, so index 0
          // holds 1 and index 4 holds 5.
          EXPECT_EQ(aInfo.muiFields13To17[0], 1u);
          EXPECT_EQ(aInfo.muiFields13To17[4], 5u);
          EXPECT_EQ(aInfo.mbyField18, 0x0F);
          EXPECT_STREQ(aInfo.mszField19, "z");
        }),
      Receive<STRU_ZELL_CRS_CL_USER_INFO_LIST_ID>("5520", Cat({Bytes{
          0x90, 0x15,                                      // message id 5520
          0x00, 0x00, 0x00, 0x00,                          // field 1
          0x02, 0x00,                                      // count
        }, kUserItemFirst, kUserItemSecond}),
        [](const STRU_ZELL_CRS_CL_USER_INFO_LIST_ID& aList) {
          // The 5520 header is the message id, a 4-byte field 1 and a 16-bit count of 2. The two
          // user items follow it with no padding.
          ASSERT_EQ(aList.mvecUsers.size(), 2u);
          const STRU_ZELL_USER_INFO_ITEM& first = aList.mvecUsers[0];
          EXPECT_EQ(first.mi64UserId, kPeerId);
          EXPECT_STREQ(first.mszNick, "A");
          EXPECT_EQ(first.musField3, 0x0102);
          EXPECT_EQ(first.mbyField4, 3);
          EXPECT_EQ(first.muiState, 0x05000008u);
          EXPECT_EQ(first.mbyField6, 6);
          EXPECT_EQ(first.mbyField7, 7);
          EXPECT_EQ(first.muiField8, 0x0A0B0C0Du);
          EXPECT_EQ(first.mbyField12, 0x0C);
          EXPECT_EQ(first.muiFields13To17[2], 3u);
          EXPECT_EQ(first.mbyField18, 0x12);
          EXPECT_STREQ(first.mszField19, "z");
          // The second user's zero-length nick must read as an empty string.
          EXPECT_EQ(aList.mvecUsers[1].mi64UserId, kOwnId);
          EXPECT_STREQ(aList.mvecUsers[1].mszNick, "");
        }),
      Receive<STRU_ZELL_CL_CRS_CHG_USER_INFO_ID>("5554", Bytes{
          0xB2, 0x15,                                      // message id 5554
          0xAA, 0x99, 0x88, 0x77, 0x66, 0x00, 0x00, 0x00,  // user id
          0x01,                                            // count
          0x01,                                            // item 0: type
          0x03, 0x00, 's', 'i', 'g',                       //         value
        }, [](const STRU_ZELL_CL_CRS_CHG_USER_INFO_ID& aChange) {
          // 5554 is read as well as packed, with the same one-byte count. One item of type 1 with
          // the value "sig" follows.
          EXPECT_EQ(aChange.mi64UserId, kPeerId);
          ASSERT_EQ(aChange.mvecItems.size(), 1u);
          EXPECT_EQ(aChange.mvecItems[0].mbyType, 1);
          EXPECT_STREQ(aChange.mvecItems[0].mszValue, "sig");
        }),
      Receive<STRU_ZELL_CRS_CL_USER_IDENTITY_NOTIFY>("5540", Bytes{
          0xA4, 0x15,                                      // message id 5540
          0x01,                                            // kind: identity
          0x00,                                            // removal flag: granted
          0xAA, 0x99, 0x88, 0x77, 0x66, 0x00, 0x00, 0x00,  // user id
          0x03, 0x00, 0x00, 0x00,                          // level
          0x00, 0x01, 0x00, 0x00,                          // value b
          0x07, 0x00, 0x00, 0x80,                          // value c
        }, [](const STRU_ZELL_CRS_CL_USER_IDENTITY_NOTIFY& aNotify) {
          // In 5540 the kind and the removal flag come before the user id. Value c, with bytes 07
          // 00 00 80, must read as the unsigned 0x80000007 despite its top bit.
          EXPECT_EQ(aNotify.mbyKind, 1);
          EXPECT_EQ(aNotify.mbyRemoval, 0);
          EXPECT_EQ(aNotify.mi64UserId, kPeerId);
          EXPECT_EQ(aNotify.muiLevel, 3u);
          EXPECT_EQ(aNotify.muiValueB, 0x100u);
          EXPECT_EQ(aNotify.muiValueC, 0x80000007u);
        }),
      Receive<STRU_ZELL_CRS_CL_USER_PAIR_NOTIFY>("5533", Bytes{
          0x9D, 0x15,                                      // message id 5533
          0xAA, 0x99, 0x88, 0x77, 0x66, 0x00, 0x00, 0x00,  // user id
          0x04, 0x03, 0x02, 0x01,                          // value
        }, [](const STRU_ZELL_CRS_CL_USER_PAIR_NOTIFY& aNotify) {
          // The value bytes 04 03 02 01 read little-endian as 0x01020304.
          EXPECT_EQ(aNotify.mi64UserId, kPeerId);
          EXPECT_EQ(aNotify.muiValue, 0x01020304u);
        }),
      Receive<STRU_CL_CRS_CHATROOM_USER_STATE_CHG_ID>("5363", Bytes{
          0xF3, 0x14,                                      // message id 5363
          0xAA, 0x99, 0x88, 0x77, 0x66, 0x00, 0x00, 0x00,  // user id
          0x01,                                            // kind: hermit
          0x00,                                            // state: off
        }, [](const STRU_CL_CRS_CHATROOM_USER_STATE_CHG_ID& aChange) {
          EXPECT_EQ(aChange.mi64UserId, kPeerId);
          EXPECT_EQ(aChange.mbyKind, 1);
          EXPECT_EQ(aChange.mbyState, 0);
        }),
      Receive<STRU_ZELL_CRS_CL_USER_STATE_RS>("5412", Bytes{
          0x24, 0x15,                                      // message id 5412
          0xAA, 0x99, 0x88, 0x77, 0x66, 0x00, 0x00, 0x00,  // user id
          0xFF, 0xFF, 0xFF, 0xFF,                          // state
        }, [](const STRU_ZELL_CRS_CL_USER_STATE_RS& aState) {
          EXPECT_EQ(aState.mi64UserId, kPeerId);
          // An all-ones state must come through as 0xFFFFFFFF in the unsigned field.
          EXPECT_EQ(aState.muiState, 0xFFFFFFFFu);
        }),
      Receive<STRU_ZELL_CRS_CL_USER_FLAG_NOTIFY>("5374", Bytes{
          0xFE, 0x14,                                      // message id 5374
          0xAA, 0x99, 0x88, 0x77, 0x66, 0x00, 0x00, 0x00,  // user id
          0x01,                                            // flag
        }, [](const STRU_ZELL_CRS_CL_USER_FLAG_NOTIFY& aNotify) {
          EXPECT_EQ(aNotify.mi64UserId, kPeerId);
          EXPECT_EQ(aNotify.mbyFlag, 1);
        }),
      Receive<STRU_ZELL_CRS_RECORD_5431>("5431", Bytes{
          0x37, 0x15,                                      // message id 5431
          0x02, 0x00, 0x00, 0x00,                          // count
          0xAA, 0x99, 0x88, 0x77, 0x66, 0x00, 0x00, 0x00,  // id 0
          0x55, 0x44, 0x33, 0x22, 0x11, 0x00, 0x00, 0x00,  // id 1
        }, [](const STRU_ZELL_CRS_RECORD_5431& aIds) {
          // 5431 has a signed 32-bit count followed by that many 8-byte ids, stored in a fixed
          // array of slots.
          ASSERT_EQ(aIds.miCount, 2);
          EXPECT_EQ(aIds.mi64Ids[0], kPeerId);
          EXPECT_EQ(aIds.mi64Ids[1], kOwnId);
        }),
      Receive<STRU_ZELL_CRS_RECORD_5428>("5428", Bytes{
          0x34, 0x15,                                      // message id 5428
          0x09, 0x00, 0x00, 0x00,                          // field 1
          0x01, 0x00,                                      // count
          0xAA, 0x99, 0x88, 0x77, 0x66, 0x00, 0x00, 0x00,  // user id
          0x02, 0x00, 'B', 'o',                            // nick
          0x03, 0x00,                                      // field 3
          0x04,                                            // field 4
          0x05, 0x00, 0x00, 0x00,                          // field 5
          0x06,                                            // field 6
          0x07,                                            // field 7
          0x08, 0x00, 0x00, 0x00,                          // field 8
        }, [](const STRU_ZELL_CRS_RECORD_5428& aList) {
          // Each 5428 user is an 8-byte id, a text nick, then fields of 2, 1, 4, 1, 1 and 4 bytes,
          // after a 4-byte field 1 and a 16-bit count.
          EXPECT_EQ(aList.muiField1, 9u);
          ASSERT_EQ(aList.mvecUsers.size(), 1u);
          EXPECT_EQ(aList.mvecUsers[0].mi64UserId, kPeerId);
          EXPECT_STREQ(aList.mvecUsers[0].mszNick, "Bo");
          EXPECT_EQ(aList.mvecUsers[0].muiField5, 5u);
          EXPECT_EQ(aList.mvecUsers[0].muiField8, 8u);
        }),
  };
  // clang-format on
}

// Reads each full body from ServerBodies and runs its check lambda on the result.
TEST(UserRecordsTest, ServerBodiesReadIntoFields) { CheckReceiveCases(ServerBodies()); }

// Each body from ServerBodies is cut to every shorter length. As the test name says, each cut body
// must read or fail without using bytes past the cut.
TEST(UserRecordsTest, EveryTruncatedBodyReadsOrFailsWithinItsBytes) {
  CheckEveryPrefix(ServerBodies());
}

// Builds a 5520 header with a zero field 1 and an unsigned 16-bit user count, so counts up to
// 65535 can be written.
Bytes UserListHead(std::uint16_t ausCount) { return Cat({U16(5520), U32(0), U16(ausCount)}); }

// The announced user count may exceed the users present. Unpack must still return 1 and keep only
// users whose every byte arrived, however large the count.
TEST(UserRecordsTest, UserListKeepsOnlyUsersThatArrivedWhole) {
  struct Case {
    const char* name;
    Bytes body;
    std::size_t users;
  };
  // Dropping the last 5 bytes removes field 19 (2 bytes), field 18 (1 byte) and 2 of field 17's 4
  // bytes, so the second user ends inside field 17.
  const Bytes cutInTail(kUserItemSecond.begin(), kUserItemSecond.end() - 5);
  // Count 60000 with no users gives 0. Count 3 over two whole users gives 2. Count 1 stops after
  // the first user and leaves the whole second one unread.
  const std::vector<Case> cases = {
      {"count far beyond the body", UserListHead(60000), 0},
      {"count of 3 over two users", Cat({UserListHead(3), kUserItemFirst, kUserItemSecond}), 2},
      // The second user breaks off inside its trailing fields, where the
      // serializer alone would skip the missing integers.
      {"second user cut inside field 17", Cat({UserListHead(2), kUserItemFirst, cutInTail}), 1},
      {"count of 1 over two users", Cat({UserListHead(1), kUserItemFirst, kUserItemSecond}), 1},
  };
  for (const Case& listCase : cases) {
    SCOPED_TRACE(listCase.name);
    STRU_ZELL_CRS_CL_USER_INFO_LIST_ID list;
    ASSERT_EQ(list.Unpack(Data(listCase.body), Size(listCase.body)), 1);
    EXPECT_EQ(list.mvecUsers.size(), listCase.users);
    // Capacity is bounded by how many minimum-size items the body could hold, plus one. Reserving
    // room by a count of 60000 from a header-only body would break this check.
    EXPECT_LE(list.mvecUsers.capacity(),
              listCase.body.size() / STRU_ZELL_USER_INFO_ITEM::kMinWireBytes + 1);
  }
}

// A body that ends inside a field ends the record there: the few bytes left
// are part of that field and must not be read as the smaller fields after it.
TEST(UserRecordsTest, BodyCutInsideAFieldLeavesTheRestZero) {
  // clang-format off
  const Bytes cut = {
    0xA4, 0x15,                                // message id 5540
    0x01,                                      // kind: identity
    0x00,                                      // removal flag: granted
    0xAA, 0x99, 0x88, 0x77, 0x66, 0x00, 0x00,  // user id, cut after 7 of its 8 bytes
  };
  // clang-format on
  STRU_ZELL_CRS_CL_USER_IDENTITY_NOTIFY notify;
  ASSERT_EQ(notify.Unpack(Data(cut), Size(cut)), 1);
  EXPECT_EQ(notify.mbyKind, 1);
  // The seven bytes that did arrive must not leave a partial value in the user id.
  EXPECT_EQ(notify.mi64UserId, 0);
  // The level also stays zero, confirming that the leftover bytes were not read into the next
  // smaller field.
  EXPECT_EQ(notify.muiLevel, 0u);  // not bytes 0-3 of the user id
  EXPECT_EQ(notify.muiValueB, 0u);
}

// Each body breaks a text limit, a count limit or a length it announces, and unpacking it as the
// named type must return -1. The 5554 case includes a whole second item after the 201-byte value,
// so its failure comes from the 200-character limit, not from running out of bytes.
TEST(UserRecordsTest, MalformedBodiesFail) {
  struct Case {
    const char* name;
    Bytes body;
    int (*unpack)(const Bytes&);
  };
  const std::vector<Case> cases = {
      {"5382 reason over 500",
       Cat({U16(5382), U32(0), I64(kPeerId), U8(1), Text(std::string(501, 'r'))}),
       UnpackAs<STRU_CRS_CL_CHATROOM_USER_LEAVE_ID>},
      {"5519 nick over 20", Cat({U16(5519), U32(0), I64(kPeerId), Text(std::string(21, 'n'))}),
       UnpackAs<STRU_ZELL_CRS_CL_USER_INFO_ID>},
      {"5520 user nick past the body", Cat({UserListHead(1), I64(kPeerId), U16(30), Raw("ab")}),
       UnpackAs<STRU_ZELL_CRS_CL_USER_INFO_LIST_ID>},
      {"5554 item value over 200",
       Cat({U16(5554), I64(kPeerId), U8(2), U8(0), Text(std::string(201, 'v')), U8(1), Text("")}),
       UnpackAs<STRU_ZELL_CL_CRS_CHG_USER_INFO_ID>},
      {"5431 count 21", Cat({U16(5431), I32(21), I64(1), I64(2)}),
       UnpackAs<STRU_ZELL_CRS_RECORD_5431>},
      {"5431 negative count", Cat({U16(5431), I32(-1), I64(1)}),
       UnpackAs<STRU_ZELL_CRS_RECORD_5431>},
      {"5381 nick past the body", Cat({U16(5381), U32(0), I64(1), U16(5), Raw("ab")}),
       UnpackAs<STRU_ZELL_CRS_RECORD_5381>},
  };
  for (const Case& malformed : cases) {
    SCOPED_TRACE(malformed.name);
    EXPECT_EQ(malformed.unpack(malformed.body), -1);
  }
}

// Count 20 is followed by only three whole ids and three stray bytes. The read succeeds, sets
// miCount to the 3 ids that arrived, ignores the stray bytes and leaves slot 3 at zero.
TEST(UserRecordsTest, IdListFitsItsTwentySlots) {
  STRU_ZELL_CRS_RECORD_5431 ids;
  // Twenty ids announced, room for three: the count says what arrived.
  Bytes threeOfTwenty = Cat({U16(5431), I32(20), I64(7), I64(8), I64(9), Raw("\x01\x02\x03")});
  ASSERT_EQ(ids.Unpack(Data(threeOfTwenty), Size(threeOfTwenty)), 1);
  ASSERT_EQ(ids.miCount, 3);
  EXPECT_EQ(ids.mi64Ids[2], 9);
  EXPECT_EQ(ids.mi64Ids[3], 0);

  // All twenty slots filled with 100 to 119 must read back, and Pack must return the very bytes
  // that were read.
  Bytes twenty = Cat({U16(5431), I32(20)});
  for (int i = 0; i < 20; ++i) Append(twenty, I64(100 + i));
  ASSERT_EQ(ids.Unpack(Data(twenty), Size(twenty)), 1);
  ASSERT_EQ(ids.miCount, 20);
  EXPECT_EQ(ids.mi64Ids[19], 119);
  EXPECT_EQ(Pack(ids), twenty);

  // miCount values of 21 and -1 both make Pack return an empty result rather than write past the
  // slots or send a negative count.
  ids.miCount = 21;
  EXPECT_TRUE(Pack(ids).empty()) << "a count beyond the slots must not be sent";
  ids.miCount = -1;
  EXPECT_TRUE(Pack(ids).empty());
}

// The item count is one byte, so 256 items cannot be written and Pack returns nothing. With 255
// default items, each packs to 3 bytes: a type byte plus an empty text. The header is 11 bytes: 2
// of message id, 8 of user id and 1 of count. Together that gives 11 + 765 = 776. Both calls pass
// the same 6144, so only the item count differs.
TEST(UserRecordsTest, WritingRefusesListsTheCountCannotSay) {
  STRU_ZELL_CL_CRS_CHG_USER_INFO_ID change;
  change.mvecItems.resize(256);
  EXPECT_TRUE(Pack(change, 6144).empty());
  change.mvecItems.resize(255);
  EXPECT_EQ(Pack(change, 6144).size(), 11u + 255 * 3);
}

TEST(UserRecordsTest, WritingCutsTextsToTheirLimits) {
  // The reason is filled to the end of its array with no terminator. It packs as exactly 500 'r'
  // bytes, after a zero field 1, a zero id and a zero leave type.
  STRU_CRS_CL_CHATROOM_USER_LEAVE_ID leave;
  std::fill(std::begin(leave.mszReason), std::end(leave.mszReason), 'r');
  EXPECT_EQ(Pack(leave), Cat({U16(5382), U32(0), I64(0), U8(0), Text(std::string(500, 'r'))}));
}

}  // namespace
