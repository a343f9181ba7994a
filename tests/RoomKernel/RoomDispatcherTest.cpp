/*
 * Feeds hand-built server bodies straight into CRoomDispatcher and checks what comes out. A fake
 * host stands in for the kernel, a recording process captures every callback, and two sinks
 * collect the drop and console lines. Each body is a little-endian uint16 message id followed by
 * that message's fields, written with Wire or the roombodies helpers. The checks cover where each
 * field lands, how list counts are honoured, filtering by the own id, verification links, kinds
 * with no callback, malformed bodies, missing processes, keeping the room password out of logs,
 * the host hooks and nested envelopes. The process, sinks and hooks all accumulate, so Reset must
 * run between bodies in one test.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "RoomKernel/RoomDispatcher.h"
#include "RoomKernel/base/pack/LoginRecords.h"
#include "testbed/Harness.h"
#include "tests/RoomKernel/RoomBodies.h"

namespace {

using rktest::Bytes;
using rktest::Wire;
using namespace testbed;

// The host reports this as the own id. Records addressed to it are delivered.
constexpr std::int64_t kOwnId = 4242;
// The drop line for a record addressed to this user must say "addressed to user 77".
constexpr std::int64_t kOtherId = 77;
// This prefix is handed to the dispatcher in its options. A server broadcast is turned into a
// verification link only when the link starts with it.
constexpr char kPrefix[] = "http://web.test/identify/";

// The room kernel as the dispatcher sees it: the own user, the process
// objects, and a note of every session hook it was asked for.
class FakeHost final : public IRoomDispatchHost {
 public:
  // All three process pointers point to the same recording process, so every callback lands in one
  // event list. Tests set the pointers to null to check the drop that follows.
  explicit FakeHost(RecordingProcess* apProcess)
      : mpBase(apProcess), mpMedia(apProcess), mpValueAdded(apProcess) {}

  std::uint64_t GetOwnUserId() override { return static_cast<std::uint64_t>(kOwnId); }
  IBaseProcess* GetBaseProcess() override { return mpBase; }
  IMediaProcess* GetMediaProcess() override { return mpMedia; }
  IValueAddedProcess* GetValueAddedProcess() override { return mpValueAdded; }

  // Each hook is recorded as one line of text, so a test can compare the whole sequence of hooks
  // with a single vector.
  void OnVisitorGranted(std::uint64_t aui64VisitorId, const char* apNick,
                        std::uint16_t ausPhotoNum) override {
    mvecHooks.push_back("visitor " + std::to_string(aui64VisitorId) + " " + apNick + " " +
                        std::to_string(ausPhotoNum));
  }
  void OnRoomLoginSucceeded() override { mvecHooks.push_back("login"); }
  void OnKeyExchange(const STRU_ZELL_CRS_CL_KEY_EXCHANGE_ID& aRecord) override {
    mvecHooks.push_back("key " + std::to_string(aRecord.muiKind) + " " +
                        std::to_string(aRecord.mvecValue.size()));
  }
  // Records the cipher size, then hands back a copy of mPlain. If mPlain is empty it fails
  // instead, and the dispatcher's drop line then says the envelope could not be opened.
  bool OpenEnvelope(const STRU_ZELL_CRS_CL_CIPHER_DATA_ID& aRecord,
                    std::vector<char>* apPlain) override {
    mvecHooks.push_back("envelope " + std::to_string(aRecord.mvecCipher.size()));
    if (!mPlain) return false;
    *apPlain = *mPlain;
    return true;
  }

  IBaseProcess* mpBase;
  IMediaProcess* mpMedia;
  IValueAddedProcess* mpValueAdded;
  std::vector<std::string> mvecHooks;
  // What every envelope opens to; none: envelopes do not open.
  std::optional<std::vector<char>> mPlain;
};

class RoomDispatcherTest : public ::testing::Test {
 public:
  // The Options fields are positional: first the drop sink, then the console sink, then the link
  // prefix. Each sink appends every line it is given to its own vector.
  RoomDispatcherTest()
      : mDispatcher(&mHost, CRoomDispatcher::Options{
                                [this](std::string_view aLine) { mDrops.emplace_back(aLine); },
                                [this](std::string_view aLine) { mConsole.emplace_back(aLine); },
                                kPrefix}) {}

  void Dispatch(const Bytes& aBody) {
    mDispatcher.Dispatch(reinterpret_cast<const char*>(aBody.data()), aBody.size());
  }

  // The one event the last bodies produced, when it is an E.
  template <typename E>
  std::optional<E> Only() {
    // Adds a non-fatal failure and returns nullopt unless exactly one event of type E was
    // recorded. Callers then ASSERT_TRUE on the result, so a test stops before it reads fields
    // that are not there.
    const auto events = mProcess.Events();
    if (events.size() != 1) {
      ADD_FAILURE() << events.size() << " events instead of one";
      return std::nullopt;
    }
    const E* event = std::get_if<E>(&events[0].mEvent);
    if (event == nullptr) {
      // The variant index names which other event arrived, which helps when reading a failure.
      ADD_FAILURE() << "another kind of event (index " << events[0].mEvent.index() << ")";
      return std::nullopt;
    }
    return *event;
  }

  // Clears all four collectors, so each body is judged only by what it produced itself.
  void Reset() {
    mProcess.ClearEvents();
    mDrops.clear();
    mConsole.clear();
    mHost.mvecHooks.clear();
  }

  RecordingProcess mProcess;
  FakeHost mHost{&mProcess};
  std::vector<std::string> mDrops;
  std::vector<std::string> mConsole;
  // Members are built in declaration order and destroyed in reverse. The dispatcher is declared
  // last, so it is built after, and destroyed before, the host and the sink vectors it refers to.
  CRoomDispatcher mDispatcher;
};

// One body of each message and the callback it makes, each field with its
// own value so that a field handed on in the wrong place shows.
struct DeliveryCase {
  // The name is used in SCOPED_TRACE, and the check runs against the fixture after the body has
  // been dispatched.
  const char* mpName;
  Bytes mBody;
  std::function<void(RoomDispatcherTest&)> mCheck;
};

// The bodies are written field by field, one call per field.
// clang-format off
TEST_F(RoomDispatcherTest, EachMessageReachesItsCallbackWithItsFields) {
  // The loudspeaker header is followed by a message part whose to id is 0 and whose chat type is
  // 0. The header contains the sender, a second user and six one-byte levels.
  Wire loudSpeaker;
  loudSpeaker.U16(5530).I64(31).Text("sender").I64(32).Text("second").U8(6).U8(1).U8(2).U8(3)
      .U8(4).U8(5);
  roombodies::MessagePart(loudSpeaker, "mood", "ctl", "content", 31, 0, 0);
  Wire loudSpeaker2011;
  // The U16(9) counts the room data that follows: 4 bytes of int32 id, 4 bytes of "room" and 1
  // closing zero.
  loudSpeaker2011.U16(5451).I64(41).Text("first").I64(42).Text("second").U8(7).U8(1).U8(2)
      .U8(3).U8(4).U8(5).U16(9).I32(1234).Raw("room").U8(0);
  roombodies::MessagePart(loudSpeaker2011, "m", "c", "t", 41, 0, 0);

  const std::vector<DeliveryCase> cases = {
      {"5330 voice chat request", Wire().U16(5330).I64(11).I64(kOwnId).bytes(),
       [](RoomDispatcherTest& t) {
         auto e = t.Only<VoiceChatRequest>();
         ASSERT_TRUE(e);
         EXPECT_EQ(e->mui64FromId, 11u);
       }},
      {"5332 voice chat response", Wire().U16(5332).U8(3).I64(12).I64(13).bytes(),
       [](RoomDispatcherTest& t) {
         auto e = t.Only<VoiceChatResponse>();
         ASSERT_TRUE(e);
         EXPECT_EQ(e->mucAnswer, 3);
         EXPECT_EQ(e->mui64FirstUserId, 12u);
         EXPECT_EQ(e->mui64SecondUserId, 13u);
       }},
      {"5333 voice chat stop", Wire().U16(5333).I64(14).I64(15).bytes(),
       [](RoomDispatcherTest& t) {
         auto e = t.Only<VoiceChatStop>();
         ASSERT_TRUE(e);
         EXPECT_EQ(e->mui64UserId, 14u);
       }},
      {"5341 apply mic result", Wire().U16(5341).I64(kOwnId).U16(513).bytes(),
       [](RoomDispatcherTest& t) {
         auto e = t.Only<ApplyMicResult>();
         ASSERT_TRUE(e);
         EXPECT_EQ(e->musResult, 513);
       }},
      {"5349 give mic", Wire().U16(5349).I64(16).I64(kOwnId).bytes(),
       [](RoomDispatcherTest& t) {
         auto e = t.Only<GiveMic>();
         ASSERT_TRUE(e);
         EXPECT_EQ(e->mui64FirstUserId, 16u);
         EXPECT_EQ(e->mui64SecondUserId, static_cast<std::uint64_t>(kOwnId));
       }},
      {"5354 mic time: index then minutes", Wire().U16(5354).I64(17).U8(10).U8(3).bytes(),
       [](RoomDispatcherTest& t) {
         auto e = t.Only<MicTimeChanged>();
         ASSERT_TRUE(e);
         EXPECT_EQ(e->mui64UserId, 17u);
         // The body writes minutes 10 before index 3, but the callback receives the index first
         // and the minutes second.
         EXPECT_EQ(e->mucMicIndex, 3);
         EXPECT_EQ(e->mucMinutes, 10);
       }},
      {"5360 broadcast", roombodies::Broadcast(18, "hello all"),
       [](RoomDispatcherTest& t) {
         auto e = t.Only<testbed::Broadcast>();
         ASSERT_TRUE(e);
         EXPECT_EQ(e->mui64FromId, 18u);
         EXPECT_EQ(e->mstrText, "hello all");
         // The length is 9, the size of the text. The zero byte that the body's count of 10
         // includes is not counted.
         EXPECT_EQ(e->musTextLength, 9);
       }},
      {"5362 manage user result",
       Wire().U16(5362).U8(4).I64(kOwnId).U8(6).I64(19).Text("done").bytes(),
       [](RoomDispatcherTest& t) {
         auto e = t.Only<ManageUserResult>();
         ASSERT_TRUE(e);
         // The body order is result, own id, type, user and text. The callback puts the user first
         // and the result third.
         EXPECT_EQ(e->mui64UserId, 19u);
         EXPECT_EQ(e->muiType, 6u);
         EXPECT_EQ(e->muiResult, 4u);
         EXPECT_EQ(e->mstrDescription, "done");
       }},
      {"5363 hermit", Wire().U16(5363).I64(20).U8(1).U8(9).bytes(),
       [](RoomDispatcherTest& t) {
         auto e = t.Only<UserHermitStateChanged>();
         ASSERT_TRUE(e);
         EXPECT_EQ(e->mui64UserId, 20u);
         EXPECT_TRUE(e->mbHermit);
       }},
      {"5370 user operated", Wire().U16(5370).I64(21).I64(22).U8(5).Text("kicked").bytes(),
       [](RoomDispatcherTest& t) {
         auto e = t.Only<UserBeOperated>();
         ASSERT_TRUE(e);
         EXPECT_EQ(e->mui64OperatorId, 21u);
         EXPECT_EQ(e->mui64UserId, 22u);
         EXPECT_EQ(e->mucOperationType, 5);
         EXPECT_EQ(e->mstrDescription, "kicked");
       }},
      {"5374 user flag", Wire().U16(5374).I64(23).U8(8).bytes(),
       [](RoomDispatcherTest& t) {
         auto e = t.Only<UserFlagNotify>();
         ASSERT_TRUE(e);
         EXPECT_EQ(e->mui64UserId, 23u);
         EXPECT_EQ(e->mucFlag, 8);
       }},
      {"5378 room property",
       Wire().U16(5378).I64(24).Text("topic").Text("welcome").Text("pw").U8(1).bytes(),
       [](RoomDispatcherTest& t) {
         auto e = t.Only<RoomPropertyChanged>();
         ASSERT_TRUE(e);
         EXPECT_EQ(e->mui64UserId, 24u);
         EXPECT_EQ(e->mstrTopic, "topic");
         EXPECT_EQ(e->mstrSalutatory, "welcome");
         EXPECT_EQ(e->mPassword, "pw");
         EXPECT_EQ(e->mucLocked, 1);
         // Neither body contains this value. It is 1 for 5378 and 0 for the topic-only 5379, so it
         // tells the two messages apart.
         EXPECT_EQ(e->muiExtended, 1u);
       }},
      {"5379 topic", Wire().U16(5379).I64(25).Text("t2").Text("w2").bytes(),
       [](RoomDispatcherTest& t) {
         auto e = t.Only<RoomPropertyChanged>();
         ASSERT_TRUE(e);
         EXPECT_EQ(e->mui64UserId, 25u);
         EXPECT_EQ(e->mstrTopic, "t2");
         EXPECT_EQ(e->mstrSalutatory, "w2");
         EXPECT_FALSE(e->mPassword.has_value());
         EXPECT_EQ(e->mucLocked, 0);
         EXPECT_EQ(e->muiExtended, 0u);
       }},
      {"5382 user leave", Wire().U16(5382).U32(9).I64(26).U8(2).Text("bye").bytes(),
       [](RoomDispatcherTest& t) {
         auto e = t.Only<UserLeave>();
         ASSERT_TRUE(e);
         EXPECT_EQ(e->mui64UserId, 26u);
         EXPECT_EQ(e->mucType, 2);
         EXPECT_EQ(e->mstrReason, "bye");
       }},
      {"5383 private chat to someone else",
       roombodies::Chat(2, 27, kOtherId, "happy", "0:,B,0,0", "hi there"),
       [](RoomDispatcherTest& t) {
         auto e = t.Only<ChatMessage>();
         ASSERT_TRUE(e);
         EXPECT_EQ(e->mucChatType, 2);
         EXPECT_EQ(e->mui64FromId, 27u);
         EXPECT_EQ(e->mui64ToId, static_cast<std::uint64_t>(kOtherId));
         EXPECT_EQ(e->mstrMood, "happy");
         EXPECT_EQ(e->mstrControl, "0:,B,0,0");
         EXPECT_EQ(e->mstrContent, "hi there");
       }},
      {"5384 general info",
       Wire().U16(5384).U32(1).I64(kOwnId).U16(18).I64(28).I64(kOwnId).U16(700).I64(28).bytes(),
       [](RoomDispatcherTest& t) {
         auto e = t.Only<UserGeneralInfo>();
         ASSERT_TRUE(e);
         EXPECT_EQ(e->mui64UserId, 28u);
         EXPECT_EQ(e->musType, 700);
       }},
      {"5408 flower", Wire().U16(5408).U32(0).I64(29).I64(30).U8(0).U32(7).bytes(),
       [](RoomDispatcherTest& t) {
         auto e = t.Only<testbed::Flower>();
         ASSERT_TRUE(e);
         // The body sends 29 before 30, but the event swaps them: 30 is the sender and 29 the
         // receiver.
         EXPECT_EQ(e->mui64FromId, 30u);
         EXPECT_EQ(e->mui64ToId, 29u);
         EXPECT_EQ(e->muiFlowerIndex, 7u);
       }},
      {"5410 room state", Wire().U16(5410).I64(31).U32(5).U16(12).U32(2).U16(0).bytes(),
       [](RoomDispatcherTest& t) {
         auto e = t.Only<RoomStateChanged>();
         ASSERT_TRUE(e);
         EXPECT_EQ(e->mui64UserId, 31u);
         EXPECT_EQ(e->musPropertyType, 12);
         EXPECT_TRUE(e->mbValue);
       }},
      {"5412 user state", Wire().U16(5412).I64(32).U32(0xABCDEF01).bytes(),
       [](RoomDispatcherTest& t) {
         auto e = t.Only<UserState>();
         ASSERT_TRUE(e);
         EXPECT_EQ(e->mui64UserId, 32u);
         EXPECT_EQ(e->muiState, 0xABCDEF01u);
       }},
      {"5414 begin speak", Wire().U16(5414).U8(2).I64(kOwnId).bytes(),
       [](RoomDispatcherTest& t) {
         auto e = t.Only<BeginSpeak>();
         ASSERT_TRUE(e);
         EXPECT_EQ(e->mucValue, 2);
       }},
      {"5420 mic state: low byte of the type",
       Wire().U16(5420).I64(33).U8(1).U16(0x0102).U16(1).bytes(),
       [](RoomDispatcherTest& t) {
         auto e = t.Only<ManageMicState>();
         ASSERT_TRUE(e);
         EXPECT_EQ(e->mui64UserId, 33u);
         EXPECT_EQ(e->mucMicIndex, 1);
         // The type field is 0x0102 and only its low byte, 2, is kept. The next U16, 1, becomes a
         // state of true.
         EXPECT_EQ(e->mucType, 2);
         EXPECT_TRUE(e->mbState);
       }},
      {"5424 text lists",
       Wire().U16(5424).Text("title").U16(1).U16(1).Text("n1").Text("t1").Text("n2").Text("t2")
           .bytes(),
       [](RoomDispatcherTest& t) {
         auto e = t.Only<RoomTextLists>();
         ASSERT_TRUE(e);
         EXPECT_EQ(e->mstrTitle, "title");
         // The two U16 counts, 1 and 1, tell how many name and text pairs go into each list.
         EXPECT_EQ(e->mvecFirst, (std::vector<TextPair>{{"n1", "t1"}}));
         EXPECT_EQ(e->mvecSecond, (std::vector<TextPair>{{"n2", "t2"}}));
       }},
      {"5451 loudspeaker with its room", loudSpeaker2011.bytes(),
       [](RoomDispatcherTest& t) {
         auto e = t.Only<LoudSpeaker2011Notify>();
         ASSERT_TRUE(e);
         const RKN_STRU_LOUDSPEAKER2011_NOTIFY& n = e->mNotify;
         EXPECT_EQ(n.mui64FromId, 41u);
         EXPECT_EQ(n.mui64SecondUserId, 42u);
         EXPECT_STREQ(n.mszSecondName, "second");
         EXPECT_STREQ(n.mszFirstName, "first");
         EXPECT_EQ(n.mucType, 7);
         EXPECT_EQ(n.mucVipLevel, 1);
         EXPECT_EQ(n.mucPeerLevel, 2);
         EXPECT_EQ(n.mucPowerLevel, 3);
         EXPECT_EQ(n.mucWeekStar, 4);
         EXPECT_EQ(n.mucSeller, 5);
         // The client reads an int32 room id and the room name.
         EXPECT_EQ(n.maucRoomData[0] | n.maucRoomData[1] << 8, 1234);
         EXPECT_STREQ(reinterpret_cast<const char*>(n.maucRoomData + 4), "room");
         EXPECT_STREQ(n.mszFirstText, "m");
         EXPECT_STREQ(n.mszSecondText, "c");
         EXPECT_STREQ(n.mszThirdText, "t");
       }},
      {"5512 mic user", Wire().U16(5512).I64(43).I64(44).U8(9).bytes(),
       [](RoomDispatcherTest& t) {
         auto e = t.Only<MicUserNotify>();
         ASSERT_TRUE(e);
         EXPECT_EQ(e->mui64FirstUserId, 43u);
         EXPECT_EQ(e->mui64SecondUserId, 44u);
         EXPECT_EQ(e->mucValue, 9);
       }},
      {"5519 user info with an empty nick",
       Wire().U16(5519).U32(0).I64(1234567890123).Text("").U16(45).U8(46).U32(0x0700000C)
           .U8(0).U32(47).bytes(),
       [](RoomDispatcherTest& t) {
         auto e = t.Only<testbed::UserInfo>();
         ASSERT_TRUE(e);
         const RKN_STRU_USER_BASE_INFO& u = e->mInfo;
         EXPECT_EQ(u.mui64UserId, 1234567890123u);
         // An empty nick is replaced by the user id written out in decimal.
         EXPECT_STREQ(u.mszName, "1234567890123");
         EXPECT_EQ(u.musField3, 45);
         EXPECT_EQ(u.mucField4, 46);
         EXPECT_EQ(u.muiUserState, 0x0700000Cu);
         EXPECT_EQ(u.muiField6, 47u);
         // This is 1 even though the byte after the state is 0. This message sets the field
         // itself, whereas the 5520 list takes the entry's own byte.
         EXPECT_EQ(u.mucField7, 1);
         // The level is the top byte of the state 0x0700000C, which is 7.
         EXPECT_EQ(u.mucLevel, 7);
         EXPECT_FALSE(u.mbStateFlag) << "12 & 12 is 12, not 8";
       }},
      {"5524 gift result",
       Wire().U16(5524).U8(2).I64(kOwnId).I64(48).U32(49).Text("rose").U32(50).U32(0).bytes(),
       [](RoomDispatcherTest& t) {
         auto e = t.Only<SendGiftResult>();
         ASSERT_TRUE(e);
         EXPECT_EQ(e->mucResult, 2);
         EXPECT_EQ(e->mui64ToId, 48u);
         EXPECT_EQ(e->muiGiftId, 49u);
         EXPECT_EQ(e->mstrGiftName, "rose");
         EXPECT_EQ(e->muiCount, 50u);
       }},
      {"5525 gift use: the sixth field moves to the end",
       Wire().U16(5525).I64(51).I64(52).U32(53).Text("g").U32(5).U32(6).U32(7).U32(8).U32(9)
           .Text("").Text("").bytes(),
       [](RoomDispatcherTest& t) {
         auto e = t.Only<GiftUseNotify>();
         ASSERT_TRUE(e);
         EXPECT_EQ(e->mui64FromId, 51u);
         EXPECT_EQ(e->mui64ToId, 52u);
         EXPECT_EQ(e->muiGiftId, 53u);
         EXPECT_EQ(e->mstrGiftName, "g");
         // The values are written as 5, 6, 7, 8, 9 and arrive as 5, 7, 8, 9, 6, because the second
         // of them moves to the end.
         EXPECT_EQ(std::vector<std::uint32_t>(e->mauiValues, e->mauiValues + 5),
                   (std::vector<std::uint32_t>{5, 7, 8, 9, 6}));
       }},
      {"5528 gift message",
       Wire().U16(5528).I64(54).Text("a-very-long-sender-name-over-twenty").I64(55).Text("to")
           .U32(56).Text("lily").U32(57).U32(0).Text("").U32(58).U32(0).U16(0).U32(0).U32(0)
           .U8(1).U8(2).U8(3).U8(4).U8(5).U8(6).U8(7).U8(8).U8(9).U8(10).U32(0).U32(0).bytes(),
       [](RoomDispatcherTest& t) {
         auto e = t.Only<GiftMessageNotify>();
         ASSERT_TRUE(e);
         const RKN_STRU_GIFT_MSG_NOTIFY& n = e->mNotify;
         EXPECT_EQ(n.mui64FirstUserId, 54u);
         // The 35-byte name keeps only its first 20 bytes. The two blocks of five level bytes are
         // written near the end of the body, yet they fill the first user's and the second user's
         // levels in that order.
         EXPECT_STREQ(n.mszFirstName, "a-very-long-sender-n") << "cut to 20 bytes";
         EXPECT_EQ(n.maucFirstLevels[0], 1);
         EXPECT_EQ(n.maucFirstLevels[4], 5);
         EXPECT_EQ(n.mui64SecondUserId, 55u);
         EXPECT_STREQ(n.mszSecondName, "to");
         EXPECT_EQ(n.maucSecondLevels[0], 6);
         EXPECT_EQ(n.maucSecondLevels[4], 10);
         EXPECT_EQ(n.muiGiftId, 56u);
         EXPECT_EQ(n.muiUseCount, 57u);
         EXPECT_STREQ(n.mszText, "lily");
         EXPECT_EQ(n.muiField10, 58u);
       }},
      {"5529 balance", roombodies::Balance(kOwnId, 99999),
       [](RoomDispatcherTest& t) {
         auto e = t.Only<BalanceNotify>();
         ASSERT_TRUE(e);
         EXPECT_EQ(e->muiBalance, 99999u);
       }},
      {"5530 loudspeaker", loudSpeaker.bytes(),
       [](RoomDispatcherTest& t) {
         auto e = t.Only<LoudSpeakerNotify>();
         ASSERT_TRUE(e);
         const RKN_STRU_LOUDSPEAKER_NOTIFY& n = e->mNotify;
         EXPECT_EQ(n.mui64FromId, 31u);
         EXPECT_STREQ(n.mszFromName, "sender");
         EXPECT_EQ(n.mucType, 6);
         EXPECT_EQ(n.mucVipLevel, 1);
         EXPECT_EQ(n.mucPeerLevel, 2);
         EXPECT_EQ(n.mucPowerLevel, 3);
         EXPECT_EQ(n.mucWeekStar, 4);
         EXPECT_EQ(n.mucSeller, 5);
         EXPECT_STREQ(n.mszControl, "ctl");
         EXPECT_STREQ(n.mszContent, "content");
       }},
      {"5531 loudspeaker result", Wire().U16(5531).U8(3).bytes(),
       [](RoomDispatcherTest& t) {
         auto e = t.Only<LoudSpeakerResult>();
         ASSERT_TRUE(e);
         EXPECT_EQ(e->mucResult, 3);
         // The body carries no reason, so the event's reason is empty.
         EXPECT_EQ(e->mstrReason, "");
       }},
      {"5533 user pair", Wire().U16(5533).I64(60).U32(61).bytes(),
       [](RoomDispatcherTest& t) {
         auto e = t.Only<UserPairNotify>();
         ASSERT_TRUE(e);
         EXPECT_EQ(e->mui64UserId, 60u);
         EXPECT_EQ(e->muiValue, 61u);
       }},
      {"5536 fireworks", Wire().U16(5536).I64(62).Text("boom").U32(63).U32(64).I64(65).bytes(),
       [](RoomDispatcherTest& t) {
         auto e = t.Only<FireWorksNotify>();
         ASSERT_TRUE(e);
         EXPECT_EQ(e->mui64UserId, 62u);
         EXPECT_EQ(e->mstrUserName, "boom");
         EXPECT_EQ(e->muiGiftId, 63u);
         EXPECT_EQ(e->muiUseCount, 64u);
         EXPECT_EQ(e->mui64GainPoints, 65u);
       }},
      {"5540 peer level", Wire().U16(5540).U8(0).U8(0).I64(66).U32(5).U32(0).U32(0).bytes(),
       [](RoomDispatcherTest& t) {
         auto e = t.Only<PeerNotify>();
         ASSERT_TRUE(e);
         EXPECT_EQ(e->mui64UserId, 66u);
         EXPECT_EQ(e->muiPeerLevel, 5u);
         // The first byte picks the event: 0 gives a peer notice, 1 an identity and 2 a seller. A
         // second byte of 0 gives true for mbIsNew and 1 gives false. Peer levels 0 and 6 reach no
         // callback, as a later test shows.
         EXPECT_TRUE(e->mbIsNew);
       }},
      {"5540 identity", Wire().U16(5540).U8(1).U8(1).I64(67).U32(3).U32(0).U32(68).bytes(),
       [](RoomDispatcherTest& t) {
         auto e = t.Only<UserIdentityNotify>();
         ASSERT_TRUE(e);
         EXPECT_EQ(e->mui64UserId, 67u);
         EXPECT_EQ(e->muiLevel, 3u);
         EXPECT_EQ(e->muiValue, 68u);
         EXPECT_FALSE(e->mbIsNew);
         EXPECT_TRUE(e->mbFlag) << "value b is 0";
       }},
      {"5540 seller", Wire().U16(5540).U8(2).U8(0).I64(69).U32(0).U32(0).U32(0).bytes(),
       [](RoomDispatcherTest& t) {
         auto e = t.Only<SellerNotify>();
         ASSERT_TRUE(e);
         EXPECT_EQ(e->mui64UserId, 69u);
         EXPECT_TRUE(e->mbIsNew);
       }},
      {"5587 gift notice",
       Wire().U16(5587).U64(70).U64(71).U32(72).Buf("star").U32(73).U32(74).U32(75).U32(76)
           .U32(77).Buf("from").Buf("to").U8(78).Buf("note").U32(0).bytes(),
       [](RoomDispatcherTest& t) {
         auto e = t.Only<GiftNotify>();
         ASSERT_TRUE(e);
         EXPECT_EQ(e->mui64FromId, 70u);
         EXPECT_EQ(e->mui64ToId, 71u);
         EXPECT_EQ(e->muiGiftId, 72u);
         EXPECT_EQ(e->mstrGiftName, "star");
         EXPECT_EQ(e->muiUseCount, 73u);
         EXPECT_EQ(e->muiPackMark, 74u);
         EXPECT_EQ(e->muiPackBeginNum, 75u);
         EXPECT_EQ(e->muiFourthCount, 76u);
         EXPECT_EQ(e->muiFifthCount, 77u);
         EXPECT_EQ(e->mstrFromName, "from");
         EXPECT_EQ(e->mstrToName, "to");
         EXPECT_EQ(e->mucExtra, 78);
         EXPECT_EQ(e->mstrText, "note");
       }},
      {"5588 fireworks with a text",
       Wire().U16(5588).U64(80).Buf("sky").U32(81).U32(82).U64(83).Buf("wow").U32(0).bytes(),
       [](RoomDispatcherTest& t) {
         auto e = t.Only<FireWorksNotifyEx>();
         ASSERT_TRUE(e);
         EXPECT_EQ(e->mui64UserId, 80u);
         EXPECT_EQ(e->mstrUserName, "sky");
         EXPECT_EQ(e->muiGiftId, 81u);
         EXPECT_EQ(e->muiUseCount, 82u);
         EXPECT_EQ(e->mui64GainPoints, 83u);
         EXPECT_EQ(e->mstrText, "wow");
       }},
      {"5589 gift notice with levels",
       Wire().U16(5589).U64(90).Buf("s").U64(91).Buf("r").U32(92).Buf("car").U32(93).U32(94)
           .Buf("f9").U32(0).U32(0).U16(0).U32(0).U32(0).U8(1).U8(2).U8(3).U8(4).U8(5).U8(6)
           .U8(7).U8(8).U8(9).U8(10).Buf("msg").U32(0).bytes(),
       [](RoomDispatcherTest& t) {
         auto e = t.Only<GiftNotifyEx>();
         ASSERT_TRUE(e);
         const RKN_STRU_GIFT_NOTIFY& n = e->mNotify;
         EXPECT_EQ(n.mui64FromId, 90u);
         EXPECT_STREQ(n.mszFromName, "s");
         EXPECT_EQ(n.maucFromLevels[2], 3);
         EXPECT_EQ(n.mui64ToId, 91u);
         EXPECT_STREQ(n.mszToName, "r");
         EXPECT_EQ(n.maucToLevels[2], 8);
         EXPECT_EQ(n.muiGiftId, 92u);
         EXPECT_EQ(n.muiUseCount, 93u);
         EXPECT_STREQ(n.mszGiftName, "car");
         EXPECT_EQ(n.muiField8, 94u);
         EXPECT_STREQ(n.mszText, "msg");
       }},
  };

  // clang-format on
  for (const DeliveryCase& c : cases) {
    // Each case starts from a clean state, so an event or drop left by one body cannot satisfy the
    // next case.
    SCOPED_TRACE(c.mpName);
    Reset();
    Dispatch(c.mBody);
    c.mCheck(*this);
    // front() is streamed only when the expectation fails, and that happens only when mDrops holds
    // a line.
    EXPECT_TRUE(mDrops.empty()) << mDrops.front();
  }
}

// A list reaches its callback with exactly the entries the body held whole:
// no more, no fewer, none made up from a count the body does not back.
// clang-format off
TEST_F(RoomDispatcherTest, ListCallbacksGetExactlyTheEntriesRead) {
  // 5413: an index-only mic, one with video, and a third cut short.
  Dispatch(Wire().U16(5413).U16(3)
               .U8(2).U8(7)
               .U8(0).U8(1).U8(1).U8(5).I32(44100).U16(64).U8(2).U8(16).U8(5).U8(3).U32(300)
               .U8(15).U16(1).U16(120).I64(88).U32(99)
               .U8(0).U8(2).U8(0)
               .bytes());
  // The count says 3 but the third entry is cut short. The callback gets the two whole entries,
  // and the first of them has only its index set.
  auto mics = Only<MicList>();
  ASSERT_TRUE(mics);
  ASSERT_EQ(mics->mvecItems.size(), 2u);
  EXPECT_EQ(mics->mvecItems[0].mucIndex, 7);
  EXPECT_EQ(mics->mvecItems[0].mui64ManagerId, 0u);
  const RKN_STRU_MIC_INFO& mic = mics->mvecItems[1];
  EXPECT_EQ(mic.mucIndex, 1);
  EXPECT_EQ(mic.mucSupportVideo, 1);
  EXPECT_EQ(mic.mAudio.mucCodecType, 5);
  EXPECT_EQ(mic.mAudio.miSamplesPerSec, 44100);
  EXPECT_EQ(mic.mAudio.musKbps, 64);
  EXPECT_EQ(mic.mAudio.mucChannels, 2);
  EXPECT_EQ(mic.mAudio.mucBitsPerSample, 16);
  EXPECT_EQ(mic.mVideo.mucCodecType, 5);
  EXPECT_EQ(mic.mVideo.mucSizeType, 3);
  EXPECT_EQ(mic.mVideo.muiBandwidth, 300u);
  EXPECT_EQ(mic.mVideo.mucFps, 15);
  EXPECT_EQ(mic.musMicState, 1);
  EXPECT_EQ(mic.musTimeLength, 120);
  EXPECT_EQ(mic.mui64ManagerId, 88u);
  EXPECT_EQ(mic.muiSpeakTime, 99u);

  // 5415: a speaker with audio and video, and an empty mic.
  Reset();
  Dispatch(Wire().U16(5415).U8(2)
               .I64(0).U8(1).I64(500).U8(1).U8(11).I32(32000).U16(48).U8(1).U8(16).U32(0xA1)
               .U8(1).U8(29).U8(20).U16(320).U16(240).U16(24).U32(0xB2)
               .I64(0).U8(2).I64(0)
               .bytes());
  // The second speaker has an id of 0 and no audio, and it still counts as an entry, with mic
  // index 2.
  auto speakers = Only<SpeakerList>();
  ASSERT_TRUE(speakers);
  ASSERT_EQ(speakers->mvecItems.size(), 2u);
  const RKN_STRU_SPEAKER_INFO& speaker = speakers->mvecItems[0];
  EXPECT_EQ(speaker.mui64SpeakerId, 500u);
  EXPECT_EQ(speaker.mucMicIndex, 1);
  EXPECT_EQ(speaker.mAudio.miSamplesPerSec, 32000);
  EXPECT_EQ(speaker.mAudio.muiChannelId, 0xA1u);
  EXPECT_EQ(speaker.mVideo.mucCodecType, 29);
  EXPECT_EQ(speaker.mVideo.mucFps, 20);
  EXPECT_EQ(speaker.mVideo.musWidth, 320);
  EXPECT_EQ(speaker.mVideo.musHeight, 240);
  EXPECT_EQ(speaker.mVideo.musBitDepth, 24);
  EXPECT_EQ(speaker.mVideo.muiChannelId, 0xB2u);
  EXPECT_EQ(speakers->mvecItems[1].mucMicIndex, 2);
  EXPECT_EQ(speakers->mvecItems[1].mucHasAudio, 0);

  // 5520: two users announced, one whole.
  Reset();
  Dispatch(Wire().U16(5520).U32(0).U16(2)
               .I64(101).Text("ann").U16(1).U8(2).U32(0x02000008).U8(3).U8(0).U32(4)
               .Text("").Text("").Text("").U8(0).Zeros(20).U8(0).Text("")
               .I64(102).Text("bob")
               .bytes());
  auto users = Only<UserInfoList>();
  ASSERT_TRUE(users);
  // The count says 2, but the second user ends after its name, so only the first user is
  // delivered.
  ASSERT_EQ(users->mvecItems.size(), 1u);
  EXPECT_STREQ(users->mvecItems[0].mszName, "ann");
  EXPECT_EQ(users->mvecItems[0].mucField7, 3) << "the entry's own byte";
  EXPECT_EQ(users->mvecItems[0].mucLevel, 2);
  EXPECT_TRUE(users->mvecItems[0].mbStateFlag);

  // 5541: media servers, the name cut to its 50 bytes.
  Reset();
  Dispatch(Wire().U16(5541).U32(1).U16(2).Text("10.0.0.1").U32(0x0A000001).U16(5000)
               .Text(std::string(50, 'n')).U32(2).U16(6000).bytes());
  auto servers = Only<AvsChanged>();
  ASSERT_TRUE(servers);
  EXPECT_EQ(servers->muiType, 1u);
  ASSERT_EQ(servers->mvecItems.size(), 2u);
  EXPECT_STREQ(servers->mvecItems[0].mszIp, "10.0.0.1");
  EXPECT_EQ(servers->mvecItems[0].muiValue, 0x0A000001u);
  EXPECT_EQ(servers->mvecItems[0].musPort, 5000);
  // A 50-byte name arrives whole, which shows that 50 bytes still fit.
  EXPECT_EQ(std::string(servers->mvecItems[1].mszIp), std::string(50, 'n'));

  // 5348: the mic queue in order.
  Reset();
  Dispatch(Wire().U16(5348).U8(3).I64(7).I64(8).I64(9).bytes());
  auto queue = Only<MicOrderList>();
  ASSERT_TRUE(queue);
  EXPECT_EQ(queue->mvecUserIds, (std::vector<std::uint64_t>{7, 8, 9}));

  // 5386 and 5388: entries as sent; a count of 0 or below means none.
  Reset();
  Dispatch(Wire().U16(5386).I64(kOwnId).U16(2).I64(1).U32(2).U32(3).I64(4).U32(5).U32(6)
               .bytes());
  auto black = Only<testbed::BlackList>();
  ASSERT_TRUE(black);
  ASSERT_EQ(black->mvecItems.size(), 2u);
  EXPECT_EQ(black->mvecItems[1].mui64UserId, 4u);
  EXPECT_EQ(black->mvecItems[1].muiValue1, 5u);
  EXPECT_EQ(black->mvecItems[1].muiValue2, 6u);
  // The count is read as signed. Each of 0, -1 and -32768 gives an empty list, and the record is
  // still delivered rather than dropped.
  for (std::int16_t count : {0, -1, -32768}) {
    SCOPED_TRACE(count);
    Reset();
    Dispatch(Wire().U16(5388).I64(kOwnId).U16(static_cast<std::uint16_t>(count)).bytes());
    auto none = Only<BlackIpList>();
    ASSERT_TRUE(none);
    EXPECT_TRUE(none->mvecItems.empty());
  }
  Reset();
  Dispatch(Wire().U16(5388).I64(kOwnId).U16(1).I64(1).U32(2).U32(3).U32(4).bytes());
  auto blackIp = Only<BlackIpList>();
  ASSERT_TRUE(blackIp);
  ASSERT_EQ(blackIp->mvecItems.size(), 1u);
  EXPECT_EQ(blackIp->mvecItems[0].muiField4, 4u);

  // 5535 and 5537: award blocks.
  Reset();
  // The I32(2) is the number of blocks. Each block that follows is a U32, a U32 and an I64.
  Dispatch(Wire().U16(5535).U32(1).I64(2).Text("win").U32(3).U32(4).I32(2)
               .U32(10).U32(11).I64(12).U32(20).U32(21).I64(22).bytes());
  auto big = Only<AwardBigSurprise>();
  ASSERT_TRUE(big);
  EXPECT_EQ(big->muiPackMark, 1u);
  EXPECT_EQ(big->mui64UserId, 2u);
  EXPECT_EQ(big->mstrUserName, "win");
  EXPECT_EQ(big->muiGiftId, 3u);
  EXPECT_EQ(big->muiField5, 4u);
  ASSERT_EQ(big->mvecItems.size(), 2u);
  EXPECT_EQ(big->mvecItems[1].muiAwardCount, 20u);
  EXPECT_EQ(big->mvecItems[1].muiAwardTimes, 21u);
  EXPECT_EQ(big->mvecItems[1].mui64Points, 22u);
  Reset();
  Dispatch(Wire().U16(5537).U32(1).I64(2).Text("luck").U32(3).U32(9).I32(2)
               .U32(5).U32(6).U32(7).U32(0).bytes());
  auto props = Only<AwardPropList>();
  ASSERT_TRUE(props);
  EXPECT_EQ(props->muiMaxTimes, 9u);
  // Each pair as the client reads it: multiple in the low half, times high.
  EXPECT_EQ(props->mvecItems, (std::vector<std::uint64_t>{6ull << 32 | 5, 7}));

  // 5554: every item with its value.
  Reset();
  Dispatch(Wire().U16(5554).I64(9).U8(3).U8(0).Text("mood").U8(1).Text("").U8(2)
               .Text(std::string(200, 'v')).bytes());
  auto changed = Only<UserInfoChanged>();
  ASSERT_TRUE(changed);
  EXPECT_EQ(changed->mui64UserId, 9u);
  ASSERT_EQ(changed->mvecItems.size(), 3u);
  EXPECT_EQ(changed->mvecItems[0], (std::pair<std::uint8_t, std::string>{0, "mood"}));
  EXPECT_EQ(changed->mvecItems[1].second, "");
  // A value of 200 bytes arrives whole, and an empty value stays empty.
  EXPECT_EQ(changed->mvecItems[2].second, std::string(200, 'v'));

  // 5590: extra data with professions per user.
  Reset();
  Wire extra;
  extra.U16(5590).U8(4).U32(2);
  // User 1: peer level 3 (tag 8), applaud 9 (tag 50), two professions (tag 84).
  extra.U32(8 + 2 + 5 + 1 + 4 + 16).U64(1).U8(8).U8(3).U8(50).U32(9).U8(84).U32(16)
      .U8(1).U8(2).U16(0).U32(100).U8(3).U8(4).U16(0).U32(200);
  // User 2: nothing but its id.
  extra.U32(8).U64(2);
  Dispatch(extra.bytes());
  auto data = Only<UserDataEx>();
  ASSERT_TRUE(data);
  EXPECT_EQ(data->mucFlag, 4);
  ASSERT_EQ(data->mvecItems.size(), 2u);
  EXPECT_EQ(data->mvecItems[0].mInfo.mui64UserId, 1u);
  EXPECT_EQ(data->mvecItems[0].mInfo.mucPeerLevel, 3);
  EXPECT_EQ(data->mvecItems[0].mInfo.muiApplaudCount, 9u);
  EXPECT_EQ(data->mvecItems[0].mInfo.muiProfessionCount, 2u);
  ASSERT_EQ(data->mvecItems[0].mvecProfessions.size(), 2u);
  EXPECT_EQ(data->mvecItems[0].mvecProfessions[1].mucType, 3);
  EXPECT_EQ(data->mvecItems[0].mvecProfessions[1].mucLevel, 4);
  EXPECT_EQ(data->mvecItems[0].mvecProfessions[1].muiGrowValue, 200u);
  EXPECT_EQ(data->mvecItems[1].mInfo.mui64UserId, 2u);
  EXPECT_TRUE(data->mvecItems[1].mvecProfessions.empty());

  // 5591: users entering; a schema of one extra byte each.
  Reset();
  Wire enter;
  enter.U16(5591).U8(1).U32(2).U32(1).U8(0);
  for (std::uint64_t id : {31, 32}) {
    // Each entry is 27 bytes: 8 for the id, 10 for the six-letter nick written with Buf, 2 for the
    // photo, 4 for the state, 1 for the voice, 1 for the power and 1 for the extra byte 0xEE,
    // which the event does not carry.
    enter.U32(8 + 4 + 6 + 2 + 4 + 1 + 1 + 1).U64(id).Buf("nick" + std::to_string(id)).U16(7)
        .U32(0x11).U8(2).U8(3).U8(0xEE);
  }
  Dispatch(enter.bytes());
  auto entered = Only<UserEnter>();
  ASSERT_TRUE(entered);
  EXPECT_EQ(entered->mucFlag, 1);
  ASSERT_EQ(entered->mvecItems.size(), 2u);
  EXPECT_EQ(entered->mvecItems[1].mui64UserId, 32u);
  EXPECT_STREQ(entered->mvecItems[1].mszNick, "nick32");
  EXPECT_EQ(entered->mvecItems[1].musPhotoNum, 7);
  EXPECT_EQ(entered->mvecItems[1].muiUserState, 0x11u);
  EXPECT_EQ(entered->mvecItems[1].mucVoiceState, 2);
  EXPECT_EQ(entered->mvecItems[1].mucPower, 3);
  EXPECT_TRUE(mDrops.empty());
}
// clang-format on

// Records meant for one user: delivered for the own id, dropped (with a log
// line) for anyone else.
TEST_F(RoomDispatcherTest, RecordsAddressedToAnotherUserAreDropped) {
  // Each builder takes the addressee as its argument. This lets one loop send the same body to
  // another user and then to the own id.
  struct Addressed {
    const char* mpName;
    std::function<Bytes(std::int64_t)> mBuild;
  };
  const std::vector<Addressed> cases = {
      {"5330", [](std::int64_t to) { return Wire().U16(5330).I64(1).I64(to).bytes(); }},
      {"5341", [](std::int64_t to) { return Wire().U16(5341).I64(to).U16(0).bytes(); }},
      {"5349", [](std::int64_t to) { return Wire().U16(5349).I64(1).I64(to).bytes(); }},
      {"5362",
       [](std::int64_t to) {
         return Wire().U16(5362).U8(0).I64(to).U8(0).I64(1).Text("").bytes();
       }},
      {"5384",
       [](std::int64_t to) {
         return Wire().U16(5384).U32(0).I64(to).U16(18).I64(1).I64(to).U16(0).I64(1).bytes();
       }},
      {"5386", [](std::int64_t to) { return Wire().U16(5386).I64(to).U16(0).bytes(); }},
      {"5388", [](std::int64_t to) { return Wire().U16(5388).I64(to).U16(0).bytes(); }},
      {"5414", [](std::int64_t to) { return Wire().U16(5414).U8(0).I64(to).bytes(); }},
      {"5419",
       [](std::int64_t to) { return Wire().U16(5419).I64(to).U16(3).U8(0).I64(1).bytes(); }},
      {"5524",
       [](std::int64_t to) {
         return Wire().U16(5524).U8(0).I64(to).I64(1).U32(0).Text("").U32(0).U32(0).bytes();
       }},
      {"5529", [](std::int64_t to) { return roombodies::Balance(to, 1); }},
  };
  for (const Addressed& c : cases) {
    SCOPED_TRACE(c.mpName);
    Reset();
    // Sent to user 77, the record produces no event and exactly one drop line, and that line names
    // both the message and the user.
    Dispatch(c.mBuild(kOtherId));
    EXPECT_TRUE(mProcess.Events().empty());
    ASSERT_EQ(mDrops.size(), 1u);
    EXPECT_NE(mDrops[0].find(std::string("dropped ") + c.mpName), std::string::npos) << mDrops[0];
    EXPECT_NE(mDrops[0].find("addressed to user 77"), std::string::npos) << mDrops[0];

    Reset();
    // The same body addressed to the own id gives exactly one event and writes no drop line.
    Dispatch(c.mBuild(kOwnId));
    EXPECT_EQ(mProcess.Events().size(), 1u);
    EXPECT_TRUE(mDrops.empty());
  }
}

// Only the server (sender 0) may ask for verification, and only with a link
// of the expected form; anything else is an ordinary broadcast.
TEST_F(RoomDispatcherTest, VerificationLinksComeOnlyFromTheServer) {
  const std::string link = std::string(kPrefix) + "?code=Ab-9_x.y~z&u=%41/";
  struct LinkCase {
    const char* mpName;
    std::int64_t mi64From;
    std::string mstrText;
    std::optional<std::string> mLink;  // none: an ordinary broadcast
  };
  // Among these cases, a link counts only when the sender is 0 and the text holds the prefix with
  // at least one allowed character after it. The link ends at a closing quote or, if there is
  // none, at the end of the text. An empty remainder, a "<" or a space makes the text an ordinary
  // broadcast.
  const std::vector<LinkCase> cases = {
      {"quoted link", 0, "<a href='" + link + "'>verify</a>", link},
      {"link without a closing quote", 0, "go to " + link, link},
      {"a user quoting a link", 5, "<a href='" + link + "'>", std::nullopt},
      {"the prefix alone", 0, std::string("x '") + kPrefix + "'", std::nullopt},
      {"markup after the prefix", 0, std::string(kPrefix) + "a<script>'", std::nullopt},
      {"a space after the prefix", 0, std::string(kPrefix) + "a b'", std::nullopt},
      {"another host", 0, "http://evil.test/identify/abc'", std::nullopt},
      {"no link at all", 0, "server notice", std::nullopt},
  };
  for (const LinkCase& c : cases) {
    SCOPED_TRACE(c.mpName);
    Reset();
    Dispatch(roombodies::Broadcast(c.mi64From, c.mstrText));
    if (c.mLink) {
      auto verify = Only<ChatVerifyCode>();
      ASSERT_TRUE(verify);
      EXPECT_EQ(verify->mstrLink, *c.mLink);
    } else {
      auto broadcast = Only<testbed::Broadcast>();
      ASSERT_TRUE(broadcast);
      EXPECT_EQ(broadcast->mstrText, c.mstrText);
      // The text and its length are passed on as sent, and the length leaves out the zero byte at
      // the end.
      EXPECT_EQ(broadcast->musTextLength, c.mstrText.size());
    }
  }
}

TEST_F(RoomDispatcherTest, KindsAndResultsWithNoCallbackCallNothing) {
  const std::vector<std::pair<const char*, Bytes>> cases = {
      {"5363 of kind 2", Wire().U16(5363).I64(1).U8(2).U8(1).bytes()},
      {"5540 kind 0, level 0", Wire().U16(5540).U8(0).U8(0).I64(1).U32(0).U32(0).U32(0).bytes()},
      {"5540 kind 0, level 6", Wire().U16(5540).U8(0).U8(0).I64(1).U32(6).U32(0).U32(0).bytes()},
      {"5540 kind 3", Wire().U16(5540).U8(3).U8(0).I64(1).U32(1).U32(0).U32(0).bytes()},
      {"5419 type 3, result 1", Wire().U16(5419).I64(kOwnId).U16(3).U8(1).I64(1).bytes()},
      {"5419 type 2, result 0", Wire().U16(5419).I64(kOwnId).U16(2).U8(0).I64(1).bytes()},
  };
  // Each body is well formed but has a kind or result with no callback. It reaches no event and
  // leaves exactly one drop line.
  for (const auto& [name, body] : cases) {
    SCOPED_TRACE(name);
    Reset();
    Dispatch(body);
    EXPECT_TRUE(mProcess.Events().empty());
    EXPECT_EQ(mDrops.size(), 1u);
  }
}

// Every mic-management answer prints its line, in a portable format, before
// the addressee is even looked at.
TEST_F(RoomDispatcherTest, MicManagementAnswersPrintTheirLine) {
  // The manager id -5 is printed with its sign, and the line is printed even though no one here is
  // the own id. The destination id is 2^53 + 1, which has no exact double, so the exact digits
  // show it is printed as an integer.
  Dispatch(Wire().U16(5419).I64(-5).U16(7).U8(1).I64(9007199254740993).bytes());
  ASSERT_EQ(mConsole.size(), 1u);
  EXPECT_EQ(mConsole[0],
            "RoomKernel MicPhone Manage: Result 1 DestUserID 9007199254740993 ManagerID -5, "
            "Type 7\n\n");
  EXPECT_TRUE(mProcess.Events().empty());

  Reset();
  // Type 3 with result 0 addressed to the own id prints its line and also produces GiveMic, with
  // the own id first and user 12 second.
  Dispatch(Wire().U16(5419).I64(kOwnId).U16(3).U8(0).I64(12).bytes());
  EXPECT_EQ(mConsole.size(), 1u);
  auto given = Only<GiveMic>();
  ASSERT_TRUE(given);
  EXPECT_EQ(given->mui64FirstUserId, static_cast<std::uint64_t>(kOwnId));
  EXPECT_EQ(given->mui64SecondUserId, 12u);
}

// Bad bodies reach no callback and leave one line each naming the message,
// the reason and the size, and nothing of what the body said.
TEST_F(RoomDispatcherTest, MalformedBodiesAreDroppedWithOneLogLine) {
  struct Bad {
    const char* mpName;
    Bytes mBody;
    const char* mpExpected;  // part of the log line
  };
  // clang-format off
  const std::vector<Bad> cases = {
      {"empty", {}, "body of 0 bytes: shorter than a message id"},
      {"one byte", {0xD7}, "body of 1 bytes: shorter than a message id"},
      {"unknown message", Wire().U16(4999).U32(1).bytes(), "dropped 4999 (6 bytes): no handler"},
      {"text count past the body",
       Wire().U16(5382).U32(0).I64(1).U8(0).U16(50).Raw("secret").bytes(),
       "dropped 5382 (23 bytes): malformed"},
      {"text over its limit", Wire().U16(5536).I64(1).Text(std::string(21, 's')).bytes(),
       "dropped 5536 (33 bytes): malformed"},
      {"chat mood over 1025",
       Wire().U16(5383).U32(0).I64(0).U16(1100).U16(1026).Raw(std::string(1026, 'm')).bytes(),
       "dropped 5383 (1044 bytes): malformed"},
      {"award count past the body", Wire().U16(5537).U32(1).I64(2).Text("").U32(3).U32(4).I32(1000)
       .U32(1).bytes(), "dropped 5537 (32 bytes): malformed"},
      {"negative award count", Wire().U16(5535).U32(1).I64(2).Text("").U32(3).U32(4).I32(-1)
       .bytes(), "dropped 5535 (28 bytes): malformed"},
      {"extended record cut inside a string", Wire().U16(5588).U64(1).U32(10).Raw("abc").bytes(),
       "dropped 5588 (17 bytes): malformed record (it ends at byte 10"},
      {"login answer with a reason past the body",
       Wire().U16(5516).U32(1).U8(1).U32(0).U32(0).U16(200).Raw("s3cret").bytes(),
       "dropped 5516 (23 bytes): malformed"},
  };
  // clang-format on
  for (const Bad& c : cases) {
    SCOPED_TRACE(c.mpName);
    Reset();
    Dispatch(c.mBody);
    EXPECT_TRUE(mProcess.Events().empty());
    // The malformed login answer must not reach the login hook either.
    EXPECT_TRUE(mHost.mvecHooks.empty());
    ASSERT_EQ(mDrops.size(), 1u);
    EXPECT_NE(mDrops[0].find(c.mpExpected), std::string::npos) << mDrops[0];
    EXPECT_EQ(mDrops[0].find("secret"), std::string::npos) << "a text of the body was logged";
  }
}

TEST_F(RoomDispatcherTest, WithoutAProcessTheRecordIsDroppedWithALine) {
  mHost.mpBase = nullptr;
  mHost.mpMedia = nullptr;
  mHost.mpValueAdded = nullptr;
  // With all three processes set to null, these three bodies are each dropped with a line saying
  // no process is set.
  for (const Bytes& body :
       {roombodies::Chat(0, 1, 0, "", "", "x"), Wire().U16(5412).I64(1).U32(2).bytes(),
        Wire().U16(5531).U8(0).bytes()}) {
    Reset();
    Dispatch(body);
    ASSERT_EQ(mDrops.size(), 1u);
    EXPECT_NE(mDrops[0].find("process is set"), std::string::npos) << mDrops[0];
  }
}

// The room password reaches the client with the login answer and the
// property change, and no log line ever carries it.
TEST_F(RoomDispatcherTest, TheRoomPasswordIsHandedOnButNeverLogged) {
  // clang-format off
  const auto loginAnswer = [](std::uint8_t aucResult) {
    // The result is a parameter so that the same body serves for both success and refusal. The U64
    // 0x100000009 passes on only its low 32 bits, 9.
    return Wire().U16(5516).U32(0xC0FFEE).U8(aucResult).U32(0).U32(0).Text("why").Text("")
        .U16(0).Text("topic").Text("hello").Text("pa55word").Text("").U32(3).U8(0).Text("")
        .U64(0x100000009).bytes();
  };
  // clang-format on
  Dispatch(loginAnswer(0));
  auto succeeded = Only<LoginSucc>();
  ASSERT_TRUE(succeeded);
  EXPECT_EQ(succeeded->muiToken, 0xC0FFEEu);
  EXPECT_EQ(succeeded->muiRoomState, 3u);
  EXPECT_EQ(succeeded->muiRoomProperty, 9u);
  EXPECT_EQ(succeeded->mstrTopic, "topic");
  EXPECT_EQ(succeeded->mstrSalutatory, "hello");
  EXPECT_EQ(succeeded->mstrRoomPassword, "pa55word");
  EXPECT_EQ(mHost.mvecHooks, (std::vector<std::string>{"login"}));

  // The same answers cut short at every length, a refusal and a property
  // change: whatever is reported or dropped, the log stays clean.
  std::vector<std::string> lines;
  const Bytes full = loginAnswer(0);
  // Every length from 0 up to one byte short of the full body is dispatched, and the drop lines
  // are collected so that the password check below covers all of them.
  for (std::size_t length = 0; length < full.size(); ++length) {
    Reset();
    Dispatch(Bytes(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(length)));
    lines.insert(lines.end(), mDrops.begin(), mDrops.end());
  }
  Reset();
  Dispatch(loginAnswer(3));
  // Only a success calls the login hook. The property change that follows is dispatched without a
  // Reset, and the drop lines from both go into the collected set.
  EXPECT_TRUE(mHost.mvecHooks.empty()) << "a refused login starts no key exchange";
  Dispatch(Wire().U16(5378).I64(1).Text("t").Text("s").Text("pa55word").U8(1).bytes());
  lines.insert(lines.end(), mDrops.begin(), mDrops.end());
  for (const std::string& line : lines) {
    EXPECT_EQ(line.find("pa55word"), std::string::npos) << line;
  }
}

TEST_F(RoomDispatcherTest, VisitorAnswerIsReportedThenTakenForTheLogin) {
  // The visitor answer raises both the VisitorUserInfo event and the host's visitor hook, with the
  // same id, nick and photo number.
  Dispatch(Wire().U16(5336).I64(900001).Text("guest").U16(12).bytes());
  auto visitor = Only<VisitorUserInfo>();
  ASSERT_TRUE(visitor);
  EXPECT_EQ(visitor->muiVisitorId, 900001u);
  EXPECT_EQ(visitor->mstrNick, "guest");
  EXPECT_EQ(visitor->musPhotoNum, 12);
  EXPECT_EQ(mHost.mvecHooks, (std::vector<std::string>{"visitor 900001 guest 12"}));

  // Without a base process the identity is still taken.
  Reset();
  // With no base process there is nothing to report to, but the host still receives the identity
  // through its hook.
  mHost.mpBase = nullptr;
  Dispatch(Wire().U16(5336).I64(5).Text("g").U16(1).bytes());
  EXPECT_EQ(mHost.mvecHooks, (std::vector<std::string>{"visitor 5 g 1"}));
}

TEST_F(RoomDispatcherTest, KeyExchangeAnswerGoesToTheHost) {
  // The hook gets kind 1 and a value of 16 bytes, as counted by U32(16). No process event is
  // raised.
  Dispatch(Wire().U16(5508).U32(1).I64(3).U8(0).U32(4).U32(16).Zeros(16).bytes());
  EXPECT_EQ(mHost.mvecHooks, (std::vector<std::string>{"key 1 16"}));
  EXPECT_TRUE(mProcess.Events().empty());
}

// An envelope's body is dispatched like any other, a further envelope
// included; past the depth bound the innermost one is dropped unopened.
TEST_F(RoomDispatcherTest, EnvelopesOpenUpToTheDepthBound) {
  // The body is a 2-byte id, a 4-byte length and 16 bytes of cipher, 22 bytes in all.
  const Bytes envelope = Wire().U16(5509).U32(16).Zeros(16).bytes();
  Dispatch(envelope);
  EXPECT_EQ(mHost.mvecHooks, (std::vector<std::string>{"envelope 16"}));
  ASSERT_EQ(mDrops.size(), 1u);
  EXPECT_NE(mDrops[0].find("could not be opened"), std::string::npos) << mDrops[0];

  Reset();
  const Bytes chat = roombodies::Chat(0, 8, 0, "", "", "sealed");
  // The opened body is dispatched like any other, so the chat inside it reaches its callback.
  mHost.mPlain = std::vector<char>(chat.begin(), chat.end());
  Dispatch(envelope);
  auto message = Only<ChatMessage>();
  ASSERT_TRUE(message);
  EXPECT_EQ(message->mstrContent, "sealed");

  // An envelope that opens onto itself: opened as deep as the bound allows.
  Reset();
  mHost.mPlain = std::vector<char>(envelope.begin(), envelope.end());
  Dispatch(envelope);
  // The host opens the envelope exactly kMaxEnvelopeDepth times. The envelope that would need one
  // more level is dropped with a single line, and no event is raised.
  EXPECT_EQ(mHost.mvecHooks.size(), static_cast<std::size_t>(CRoomDispatcher::kMaxEnvelopeDepth));
  EXPECT_TRUE(mProcess.Events().empty());
  ASSERT_EQ(mDrops.size(), 1u);
  EXPECT_NE(mDrops[0].find("dropped 5509 (22 bytes): envelopes nested deeper than 8"),
            std::string::npos)
      << mDrops[0];
}

}  // namespace
