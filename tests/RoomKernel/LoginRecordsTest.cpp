/*
 * Checks the packing and unpacking of login-phase records against bodies written out by hand. Each
 * body is a 16-bit message id followed by little-endian fields, and each text is a 16-bit count
 * followed by its bytes. Client records are packed and compared with CheckSendCases. Server bodies
 * are read into fields with CheckReceiveCases, and every prefix of them goes through
 * CheckEveryPrefix, all helpers from RecordTestBytes.h. Further tests cover malformed bodies that
 * return -1 and leave the record cleared, bodies cut between fields whose missing fields read as
 * zero, texts cut to their limits on writing, over-long byte runs that are not packed, and push
 * records that have no message id.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "RoomKernel/base/pack/LoginRecords.h"
#include "tests/RoomKernel/LoginGolden.h"
#include "tests/RoomKernel/RecordTestBytes.h"

namespace {

using namespace recordtest;

// The hall login of the golden body in LoginGolden.h, built field by field.
STRU_ZELL_CL_CRS_LOGIN_HALL_RQ_2007 GoldenHallLogin() {
  // Builds the record field by field to match logingolden::HallLogin() byte for byte, so that
  // packing it can be compared with the golden bytes.
  STRU_ZELL_CL_CRS_LOGIN_HALL_RQ_2007 login;
  SetText(login.mszVersion, logingolden::kVersion);
  login.muiRoomId = logingolden::kRoomId;
  login.mi64UserId = logingolden::kUserId;
  SetText(login.mszName, logingolden::kName);
  login.musPhotoNum = logingolden::kPhotoNum;
  SetText(login.mszRoomPassword, logingolden::kRoomPassword);
  login.mbyClientType = 34;
  login.miLoginFlag = 1;
  SetText(login.mszPasswordDigest, logingolden::kDigestSlice);
  // Items 0 to 15 each reserve one byte and carry no text. Item 16 reserves 17 bytes for the
  // device id.
  for (std::uint32_t index = 0; index < 16; ++index) {
    login.mvecItems.push_back({index, 1, ""});
  }
  login.mvecItems.push_back({16, 17, logingolden::kDeviceId});
  return login;
}

// clang-format off
const Bytes kVisitorRequest = {
  0xD7, 0x14,                                      // message id 5335
  0x04, 0x00, '1', '.', '0', '1',                  // version "1.01"
};

// The user id comes before the room id on the wire, whatever order the test sets them in.
const Bytes kKeepAlive = {
  0xE3, 0x15,                                      // message id 5603
  0x15, 0xCD, 0x5B, 0x07, 0x00, 0x00, 0x00, 0x00,  // user id 123456789
  0x40, 0xE2, 0x01, 0x00,                          // room id 123456
};

// The word count 4 and byte count 16 come before the value. The value bytes 0 to 15 match the loop
// that fills mvecValue in ClientRecordsPackToGoldenBytes.
const Bytes kKeyExchangeOpen = {
  0x83, 0x15,                                      // message id 5507
  0x01, 0x00, 0x00, 0x00,                          // kind 1: the prime
  0x15, 0xCD, 0x5B, 0x07, 0x00, 0x00, 0x00, 0x00,  // user id
  0x04, 0x00, 0x00, 0x00,                          // word count
  0x10, 0x00, 0x00, 0x00,                          // byte count
  0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07,  // value
  0x08, 0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x0E, 0x0F,
};

// The length 4 counts only the inner body bytes that follow, and those bytes are kept as they are
// in mvecBody.
const Bytes kEnvelope = {
  0xCE, 0x14,                                      // message id 5326
  0xEF, 0xBE, 0xAD, 0xDE,                          // field 1
  0x04, 0x00,                                      // length
  0xD8, 0x14, 0x2A, 0x00,                          // inner body: id 5336 and two bytes
};

// The high byte 0x80 sets the sign bit of the signed 64-bit id. The check in ServerBodies compares
// the raw bit pattern through a cast to uint64.
const Bytes kVisitorAnswer = {
  0xD8, 0x14,                                      // message id 5336
  0x2A, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x80,  // visitor id: sign bit set
  0x03, 0x00, 'g', 'u', 'y',                       // nick
  0x07, 0x00,                                      // photo number
};

// Each field's value differs from the others, so a field read from the wrong offset shows up in
// the ServerBodies checks.
const Bytes kLoginAnswer = {
  0x8C, 0x15,                                      // message id 5516
  0x78, 0x56, 0x34, 0x12,                          // token
  0x00,                                            // result: success
  0x01, 0x00, 0x00, 0x00,                          // field 3
  0x02, 0x00, 0x00, 0x00,                          // field 4
  0x00, 0x00,                                      // reason: empty
  0x02, 0x00, 'f', '6',                            // field 6
  0x07, 0x00,                                      // field 7
  0x05, 0x00, 't', 'o', 'p', 'i', 'c',             // topic
  0x02, 0x00, 'h', 'i',                            // salutatory
  0x02, 0x00, 'p', 'w',                            // room password
  0x00, 0x00,                                      // field 11
  0x03, 0x00, 0x00, 0x00,                          // room state
  0x09,                                            // field 13
  0x01, 0x00, 'x',                                 // field 14
  0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08,  // room property
};

// The same head as the newer answer. After the room state, though, field 13 is four bytes, field
// 14 is one byte and a text field 15 follows.
const Bytes kOldLoginAnswer = {
  0x32, 0x15,                                      // message id 5426
  0x78, 0x56, 0x34, 0x12,                          // token
  0x03,                                            // result
  0x00, 0x00, 0x00, 0x00,                          // field 3
  0x00, 0x00, 0x00, 0x00,                          // field 4
  0x03, 0x00, 'b', 'a', 'd',                       // reason
  0x00, 0x00,                                      // field 6
  0x00, 0x00,                                      // field 7
  0x00, 0x00,                                      // topic
  0x00, 0x00,                                      // salutatory
  0x00, 0x00,                                      // room password
  0x00, 0x00,                                      // field 11
  0x05, 0x00, 0x00, 0x00,                          // room state
  0x0B, 0x00, 0x00, 0x00,                          // field 13
  0x0C,                                            // field 14
  0x02, 0x00, 'z', 'z',                            // field 15
};

// The byte count is 3 while the word count says 4. The reader keeps the three bytes it is given
// without checking them against the word count.
const Bytes kServerKeyExchange = {
  0x84, 0x15,                                      // message id 5508
  0x01, 0x00, 0x00, 0x00,                          // kind 1
  0x15, 0xCD, 0x5B, 0x07, 0x00, 0x00, 0x00, 0x00,  // user id
  0xAB,                                            // field 3
  0x04, 0x00, 0x00, 0x00,                          // word count
  0x03, 0x00, 0x00, 0x00,                          // byte count
  0xF1, 0xF2, 0xF3,                                // value
};

// A four-byte byte count, then exactly that many bytes of cipher text.
const Bytes kCipherData = {
  0x85, 0x15,                                      // message id 5509
  0x02, 0x00, 0x00, 0x00,                          // byte count
  0xC1, 0xC2,                                      // cipher text
};
// clang-format on

TEST(LoginRecordsTest, ClientRecordsPackToGoldenBytes) {
  STRU_ZELL_COM_GAS_APPLY_VISITOR_ID_RQ visitor;
  // The record's own kVersion constant is what goes out. It matches the "1.01" in kVisitorRequest.
  SetText(visitor.mszVersion, STRU_ZELL_COM_GAS_APPLY_VISITOR_ID_RQ::kVersion);

  STRU_ZELL_CL_CRS_KEEP_ALIVE_ID keepAlive;
  keepAlive.mi64UserId = logingolden::kUserId;
  keepAlive.muiRoomId = logingolden::kRoomId;

  STRU_ZELL_CL_CRS_KEY_EXCHANGE_ID keyExchange;
  keyExchange.muiKind = STRU_ZELL_CL_CRS_KEY_EXCHANGE_ID::kOpen;
  keyExchange.mi64UserId = logingolden::kUserId;
  keyExchange.muiWordCount = 4;
  for (std::uint8_t i = 0; i < 16; ++i) keyExchange.mvecValue.push_back(i);

  // The golden body's size is checked first, so that a mistake in the hand-written bytes is told
  // apart from a packing fault.
  ASSERT_EQ(logingolden::HallLogin().size(), 398u);
  CheckSendCases({
      Send("visitor request", visitor, kVisitorRequest),
      Send("hall login", GoldenHallLogin(), logingolden::HallLogin()),
      Send("keep-alive", keepAlive, kKeepAlive),
      Send("key exchange, opening", keyExchange, kKeyExchangeOpen),
  });
}

// Shared by the whole-body test and the prefix test, so both read the same bodies with the same
// expectations.
std::vector<ReceiveCase> ServerBodies() {
  return {
      Receive<STRU_ZELL_CRS_CL_ROOM_DATA_ID>(
          "envelope", kEnvelope,
          [](const STRU_ZELL_CRS_CL_ROOM_DATA_ID& aEnvelope) {
            EXPECT_EQ(aEnvelope.muiField1, 0xDEADBEEFu);
            // mvecBody holds char, so the expected bytes are written as char literals.
            EXPECT_EQ(aEnvelope.mvecBody, (std::vector<char>{'\xD8', '\x14', '\x2A', '\x00'}));
          }),
      Receive<STRU_ZELL_COM_GAS_APPLY_VISITOR_ID_RS>(
          "visitor answer", kVisitorAnswer,
          [](const STRU_ZELL_COM_GAS_APPLY_VISITOR_ID_RS& aAnswer) {
            // Compared as uint64 so that the sign bit set on the wire reads back as
            // 0x800000000000002A.
            EXPECT_EQ(static_cast<std::uint64_t>(aAnswer.mi64VisitorId), 0x800000000000002Au);
            EXPECT_STREQ(aAnswer.mszNick, "guy");
            EXPECT_EQ(aAnswer.musPhotoNum, 7);
          }),
      Receive<STRU_ZELL_CRS_CL_LOGIN_HALL_RS_EX>(
          "login answer", kLoginAnswer,
          [](const STRU_ZELL_CRS_CL_LOGIN_HALL_RS_EX& aAnswer) {
            EXPECT_EQ(aAnswer.muiToken, 0x12345678u);
            EXPECT_EQ(aAnswer.mbyResult, 0);
            EXPECT_EQ(aAnswer.muiField3, 1u);
            EXPECT_EQ(aAnswer.muiField4, 2u);
            EXPECT_STREQ(aAnswer.mszReason, "");
            EXPECT_STREQ(aAnswer.mszField6, "f6");
            EXPECT_EQ(aAnswer.musField7, 7);
            EXPECT_STREQ(aAnswer.mszTopic, "topic");
            EXPECT_STREQ(aAnswer.mszSalutatory, "hi");
            EXPECT_STREQ(aAnswer.mszRoomPassword, "pw");
            EXPECT_STREQ(aAnswer.mszField11, "");
            EXPECT_EQ(aAnswer.muiRoomState, 3u);
            EXPECT_EQ(aAnswer.mbyField13, 9);
            EXPECT_STREQ(aAnswer.mszField14, "x");
            EXPECT_EQ(aAnswer.mui64RoomProperty, 0x0807060504030201u);
          }),
      Receive<STRU_ZELL_CRS_CL_LOGIN_HALL_RS>("earlier login answer", kOldLoginAnswer,
                                              [](const STRU_ZELL_CRS_CL_LOGIN_HALL_RS& aAnswer) {
                                                EXPECT_EQ(aAnswer.mbyResult, 3);
                                                EXPECT_STREQ(aAnswer.mszReason, "bad");
                                                EXPECT_EQ(aAnswer.muiRoomState, 5u);
                                                EXPECT_EQ(aAnswer.muiField13, 11u);
                                                EXPECT_EQ(aAnswer.mbyField14, 12);
                                                EXPECT_STREQ(aAnswer.mszField15, "zz");
                                              }),
      Receive<STRU_ZELL_CRS_CL_KEY_EXCHANGE_ID>(
          "server key exchange", kServerKeyExchange,
          [](const STRU_ZELL_CRS_CL_KEY_EXCHANGE_ID& aExchange) {
            EXPECT_EQ(aExchange.muiKind, 1u);
            EXPECT_EQ(aExchange.mi64UserId, logingolden::kUserId);
            EXPECT_EQ(aExchange.mbyField3, 0xAB);
            EXPECT_EQ(aExchange.muiWordCount, 4u);
            EXPECT_EQ(aExchange.mvecValue, (std::vector<std::uint8_t>{0xF1, 0xF2, 0xF3}));
          }),
      Receive<STRU_ZELL_CRS_CL_CIPHER_DATA_ID>(
          "cipher data", kCipherData,
          [](const STRU_ZELL_CRS_CL_CIPHER_DATA_ID& aCipher) {
            EXPECT_EQ(aCipher.mvecCipher, (std::vector<std::uint8_t>{0xC1, 0xC2}));
          }),
      Receive<STRU_ZELL_CL_CRS_LOGIN_HALL_RQ_2007>(
          "hall login", logingolden::HallLogin(),
          [](const STRU_ZELL_CL_CRS_LOGIN_HALL_RQ_2007& aLogin) {
            EXPECT_STREQ(aLogin.mszVersion, logingolden::kVersion);
            EXPECT_STREQ(aLogin.mszName, logingolden::kName);
            EXPECT_STREQ(aLogin.mszPasswordDigest, logingolden::kDigestSlice);
            // ASSERT rather than EXPECT, because the loop and the [16] index below need all 17
            // items.
            ASSERT_EQ(aLogin.mvecItems.size(), 17u);
            for (std::uint32_t i = 0; i < 17; ++i) EXPECT_EQ(aLogin.mvecItems[i].muiIndex, i);
            EXPECT_EQ(aLogin.mvecItems[16].mstrText, logingolden::kDeviceId);
          }),
  };
}

TEST(LoginRecordsTest, ServerBodiesReadIntoFields) { CheckReceiveCases(ServerBodies()); }

TEST(LoginRecordsTest, EveryTruncatedBodyReadsOrFailsWithinItsBytes) {
  // Every prefix of each server body must either read or fail without going past its own bytes.
  CheckEveryPrefix(ServerBodies());
}

// The keep-alive's idle siblings go both ways, field by field.
TEST(LoginRecordsTest, KeepAliveSiblingsRoundTrip) {
  // Eight bytes of -2 are FE FF FF FF FF FF FF FF, and they lead every record in this test.
  const Bytes id = I64(-2);
  const Bytes room = U32(0xA0B0C0D0);
  STRU_ZELL_CRS_RECORD_5600 r5600{-2};
  STRU_ZELL_CRS_RECORD_5601 r5601{-2, 0xA0B0C0D0, 3};
  STRU_ZELL_CRS_RECORD_5602 r5602{-2, 0xA0B0C0D0};
  STRU_ZELL_CRS_RECORD_5604 r5604{-2, 0xA0B0C0D0, 0x0102030405060708};
  STRU_ZELL_CRS_RECORD_5605 r5605{-2, 0xA0B0C0D0};
  STRU_ZELL_CRS_RECORD_5606 r5606{-2, 0xA0B0C0D0};
  // The text field starts empty and is filled through SetText on the next line.
  STRU_ZELL_CRS_RECORD_5607 r5607{-2, 0xA0B0C0D0, 3, {}};
  SetText(r5607.mszField4, "note");
  CheckSendCases({
      Send("5600", r5600, Cat({U16(5600), id})),
      Send("5601", r5601, Cat({U16(5601), id, room, U32(3)})),
      Send("5602", r5602, Cat({U16(5602), id, room})),
      Send("5604", r5604, Cat({U16(5604), id, room, I64(0x0102030405060708)})),
      Send("5605", r5605, Cat({U16(5605), id, room})),
      Send("5606", r5606, Cat({U16(5606), id, room})),
      Send("5607", r5607, Cat({U16(5607), id, room, U32(3), Text("note")})),
  });
}

// The hall login's items after the fixed fields, with `aiCount` as count.
Bytes HallLoginHead(std::uint8_t aucCount) {
  // Fixed fields with short texts and an empty room password, then the always-zero byte, then the
  // item count. The items passed to Cat follow directly.
  return Cat({U16(5372), Text("v"), U32(1), I64(2), Text("n"), U16(3), Text(""), U8(34), I32(1),
              Text("d"), U8(0), U8(aucCount)});
}
// Each item is a 32-bit index, a 32-bit length it reserves, and a counted text.
Bytes Item(std::uint32_t auiIndex, std::uint32_t auiLength, const std::string& aText) {
  return Cat({U32(auiIndex), U32(auiLength), Text(aText)});
}

TEST(LoginRecordsTest, MalformedBodiesFailAndLeaveTheRecordCleared) {
  struct Case {
    const char* name;
    Bytes body;
    int (*unpack)(const Bytes&);
  };
  constexpr auto asEnvelope = UnpackAs<STRU_ZELL_CRS_CL_ROOM_DATA_ID>;
  constexpr auto asVisitor = UnpackAs<STRU_ZELL_COM_GAS_APPLY_VISITOR_ID_RS>;
  constexpr auto asAnswer = UnpackAs<STRU_ZELL_CRS_CL_LOGIN_HALL_RS_EX>;
  constexpr auto asOldAnswer = UnpackAs<STRU_ZELL_CRS_CL_LOGIN_HALL_RS>;
  constexpr auto asHallLogin = UnpackAs<STRU_ZELL_CL_CRS_LOGIN_HALL_RQ_2007>;
  constexpr auto asKeyExchange = UnpackAs<STRU_ZELL_CRS_CL_KEY_EXCHANGE_ID>;
  constexpr auto asClientKeyExchange = UnpackAs<STRU_ZELL_CL_CRS_KEY_EXCHANGE_ID>;
  constexpr auto asCipher = UnpackAs<STRU_ZELL_CRS_CL_CIPHER_DATA_ID>;
  constexpr auto as5607 = UnpackAs<STRU_ZELL_CRS_RECORD_5607>;
  // The head of a login answer up to the reason text: message id, token, result, field 3 and field
  // 4.
  const Bytes answerHead = Cat({U16(5516), U32(1), U8(0), U32(0), U32(0)});
  // The bounds tested here are 10240 for the envelope body, 20 for the nick, 256 for reason, field
  // 15 and 5607 texts, 32 for the digest, and 6144 for cipher text. Each case goes one past a
  // bound or claims more bytes than the body holds.
  const std::vector<Case> cases = {
      {"envelope length over 10240", Cat({U16(5326), U32(0), U16(10241), Bytes(10241, 0x55)}),
       asEnvelope},
      {"envelope length past the body", Cat({U16(5326), U32(0), U16(5), Raw("abcd")}), asEnvelope},
      {"visitor nick over 20", Cat({U16(5336), I64(1), Text(std::string(21, 'n')), U16(1)}),
       asVisitor},
      {"login reason over 256", Cat({answerHead, Text(std::string(257, 'r'))}), asAnswer},
      {"login topic past the body",
       Cat({answerHead, Text(""), Text(""), U16(0), U16(40), Raw("short")}), asAnswer},
      {"earlier answer field 15 over 256",
       Cat({U16(5426), U32(1), U8(0), U32(0), U32(0), Text(""), Text(""), U16(0), Text(""),
            Text(""), Text(""), Text(""), U32(0), U32(0), U8(0), Text(std::string(257, 'f'))}),
       asOldAnswer},
      {"hall login item reserving nothing", Cat({HallLoginHead(1), Item(0, 0, "")}), asHallLogin},
      {"hall login item reserving more than a body", Cat({HallLoginHead(1), Item(0, 10241, "")}),
       asHallLogin},
      {"hall login item text over its length", Cat({HallLoginHead(1), Item(0, 1, "ab")}),
       asHallLogin},
      {"hall login item text past the body",
       Cat({HallLoginHead(1), U32(0), U32(50), U16(20), Raw("abc")}), asHallLogin},
      {"hall login digest over 32",
       Cat({U16(5372), Text("v"), U32(1), I64(2), Text("n"), U16(3), Text(""), U8(34), I32(1),
            Text(std::string(33, 'd'))}),
       asHallLogin},
      {"server key value past the body",
       Cat({U16(5508), U32(1), I64(0), U8(0), U32(4), U32(16), Raw("short")}), asKeyExchange},
      {"server key value count near 2^32",
       Cat({U16(5508), U32(1), I64(0), U8(0), U32(4), U32(0xFFFFFFFF), Raw("x")}), asKeyExchange},
      {"client key value past the body",
       Cat({U16(5507), U32(1), I64(0), U32(4), U32(16), Raw("short")}), asClientKeyExchange},
      {"cipher count over 6144", Cat({U16(5509), U32(6145), Bytes(6145, 0xCC)}), asCipher},
      {"cipher count past the body", Cat({U16(5509), U32(32), Bytes(16, 0xCC)}), asCipher},
      {"5607 text over 256", Cat({U16(5607), I64(1), U32(2), U32(3), Text(std::string(257, 't'))}),
       as5607},
  };
  // Each body goes to a fresh record, and -1 means the read was refused.
  for (const Case& malformed : cases) {
    SCOPED_TRACE(malformed.name);
    EXPECT_EQ(malformed.unpack(malformed.body), -1);
  }

  // A record that fails keeps nothing of what was read before the fault.
  STRU_ZELL_CRS_CL_LOGIN_HALL_RS_EX answer;
  // cases[4] is the "login topic past the body" case, so reordering the table changes which body
  // this check reads.
  const Bytes& badTopic = cases[4].body;
  ASSERT_EQ(answer.Unpack(Data(badTopic), Size(badTopic)), -1);
  EXPECT_EQ(answer.muiToken, 0u);

  STRU_ZELL_CL_CRS_LOGIN_HALL_RQ_2007 login;
  // The second item reserves 0 bytes, which is refused. The first item, already read in full, must
  // be dropped along with it.
  const Bytes badItem = Cat({HallLoginHead(2), Item(0, 1, ""), Item(1, 0, "")});
  ASSERT_EQ(login.Unpack(Data(badItem), Size(badItem)), -1);
  EXPECT_TRUE(login.mvecItems.empty());
  EXPECT_STREQ(login.mszVersion, "");
}

TEST(LoginRecordsTest, BodiesCutBeforeAFieldReadItAsZero) {
  // Cut right after the result byte: token and result, nothing else.
  const Bytes cut(kLoginAnswer.begin(), kLoginAnswer.begin() + 7);
  STRU_ZELL_CRS_CL_LOGIN_HALL_RS_EX answer;
  // A body cut between fields still reads with 1, and every field after the cut stays at zero or
  // empty.
  ASSERT_EQ(answer.Unpack(Data(cut), Size(cut)), 1);
  EXPECT_EQ(answer.muiToken, 0x12345678u);
  EXPECT_EQ(answer.mbyResult, 0);
  EXPECT_EQ(answer.muiField3, 0u);
  EXPECT_STREQ(answer.mszReason, "");
  EXPECT_STREQ(answer.mszTopic, "");
  EXPECT_EQ(answer.muiRoomState, 0u);
  EXPECT_EQ(answer.mui64RoomProperty, 0u);

  // An envelope of length 0 carries an empty body; one cut before its
  // length carries none either.
  for (const Bytes& body : {Cat({U16(5326), U32(9), U16(0)}), Cat({U16(5326), U32(9), U8(1)})}) {
    STRU_ZELL_CRS_CL_ROOM_DATA_ID envelope;
    ASSERT_EQ(envelope.Unpack(Data(body), Size(body)), 1);
    EXPECT_EQ(envelope.muiField1, 9u);
    EXPECT_TRUE(envelope.mvecBody.empty());
  }

  // The largest envelope and cipher text that may come are taken whole.
  const Bytes largest = Cat({U16(5326), U32(0), U16(10240), Bytes(10240, 0x77)});
  STRU_ZELL_CRS_CL_ROOM_DATA_ID envelope;
  ASSERT_EQ(envelope.Unpack(Data(largest), Size(largest)), 1);
  EXPECT_EQ(envelope.mvecBody.size(), 10240u);
  const Bytes largestCipher = Cat({U16(5509), U32(6144), Bytes(6144, 0xCC)});
  STRU_ZELL_CRS_CL_CIPHER_DATA_ID cipher;
  ASSERT_EQ(cipher.Unpack(Data(largestCipher), Size(largestCipher)), 1);
  EXPECT_EQ(cipher.mvecCipher.size(), 6144u);
}

TEST(LoginRecordsTest, HallLoginKeepsOnlyItemsThatArrivedWhole) {
  // A count of 255 over two whole items and half of a third: memory for no
  // more than the body could hold, and the half item does not pass.
  const Bytes body = Cat({HallLoginHead(255), Item(0, 1, ""), Item(1, 4, "abcd"), U32(2), U16(1)});
  STRU_ZELL_CL_CRS_LOGIN_HALL_RQ_2007 login;
  ASSERT_EQ(login.Unpack(Data(body), Size(body)), 1);
  ASSERT_EQ(login.mvecItems.size(), 2u);
  EXPECT_EQ(login.mvecItems[1].muiIndex, 1u);
  EXPECT_EQ(login.mvecItems[1].mstrText, "abcd");
  // Memory is reserved for at most the items the remaining bytes could hold, not the 255 that the
  // count claims.
  EXPECT_LE(login.mvecItems.capacity(), 3u);

  // A count of 0 reads no items, whatever follows.
  const Bytes none = Cat({HallLoginHead(0), Item(0, 1, "")});
  ASSERT_EQ(login.Unpack(Data(none), Size(none)), 1);
  EXPECT_TRUE(login.mvecItems.empty());
}

TEST(LoginRecordsTest, WritingCutsTextsToTheirLimits) {
  STRU_ZELL_CL_CRS_LOGIN_HALL_RQ_2007 login = GoldenHallLogin();
  // A 21-byte name goes out cut to 20 bytes, and the fields after it stay in
  // place.
  roomkernel::SetTextField(login.mszName, std::string(20, 'a') + "b");
  Bytes expected = logingolden::HallLogin();
  // The name's count sits after the message id (2), version (2 + 8), room id (4) and user id (8),
  // which makes 24. Its bytes start 2 further on.
  const std::size_t nameAt = 2 + 10 + 4 + 8;
  // The expected body is the golden one with the name replaced by 20 'a' bytes. Every field after
  // the name stays where it was.
  std::fill(expected.begin() + nameAt + 2, expected.begin() + nameAt + 22, 'a');
  EXPECT_EQ(Pack(login), expected);

  // A two-byte GB18030 character across the limit is left out whole.
  roomkernel::SetTextField(login.mszName, std::string(19, 'a') + "\xC4\xE3");
  const Bytes packed = Pack(login);
  ASSERT_EQ(packed.size(), 397u);
  EXPECT_EQ(Bytes(packed.begin() + nameAt, packed.begin() + nameAt + 21),
            Cat({U16(19), Raw(std::string(19, 'a'))}));

  // An item's text is cut to the room it reserves.
  STRU_ZELL_CL_CRS_LOGIN_HALL_RQ_2007 items;
  // A reserved length of 3 cuts "device" to "dev", and a length of 0 sends no text at all.
  items.mvecItems.push_back({16, 3, "device"});
  items.mvecItems.push_back({17, 0, "gone"});
  const Bytes itemBody = Pack(items);
  ASSERT_FALSE(itemBody.empty());
  // The last 23 bytes are the two items: 4 + 4 + 2 + 3 = 13 for the first and 4 + 4 + 2 = 10 for
  // the second.
  EXPECT_EQ(Bytes(itemBody.end() - 23, itemBody.end()), Cat({Item(16, 3, "dev"), Item(17, 0, "")}));

  // A record whose items cannot be counted in a uint8 is not sent.
  items.mvecItems.assign(256, {0, 1, ""});
  EXPECT_TRUE(Pack(items).empty());
}

TEST(LoginRecordsTest, ByteRunsLongerThanTheirBoundAreNotSent) {
  STRU_ZELL_CRS_CL_ROOM_DATA_ID envelope;
  envelope.mvecBody.assign(10241, 'x');
  // One byte over 10240 gives an empty result, however large the second argument is.
  EXPECT_TRUE(Pack(envelope, 20000).empty());
  envelope.mvecBody.resize(10240);
  // 2 for the id, 4 for field 1, 2 for the length and 10240 for the body.
  EXPECT_EQ(Pack(envelope, 20000).size(), 2u + 4 + 2 + 10240);

  STRU_ZELL_CRS_CL_CIPHER_DATA_ID cipher;
  cipher.mvecCipher.assign(6145, 0xCC);
  EXPECT_TRUE(Pack(cipher, 20000).empty());
}

// Push records lead with their own command, not a message id.
struct PushProbe {
  std::uint16_t musCommand = 0;
  std::uint8_t mbyValue = 0;
  bool mbFail = false;
  int Serialize(CStandardSerialize& aSerializer) {
    aSerializer.Serialize(musCommand);
    aSerializer.Serialize(mbyValue);
    return mbFail ? -1 : 1;
  }
};

TEST(LoginRecordsTest, PushRecordsPackWithoutAMessageId) {
  // The command 0x0201 goes out little-endian as 01 02, followed by the value byte 03, with no
  // message id in front.
  PushProbe probe{0x0201, 0x03, false};
  char buffer[8] = {};
  // Returns the number of bytes written.
  ASSERT_EQ(PackPushRecord(probe, buffer, sizeof buffer), 3);
  EXPECT_EQ(Bytes(buffer, buffer + 3), (Bytes{0x01, 0x02, 0x03}));
  // A two-byte buffer cannot hold the three bytes, so nothing is sent.
  EXPECT_EQ(PackPushRecord(probe, buffer, 2), -1) << "a record that does not fit is not sent";

  PushProbe read;
  EXPECT_EQ(UnpackPushRecord(read, buffer, 3), 1);
  EXPECT_EQ(read.musCommand, 0x0201);
  EXPECT_EQ(read.mbyValue, 0x03);
  PushProbe shortRead;
  // Reading one byte still reports 1.
  EXPECT_EQ(UnpackPushRecord(shortRead, buffer, 1), 1) << "however many bytes were read";

  PushProbe failing{0, 0, true};
  // A Serialize that returns -1 makes both PackPushRecord and UnpackPushRecord return -1.
  EXPECT_EQ(PackPushRecord(failing, buffer, sizeof buffer), -1);
  EXPECT_EQ(UnpackPushRecord(failing, buffer, 3), -1);
}

}  // namespace
