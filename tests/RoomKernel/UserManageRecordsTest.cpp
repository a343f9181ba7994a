/*
 * Checks the wire format of user-management and room-property records. Client requests must pack
 * to fixed byte sequences, and server bodies must unpack into the expected fields. ServerBodies
 * supplies the receive cases for two tests: one reads each full body, and one feeds every
 * truncated prefix of it. Further tables pin how the black-list reader treats counts that disagree
 * with the bytes present, which bodies make Unpack return -1, and how packing cuts an overlong
 * password and refuses a data length past kMaxDataBytes. Every integer on the wire is
 * little-endian.
 */
#include "RoomKernel/base/pack/UserManageRecords.h"

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/RoomKernel/RecordTestBytes.h"

namespace {

using namespace recordtest;

// Every byte of these ids differs, so a field written at the wrong offset or in the wrong byte
// order shows up in the expected bytes. kOwnId is written 0x55, 0x44, 0x33, 0x22, 0x11 and then
// three zero bytes. kPeerId is written 0xAA down to 0x66 and then three zeros.
constexpr std::int64_t kOwnId = 0x0000001122334455;
constexpr std::int64_t kPeerId = 0x00000066778899AA;
// On the wire this is the four bytes 0xC3, 0xB2, 0xA1, 0x00, checked when 5410 is both sent and
// received.
constexpr std::uint32_t kRoomId = 0x00A1B2C3;

// Each record is filled by hand and paired with the exact bytes it must pack to. The 16-bit
// message id leads every body, so 5551 = 0x15AF is written 0xAF, 0x15. A text is a 16-bit length
// followed by its characters with no terminator.
TEST(UserManageRecordsTest, ClientRecordsPackToGoldenBytes) {
  STRU_CL_CRS_OPERATION_ON_USER_RQ operation;
  operation.mi64OperatorId = kOwnId;
  operation.mbyOperation = 4;
  operation.mi64UserId = kPeerId;
  operation.muiParameter = 60;
  // "spam" packs as 0x04, 0x00 followed by the four characters, after the 4-byte parameter 60
  // (0x3C).
  SetText(operation.mszText, "spam");

  // Both queries carry only the user id, so each packs to 10 bytes: two for the message id and
  // eight for the id.
  STRU_ZELL_CL_CRS_BLACK_QUERY_RQ blackQuery;
  blackQuery.mi64UserId = kOwnId;
  STRU_ZELL_CL_CRS_BLACKIP_LIST_RQ blackIpQuery;
  blackIpQuery.mi64UserId = kOwnId;

  // mszPassword is never set here, yet it still packs, as a zero-length text (0x00, 0x00) between
  // the salutatory and the locked byte. So a new record starts with an empty password.
  STRU_CL_CRS_CHATROOM_PROPERTY_CHG_RQ property;
  property.mi64UserId = kOwnId;
  SetText(property.mszTopic, "t");
  SetText(property.mszSalutatory, "hi");
  property.mbyLocked = 1;

  // musDataLength is left unset and packs as a data count of 0 with no data bytes after it.
  STRU_ZELL_CL_CRS_HALL_STAT_CHG_ID hallState;
  hallState.mi64UserId = kOwnId;
  hallState.muiRoomId = kRoomId;
  hallState.musPropertyType = 2;
  hallState.muiValue = 1;

  // clang-format off
  CheckSendCases({
      Send("5551", operation, Bytes{
          0xAF, 0x15,                                      // message id 5551
          0x55, 0x44, 0x33, 0x22, 0x11, 0x00, 0x00, 0x00,  // operator id
          0x04,                                            // operation type
          0xAA, 0x99, 0x88, 0x77, 0x66, 0x00, 0x00, 0x00,  // user id
          0x3C, 0x00, 0x00, 0x00,                          // parameter 60
          0x04, 0x00, 's', 'p', 'a', 'm',                  // reason
      }),
      Send("5385: 10 bytes", blackQuery, Bytes{
          0x09, 0x15,                                      // message id 5385
          0x55, 0x44, 0x33, 0x22, 0x11, 0x00, 0x00, 0x00,  // user id
      }),
      Send("5387", blackIpQuery, Bytes{
          0x0B, 0x15,                                      // message id 5387
          0x55, 0x44, 0x33, 0x22, 0x11, 0x00, 0x00, 0x00,  // user id
      }),
      Send("5377", property, Bytes{
          0x01, 0x15,                                      // message id 5377
          0x55, 0x44, 0x33, 0x22, 0x11, 0x00, 0x00, 0x00,  // user id
          0x01, 0x00, 't',                                 // topic
          0x02, 0x00, 'h', 'i',                            // salutatory
          0x00, 0x00,                                      // password: none
          0x01,                                            // locked
      }),
      Send("5410", hallState, Bytes{
          0x22, 0x15,                                      // message id 5410
          0x55, 0x44, 0x33, 0x22, 0x11, 0x00, 0x00, 0x00,  // user id
          0xC3, 0xB2, 0xA1, 0x00,                          // room id
          0x02, 0x00,                                      // property type
          0x01, 0x00, 0x00, 0x00,                          // value: on
          0x00, 0x00,                                      // data count
      }),
  });
  // clang-format on
}

// clang-format off
const Bytes kBlackEntries = {
  0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,  // entry 0: user id
  0x0A, 0x00, 0x00, 0x00,                          //          value 1
  0x0B, 0x00, 0x00, 0x00,                          //          value 2
  0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,  // entry 1: user id
  0x14, 0x00, 0x00, 0x00,                          //          value 1
  0x15, 0x00, 0x00, 0x00,                          //          value 2
  0x03, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,  // entry 2: user id
  0x1E, 0x00, 0x00, 0x00,                          //          value 1
  0x1F, 0x00, 0x00, 0x00,                          //          value 2
};
// clang-format on

Bytes BlackHead(std::int16_t asCount) { return Cat({U16(5386), I64(kOwnId), I16(asCount)}); }

// Each case pairs a label, a full server body and a lambda that checks the fields read from it.
// The list is shared by ServerBodiesReadIntoFields and
// EveryTruncatedBodyReadsOrFailsWithinItsBytes, so a body added here is tested both whole and cut
// at every length.
std::vector<ReceiveCase> ServerBodies() {
  // clang-format off
  return {
      Receive<STRU_CRS_CL_OPERATION_ON_USER_RS>("5362", Bytes{
          0xF2, 0x14,                                      // message id 5362
          0x02,                                            // result
          0x55, 0x44, 0x33, 0x22, 0x11, 0x00, 0x00, 0x00,  // operator id
          0x04,                                            // operation type
          0xAA, 0x99, 0x88, 0x77, 0x66, 0x00, 0x00, 0x00,  // user id
          0x02, 0x00, 'o', 'k',                            // description
        }, [](const STRU_CRS_CL_OPERATION_ON_USER_RS& aResult) {
          // In 5362 the one-byte result comes before the operator id, so this layout is not the
          // 5551 request with a result appended.
          EXPECT_EQ(aResult.mbyResult, 2);
          EXPECT_EQ(aResult.mi64OperatorId, kOwnId);
          EXPECT_EQ(aResult.mbyOperation, 4);
          EXPECT_EQ(aResult.mi64UserId, kPeerId);
          EXPECT_STREQ(aResult.mszDescription, "ok");
        }),
      Receive<STRU_CRS_CL_OPERATION_ON_USER_NOTIFY>("5370", Bytes{
          0xFA, 0x14,                                      // message id 5370
          0xAA, 0x99, 0x88, 0x77, 0x66, 0x00, 0x00, 0x00,  // operator id
          0x55, 0x44, 0x33, 0x22, 0x11, 0x00, 0x00, 0x00,  // user id
          0x07,                                            // operation type
          0x00, 0x00,                                      // description
        }, [](const STRU_CRS_CL_OPERATION_ON_USER_NOTIFY& aNotify) {
          EXPECT_EQ(aNotify.mi64OperatorId, kPeerId);
          EXPECT_EQ(aNotify.mi64UserId, kOwnId);
          EXPECT_EQ(aNotify.mbyOperation, 7);
          // A zero-length description must read as an empty C string, not leave old contents.
          EXPECT_STREQ(aNotify.mszDescription, "");
        }),
      Receive<STRU_ZELL_CRS_CL_BLACK_QUERY_RS>("5386 with three entries", Cat({Bytes{
          0x0A, 0x15,                                      // message id 5386
          0x55, 0x44, 0x33, 0x22, 0x11, 0x00, 0x00, 0x00,  // user id
          0x03, 0x00,                                      // count
        }, kBlackEntries}), [](const STRU_ZELL_CRS_CL_BLACK_QUERY_RS& aList) {
          // kBlackEntries holds three 16-byte entries, each an 8-byte user id followed by two
          // 4-byte values. Entry 2's second value is 0x1F, which is 31.
          EXPECT_EQ(aList.mi64UserId, kOwnId);
          ASSERT_EQ(aList.mvecEntries.size(), 3u);
          EXPECT_EQ(aList.mvecEntries[0].mi64UserId, 1);
          EXPECT_EQ(aList.mvecEntries[0].muiValue1, 10u);
          EXPECT_EQ(aList.mvecEntries[2].mi64UserId, 3);
          EXPECT_EQ(aList.mvecEntries[2].muiValue2, 31u);
        }),
      Receive<STRU_ZELL_CRS_CL_BLACK_QUERY_RS>("5386 with count -1", Bytes{
          0x0A, 0x15,                                      // message id 5386
          0x55, 0x44, 0x33, 0x22, 0x11, 0x00, 0x00, 0x00,  // user id
          0xFF, 0xFF,                                      // count -1: none
          0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,  // ignored
          0x0A, 0x00, 0x00, 0x00,                          // ignored
          0x0B, 0x00, 0x00, 0x00,                          // ignored
        }, [](const STRU_ZELL_CRS_CL_BLACK_QUERY_RS& aList) {
          // The count bytes 0xFF, 0xFF read as signed -1. That yields no entries, even though a
          // whole 16-byte entry follows and is left unread.
          EXPECT_EQ(aList.mi64UserId, kOwnId);
          EXPECT_TRUE(aList.mvecEntries.empty());
        }),
      Receive<STRU_ZELL_CRS_CL_BLACK_QUERY_RS>("5386 with count 0", Bytes{
          0x0A, 0x15,                                      // message id 5386
          0x55, 0x44, 0x33, 0x22, 0x11, 0x00, 0x00, 0x00,  // user id
          0x00, 0x00,                                      // count
        }, [](const STRU_ZELL_CRS_CL_BLACK_QUERY_RS& aList) {
          // A zero count with nothing after it gives an empty vector.
          EXPECT_TRUE(aList.mvecEntries.empty());
        }),
      Receive<STRU_ZELL_CRS_CL_BLACKIP_LIST_RS>("5388", Bytes{
          0x0C, 0x15,                                      // message id 5388
          0x55, 0x44, 0x33, 0x22, 0x11, 0x00, 0x00, 0x00,  // user id
          0x01, 0x00,                                      // count
          0x08, 0x07, 0x06, 0x05, 0x04, 0x03, 0x02, 0x01,  // entry 0: field 1
          0xC0, 0xA8, 0x00, 0x01,                          //          field 2
          0x02, 0x00, 0x00, 0x00,                          //          field 3
          0x03, 0x00, 0x00, 0x00,                          //          field 4
        }, [](const STRU_ZELL_CRS_CL_BLACKIP_LIST_RS& aList) {
          // Each 5388 entry is 20 bytes: an 8-byte first field, then three 4-byte fields. The
          // field-2 bytes C0 A8 00 01 read little-endian as 0x0100A8C0.
          ASSERT_EQ(aList.mvecEntries.size(), 1u);
          EXPECT_EQ(aList.mvecEntries[0].mi64Field1, 0x0102030405060708);
          EXPECT_EQ(aList.mvecEntries[0].muiField2, 0x0100A8C0u);
          EXPECT_EQ(aList.mvecEntries[0].muiField3, 2u);
          EXPECT_EQ(aList.mvecEntries[0].muiField4, 3u);
        }),
      Receive<STRU_CRS_CL_CHATROOM_PROPERTY_CHG_ID>("5378", Bytes{
          0x02, 0x15,                                      // message id 5378
          0xAA, 0x99, 0x88, 0x77, 0x66, 0x00, 0x00, 0x00,  // user id
          0x01, 0x00, 'T',                                 // topic
          0x01, 0x00, 'S',                                 // salutatory
          0x03, 0x00, 'p', 'w', 'd',                       // password
          0x01,                                            // locked
        }, [](const STRU_CRS_CL_CHATROOM_PROPERTY_CHG_ID& aChange) {
          // Unlike the 5377 request built above, this body carries a non-empty password, and it
          // must read through to mszPassword.
          EXPECT_EQ(aChange.mi64UserId, kPeerId);
          EXPECT_STREQ(aChange.mszTopic, "T");
          EXPECT_STREQ(aChange.mszSalutatory, "S");
          EXPECT_STREQ(aChange.mszPassword, "pwd");
          EXPECT_EQ(aChange.mbyLocked, 1);
        }),
      Receive<STRU_CRS_CL_CHATROOM_TOPIC_CHG_ID>("5379", Bytes{
          0x03, 0x15,                                      // message id 5379
          0xAA, 0x99, 0x88, 0x77, 0x66, 0x00, 0x00, 0x00,  // user id
          0x02, 0x00, 'T', '2',                            // topic
          0x00, 0x00,                                      // salutatory
        }, [](const STRU_CRS_CL_CHATROOM_TOPIC_CHG_ID& aChange) {
          // 5379 ends after the salutatory text: it has no password and no locked byte.
          EXPECT_EQ(aChange.mi64UserId, kPeerId);
          EXPECT_STREQ(aChange.mszTopic, "T2");
          EXPECT_STREQ(aChange.mszSalutatory, "");
        }),
      Receive<STRU_ZELL_CL_CRS_HALL_STAT_CHG_ID>("5410 with data", Bytes{
          0x22, 0x15,                                      // message id 5410
          0xAA, 0x99, 0x88, 0x77, 0x66, 0x00, 0x00, 0x00,  // user id
          0xC3, 0xB2, 0xA1, 0x00,                          // room id
          0x05, 0x00,                                      // property type
          0x00, 0x00, 0x00, 0x00,                          // value: off
          0x03, 0x00,                                      // data count
          0xD1, 0xD2, 0xD3,                                // data
        }, [](const STRU_ZELL_CL_CRS_HALL_STAT_CHG_ID& aChange) {
          // The same record type is read here that was packed above, so 5410 travels in both
          // directions. The data count of 3 sets musDataLength, and the three bytes after it land
          // in mbyData.
          EXPECT_EQ(aChange.mi64UserId, kPeerId);
          EXPECT_EQ(aChange.muiRoomId, kRoomId);
          EXPECT_EQ(aChange.musPropertyType, 5);
          EXPECT_EQ(aChange.muiValue, 0u);
          ASSERT_EQ(aChange.musDataLength, 3);
          EXPECT_EQ(aChange.mbyData[2], 0xD3);
        }),
  };
  // clang-format on
}

// Reads each full body from ServerBodies and runs its check lambda on the result.
TEST(UserManageRecordsTest, ServerBodiesReadIntoFields) { CheckReceiveCases(ServerBodies()); }

// Each body from ServerBodies is cut to every shorter length. As the test name says, each cut body
// must either read or fail without using bytes past the cut.
TEST(UserManageRecordsTest, EveryTruncatedBodyReadsOrFailsWithinItsBytes) {
  CheckEveryPrefix(ServerBodies());
}

// The 5386 count is a signed 16-bit value that may disagree with the entries actually present.
// Unpack must still return 1, keep only whole entries up to the count, and reserve no more than
// what the bytes could hold.
TEST(UserManageRecordsTest, BlackListKeepsOnlyEntriesThatArrivedWhole) {
  struct Case {
    const char* name;
    Bytes body;
    std::size_t entries;
  };
  // Traces: count 32767 with no entries gives 0. Count -32768 gives 0 even with entries present.
  // Count 5 over three entries gives 3. Count 3 with the last byte gone leaves entry 2 at 15
  // bytes, so 2 are kept. Count 2 stops at two of the three entries.
  const std::vector<Case> cases = {
      {"largest count, no entries", BlackHead(32767), 0},
      {"most negative count", Cat({BlackHead(-32768), kBlackEntries}), 0},
      {"count 5 over three entries", Cat({BlackHead(5), kBlackEntries}), 3},
      {"count 3, third entry cut",
       Cat({BlackHead(3), Bytes(kBlackEntries.begin(), kBlackEntries.end() - 1)}), 2},
      {"count 2 over three entries", Cat({BlackHead(2), kBlackEntries}), 2},
  };
  for (const Case& listCase : cases) {
    SCOPED_TRACE(listCase.name);
    STRU_ZELL_CRS_CL_BLACK_QUERY_RS list;
    ASSERT_EQ(list.Unpack(Data(listCase.body), Size(listCase.body)), 1);
    EXPECT_EQ(list.mvecEntries.size(), listCase.entries);
    // With count 32767 and no entries, the limit is max(0, 3) = 3. Reserving room by the announced
    // count would break this check, so the reservation must follow the bytes present.
    EXPECT_LE(list.mvecEntries.capacity(), std::max<std::size_t>(listCase.entries, 3));
  }
}

// Each body breaks one size limit or runs short of a length it announces. Unpacking it as the
// named type must return -1, unlike the short black lists above, which still return 1.
TEST(UserManageRecordsTest, MalformedBodiesFail) {
  struct Case {
    const char* name;
    Bytes body;
    int (*unpack)(const Bytes&);
  };
  // 513 bytes is over both the 256-byte data limit in 5410 and the 512-byte topic limit in 5378.
  // The 5410 case supplies all 513 bytes, so its failure comes from the count of 257 and not from
  // running out of body.
  const std::string k513(513, 'x');
  const std::vector<Case> cases = {
      {"5410 data count over 256",
       Cat({U16(5410), I64(kPeerId), U32(kRoomId), U16(1), U32(1), U16(257), Raw(k513)}),
       UnpackAs<STRU_ZELL_CL_CRS_HALL_STAT_CHG_ID>},
      {"5410 data past the body",
       Cat({U16(5410), I64(kPeerId), U32(kRoomId), U16(1), U32(1), U16(4), Raw("abc")}),
       UnpackAs<STRU_ZELL_CL_CRS_HALL_STAT_CHG_ID>},
      {"5362 description over 256",
       Cat({U16(5362), U8(0), I64(kOwnId), U8(1), I64(kPeerId), Text(std::string(257, 'd'))}),
       UnpackAs<STRU_CRS_CL_OPERATION_ON_USER_RS>},
      {"5378 topic over 512", Cat({U16(5378), I64(kPeerId), Text(k513), Text(""), Text(""), U8(0)}),
       UnpackAs<STRU_CRS_CL_CHATROOM_PROPERTY_CHG_ID>},
      {"5378 password over 128",
       Cat({U16(5378), I64(kPeerId), Text(""), Text(""), Text(std::string(129, 'p')), U8(0)}),
       UnpackAs<STRU_CRS_CL_CHATROOM_PROPERTY_CHG_ID>},
      {"5379 salutatory past the body",
       Cat({U16(5379), I64(kPeerId), Text("T"), U16(100), Raw("S")}),
       UnpackAs<STRU_CRS_CL_CHATROOM_TOPIC_CHG_ID>},
  };
  for (const Case& malformed : cases) {
    SCOPED_TRACE(malformed.name);
    // SCOPED_TRACE puts the case name into any failure, so a wrong result names its body.
    EXPECT_EQ(malformed.unpack(malformed.body), -1);
  }
}

// The password is filled with 'p' to the end of its array, with no terminator. It packs as exactly
// 128 'p' bytes, so the writer stops at 128 characters. The untouched fields pack as id 0 and
// empty texts.
TEST(UserManageRecordsTest, WritingCutsTextsAndRefusesOversizedData) {
  STRU_CL_CRS_CHATROOM_PROPERTY_CHG_RQ property;
  std::fill(std::begin(property.mszPassword), std::end(property.mszPassword), 'p');
  EXPECT_EQ(Pack(property),
            Cat({U16(5377), I64(0), Text(""), Text(""), Text(std::string(128, 'p')), U8(0)}));

  STRU_ZELL_CL_CRS_HALL_STAT_CHG_ID hallState;
  // A data length one past kMaxDataBytes makes Pack return an empty result rather than a cut-down
  // body.
  hallState.musDataLength = STRU_ZELL_CL_CRS_HALL_STAT_CHG_ID::kMaxDataBytes + 1;
  EXPECT_TRUE(Pack(hallState).empty());
}

}  // namespace
