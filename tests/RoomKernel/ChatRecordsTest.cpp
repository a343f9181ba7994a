/*
 * Checks the chat room records against hand-written little-endian byte bodies in both directions.
 * Client records are packed and compared with golden bytes. Server bodies from ServerBodies are
 * unpacked and checked field by field, then replayed cut at each length. Other tests give
 * malformed bodies that must return -1 and leave the record cleared, cut bodies whose trailing
 * fields read as zero, a list count far larger than the body, and unterminated texts that packing
 * must cut to their limits. A chat's content has no count of its own: its length is the total
 * minus the mood and control bytes minus 21.
 */
#include "RoomKernel/base/pack/ChatRecords.h"

#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/RoomKernel/RecordTestBytes.h"

namespace {

using namespace recordtest;

// The ids use distinct bytes so byte order shows in the golden arrays: kOwnId is stored as 55 44
// 33 22 11 00 00 00 and kPeerId as AA 99 88 77 66 00 00 00.
constexpr std::int64_t kOwnId = 0x0000001122334455;
constexpr std::int64_t kPeerId = 0x00000066778899AA;
constexpr std::uint32_t kRoomId = 0x00A1B2C3;

// Builds a chat the way the client sends it. The addressee is zeroed for chat type 0, so a public
// chat carries none whatever ai64ToId holds. The from id and the sender are both kOwnId.
STRU_ZELL_CL_CRS_DATA_ID_350 Chat(std::uint8_t abyType, std::int64_t ai64ToId, const char* apMood,
                                  const char* apControl, const char* apContent) {
  STRU_ZELL_CL_CRS_DATA_ID_350 chat;
  chat.muiRoomId = kRoomId;
  // Chat(0, 0, ...) and Chat(1, kPeerId, ...) give the two addressee rows of kPublicChat and
  // kPrivateChat: all zero, and the peer's bytes.
  chat.mi64Addressee = abyType == 0 ? 0 : ai64ToId;
  SetText(chat.mstMsg.mszMood, apMood);
  SetText(chat.mstMsg.mszControl, apControl);
  SetText(chat.mstMsg.mszContent, apContent);
  chat.mstMsg.mi64FromId = kOwnId;
  chat.mstMsg.mi64ToId = ai64ToId;
  chat.mstMsg.mbyChatType = abyType;
  chat.mi64Sender = kOwnId;
  return chat;
}

// clang-format off
const Bytes kPublicChat = {
  0x07, 0x15,                                      // message id 5383
  0xC3, 0xB2, 0xA1, 0x00,                          // room id
  0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,  // addressee: none for a public chat
  0x17, 0x00,                                      // total 23 = 0 + 0 + 2 + 21
  0x00, 0x00,                                      // mood count
  0x00, 0x00,                                      // control count
  'h', 'i',                                        // content
  0x55, 0x44, 0x33, 0x22, 0x11, 0x00, 0x00, 0x00,  // from id
  0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,  // to id
  0x00,                                            // chat type: public
  0x55, 0x44, 0x33, 0x22, 0x11, 0x00, 0x00, 0x00,  // sender
};

// The 21 in each total is the fixed part it covers: two 2-byte counts, from id and to id (8 + 8)
// and the 1-byte chat type. The sender comes after and is not counted. Here 1 mood + 2 control + 2
// content + 21 = 26, which is 0x1A.
const Bytes kPrivateChat = {
  0x07, 0x15,                                      // message id 5383
  0xC3, 0xB2, 0xA1, 0x00,                          // room id
  0xAA, 0x99, 0x88, 0x77, 0x66, 0x00, 0x00, 0x00,  // addressee: the to id
  0x1A, 0x00,                                      // total 26 = 1 + 2 + 2 + 21
  0x01, 0x00,                                      // mood count
  'm',                                             // mood
  0x02, 0x00,                                      // control count
  'c', '1',                                        // control
  'y', 'o',                                        // content
  0x55, 0x44, 0x33, 0x22, 0x11, 0x00, 0x00, 0x00,  // from id
  0xAA, 0x99, 0x88, 0x77, 0x66, 0x00, 0x00, 0x00,  // to id
  0x01,                                            // chat type
  0x55, 0x44, 0x33, 0x22, 0x11, 0x00, 0x00, 0x00,  // sender
};

// A general pack's total covers the from id, the to id and the type (8 + 8 + 2 = 18), and its data
// length is the total minus 18. This body has none; kGeneralWithData's total of 21 gives three
// data bytes.
const Bytes kGeneralPack = {
  0x08, 0x15,                                      // message id 5384
  0xC3, 0xB2, 0xA1, 0x00,                          // room id
  0xAA, 0x99, 0x88, 0x77, 0x66, 0x00, 0x00, 0x00,  // target
  0x12, 0x00,                                      // total 18: no data
  0x55, 0x44, 0x33, 0x22, 0x11, 0x00, 0x00, 0x00,  // from id
  0xAA, 0x99, 0x88, 0x77, 0x66, 0x00, 0x00, 0x00,  // to id
  0x02, 0x01,                                      // type 0x0102
  0x55, 0x44, 0x33, 0x22, 0x11, 0x00, 0x00, 0x00,  // sender
};

// The broadcast count includes the text's terminating zero: "abc" plus 0 is 4.
const Bytes kBroadcast = {
  0xF0, 0x14,                                      // message id 5360
  0x55, 0x44, 0x33, 0x22, 0x11, 0x00, 0x00, 0x00,  // from id
  0x04, 0x00,                                      // count: text and its zero
  'a', 'b', 'c', 0x00,                             // text
};

// A total of exactly 21 leaves no bytes for mood, control or content. Here the peer is the sender,
// so a reader that filled in kOwnId would fail.
const Bytes kEmptyContentChat = {
  0x07, 0x15,                                      // message id 5383
  0xC3, 0xB2, 0xA1, 0x00,                          // room id
  0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,  // addressee
  0x15, 0x00,                                      // total 21: no text at all
  0x00, 0x00,                                      // mood count
  0x00, 0x00,                                      // control count
  0xAA, 0x99, 0x88, 0x77, 0x66, 0x00, 0x00, 0x00,  // from id
  0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,  // to id
  0x00,                                            // chat type
  0xAA, 0x99, 0x88, 0x77, 0x66, 0x00, 0x00, 0x00,  // sender
};

// The ids swap roles compared with kGeneralPack, so a reader that mixes up target, from id, to id
// and sender fails one of the two.
const Bytes kGeneralWithData = {
  0x08, 0x15,                                      // message id 5384
  0xC3, 0xB2, 0xA1, 0x00,                          // room id
  0x55, 0x44, 0x33, 0x22, 0x11, 0x00, 0x00, 0x00,  // target
  0x15, 0x00,                                      // total 21: three bytes of data
  0xAA, 0x99, 0x88, 0x77, 0x66, 0x00, 0x00, 0x00,  // from id
  0x55, 0x44, 0x33, 0x22, 0x11, 0x00, 0x00, 0x00,  // to id
  0x07, 0x00,                                      // type
  0x01, 0x00, 0xFF,                                // data
  0xAA, 0x99, 0x88, 0x77, 0x66, 0x00, 0x00, 0x00,  // sender
};

// Each text is a 2-byte count followed by its bytes, with no terminator. Both list counts come
// before any entry, and each entry is a name followed by a text. The second list has one entry
// with an empty text and one with an empty name.
const Bytes kTextLists = {
  0x30, 0x15,                                      // message id 5424
  0x01, 0x00, 'T',                                 // title
  0x01, 0x00,                                      // first count
  0x02, 0x00,                                      // second count
  0x02, 0x00, 'n', '1',                            // first list: name
  0x02, 0x00, 't', '1',                            //             text
  0x02, 0x00, 'n', '2',                            // second list: name
  0x00, 0x00,                                      //              text
  0x00, 0x00,                                      //              name
  0x02, 0x00, 't', '3',                            //              text
};

// Both counts are zero, so both lists must come out empty after the title.
const Bytes kTitleOnly = {
  0x30, 0x15,                                      // message id 5424
  0x02, 0x00, 'T', 'T',                            // title
  0x00, 0x00,                                      // first count
  0x00, 0x00,                                      // second count
};
// clang-format on

TEST(ChatRecordsTest, ClientRecordsPackToGoldenBytes) {
  STRU_ZELL_CL_CRS_GENERAL_PACK_350 general;
  general.muiRoomId = kRoomId;
  general.mi64Target = kPeerId;
  general.mstMsg.mi64FromId = kOwnId;
  general.mstMsg.mi64ToId = kPeerId;
  general.mstMsg.musType = 0x0102;
  general.mi64Sender = kOwnId;

  STRU_CL_CRS_CHATROOM_BROADCAST_RQ broadcast;
  broadcast.mi64FromId = kOwnId;
  SetText(broadcast.mszText, "abc");

  // Pins the sizes so a miscounted golden array fails here. 2 + 4 + 8 + 2 + 2 + 2 + 2 + 8 + 8 + 1
  // + 8 = 47, and the general pack is 2 + 4 + 8 + 2 + 8 + 8 + 2 + 8 = 42.
  ASSERT_EQ(kPublicChat.size(), 47u);
  ASSERT_EQ(kGeneralPack.size(), 42u);
  CheckSendCases({
      Send("public chat", Chat(0, 0, "", "", "hi"), kPublicChat),
      Send("private chat", Chat(1, kPeerId, "m", "c1", "yo"), kPrivateChat),
      Send("general notice", general, kGeneralPack),
      Send("broadcast", broadcast, kBroadcast),
  });
}

// Shared by the field-by-field test and the every-prefix test, so both run over the same bodies
// and expectations.
std::vector<ReceiveCase> ServerBodies() {
  return {
      Receive<STRU_ZELL_CL_CRS_DATA_ID_350>(
          "private chat", kPrivateChat,
          [](const STRU_ZELL_CL_CRS_DATA_ID_350& aChat) {
            EXPECT_EQ(aChat.muiRoomId, kRoomId);
            EXPECT_EQ(aChat.mi64Addressee, kPeerId);
            EXPECT_STREQ(aChat.mstMsg.mszMood, "m");
            EXPECT_STREQ(aChat.mstMsg.mszControl, "c1");
            EXPECT_STREQ(aChat.mstMsg.mszContent, "yo");
            EXPECT_EQ(aChat.mstMsg.mi64FromId, kOwnId);
            EXPECT_EQ(aChat.mstMsg.mi64ToId, kPeerId);
            EXPECT_EQ(aChat.mstMsg.mbyChatType, 1);
            EXPECT_EQ(aChat.mi64Sender, kOwnId);
          }),
      Receive<STRU_ZELL_CL_CRS_DATA_ID_350>(
          "chat with total 21", kEmptyContentChat,
          [](const STRU_ZELL_CL_CRS_DATA_ID_350& aChat) {
            EXPECT_STREQ(aChat.mstMsg.mszContent, "");
            EXPECT_EQ(aChat.mstMsg.mi64FromId, kPeerId);
            EXPECT_EQ(aChat.mi64Sender, kPeerId);
          }),
      Receive<STRU_ZELL_CL_CRS_GENERAL_PACK_350>(
          "general notice with data", kGeneralWithData,
          [](const STRU_ZELL_CL_CRS_GENERAL_PACK_350& aGeneral) {
            EXPECT_EQ(aGeneral.muiRoomId, kRoomId);
            EXPECT_EQ(aGeneral.mi64Target, kOwnId);
            EXPECT_EQ(aGeneral.mstMsg.mi64FromId, kPeerId);
            EXPECT_EQ(aGeneral.mstMsg.mi64ToId, kOwnId);
            EXPECT_EQ(aGeneral.mstMsg.musType, 7);
            // ASSERT rather than EXPECT, so mbyData is not indexed when the length is wrong.
            ASSERT_EQ(aGeneral.mstMsg.musDataLength, 3);
            EXPECT_EQ(aGeneral.mstMsg.mbyData[0], 0x01);
            EXPECT_EQ(aGeneral.mstMsg.mbyData[2], 0xFF);
            EXPECT_EQ(aGeneral.mi64Sender, kPeerId);
          }),
      Receive<STRU_CL_CRS_CHATROOM_BROADCAST_RQ>(
          "broadcast", kBroadcast,
          [](const STRU_CL_CRS_CHATROOM_BROADCAST_RQ& aBroadcast) {
            EXPECT_EQ(aBroadcast.mi64FromId, kOwnId);
            EXPECT_STREQ(aBroadcast.mszText, "abc");
          }),
      Receive<STRU_ZELL_CRS_CL_TEXT_LISTS_ID>(
          "text lists", kTextLists,
          [](const STRU_ZELL_CRS_CL_TEXT_LISTS_ID& aLists) {
            EXPECT_STREQ(aLists.mszTitle, "T");
            ASSERT_EQ(aLists.mvecFirst.size(), 1u);
            EXPECT_STREQ(aLists.mvecFirst[0].mszName, "n1");
            EXPECT_STREQ(aLists.mvecFirst[0].mszText, "t1");
            ASSERT_EQ(aLists.mvecSecond.size(), 2u);
            EXPECT_STREQ(aLists.mvecSecond[0].mszName, "n2");
            EXPECT_STREQ(aLists.mvecSecond[0].mszText, "");
            EXPECT_STREQ(aLists.mvecSecond[1].mszName, "");
            EXPECT_STREQ(aLists.mvecSecond[1].mszText, "t3");
          }),
      Receive<STRU_ZELL_CRS_CL_TEXT_LISTS_ID>(
          "text lists, both empty", kTitleOnly,
          [](const STRU_ZELL_CRS_CL_TEXT_LISTS_ID& aLists) {
            EXPECT_STREQ(aLists.mszTitle, "TT");
            EXPECT_TRUE(aLists.mvecFirst.empty());
            EXPECT_TRUE(aLists.mvecSecond.empty());
          }),
  };
}

TEST(ChatRecordsTest, ServerBodiesReadIntoFields) { CheckReceiveCases(ServerBodies()); }

TEST(ChatRecordsTest, EveryTruncatedBodyReadsOrFailsWithinItsBytes) {
  CheckEveryPrefix(ServerBodies());
}

// The head of a 5383 body up to its total field.
Bytes ChatHead(std::uint16_t ausTotal) {
  // These are the 16 bytes before the mood count: id, room, a zero addressee and the given total.
  // Callers append the counts, the texts and ChatTail.
  return Cat({U16(5383), U32(kRoomId), I64(0), U16(ausTotal)});
}
// These are the 25 bytes after the content: from id kPeerId, to id 0, chat type 0 and sender
// kPeerId.
Bytes ChatTail() { return Cat({I64(kPeerId), I64(0), U8(0), I64(kPeerId)}); }

TEST(ChatRecordsTest, MalformedBodiesFailAndLeaveTheRecordCleared) {
  // 1026 bytes is one past the 1025-byte text limit that the case names below give.
  const std::string k1026(1026, 'x');
  struct Case {
    const char* name;
    Bytes body;
    int (*unpack)(const Bytes&);
  };
  constexpr auto asChat = UnpackAs<STRU_ZELL_CL_CRS_DATA_ID_350>;
  constexpr auto asGeneral = UnpackAs<STRU_ZELL_CL_CRS_GENERAL_PACK_350>;
  constexpr auto asBroadcast = UnpackAs<STRU_CL_CRS_CHATROOM_BROADCAST_RQ>;
  constexpr auto asLists = UnpackAs<STRU_ZELL_CRS_CL_TEXT_LISTS_ID>;
  // Examples from the cases: a total of 23 leaves 2 text bytes, but the mood count alone claims 3.
  // A total of 61 with a control count of 40 finds only 5 bytes ("short") left. A broadcast count
  // of 10 is followed by only 3 bytes.
  const std::vector<Case> cases = {
      {"mood count over 1025",
       Cat({ChatHead(1026 + 21), U16(1026), Raw(k1026), U16(0), ChatTail()}), asChat},
      {"control count past the body",
       Cat({ChatHead(21 + 40), U16(0), U16(40), Raw("short")}), asChat},
      {"total below the texts it covers",
       Cat({ChatHead(21 + 2), U16(3), Raw("abc"), U16(0), ChatTail()}), asChat},
      {"total leaving more than 1025 content bytes",
       Cat({ChatHead(21 + 1026), U16(0), U16(0), Raw(k1026), ChatTail()}), asChat},
      {"total past the body",
       Cat({ChatHead(21 + 100), U16(0), U16(0), Raw("hi"), ChatTail()}), asChat},
      {"general total below 18",
       Cat({U16(5384), U32(kRoomId), I64(kOwnId), U16(17), I64(kPeerId), I64(kOwnId), U16(1),
            I64(kPeerId)}),
       asGeneral},
      {"general data over 1025",
       Cat({U16(5384), U32(kRoomId), I64(kOwnId), U16(18 + 1026), I64(kPeerId), I64(kOwnId),
            U16(1), Raw(k1026), I64(kPeerId)}),
       asGeneral},
      {"broadcast count over 513",
       Cat({U16(5360), I64(kPeerId), U16(514), Raw(k1026)}), asBroadcast},
      {"broadcast count past the body",
       Cat({U16(5360), I64(kPeerId), U16(10), Raw("abc")}), asBroadcast},
      {"text-list title over 50",
       Cat({U16(5424), Text(std::string(51, 't')), U16(0), U16(0)}), asLists},
      {"text-list entry name over 40",
       Cat({U16(5424), Text("T"), U16(1), U16(0), Text(std::string(41, 'n')), Text("")}), asLists},
      {"text-list entry text past the body",
       Cat({U16(5424), Text("T"), U16(1), U16(0), Text("n"), U16(9), Raw("t")}), asLists},
  };
  for (const Case& malformed : cases) {
    SCOPED_TRACE(malformed.name);
    // Each malformed body must give -1, not 1 with a partial read.
    EXPECT_EQ(malformed.unpack(malformed.body), -1);
  }

  // A record that fails keeps nothing of what was read before the fault.
  STRU_ZELL_CL_CRS_DATA_ID_350 chat;
  // cases[2] is the "total below the texts" body. The room id is read before the fault is found,
  // so a room id of 0 afterwards shows the record was reset.
  const Bytes& badTotal = cases[2].body;
  ASSERT_EQ(chat.Unpack(Data(badTotal), Size(badTotal)), -1);
  EXPECT_EQ(chat.muiRoomId, 0u);
  EXPECT_STREQ(chat.mstMsg.mszMood, "");
}

TEST(ChatRecordsTest, BodiesCutBeforeAFieldReadItAsZero) {
  // Cut right after the total: no text has begun, so nothing is malformed.
  const Bytes cutAfterTotal = ChatHead(40);
  STRU_ZELL_CL_CRS_DATA_ID_350 chat;
  // The body ends before the mood count begins, so it returns 1 rather than -1. The room id is
  // kept and every later field reads as empty or zero.
  ASSERT_EQ(chat.Unpack(Data(cutAfterTotal), Size(cutAfterTotal)), 1);
  EXPECT_EQ(chat.muiRoomId, kRoomId);
  EXPECT_STREQ(chat.mstMsg.mszContent, "");
  EXPECT_EQ(chat.mstMsg.mi64FromId, 0);

  // Cut inside the sender: the whole message part is there.
  const Bytes cutInSender(kPrivateChat.begin(), kPrivateChat.end() - 3);
  ASSERT_EQ(chat.Unpack(Data(cutInSender), Size(cutInSender)), 1);
  EXPECT_STREQ(chat.mstMsg.mszContent, "yo");
  EXPECT_EQ(chat.mstMsg.mbyChatType, 1);
  EXPECT_EQ(chat.mi64Sender, 0);
}

TEST(ChatRecordsTest, TextListsKeepOnlyEntriesThatArrivedWhole) {
  // A count of 60000 over two entries and half of a third: the list must
  // not be grown to the count, nor the half entry pass for a whole one.
  const Bytes body = Cat({U16(5424), Text("T"), U16(60000), U16(5), Text("a"), Text("b"),
                          Text("c"), Text("d"), Text("e")});
  STRU_ZELL_CRS_CL_TEXT_LISTS_ID lists;
  ASSERT_EQ(lists.Unpack(Data(body), Size(body)), 1);
  ASSERT_EQ(lists.mvecFirst.size(), 2u);
  EXPECT_STREQ(lists.mvecFirst[1].mszName, "c");
  EXPECT_STREQ(lists.mvecFirst[1].mszText, "d");
  // Capacity is bounded by how many minimal entries the body's bytes could hold, so a large count
  // cannot force a large allocation.
  EXPECT_LE(lists.mvecFirst.capacity(), body.size() / STRU_ZELL_TEXT_PAIR_ITEM::kMinWireBytes);
  EXPECT_TRUE(lists.mvecSecond.empty());
}

TEST(ChatRecordsTest, WritingCutsTextsToTheirLimits) {
  STRU_ZELL_CL_CRS_DATA_ID_350 chat = Chat(0, 0, "", "", "");
  // Fields that lost their terminator: the count stops at 1025 bytes.
  std::memset(chat.mstMsg.mszMood, 'm', sizeof chat.mstMsg.mszMood);
  std::memset(chat.mstMsg.mszContent, 'c', sizeof chat.mstMsg.mszContent);
  EXPECT_EQ(chat.mstMsg.TotalLength(), 1025 + 0 + 1025 + 21);
  const Bytes chatBody = Pack(chat);
  // The public chat body is 47 bytes, 2 of them content. That leaves 45 fixed bytes, plus 1025
  // mood and 1025 content bytes: 2095.
  ASSERT_EQ(chatBody.size(), 47u - 2 + 2 * 1025);
  STRU_ZELL_CL_CRS_DATA_ID_350 back;
  ASSERT_EQ(back.Unpack(Data(chatBody), Size(chatBody)), 1);
  EXPECT_EQ(std::string(back.mstMsg.mszMood), std::string(1025, 'm'));
  EXPECT_EQ(std::string(back.mstMsg.mszContent), std::string(1025, 'c'));

  STRU_CL_CRS_CHATROOM_BROADCAST_RQ broadcast;
  std::memset(broadcast.mszText, 'b', sizeof broadcast.mszText);
  // The text is cut to 512 bytes followed by a zero, so the count written is 513.
  EXPECT_EQ(Pack(broadcast),
            Cat({U16(5360), I64(0), U16(513), Raw(std::string(512, 'b')), U8(0)}));

  STRU_ZELL_CRS_CL_TEXT_LISTS_ID lists;
  std::memset(lists.mszTitle, 't', sizeof lists.mszTitle);
  // The unterminated title is cut to 50 bytes when written.
  EXPECT_EQ(Pack(lists), Cat({U16(5424), Text(std::string(50, 't')), U16(0), U16(0)}));

  STRU_ZELL_CL_CRS_GENERAL_PACK_350 general;
  general.mstMsg.musDataLength = STRU_ZELL_GENERAL_MSG::kMaxDataBytes + 1;
  // With a data length past kMaxDataBytes, Pack yields no bytes at all.
  EXPECT_TRUE(Pack(general).empty()) << "a data length beyond the buffer must not be sent";
}

}  // namespace
