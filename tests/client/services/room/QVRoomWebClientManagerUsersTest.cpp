/*
 * Checks how the room manager turns the room kernel's user callbacks into the current room's user
 * list, the user items' fields and the window delegate's lines. The fixture signs in, picks a
 * room, answers the login and only then attaches the recording delegate, so each test starts in an
 * entered room with no entry lines recorded. userRecord builds kernel user records with nicks in
 * GB18030, and take() hands back and clears the window's lines so each step is checked on its own;
 * a counter observer tallies user-number notifications.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <any>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "client/model/QVCurrentRoomItem.h"
#include "client/model/QVCurrentUserItem.h"
#include "client/model/QVMessageItem.h"
#include "client/platform/NotificationCenter.h"
#include "client/services/room/QVRoomWebClientManager.h"
#include "testbed/web/FakeListServices.h"
#include "tests/client/support/RoomFixture.h"

namespace qv {
namespace {

using testbed::CFakeListServices;

std::string gb(const std::string& utf8) { return CFakeListServices::Gb18030(utf8); }

// Fields not given default to zero, and the nick is converted to GB18030 as the kernel delivers
// it.
RKN_STRU_USER_INFO userRecord(std::int64_t id, const std::string& nick = "", std::uint16_t photo = 0,
                              std::uint8_t power = 0, std::uint32_t state = 0) {
  RKN_STRU_USER_INFO record;
  record.mui64UserId = static_cast<std::uint64_t>(id);
  const std::string bytes = gb(nick);
  // Copies at most the size of mszNick bytes of the converted nick.
  std::memcpy(record.mszNick, bytes.data(), std::min(bytes.size(), sizeof(record.mszNick)));
  record.musPhotoNum = photo;
  record.mucPower = power;
  record.muiUserState = state;
  return record;
}

// The users of an entered room, as the room server reports them.
class QVRoomWebClientManagerUsersTest : public testing::RoomFixture {
 protected:
  // The delegate is attached after the login answer, so the entry's own lines never reach
  // roomDelegate.
  QVRoomWebClientManagerUsersTest() {
    self = signInUser();
    EXPECT_TRUE(pickRoom());
    answerLogin();
    manager->setDelegate(&roomDelegate);
    room = session->currentRoomItem();
    userNumChanges = session->notifications().addObserver(QVRoomWebClientManager::kUserNumChangeNotification,
                                                          [this](const Notification&) { ++userNumChange; });
  }

  void enter(const std::vector<RKN_STRU_USER_INFO>& records, std::uint8_t kind) {
    kernel.base().OnUserEnter(records.data(), static_cast<std::uint32_t>(records.size()), kind);
  }
  std::shared_ptr<QVUserItem> user(std::int64_t id) const { return room->userItemWithId(id); }
  // Returns the recorded lines and leaves the list empty for the next step.
  std::vector<std::string> take() { return std::exchange(roomDelegate.calls, {}); }

  std::shared_ptr<QVCurrentUserItem> self;
  std::shared_ptr<QVCurrentRoomItem> room;
  int userNumChange = 0;
  ObserverToken userNumChanges;
};

TEST_F(QVRoomWebClientManagerUsersTest, ABatchOfEntriesIsListedAndRefreshedOnce) {
  // A kind 0 batch gives one OnUserEnter per record and a single refresh; each user posts one
  // user-number notification, three in all.
  enter({userRecord(kUserID, "我自己", 3), userRecord(31, "老王", 5, 6), userRecord(32, "", 0)}, 0);
  EXPECT_EQ(take(), (std::vector<std::string>{"OnUserEnter 10001", "OnUserEnter 31", "OnUserEnter 32",
                                              "OnUserListRefresh"}));
  EXPECT_EQ(userNumChange, 3);
  ASSERT_EQ(room->userList().size(), 3u);
  EXPECT_EQ(room->userList().front(), self) << "the signed-in user is listed as itself";
  EXPECT_EQ(self->name(), "我自己");
  EXPECT_EQ(self->storedPhoneNum(), 3);
  EXPECT_EQ(user(31)->name(), "老王");
  EXPECT_EQ(user(31)->power(), 6);
  // Power 6 makes user 31 the one manager.
  EXPECT_EQ(room->managerUserList().size(), 1u);
  // An empty nick leaves the name as the decimal id, so user 32 is named "32".
  EXPECT_EQ(user(32)->name(), "32") << "a user without a nick goes by the id";
}

// One changed field per record: for the signed-in user and, as for any
// listed user, for the others; an unknown user changes nobody.
TEST_F(QVRoomWebClientManagerUsersTest, ARecordOfOneFieldChangesThatUser) {
  enter({userRecord(31, "老王", 1, 0, 0)}, 0);
  take();
  struct Case {
    const char* what;
    std::uint8_t kind;
    RKN_STRU_USER_INFO record;
    std::string expected;  // name photo state power of user 31
  };
  // Kinds 3, 4, 5 and 7 change only the name, photo, state or power; the other values each record
  // carries are ignored, e.g. the photo case sends nick "x" and photo 9 and only the photo becomes
  // 9.
  const std::vector<Case> cases = {
      {"name", 3, userRecord(31, "小王", 9, 6, 0x10), "小王 1 0 0"},
      {"photo", 4, userRecord(31, "x", 9, 6, 0x10), "小王 9 0 0"},
      {"state", 5, userRecord(31, "x", 2, 6, 0x10), "小王 9 16 0"},
      {"power", 7, userRecord(31, "x", 2, 6, 0x20), "小王 9 16 6"},
      {"a kind without a field", 2, userRecord(31, "y", 3, 0, 0), "小王 9 16 6"},
      {"an unknown user", 3, userRecord(77, "陌生人"), "小王 9 16 6"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    enter({c.record}, c.kind);
    const auto listed = user(31);
    EXPECT_EQ(listed->name() + " " + std::to_string(listed->storedPhoneNum()) + " " +
                  std::to_string(listed->state()) + " " + std::to_string(listed->power()),
              c.expected);
    // Every case, the unknown user included, yields OnUserInfoRefresh with the record's id and
    // then a list refresh.
    EXPECT_EQ(take(), (std::vector<std::string>{"OnUserInfoRefresh " + std::to_string(c.record.mui64UserId),
                                                "OnUserListRefresh"}));
  }
  EXPECT_EQ(room->userList().size(), 1u) << "no one was added";
  EXPECT_EQ(room->managerUserList().size(), 1u) << "the new power made a manager";
}

TEST_F(QVRoomWebClientManagerUsersTest, AUserWhoLeavesIsRemovedWithTheReasonShown) {
  enter({userRecord(31, "老王"), userRecord(32, "老李")}, 0);
  take();
  // Reason 1 with a text shows a public notice of type 14 before the refresh and the leave line;
  // reason 0 with no text shows none.
  kernel.base().OnUserLeave(31, 1, gb("被请出").c_str());
  EXPECT_EQ(take(), (std::vector<std::string>{"OnPublicChatNotify notice 14 被请出", "OnUserListRefresh",
                                              "OnUserLeave 31"}));
  kernel.base().OnUserLeave(32, 0, "");
  EXPECT_EQ(take(), (std::vector<std::string>{"OnUserListRefresh", "OnUserLeave 32"}));
  EXPECT_TRUE(room->userList().empty());
}

TEST_F(QVRoomWebClientManagerUsersTest, ExtraDataSetsTheFieldsOfItsKind) {
  // Formats ten fields, space-separated, in a fixed order that the expected strings follow.
  const auto fields = [](const QVUserItem& u) {
    std::string text;
    for (const int value : {u.peerLevel(), u.vipLevel(), static_cast<int>(u.isSeller()), u.applaudCount(),
                            u.babyCount(), u.masterCount(), u.wealthGodCount(), u.proType(), u.proLebel(),
                            u.proGrowValue()}) {
      if (!text.empty()) text += ' ';
      text += std::to_string(value);
    }
    return text;
  };
  struct Case {
    std::uint8_t kind;
    std::string expected;
  };
  // Kinds 0 and 1 set all fields; 3, 4, 5, 8, 9, 10 and 11 set one each (kind 4 gives "0 3 0 …",
  // the vip level only); 13 sets the profession triple; 6 sets none.
  const std::vector<Case> cases = {
      {0, "2 3 1 10 11 12 13 11 3 900"}, {1, "2 3 1 10 11 12 13 11 3 900"}, {3, "2 0 0 0 0 0 0 0 0 0"},
      {4, "0 3 0 0 0 0 0 0 0 0"},        {5, "0 0 1 0 0 0 0 0 0 0"},        {8, "0 0 0 10 0 0 0 0 0 0"},
      {9, "0 0 0 0 11 0 0 0 0 0"},       {10, "0 0 0 0 0 12 0 0 0 0"},      {11, "0 0 0 0 0 0 13 0 0 0"},
      {13, "0 0 0 0 0 0 0 11 3 900"},    {6, "0 0 0 0 0 0 0 0 0 0"},
  };
  // With this setting a peer level brings no chat message, so take() sees just the two refresh
  // lines.
  uitily->setLimitGiftShow(true);  // no peer notices here
  const RKN_STRU_PROFESSION_INFO professions[1] = {{11, 3, 900}};
  std::int64_t id = 40;
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.kind));
    // Each case enters a fresh user, ids 41 onwards, so no field carries over from an earlier
    // case.
    enter({userRecord(++id, "u")}, 1);
    take();
    const RKN_STRU_USER_EXTRA_INFO data = {static_cast<std::uint64_t>(id), 2, 3, 1, 0, 0, 10, 11, 12, 13, 1,
                                           professions};
    kernel.base().OnUserDataEx(&data, 1, c.kind);
    EXPECT_EQ(fields(*user(id)), c.expected);
    EXPECT_EQ(take(), (std::vector<std::string>{"OnUserListRefresh", "OnUserInfoRefresh " + std::to_string(id)}));
  }

  // Nobody to change: nothing at all.
  const RKN_STRU_USER_EXTRA_INFO stranger = {99, 2, 3, 1, 0, 0, 0, 0, 0, 0, 0, nullptr};
  kernel.base().OnUserDataEx(&stranger, 1, 0);
  EXPECT_TRUE(take().empty());
}

// A user of peer rank is announced to the room, unless the settings keep
// such lines out, and never to the user itself.
TEST_F(QVRoomWebClientManagerUsersTest, PeersAreAnnouncedToTheRoom) {
  enter({userRecord(kUserID, "我"), userRecord(31, "贵族")}, 0);
  take();
  const RKN_STRU_USER_EXTRA_INFO others = {31, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, nullptr};
  const RKN_STRU_USER_EXTRA_INFO mine = {static_cast<std::uint64_t>(kUserID), 2, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                         nullptr};
  // Kind 1 data giving another user peer level 2 posts a chat message of type 5 marked new; kind 0
  // posts one not marked new, and the user's own data posts none.
  kernel.base().OnUserDataEx(&others, 1, 1);
  ASSERT_EQ(roomDelegate.messages.size(), 1u);
  EXPECT_EQ(take().front(), "OnPublicChatNotify chat 5 from 31");
  EXPECT_TRUE(roomDelegate.messages.back()->isNew());
  kernel.base().OnUserDataEx(&others, 1, 0);
  EXPECT_FALSE(roomDelegate.messages.back()->isNew());
  kernel.base().OnUserDataEx(&mine, 1, 1);
  EXPECT_EQ(roomDelegate.messages.size(), 2u);

  // The peer notice with true raises the level to 4 and adds a message.
  kernel.base().OnPeerNotify(31, 4, true);
  EXPECT_EQ(user(31)->peerLevel(), 4);
  EXPECT_EQ(roomDelegate.messages.size(), 3u);
  uitily->setLimitGiftShow(true);
  take();
  // After setLimitGiftShow(true), the peer notice only sets the level and refreshes the list, and
  // kind 1 data no longer adds a message.
  kernel.base().OnPeerNotify(31, 5, false);
  EXPECT_EQ(user(31)->peerLevel(), 5);
  EXPECT_EQ(take(), std::vector<std::string>{"OnUserListRefresh"});
  kernel.base().OnUserDataEx(&others, 1, 1);
  EXPECT_EQ(roomDelegate.messages.size(), 3u);
}

TEST_F(QVRoomWebClientManagerUsersTest, ANameOrPhotoChangeIsAppliedAndAnnounced) {
  enter({userRecord(31, "老王", 1)}, 0);
  take();
  std::vector<std::shared_ptr<QVUserItem>> announced;
  const ObserverToken token = session->notifications().addObserver(
      QVRoomWebClientManager::kUserInfoChangedNotification, [&](const Notification& notification) {
        announced.push_back(std::any_cast<std::shared_ptr<QVUserItem>>(notification.object));
      });
  const std::string name = gb("王老五");
  // One item of type 1 carrying the nick in GB18030 and one of type 0 carrying photo "12"; each
  // item gives a refresh, an OnUserInfoChanged and a notification whose object is the listed user
  // item.
  const RKN_STRU_USER_INFO_ITEM items[2] = {{1, name.c_str()}, {0, "12"}};
  const RKN_STRU_USER_INFO_CHG change{31, 2, items};
  kernel.base().OnUserInfoChanged(&change);
  EXPECT_EQ(user(31)->name(), "王老五");
  EXPECT_EQ(user(31)->storedPhoneNum(), 12);
  EXPECT_EQ(take(), (std::vector<std::string>{"OnUserListRefresh", "OnUserInfoChanged 31", "OnUserListRefresh",
                                              "OnUserInfoChanged 31"}));
  ASSERT_EQ(announced.size(), 2u);
  EXPECT_EQ(announced[0], user(31));

  // For an unknown user only a single list refresh appears and nothing is announced.
  const RKN_STRU_USER_INFO_CHG stranger{77, 1, items};
  kernel.base().OnUserInfoChanged(&stranger);
  EXPECT_EQ(take(), std::vector<std::string>{"OnUserListRefresh"});
  EXPECT_EQ(announced.size(), 2u);
}

TEST_F(QVRoomWebClientManagerUsersTest, AHiddenUserIsMarked) {
  enter({userRecord(31, "老王")}, 0);
  take();
  kernel.base().OnUserHermitStateChanged(31, true);
  EXPECT_TRUE(user(31)->isHermitState());
  kernel.base().OnUserHermitStateChanged(31, false);
  EXPECT_FALSE(user(31)->isHermitState());
  EXPECT_EQ(take(), (std::vector<std::string>{"OnUserListRefresh", "OnUserListRefresh"}));
}

// The signed-in user sits in its own room's list while the user holds the
// room: leaving must not leave the two holding each other.
TEST_F(QVRoomWebClientManagerUsersTest, LeavingReleasesTheRoom) {
  // No take() is needed here, since only the room's lifetime is checked.
  enter({userRecord(kUserID, "我"), userRecord(31, "老王")}, 0);
  std::weak_ptr<QVCurrentRoomItem> left = room;
  // Drops the test's own hold, so the room can only expire if leaving removes every reference,
  // including the one between the signed-in user in the list and the room.
  room.reset();
  manager->LogOutRoom();
  EXPECT_TRUE(left.expired());
}

}  // namespace
}  // namespace qv
