/*
 * Exercises QVCurrentUserItem, the signed-in user's model: hall themes and rooms read from XML,
 * room lookup and search, the recent and stored room lists, saved accounts and login settings,
 * balance notices, the entered room, takeover by a new login, and recommended rooms and purchase
 * records. userWithHall feeds the two XML fixtures through select, so most tests start from themes
 * 7 and 12 and the three rooms of theme 7. Hall delegate calls and notifications arrive only after
 * loop.runPending(). restartSession checks what uitily's archives keep across sessions.
 */
#include "client/model/QVCurrentUserItem.h"

#include <gtest/gtest.h>

#include <limits>

#include "client/model/QVCurrentRoomItem.h"
#include "client/model/QVRoomItem.h"
#include "client/model/QVRoomThemeItem.h"
#include "client/model/QVSettingsKeys.h"
#include "client/model/QVUitily.h"
#include "tests/client/support/SessionFixture.h"

namespace qv {
namespace {

using nlohmann::json;

// The theme list as the list service answers it; theme 12 comes twice, and
// the second one wins.
constexpr char kThemeList[] = R"(<?xml version="1.0" encoding="UTF-8"?>
<table_list_index><service id="1">
  <node id="12" name="old name" order="3" icon="a" usercount="5"/>
  <node id="7" name="音乐" order="1" icon="music" usercount="120"/>
  <node id="12" name="交友" order="2" icon="friends" usercount="40"/>
</service></table_list_index>)";

// Rooms of theme 7: three rooms, two pictures.
constexpr char kRoomList[] = R"(<reply><dynamic_node id="7">
  <room_node id="701" name="Alpha" max_users="300" dynamic_node="7" usercount="10"><pic>http://p/
701.jpg</pic></room_node>
  <room_node id="702" name="beta room" max_users="100" dynamic_node="7" usercount="90"><pic>http://p/702.jpg</pic></room_node>
  <room_node id="8123" name="Gamma" max_users="50" dynamic_node="7" usercount="1"/>
</dynamic_node></reply>)";

// A parse failure is recorded as a test failure, and an empty list is returned so the calling test
// can go on.
std::vector<QVXmlElement> select(const char* xml, const char* xpath) {
  const std::optional<QVXmlDocument> document = QVXmlDocument::parse(xml);
  EXPECT_TRUE(document);
  return document ? document->elements(xpath) : std::vector<QVXmlElement>{};
}

std::vector<std::int64_t> ids(const std::vector<QVRoomListEntry>& rooms) {
  std::vector<std::int64_t> result;
  for (const QVRoomListEntry& room : rooms) result.push_back(room.ID);
  return result;
}

std::vector<std::int64_t> ids(const std::vector<std::shared_ptr<QVRoomItem>>& rooms) {
  std::vector<std::int64_t> result;
  for (const auto& room : rooms) result.push_back(room->ID());
  return result;
}

class QVCurrentUserItemTest : public testing::SessionFixture {
 protected:
  std::shared_ptr<QVCurrentUserItem> makeUser(std::int64_t id = 100) {
    auto user = std::make_shared<QVCurrentUserItem>(*session);
    user->setID(id);
    return user;
  }

  // A user whose hall holds the themes and theme 7's rooms of the fixtures.
  std::shared_ptr<QVCurrentUserItem> userWithHall() {
    auto user = makeUser();
    // The room list takes three selections from the same reply: the theme nodes, their room nodes
    // and the room pictures.
    user->setThemeDicWithArray(select(kThemeList, "//table_list_index//service//node"));
    user->setThemeRoomListWithArray(select(kRoomList, "//dynamic_node"), select(kRoomList, "//dynamic_node//room_node"),
                                    select(kRoomList, "//dynamic_node//room_node//pic"));
    return user;
  }
};

TEST_F(QVCurrentUserItemTest, ThemesComeFromTheThemeListAndARepeatedIdReplaces) {
  const auto user = userWithHall();
  const auto themes = user->themeDic();
  // Two themes result, because the repeated id 12 replaces its first node.
  ASSERT_EQ(themes.size(), 2u);
  const auto& friends = themes.at("12");
  EXPECT_EQ(friends->nodeName(), "交友");
  EXPECT_EQ(friends->dispOrder(), 2);
  EXPECT_EQ(friends->onlinePeopleNum(), 40);
  // picUrl is built from the node's icon attribute, "friends" here.
  EXPECT_EQ(friends->picUrl(), "http://stock.test/zell/client/treeicon/mobilefriends.png");
  EXPECT_FALSE(friends->isHide()) << "a theme of the list is never hidden";
  // roomThemeList counts three, one per node including the repeat, while themeDic holds only two.
  EXPECT_EQ(user->roomThemeList().size(), 3u);

  // Ids and names follow the order attribute: 7 (order 1) comes before 12 (order 2).
  EXPECT_EQ(user->roomThemeIDList(), (std::vector<std::string>{"7", "12"}));
  EXPECT_EQ(user->roomThemeNameList(), (std::vector<std::string>{"音乐", "交友"}));
  EXPECT_EQ(user->roomThemeItemWithIndex(1), friends);
  // An index past the end or below zero gives no theme.
  EXPECT_FALSE(user->roomThemeItemWithIndex(2));
  EXPECT_FALSE(user->roomThemeItemWithIndex(-1));

  EXPECT_TRUE(hall.calls.empty()) << "the hall hears later, on the main loop";
  loop.runPending();
  EXPECT_EQ(hall.calls, (std::vector<std::string>{"OnRefreshThemeList", "OnRoomListRefresh 7"}));

  // A second theme list keeps themes it does not name.
  user->setThemeDicWithArray(select(R"(<table_list_index><service><node id="30"/></service></table_list_index>)",
                                    "//table_list_index//service//node"));
  // The dictionary now holds 7, 12 and 30.
  EXPECT_EQ(user->themeDic().size(), 3u);

  session->setHallDelegate(nullptr);
  user->setThemeDicPart();
  loop.runPending();  // nobody listens: nothing to call
  EXPECT_EQ(hall.calls.size(), 2u);
}

TEST_F(QVCurrentUserItemTest, RoomsAreFoundAndSearchedAcrossThemesAndHiddenRooms) {
  const auto user = userWithHall();
  const auto theme = user->themeDic().at("7");
  EXPECT_EQ(ids(theme->roomList()), (std::vector<std::int64_t>{701, 702, 8123}));

  // Property "1" marks the room as hidden, so it lands in hideRoomList rather than in theme 7's
  // visible rooms.
  auto hidden = QVRoomItem::initWithDic(json{{"id", 9999}, {"name", "Hidden ALPHA"}, {"node", 7}, {"property", "1"}},
                                        hosts());
  user->addRoomItemAtTheme(hidden);
  EXPECT_EQ(user->hideRoomList(), (std::vector<std::shared_ptr<QVRoomItem>>{hidden}));
  // A room whose theme is unknown is stored nowhere, so it cannot be found by id.
  user->addRoomItemAtTheme(QVRoomItem::initWithDic(json{{"id", 1}, {"node", 404}}, hosts()));  // unknown theme
  EXPECT_FALSE(user->roomItemWithRoomID(1));

  EXPECT_EQ(user->roomItemWithRoomID(702)->name(), "beta room");
  EXPECT_EQ(user->roomItemWithRoomID(9999), hidden);
  EXPECT_FALSE(user->roomItemWithRoomID(5));

  // A type 1 search matches names without regard to case, across themes and hidden rooms alike;
  // type 0 also matches id digits, as with "12" in 8123.
  EXPECT_EQ(ids(user->searchMatchRoomListWith("alpha", 1)), (std::vector<std::int64_t>{701, 9999}));
  EXPECT_EQ(ids(user->searchMatchRoomListWith("12", 0)), (std::vector<std::int64_t>{8123})) << "id digits";
  EXPECT_TRUE(user->searchMatchRoomListWith("12", 1).empty()) << "type 1 searches names only";
}

TEST_F(QVCurrentUserItemTest, RecentRoomsAreCappedMovedToTheFrontAndArchived) {
  auto user = makeUser();
  // After 21 adds the list is capped at twenty, with the newest first.
  for (std::int64_t id = 1; id <= 21; ++id) user->addRecentRoom(id, "room" + std::to_string(id));
  std::vector<QVRoomListEntry> recent = user->recentEnterRoomList();
  ASSERT_EQ(recent.size(), QVCurrentUserItem::kMaxRecentRooms);
  EXPECT_EQ(recent.front(), (QVRoomListEntry{21, "room21"}));
  EXPECT_EQ(recent.back().ID, 2) << "the 21st room pushed out the oldest";

  user->addRecentRoom(10, "renamed");
  recent = user->recentEnterRoomList();
  EXPECT_EQ(recent.front(), (QVRoomListEntry{10, "room10"})) << "moved to the front under its old name";
  EXPECT_EQ(recent.size(), 20u);
  // A missing name is stored as an empty string.
  user->addRecentRoom(50, std::nullopt);
  EXPECT_EQ(user->recentRoomItemWithRoomID(50), (QVRoomListEntry{50, ""}));
  // Removal goes by id only; the name argument plays no part.
  user->RemoveRecentRoom(2, "ignored");
  user->RemoveRecentRoom(3, "");
  EXPECT_FALSE(user->isRecentRoomWithRoomID(3));
  EXPECT_TRUE(user->isRecentRoomWithRoomID(21));

  const std::vector<QVRoomListEntry> before = user->recentEnterRoomList();
  user.reset();
  restartSession();
  EXPECT_EQ(makeUser()->recentEnterRoomList(), before) << "the list outlives the program";
  // Each archived entry maps the room id, as a string key, to its name.
  EXPECT_EQ(uitily->localListWithFileName(archives::kRecentRoomList)->at(0), (json{{"50", ""}}));
}

TEST_F(QVCurrentUserItemTest, StoreRoomsStayUniqueAndFollowTheHall) {
  const auto user = userWithHall();
  // Before the hall is loaded, an unknown room 5 is accepted, a repeated 701 is ignored, and each
  // new room goes to the front.
  user->addStoreRoom(5, "not in the hall");
  user->addStoreRoom(701, "Alpha");
  user->addStoreRoom(701, "again");
  EXPECT_EQ(ids(user->saveRoomList()), (std::vector<std::int64_t>{701, 5}));
  EXPECT_TRUE(user->isSaveRoomWithRoomID(5));

  user->setRoomListLoaded(true);
  // Once the hall is loaded, unknown room 6 is refused while the hall's room 702 goes to the
  // front.
  user->addStoreRoom(6, "unknown once the hall is loaded");
  user->addStoreRoom(702, "beta room");
  EXPECT_EQ(ids(user->saveRoomList()), (std::vector<std::int64_t>{702, 701, 5}));
  user->removeStoreRoom(701);
  EXPECT_FALSE(user->isSaveRoomWithRoomID(701));

  std::vector<QVRoomListEntry> list = user->saveRoomList();
  // An entry read from an empty archive object counts as a room that does not exist. The call
  // returns true when it removes something and false when there is nothing left to remove.
  list.push_back(QVRoomListEntry::fromArchive(json::object()));
  EXPECT_TRUE(user->removeNoExistRoomInRoomList(list));
  EXPECT_EQ(ids(list), (std::vector<std::int64_t>{702}));
  EXPECT_FALSE(user->removeNoExistRoomInRoomList(list));
  EXPECT_EQ(user->saveRoomList().size(), 2u) << "the caller's list was a copy";
}

TEST_F(QVCurrentUserItemTest, ASavedAccountIsReSavedInPlaceAndItsPasswordOnlyInTheKeyring) {
  uitily->userDefaults().setBool(keys::kSaveUserPassword, true);
  for (int n = 1; n <= 10; ++n) {
    uitily->savedAccounts().saveAccount(QVSavedAccount{"user" + std::to_string(n), "pw", "n", false, 0, n});
  }
  const auto user = makeUser(4);
  user->setUserName("user4");
  user->setPassword("s3cret-pass");
  user->setUserLoginType(1);
  user->setPhoneNum(32005);
  user->setName("");  // no nickname: the id names the account
  // The name is empty, so the saved nickname is the id "4"; login type 1 sets the microblog mark,
  // and the phone number is saved in the entry too.
  user->saveCurrentUserLogIn();

  const auto accounts = uitily->savedAccounts().accounts();
  EXPECT_EQ(accounts.size(), 10u) << "an account already saved replaces its entry, nobody is dropped";
  EXPECT_EQ(accounts.at("user4"), (QVSavedAccount{"user4", "s3cret-pass", "4", true, 32005, 4}));
  EXPECT_EQ(uitily->userDefaults().stringForKey(keys::kUDID), "user4");
  EXPECT_EQ(uitily->userDefaults().stringForKey(keys::kPassword), "s3cret-pass");
  EXPECT_EQ(uitily->userDefaults().integerForKey(keys::kPhotoNum), 32005);
  EXPECT_TRUE(dir.filesContaining("s3cret-pass").empty()) << "no file holds the password";

  // A later login type keeps the microblog mark of the saved entry.
  user->setUserLoginType(0);
  user->addSaveUserItem();
  EXPECT_TRUE(uitily->savedAccounts().account("user4")->chirrup);

  // No save call is made for the newcomer: setting its fields enrolls the account, and the list
  // stays at ten.
  const auto newcomer = makeUser(11);
  newcomer->setUserName("user11");
  newcomer->setPassword("pw11");
  newcomer->setName("eleven");
  EXPECT_EQ(uitily->savedAccounts().accounts().size(), 10u) << "the eleventh makes room";
  EXPECT_TRUE(uitily->savedAccounts().account("user11"));
}

TEST_F(QVCurrentUserItemTest, WithoutTheSwitchOrForAGuestNoAccountIsSaved) {
  const auto guest = makeUser(0);
  guest->setIsGuest(true);
  guest->setName("游客");
  guest->setID(777);
  guest->setUserName("guest");
  guest->setPassword("pw");
  // A guest saves nothing, whichever save method runs.
  guest->saveCurrentUserLogIn();
  guest->saveCurrentUserChirrupLogIn();
  EXPECT_EQ(uitily->userDefaults().integerForKey(keys::kUserID), 0) << "the id came after the name";
  EXPECT_EQ(uitily->userDefaults().integerForKey(keys::kPhotoNum), 0);
  EXPECT_FALSE(uitily->userDefaults().contains(keys::kUDID));
  EXPECT_FALSE(uitily->userDefaults().contains(keys::kPassword));
  EXPECT_TRUE(uitily->savedAccounts().accounts().empty());

  const auto member = makeUser(5);
  member->setUserName("member");
  member->setPassword("pw");
  member->setChirrupUserName("weibo-name");
  member->saveCurrentUserLogIn();  // "saveUserPassword" is off
  EXPECT_EQ(uitily->userDefaults().stringForKey(keys::kUDID), "member");
  EXPECT_FALSE(uitily->userDefaults().contains(keys::kPassword));
  EXPECT_TRUE(uitily->savedAccounts().accounts().empty());
  member->saveCurrentUserChirrupLogIn();
  EXPECT_FALSE(uitily->userDefaults().contains(keys::kChirrupUserName)) << "\"saveUserInfo\" is off";
  uitily->userDefaults().setBool(keys::kSaveUserInfo, true);
  member->saveCurrentUserChirrupLogIn();
  EXPECT_EQ(uitily->userDefaults().stringForKey(keys::kChirrupUserName), "weibo-name");

  uitily->userDefaults().setBool(keys::kSaveUserPassword, true);
  // changePasswordSuc moves the new password into the current one and clears it, then updates the
  // saved account because the switch is on.
  member->setNnewPassword("changed");
  member->changePasswordSuc();
  EXPECT_EQ(member->password(), "changed");
  EXPECT_EQ(member->nnewPassword(), "");
  EXPECT_EQ(uitily->savedAccounts().account("member")->Password, "changed");
}

TEST_F(QVCurrentUserItemTest, BalanceChangesArePostedOnTheMainLoop) {
  const auto user = makeUser(8);
  int posts = 0;
  // Only posts named "BalanceChange" are counted.
  const ObserverToken token = notifications.addObserver("BalanceChange", [&posts](const Notification&) { ++posts; });
  user->setValuesWithBalanceValue(300);
  EXPECT_EQ(posts, 0) << "not inside the call";
  loop.runPending();
  EXPECT_EQ(posts, 1);
  EXPECT_EQ(user->showUserBalance(), "300");

  // A zero amount, a negative amount and an amount for another id (9) all leave the balance
  // unchanged; only a positive amount for the user's own id adds to it.
  user->addBalanceValue(0, 8);
  user->addBalanceValue(-5, 8);
  user->addBalanceValue(50, 9);
  loop.runPending();
  EXPECT_EQ(posts, 1) << "no change, no notice";
  EXPECT_EQ(user->userBalance(), 300);
  user->addBalanceValue(50, 8);
  loop.runPending();
  EXPECT_EQ(posts, 2);
  EXPECT_EQ(user->userBalance(), 350);
  // A peer's amount past the largest balance stops there instead of wrapping.
  user->addBalanceValue(std::numeric_limits<std::int64_t>::max(), 8);
  EXPECT_EQ(user->userBalance(), std::numeric_limits<std::int64_t>::max());

  // Service type 1 sets the VIP level and 2 the peer level, while 3 changes neither.
  user->setValuesWithServiceType(1, 3);
  user->setValuesWithServiceType(2, 4);
  user->setValuesWithServiceType(3, 9);
  EXPECT_EQ(user->vipLevel(), 3);
  EXPECT_EQ(user->peerLevel(), 4);
}

TEST_F(QVCurrentUserItemTest, TheEnteredRoomIsMadeFilledAndLeft) {
  const auto user = makeUser(1);
  session->setCurrentUserItem(user);
  auto hallRoom = QVRoomItem::initWithRoomID(55, "Hall room", hosts());
  hallRoom->setIsHide(true);
  // The entered room is built from the hall room, becomes the session's current room and is not
  // hidden, even though the hall room is; its picture URL comes from the id 55.
  user->setUpCurrentRoomItemWithRoomItem(*hallRoom);
  const std::shared_ptr<QVCurrentRoomItem> room = user->currentRoomItem();
  ASSERT_TRUE(room);
  EXPECT_EQ(session->currentRoomItem(), room);
  EXPECT_EQ(room->ID(), 55);
  EXPECT_EQ(room->picURL(), "http://act.test/upload/activities/55.jpg");
  EXPECT_FALSE(room->isHide());

  // String values are converted: port "9000" becomes 9000 and lock "1" becomes true.
  user->setCurrentRoomValuesWithDic(json{{"ip", "10.0.0.1"}, {"port", "9000"}, {"lock", "1"}, {"roomName", "Named"}});
  EXPECT_EQ(room->ipString(), "10.0.0.1");
  EXPECT_EQ(room->port(), 9000);
  EXPECT_TRUE(room->isLock());
  EXPECT_EQ(room->name(), "Named");
  // Only well-formed XML is accepted. After clearData there is no room, so even well-formed XML is
  // refused.
  EXPECT_TRUE(user->setCurrentRoomValuesWithXMLData("<room/>"));
  EXPECT_FALSE(user->setCurrentRoomValuesWithXMLData("<room>"));

  user->setPower(6);
  user->clearData();
  EXPECT_FALSE(user->currentRoomItem());
  EXPECT_EQ(user->power(), 0);
  EXPECT_FALSE(user->setCurrentRoomValuesWithXMLData("<room/>"));
}

TEST_F(QVCurrentUserItemTest, ANewLoginTakesOverTheHallAndTheEnteredRoom) {
  const auto previous = userWithHall();
  previous->setUserName("old");
  previous->addRecentRoom(701, "Alpha");
  previous->addStoreRoom(702, "beta");
  previous->setValuesWithBalanceValue(9);
  previous->setRoomListLoaded(true);
  previous->setShouldRefreshAnyamicInfo(true);
  previous->setRecommentRoomListWithList(json::array({json{{"id", 702}}}));
  previous->setUpCurrentRoomItemWithRoomItem(QVRoomItem());
  const std::shared_ptr<QVCurrentRoomItem> room = previous->currentRoomItem();
  room->addUserItem(std::make_shared<QVUserItem>());

  const auto next = makeUser(200);
  // The new user shares the hall, recent and recommended rooms, host, flags and the very same room
  // object. That room's users are cleared, and the store rooms, balance and user name start empty.
  next->takeOverFrom(*previous);
  EXPECT_EQ(next->themeDic(), previous->themeDic());
  EXPECT_EQ(next->recentEnterRoomList(), previous->recentEnterRoomList());
  EXPECT_EQ(next->recommentRoomList(), previous->recommentRoomList());
  EXPECT_EQ(next->hostIP(), previous->hostIP());
  EXPECT_TRUE(next->roomListLoaded());
  EXPECT_TRUE(next->shouldRefreshAnyamicInfo());
  EXPECT_EQ(next->currentRoomItem(), room) << "the same room";
  EXPECT_TRUE(room->userList().empty()) << "its people are forgotten";
  EXPECT_TRUE(next->saveRoomList().empty()) << "store rooms come again from the server";
  EXPECT_EQ(next->userBalance(), 0);
  EXPECT_EQ(next->userName(), "");
}

TEST_F(QVCurrentUserItemTest, RecommendedRoomsAndPurchaseRecordsAreAppended) {
  const auto user = userWithHall();
  // Only object entries with a positive id are kept; an id given as the string "8123" also counts.
  // A known id reuses the hall's own room, and a call that is not a list is ignored.
  user->setRecommentRoomListWithList(json::array(
      {json{{"id", "8123"}}, json{{"id", 42}, {"name", "New"}}, json{{"id", 0}}, json::object(), 5, json{{"id", -1}}}));
  user->setRecommentRoomListWithList(json{{"id", 1}});  // not a list
  const auto rooms = user->recommentRoomList();
  ASSERT_EQ(ids(rooms), (std::vector<std::int64_t>{8123, 42}));
  EXPECT_EQ(rooms[0], user->roomItemWithRoomID(8123)) << "the hall's own room";
  EXPECT_EQ(rooms[1]->name(), "New");
  // A room that is not in the hall gets its picture URL from its id.
  EXPECT_EQ(rooms[1]->picURL(), "http://act.test/upload/activities/42.jpg");
  user->sortRecommentRoomList();
  EXPECT_EQ(ids(user->recommentRoomList()), (std::vector<std::int64_t>{8123, 42})) << "1 user before 0";

  user->addPurchaseValueWithList(json::array());
  EXPECT_EQ(user->rechargePay_time(), "");
  user->addPurchaseValueWithList(json::array({json{{"pay_time", "a"}, {"month", "2014-01"}},
                                              json{{"pay_time", 1400000000}, {"month", "2014-02"}}}));
  user->addPurchaseValueWithList(json::array({json{{"x", 1}}}));
  // Records are appended whatever their fields, giving two plus one.
  EXPECT_EQ(user->purchaseList().size(), 3u);
  EXPECT_EQ(user->rechargePay_time(), "");
  user->addPurchaseValueWithList(json::array({json{{"pay_time", 1400000000}, {"month", "2014-02"}}}));
  // The checks after the {"x": 1} call and after this one show the recharge fields following the
  // records of the most recent call.
  EXPECT_EQ(user->rechargePay_time(), "1400000000");
  EXPECT_EQ(user->rechargeListMonth(), "2014-02");
}

}  // namespace
}  // namespace qv
