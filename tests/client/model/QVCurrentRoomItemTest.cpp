/*
 * Exercises QVCurrentRoomItem, the model of the entered room: login flags, the full, manager and
 * recent user lists, mics and speakers, media servers, recommended rooms and the gift catalogue.
 * The fixture signs in user 100, enters room 8001 and installs RecordingRoomDelegate as the
 * session's room delegate. Delegate calls queued by the room become strings that can be compared
 * after loop.runPending(). The gift tests add helpers that fake downloaded pictures and the gift
 * archive through uitily, and the last test drives the room from worker threads and the main
 * thread at once.
 */
#include "client/model/QVCurrentRoomItem.h"

#include <gtest/gtest.h>

#include <any>
#include <atomic>
#include <filesystem>
#include <set>
#include <thread>

#include <nlohmann/json.hpp>

#include "client/model/QVAVSInfoItem.h"
#include "client/model/QVCurrentUserItem.h"
#include "client/model/QVGiftItem.h"
#include "client/model/QVMessageItem.h"
#include "client/model/QVMicInfoItem.h"
#include "client/model/QVPublicNoticeMessageItem.h"
#include "client/model/QVSettingsKeys.h"
#include "client/model/QVSourceGiftCategoryItem.h"
#include "client/model/QVUitily.h"
#include "tests/client/support/SessionFixture.h"

namespace qv {
namespace {

using nlohmann::json;

// What the room window hears of the entered room, one line per call.
struct RecordingRoomDelegate final : QVRoomStateDelegate {
  // Each override appends one line, so a test can compare both the order and the content of the
  // callbacks.
  void OnUserEnter(std::int64_t userID) override { calls.push_back("OnUserEnter " + std::to_string(userID)); }
  void OnRecentUserListRefresh() override { calls.emplace_back("OnRecentUserListRefresh"); }
  void OnPrivateChatNotify(const std::shared_ptr<QVBaseMessageItem>& message) override {
    // Anything that is not a public notice is logged as "?", so a wrong message type shows up in
    // the recorded calls.
    const auto* notice = dynamic_cast<const QVPublicNoticeMessageItem*>(message.get());
    calls.push_back("OnPrivateChatNotify " +
                    (notice != nullptr ? std::to_string(notice->noticeType()) + " " + notice->reasonDescription()
                                       : std::string("?")));
  }
  std::vector<std::string> calls;
};

// Ids are kept in list order, so comparisons check the ordering as well as the membership.
std::vector<std::int64_t> ids(const QVCurrentRoomItem::UserList& users) {
  std::vector<std::int64_t> result;
  for (const auto& user : users) result.push_back(user->ID());
  return result;
}

std::vector<int> indexes(const QVCurrentRoomItem::MicList& mics) {
  std::vector<int> result;
  for (const auto& mic : mics) result.push_back(mic->micIndex());
  return result;
}

// A signed-in user (100, VIP, peer level and power 0) in an entered room,
// with the room window listening.
class QVCurrentRoomItemTest : public testing::SessionFixture {
 protected:
  static constexpr std::int64_t kSelf = 100;

  // The session receives a raw pointer to the member roomWindow, which lives exactly as long as
  // the fixture.
  QVCurrentRoomItemTest() {
    self = std::make_shared<QVCurrentUserItem>(*session);
    self->setID(kSelf);
    session->setCurrentUserItem(self);
    room = QVCurrentRoomItem::initWithId(8001, session.get());
    self->setCurrentRoomItem(room);
    session->setRoomDelegate(&roomWindow);
  }
  // The signed-in user may be listed in its own room: the leave clears the
  // room, as the room manager's does.
  ~QVCurrentRoomItemTest() override { room->clearUserData(); }

  // An empty name falls back to "user<id>"; tests that need a nameless user clear it afterwards.
  std::shared_ptr<QVUserItem> user(std::int64_t id, const std::string& name = "", std::int32_t power = 0) {
    auto made = std::make_shared<QVUserItem>(session.get());
    made->setID(id);
    made->setName(name.empty() ? "user" + std::to_string(id) : name);
    made->setPower(power);
    return made;
  }
  std::shared_ptr<QVMessageItem> privateMessage(std::int64_t from, std::int64_t to) {
    auto message = std::make_shared<QVMessageItem>(session.get());
    message->setFromID(from);
    message->setToID(to);
    // isMine follows from whether the sender is the signed-in user, so outgoing and incoming
    // messages differ only by their ids.
    message->setIsMine(from == kSelf);
    message->setChatType(QVBaseMessageItem::kChatPrivate);
    return message;
  }
  std::shared_ptr<QVMicInfoItem> mic(int index) { return QVMicInfoItem::initWithMicIndex(index, true, 0, 0, 0, 0); }

  RecordingRoomDelegate roomWindow;
  std::shared_ptr<QVCurrentUserItem> self;
  std::shared_ptr<QVCurrentRoomItem> room;
};

TEST_F(QVCurrentRoomItemTest, ANewRoomAllowsChatAndFlowersAndHasNoMics) {
  const auto fresh = QVCurrentRoomItem::initWithId(42, session.get());
  EXPECT_EQ(fresh->ID(), 42);
  EXPECT_EQ(fresh->token(), 0);
  EXPECT_EQ(fresh->state(), 0);
  EXPECT_EQ(fresh->property(), 0);
  EXPECT_FALSE(fresh->topic());
  EXPECT_FALSE(fresh->salutatory());
  EXPECT_TRUE(fresh->allowPublicChat());
  EXPECT_TRUE(fresh->allowFlowers());
  EXPECT_FALSE(fresh->isBigVideo());
  EXPECT_FALSE(fresh->openVideo());
  EXPECT_FALSE(fresh->isCanSpeaker());
  EXPECT_FALSE(fresh->isSucGetGiftList());
  // The current mic index starts at 1 even while the mic list is empty.
  EXPECT_EQ(fresh->currentMicIndex(), 1u);
  EXPECT_EQ(fresh->selfLostRate(), 0.0F);
  EXPECT_FALSE(fresh->selectedAvsInfoItem());
  EXPECT_TRUE(fresh->micList().empty());
  EXPECT_FALSE(fresh->micInfoItemWithMicIndex(1));
  EXPECT_FALSE(fresh->speakerItemWithMicIndex(0));
  EXPECT_TRUE(fresh->userList().empty());
  EXPECT_TRUE(fresh->micOrderList().empty());
  EXPECT_TRUE(fresh->sourceGiftList().empty());
  EXPECT_TRUE(fresh->meadiaRecommnetList().empty());
  fresh->setName("大厅");
  // navTitle is the room name followed by the id in parentheses.
  EXPECT_EQ(fresh->navTitle(), "大厅(42)");
}

TEST_F(QVCurrentRoomItemTest, TheLoginValuesSetTheFlagsFromTheirBits) {
  struct Case {
    std::int32_t state;
    std::int64_t property;
    bool flowers, publicChat, video, bigVideo;
  };
  // Read from the cases: state bit 0 allows flowers and bit 1 allows public chat. Property 0x200
  // opens video, and 0x20000000 or 0x40000000 marks big video. 0x1FF, 0x80000000 and state 4 set
  // none of the flags, while -1 sets all four.
  const std::vector<Case> cases = {
      {0, 0, false, false, false, false},
      {1, 0, true, false, false, false},
      {2, 0, false, true, false, false},
      {3, 0x200, true, true, true, false},
      {4, 0x1FF, false, false, false, false},
      {0, 0x20000000, false, false, false, true},
      {0, 0x40000000, false, false, false, true},
      {0, 0x60000200, false, false, true, true},
      {0, 0x80000000, false, false, false, false},
      {-1, -1, true, true, true, true},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(std::to_string(test.state) + " / " + std::to_string(test.property));
    // Token and texts are the same on every round, so only the flags vary between cases.
    room->setValusWithToken(77, test.state, test.property, "<b>topic</b>", "hello");
    EXPECT_EQ(room->token(), 77);
    EXPECT_EQ(room->state(), test.state);
    EXPECT_EQ(room->property(), test.property);
    EXPECT_EQ(room->allowFlowers(), test.flowers);
    EXPECT_EQ(room->allowPublicChat(), test.publicChat);
    EXPECT_EQ(room->openVideo(), test.video);
    EXPECT_EQ(room->isBigVideo(), test.bigVideo);
    EXPECT_EQ(room->topic(), "<b>topic</b>") << "kept raw; escaped where HTML is written";
    EXPECT_EQ(room->salutatory(), "hello");
  }
}

TEST_F(QVCurrentRoomItemTest, OnlyTheVideoKindOfTheRoomPropertyAnswersItsBitsValue) {
  struct Case {
    std::int64_t property, kind, answer;
  };
  // Only kind 512 answers, masking the property with 0x200: 0x3FF gives 0x200, 0x1FF gives 0 and
  // -1 gives 0x200. Every other kind answers 0.
  const std::vector<Case> cases = {
      {0x200, 512, 0x200}, {0x3FF, 512, 0x200}, {0x1FF, 512, 0}, {0x200, 511, 0},
      {0x200, 513, 0},     {0x200, 0, 0},       {0x200, 1, 0},   {-1, 512, 0x200},
  };
  for (const Case& test : cases) {
    room->setValusWithToken(0, 0, test.property, std::nullopt, std::nullopt);
    EXPECT_EQ(room->getRoomProperty(test.kind), test.answer) << test.property << " kind " << test.kind;
  }
}

TEST_F(QVCurrentRoomItemTest, NamesAreEveryoneAndMeBeforeTheList) {
  room->addUserItem(user(200, "小明"));
  auto nameless = user(300);
  nameless->setName("");
  room->addUserItem(nameless);
  struct Case {
    std::int64_t id;
    std::optional<std::string> name;
  };
  // Ids 0 and kSelf have fixed names that win before the user list is searched. An empty name
  // (300) and an unknown id (999) both give nothing.
  const std::vector<Case> cases = {
      {0, "所有人"}, {kSelf, "我"}, {200, "小明"}, {300, std::nullopt}, {999, std::nullopt},
  };
  for (const Case& test : cases) EXPECT_EQ(room->nameWithID(test.id), test.name) << test.id;
  // The signed-in user was never added to the list, yet it is still found by id.
  EXPECT_EQ(room->userItemWithId(kSelf), self) << "the signed-in user answers for its own id";
}

TEST_F(QVCurrentRoomItemTest, SpeakingIsAllowedForAnyRankAndStaysAllowed) {
  struct Case {
    const char* what;
    std::int32_t vip, peer, power;
    bool stored, answer;
  };
  // Either the stored flag or any nonzero VIP level, peer level or power makes the answer true.
  const std::vector<Case> cases = {
      {"no rank, not set", 0, 0, 0, false, false}, {"no rank, set", 0, 0, 0, true, true},
      {"VIP", 1, 0, 0, false, true},              {"peer", 0, 2, 0, false, true},
      {"power", 0, 0, 4, false, true},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.what);
    // A fresh room for each case keeps a grant from an earlier case from carrying over.
    const auto fresh = QVCurrentRoomItem::initWithId(1, session.get());
    fresh->setIsCanSpeaker(test.stored);
    self->setVipLevel(test.vip);
    self->setPeerLevel(test.peer);
    self->setPower(test.power);
    EXPECT_EQ(fresh->isCanSpeaker(), test.answer);
    self->setVipLevel(0);
    self->setPeerLevel(0);
    self->setPower(0);
    EXPECT_EQ(fresh->isCanSpeaker(), test.answer) << "kept once granted";
  }
}

TEST_F(QVCurrentRoomItemTest, AUserIsListedOncePerIdAndLeavesNoGhost) {
  // Power 6 puts this user in the manager list, and its private message puts it in the recent
  // list; 150 and 250 have power 0 and go into neither.
  auto first = user(200, "first", 6);
  first->addPrivateMessageItem(privateMessage(200, kSelf));
  room->addUserItem(user(150));
  room->addUserItem(first);
  room->addUserItem(user(250));
  EXPECT_EQ(ids(room->managerUserList()), std::vector<std::int64_t>{200});
  EXPECT_EQ(ids(room->recentUserList()), std::vector<std::int64_t>{200}) << "a user with private messages";

  // The same user enters again, now without power: it takes the place of the
  // first entry everywhere and keeps the conversation.
  auto again = user(200, "again", 0);
  room->addUserItem(again);
  // The replacement keeps the first entry's place between 150 and 250.
  EXPECT_EQ(ids(room->userList()), (std::vector<std::int64_t>{150, 200, 250}));
  EXPECT_EQ(room->userItemWithId(200), again);
  EXPECT_TRUE(room->managerUserList().empty()) << "no power any more";
  ASSERT_EQ(room->recentUserList().size(), 1u);
  EXPECT_EQ(room->recentUserList().front(), again);
  EXPECT_EQ(again->privateMessageList().size(), 1u);

  // Re-entering with power 7 brings the user back into the manager list, so membership follows the
  // power of the latest entry.
  room->addUserItem(user(200, "manager", 7));
  EXPECT_EQ(ids(room->managerUserList()), std::vector<std::int64_t>{200});

  // A leave reported with the first (stale) object still removes the user.
  room->removeUserItem(first);
  // Removal matches by id, not by object, so the stale first object still removes the newer entry.
  EXPECT_EQ(ids(room->userList()), (std::vector<std::int64_t>{150, 250}));
  EXPECT_TRUE(room->managerUserList().empty());
  EXPECT_TRUE(room->recentUserList().empty());
  EXPECT_FALSE(room->userItemWithId(200));
  EXPECT_FALSE(room->nameWithID(200));
}

TEST_F(QVCurrentRoomItemTest, ASearchMatchesNamesWithoutCaseAndIdDigits) {
  room->addUserItem(user(5120, "Anna", 6));
  room->addUserItem(user(777, "mike12", 6));
  room->addUserItem(user(888, "MIKE", 0));
  room->addUserItem(user(999, "Zed", 5));
  room->addUserItemAtRecentUserList(user(4120, "bob"));
  struct Case {
    std::string text;
    int type;
    std::vector<std::int64_t> found;
  };
  // Type 0 searches all users, type 1 the managers (Anna, mike12 and Zed have power), type 2 the
  // recent list, and other types find nothing. "MiKe" in type 1 loses MIKE because it has power 0.
  // "12" in type 2 finds bob through the digits of 4120.
  const std::vector<Case> cases = {
      {"12", 1, {5120, 777}},  // the id of Anna, the name of mike12
      {"mike", 0, {777, 888}},
      {"MiKe", 1, {777}},
      {"99", 1, {999}},
      {"12", 2, {4120}},
      {"zzz", 0, {}},
      {"12", 3, {}},
      {"12", -1, {}},
  };
  for (const Case& test : cases) {
    EXPECT_EQ(ids(room->searchResult(test.text, test.type)), test.found) << test.text << " in list " << test.type;
  }
}

TEST_F(QVCurrentRoomItemTest, ListsSortByRankWithTheSignedInUserFirst) {
  room->addUserItem(user(300, "", 0));
  room->addUserItem(user(200, "", 6));
  room->addUserItem(self);
  room->addUserItem(user(150, "", 0));
  room->addUserItem(user(250, "", 10));
  room->sortUserList();
  // The signed-in user leads whatever its power, then higher power comes first (10, then 6). Of
  // the two with power 0, 150 comes before 300 even though 300 was added first.
  EXPECT_EQ(ids(room->userList()), (std::vector<std::int64_t>{kSelf, 250, 200, 150, 300}));
  room->sortManagerUserList();
  EXPECT_EQ(ids(room->managerUserList()), (std::vector<std::int64_t>{250, 200}));
}

TEST_F(QVCurrentRoomItemTest, ARecentPeerGoesToTheFrontOnce) {
  // Each add puts the peer at the front, and a repeat moves it there: 1, then 2 1, then 1 2.
  room->addUserItemAtRecentUserList(user(1));
  room->addUserItemAtRecentUserList(user(2));
  room->addUserItemAtRecentUserList(user(1));
  EXPECT_EQ(ids(room->recentUserList()), (std::vector<std::int64_t>{1, 2}));
}

TEST_F(QVCurrentRoomItemTest, APrivateMessageFromAStrangerAddsAHiddenPlaceholder) {
  room->addUserItem(user(200, "小明"));
  int posted = 0;
  // The observer sums the int each post carries, so posted counts the messages reported as new.
  ObserverToken observer = notifications.addObserver(
      std::string(kNewPrivateMessageNotification), [&](const Notification& note) { posted += std::any_cast<int>(note.object); });

  // An unknown sender gets a placeholder user that is in hermit state, named by its id and put in
  // the recent list.
  room->addPrivateMessageItem(privateMessage(999, kSelf));
  const std::shared_ptr<QVUserItem> stranger = room->userItemWithId(999);
  ASSERT_TRUE(stranger);
  EXPECT_TRUE(stranger->isHermitState());
  EXPECT_EQ(stranger->name(), "999");
  EXPECT_EQ(ids(room->recentUserList()), std::vector<std::int64_t>{999});
  EXPECT_TRUE(roomWindow.calls.empty()) << "told later, on the main thread";
  loop.runPending();
  // The stranger's entry is announced before the recent-list refresh.
  EXPECT_EQ(roomWindow.calls, (std::vector<std::string>{"OnUserEnter 999", "OnRecentUserListRefresh"}));
  EXPECT_EQ(posted, 1);

  // The user's own message to a listed user: that user goes in front, and
  // nothing counts as new.
  roomWindow.calls.clear();
  room->addPrivateMessageItem(privateMessage(kSelf, 200));
  // Another from the same peer changes nothing in the list.
  room->addPrivateMessageItem(privateMessage(200, kSelf));
  loop.runPending();
  // Writing to 200 moved it to the front, ahead of 999.
  EXPECT_EQ(ids(room->recentUserList()), (std::vector<std::int64_t>{200, 999}));
  EXPECT_EQ(roomWindow.calls, std::vector<std::string>{"OnRecentUserListRefresh"});
  // Only the incoming message from 200 raised the count; the user's own message added nothing.
  EXPECT_EQ(posted, 2);
  // The list holds 200 and the 999 placeholder.
  EXPECT_EQ(room->userList().size(), 2u) << "no placeholder for a listed peer";

  room->sendPrivateTipMessage("您已经在房间啦！");
  loop.runPending();
  // The tip reaches the delegate as a notice of type 1005 whose reason is the tip text.
  EXPECT_EQ(roomWindow.calls.back(), "OnPrivateChatNotify 1005 您已经在房间啦！");
}

TEST_F(QVCurrentRoomItemTest, MicsAreFoundByIndexEvenWithAGap) {
  // The room server lists mics 0, 3 and 2 (1 is missing), then 2 again.
  room->addMicInfoItem(nullptr);
  room->addMicInfoItem(mic(0));
  room->addMicInfoItem(mic(3));
  room->addMicInfoItem(mic(2));
  const auto resent = mic(2);
  room->addMicInfoItem(resent);
  // The list is kept in index order, and the resent mic 2 replaces the first one instead of being
  // added.
  EXPECT_EQ(indexes(room->micList()), (std::vector<int>{0, 2, 3}));
  EXPECT_EQ(room->micInfoItemWithMicIndex(2), resent);
  for (const auto& listed : room->micList()) {
    // A mic without a speaker carries a placeholder speaker with that fixed name and the mic's own
    // index.
    const auto nobody = listed->speakerUserItem();
    ASSERT_TRUE(nobody);
    EXPECT_EQ(nobody->name(), "此麦当前无人");
    EXPECT_EQ(nobody->micIndex(), listed->micIndex());
  }

  auto speaker = user(200);
  speaker->setMicIndex(2);
  // The last field of the audio info and of the video info are the values that
  // speakerItemWithChannelID is checked against.
  speaker->setAudioInfo(RKN_STRU_AUDIO_INFO{4, 44100, 64, 2, 16, 0x1234});
  speaker->setVideoInfo(RKN_STRU_VIDEO_INFO{28, 8, 176, 144, 24, 0x5678});
  EXPECT_TRUE(room->addSpeakerItem(speaker));
  EXPECT_EQ(room->speakerItemWithMicIndex(2), speaker) << "on mic 2, not on the third mic of the list";
  EXPECT_EQ(room->speakerItemWithMicIndex(3)->name(), "此麦当前无人");
  EXPECT_EQ(room->speakerItemWithChannelID(0x1234), speaker);
  EXPECT_EQ(room->speakerItemWithChannelID(0x5678), speaker);
  EXPECT_FALSE(room->speakerItemWithChannelID(0x9999));
  EXPECT_TRUE(room->isExistAtSpeakerUserList(200));
  EXPECT_FALSE(room->isExistAtSpeakerUserList(300));

  // Mic and video open states are separate per mic: opening video on mic 2 leaves its mic state
  // closed.
  room->setMicOpenState(true, 3);
  room->setVideoOpenState(true, 2);
  room->setMicOpenState(true, 1);  // no such mic: nothing
  EXPECT_TRUE(room->micInfoItemWithMicIndex(3)->getMicStateOpenState());
  EXPECT_FALSE(room->micInfoItemWithMicIndex(2)->getMicStateOpenState());
  EXPECT_TRUE(room->micInfoItemWithMicIndex(2)->getVideoStateOpenState());
  EXPECT_FALSE(room->micInfoItemWithMicIndex(0)->getMicStateOpenState());
}

TEST_F(QVCurrentRoomItemTest, ASpeakerForAMicTheRoomLacksIsRefused) {
  for (int index = 0; index < 4; ++index) room->addMicInfoItem(mic(index));
  // With mics 0 to 3 listed, any index past them or below zero is refused and no placeholder is
  // replaced.
  for (const int index : {4, 5, 1000, -1}) {
    auto speaker = user(200);
    speaker->setMicIndex(index);
    EXPECT_FALSE(room->addSpeakerItem(speaker)) << index;
  }
  for (const auto& listed : room->micList()) EXPECT_EQ(listed->speakerUserItem()->name(), "此麦当前无人");
  EXPECT_FALSE(room->addSpeakerItem(nullptr));
}

TEST_F(QVCurrentRoomItemTest, MediaServersAreFoundByAddressAndPort) {
  // Addresses are stored as integers, and the lookup compares them with a dotted string as well as
  // the port, so two servers at one address stay apart by port.
  room->setAvsInfoList({QVAVSInfoItem::initWithName("电信1", 0x7F000001, 9000),
                        QVAVSInfoItem::initWithName("联通1", 0x7F000002, 9000),
                        QVAVSInfoItem::initWithName("联通2", 0x7F000002, 9001)});
  EXPECT_EQ(room->avsInfoItem("127.0.0.2", 9001)->avsName(), "联通2");
  EXPECT_EQ(room->avsInfoItem("127.0.0.1", 9000)->avsName(), "电信1");
  EXPECT_FALSE(room->avsInfoItem("127.0.0.1", 9001));
  EXPECT_FALSE(room->avsInfoItem("127.0.0.3", 9000));
}

TEST_F(QVCurrentRoomItemTest, RecommendedRoomsNeedAnId) {
  // Entries with id 0 or without an id are dropped, and the rest keep their order.
  const std::optional<QVXmlDocument> answer = QVXmlDocument::parse(R"(<list><guess>
    <hall id="55" name="热门" usercount="12" port="8000" ip="10.1.1.1" pic="http://p/55.jpg"/>
    <hall id="0" name="none"/><hall name="no id"/>
    <hall id="56" name="second"/></guess></list>)");
  ASSERT_TRUE(answer);
  room->setMediaRecommentListWithList(answer->elements("//guess//hall"));
  const auto rooms = room->meadiaRecommnetList();
  ASSERT_EQ(rooms.size(), 2u);
  EXPECT_EQ(rooms[0]->ID(), 55);
  EXPECT_EQ(rooms[0]->name(), "热门");
  EXPECT_EQ(rooms[0]->curUser(), 12);
  EXPECT_EQ(rooms[0]->port(), 8000);
  EXPECT_EQ(rooms[0]->ipString(), "10.1.1.1");
  EXPECT_EQ(rooms[0]->picURL(), "http://p/55.jpg");
  EXPECT_EQ(rooms[1]->ID(), 56);
  room->setMediaRecommentListWithList({});
  EXPECT_TRUE(room->meadiaRecommnetList().empty()) << "a new answer replaces the list";
}

class QVCurrentRoomGiftTest : public QVCurrentRoomItemTest {
 protected:
  // This is the file name under which a downloaded picture of the gift is expected.
  std::filesystem::path imageOf(std::int64_t giftID) const {
    return dir.paths().resourceDir() / "ResourceImages" / (std::to_string(giftID) + "_a_t.png");
  }
  // This fakes one download by writing the picture file and appending the gift's entry, with its
  // checksum, to the archived gift list.
  void downloaded(std::int64_t giftID, const std::string& md5) {
    ASSERT_TRUE(uitily->saveFileAtApplicationResource("png", imageOf(giftID).filename().string()));
    json archived = uitily->localGiftList().value_or(json::array());
    archived.push_back(json{{"ID", giftID}, {"NAME", "g"}, {"at_pic_md5", md5}});
    ASSERT_TRUE(uitily->recodeGiftListAtApplicationResource(archived));
  }
  std::vector<std::int64_t> archivedIds() const {
    std::vector<std::int64_t> result;
    for (const json& entry : uitily->localGiftList().value_or(json::array())) {
      result.push_back(entry.value("ID", std::int64_t{0}));
    }
    return result;
  }
  // The result has two categories, and the second always holds gift 30 with checksum "c".
  static json catalogue(const std::vector<std::pair<std::int64_t, std::string>>& gifts) {
    json items = json::array();
    for (const auto& [id, md5] : gifts) items.push_back(json{{"gift_id", id}, {"gift_name", "礼物"}, {"at_pic_md5", md5}});
    return json::array({json{{"category_name", "热门"}, {"category_id", 1}, {"gift_item", items}},
                        json{{"category_name", "其他"}, {"category_id", 2},
                             {"gift_item", json::array({json{{"gift_id", 30}, {"at_pic_md5", "c"}}})}}});
  }
};

TEST_F(QVCurrentRoomGiftTest, TheCatalogueReplacesTheOldOneAndIsFoundById) {
  room->setSourceGiftListWithXMLData(catalogue({{10, "a"}, {20, "b"}}));
  EXPECT_TRUE(room->isSucGetGiftList());
  ASSERT_EQ(room->sourceGiftList().size(), 2u);
  EXPECT_EQ(room->sourceGiftList()[0]->name(), "热门");
  std::vector<std::int64_t> all;
  // combineGiftCategoryList joins the categories in order: 10 and 20 from the first, then 30.
  for (const auto& gift : room->combineGiftCategoryList()) all.push_back(gift->ID());
  EXPECT_EQ(all, (std::vector<std::int64_t>{10, 20, 30}));
  EXPECT_EQ(room->giftItemWithId(20)->name(), "礼物");
  EXPECT_FALSE(room->giftItemWithId(40));

  room->setSourceGiftListWithXMLData(json::array());
  EXPECT_TRUE(room->sourceGiftList().empty());
  EXPECT_TRUE(room->isSucGetGiftList()) << "an empty answer still counts as received";
}

TEST_F(QVCurrentRoomGiftTest, AGiftWhosePictureChangedLosesItsFileAndArchiveEntry) {
  downloaded(10, "a1");  // its picture changes
  downloaded(20, "b1");  // unchanged
  downloaded(40, "d1");  // no longer sold: nothing to compare with
  room->setSourceGiftListWithXMLData(catalogue({{10, "a2"}, {20, "b1"}}));
  EXPECT_FALSE(std::filesystem::exists(imageOf(10)));
  EXPECT_TRUE(std::filesystem::exists(imageOf(20)));
  EXPECT_TRUE(std::filesystem::exists(imageOf(40)));
  // The archive keeps its order with only gift 10's entry removed; 40 is kept because the
  // catalogue has no checksum to compare it with.
  EXPECT_EQ(archivedIds(), (std::vector<std::int64_t>{20, 40}));

  // The picture is downloaded again under the new checksum; the next
  // catalogue leaves it alone.
  downloaded(10, "a2");
  room->setSourceGiftListWithXMLData(catalogue({{10, "a2"}, {20, "b1"}}));
  EXPECT_TRUE(std::filesystem::exists(imageOf(10)));
  // The entry written by the new download is appended at the end and survives the matching
  // catalogue.
  EXPECT_EQ(archivedIds(), (std::vector<std::int64_t>{20, 40, 10}));
}

TEST_F(QVCurrentRoomGiftTest, AnArchiveWhoseEveryPictureChangedIsEmptied) {
  downloaded(10, "a1");
  room->setSourceGiftListWithXMLData(catalogue({{10, "a2"}}));
  EXPECT_TRUE(archivedIds().empty());
  // Downloaded again: a new catalogue must not delete the new picture for an
  // old entry left behind.
  downloaded(10, "a2");
  room->setSourceGiftListWithXMLData(catalogue({{10, "a2"}}));
  EXPECT_TRUE(std::filesystem::exists(imageOf(10)));
  EXPECT_EQ(archivedIds(), std::vector<std::int64_t>{10});
}

TEST_F(QVCurrentRoomItemTest, ClearingForgetsPeopleMicsQueueAndGifts) {
  room->addUserItem(user(200, "", 6));
  room->addUserItemAtRecentUserList(user(300));
  room->addMicInfoItem(mic(0));
  room->setMicOrderList({user(200)});
  room->setSourceGiftListWithXMLData(json::array({json{{"category_name", "c"}, {"gift_item", json::array()}}}));
  room->setAvsInfoList({QVAVSInfoItem::initWithName("s", 1, 2)});
  // The gift category is added without an id, so clearing is shown to empty the catalogue whatever
  // its contents.
  room->clearUserData();
  EXPECT_TRUE(room->userList().empty());
  EXPECT_TRUE(room->managerUserList().empty());
  EXPECT_TRUE(room->recentUserList().empty());
  EXPECT_TRUE(room->micList().empty());
  EXPECT_TRUE(room->micOrderList().empty());
  EXPECT_TRUE(room->sourceGiftList().empty());
  EXPECT_EQ(room->avsInfoList().size(), 1u) << "the media servers stay for the reconnection";
}

// Chat workers record private exchanges while the main thread adds and
// clears users and reads the lists. Run under ThreadSanitizer by hand; here
// it checks that every list stays one entry per id.
TEST_F(QVCurrentRoomItemTest, WorkersRecordPrivateMessagesWhileTheMainThreadChangesUsers) {
  // Workers write to peers 1000 to 1039, alternating incoming and outgoing messages. The main loop
  // adds users with the same ids and powers 0 to 2 and clears the room every 50 rounds.
  constexpr int kWorkers = 4;
  constexpr int kMessagesEach = 300;
  std::atomic<bool> go{false};
  std::vector<std::thread> workers;
  for (int w = 0; w < kWorkers; ++w) {
    workers.emplace_back([&, w] {
      while (!go.load()) std::this_thread::yield();
      for (int i = 0; i < kMessagesEach; ++i) {
        const std::int64_t peer = 1000 + (i * 7 + w) % 40;
        room->addPrivateMessageItem(privateMessage(i % 2 == 0 ? peer : kSelf, i % 2 == 0 ? kSelf : peer));
        static_cast<void>(room->userItemWithId(peer));
        static_cast<void>(room->speakerItemWithChannelID(static_cast<std::uint32_t>(peer)));
      }
    });
  }
  go = true;
  for (int round = 0; round < 200; ++round) {
    room->addUserItem(user(1000 + round % 40, "", round % 3));
    room->addMicInfoItem(mic(round % 4));
    if (round % 50 == 49) room->clearUserData();
    room->sortUserList();
    static_cast<void>(room->searchResult("10", 0));
    static_cast<void>(room->recentUserList());
  }
  for (std::thread& worker : workers) worker.join();
  // Pending delegate calls run only after the join, once every worker has finished.
  loop.runPending();

  for (const auto& list : {room->userList(), room->recentUserList(), room->managerUserList()}) {
    const std::vector<std::int64_t> listed = ids(list);
    EXPECT_EQ(std::set<std::int64_t>(listed.begin(), listed.end()).size(), listed.size()) << "an id listed twice";
  }
}

}  // namespace
}  // namespace qv
