/*
 * Checks the hall's room and theme models and the recommended applications. Rooms are built
 * through setters, from list XML elements, from dictionaries and by copying. Themes gather rooms,
 * rebuild their list from elements and apply dynamic figures, and they report these changes to the
 * fixture's hall, which records the calls once the loop delivers them. A theme's online count sums
 * its rooms and the signed-in user's hidden rooms of that theme, and the theme's archive keeps its
 * fields but not its rooms.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "client/model/QVCurrentUserItem.h"
#include "client/model/QVRecommentAppItem.h"
#include "client/model/QVRoomItem.h"
#include "client/model/QVRoomThemeItem.h"
#include "tests/client/support/SessionFixture.h"

namespace qv {
namespace {

using nlohmann::json;

// Builds an XML element from the given attributes and text; every element here is named "e".
QVXmlElement element(QVXmlAttributes attributes, std::string text = "") {
  return QVXmlElement{"e", std::move(attributes), std::move(text)};
}

// Builds a room with the given id, current users and lock state, in theme 7 unless another theme
// is given.
std::shared_ptr<QVRoomItem> room(std::int64_t id, std::int32_t users, bool locked, std::int64_t theme = 7) {
  auto item = std::make_shared<QVRoomItem>();
  item->setID(id);
  item->setCurUser(users);
  item->setIsLock(locked);
  item->setThemeID(theme);
  return item;
}

std::vector<std::int64_t> ids(const std::vector<std::shared_ptr<QVRoomItem>>& rooms) {
  std::vector<std::int64_t> result;
  for (const auto& item : rooms) result.push_back(item->ID());
  return result;
}

using QVHallItemsTest = testing::SessionFixture;

TEST_F(QVHallItemsTest, RoomsSortUnlockedFirstThenFuller) {
  const auto lockedFull = room(1, 500, true);
  const auto openSmall = room(2, 3, false);
  // An unlocked room sorts before a locked one whatever the counts; among unlocked rooms the
  // fuller one comes first, and equal counts compare as 0.
  EXPECT_EQ(openSmall->sortRoomListSelector(*lockedFull), -1);
  EXPECT_EQ(lockedFull->sortRoomListSelector(*openSmall), 1);
  EXPECT_EQ(room(3, 10, false)->sortRoomListSelector(*openSmall), -1);
  EXPECT_EQ(room(4, 3, false)->sortRoomListSelector(*openSmall), 0);
  // Equality goes by id alone, ignoring users and lock.
  EXPECT_TRUE(room(4, 0, false)->isEqual(*room(4, 9, true)));

  QVRoomThemeItem theme;
  for (const auto& item : {lockedFull, openSmall, room(3, 10, false), room(5, 600, true)}) {
    theme.addRoomItemAtRoomList(item);
  }
  theme.sortRoomList();
  // Unlocked 3 (10 users) and 2 (3), then locked 5 (600) and 1 (500).
  EXPECT_EQ(ids(theme.roomList()), (std::vector<std::int64_t>{3, 2, 5, 1}));
}

TEST_F(QVHallItemsTest, RoomTexts) {
  auto item = room(77, 0, false);
  // A room with no users shows no count text.
  EXPECT_EQ(item->roomcurUserNumAndMaxNumUser(), "");
  item->setCurUser(12);
  EXPECT_EQ(item->roomcurUserNumAndMaxNumUser(), "［12人］ ");
  item->setName("R");
  EXPECT_EQ(item->description(), "77,Name-R");
  EXPECT_EQ(item->idString(), "77");
}

TEST_F(QVHallItemsTest, RoomsFromTheirElementsDictionariesAndCopies) {
  // The id needs 64 bits, and the theme is taken from dynamic_node.
  const auto fromXML = QVRoomItem::initWithXML(
      element({{"id", "123456789012"}, {"name", "名"}, {"max_users", "300"}, {"dynamic_node", "7"},
               {"usercount", "12"}, {"port", "9"}}),
      nullptr);
  EXPECT_EQ(fromXML->ID(), 123456789012);
  EXPECT_EQ(fromXML->name(), "名");
  EXPECT_EQ(fromXML->maxUser(), 300);
  EXPECT_EQ(fromXML->themeID(), 7);
  EXPECT_EQ(fromXML->curUser(), 12);
  EXPECT_FALSE(fromXML->picURL()) << "no picture element, no picture";
  EXPECT_EQ(fromXML->port(), 0) << "the list gives no address";
  EXPECT_EQ(fromXML->password(), "");

  const QVXmlElement picture = element({}, "\nhttp://p/\n1.jpg\n");
  // Line breaks are removed from the picture element's text, which joins the address parts.
  EXPECT_EQ(QVRoomItem::initWithXML(element({{"id", "1"}}), &picture)->picURL(), "http://p/1.jpg");

  // max_user may be a number and node a float such as 3.0; the picture's host is replaced by the
  // one from hosts(), and a true property marks the room hidden.
  const auto fromDic = QVRoomItem::initWithDic(
      json{{"id", "55"}, {"max_user", 20}, {"node", 3.0}, {"name", "D"}, {"pic", "http://OLD.test/r/55.png"},
           {"property", true}},
      hosts());
  EXPECT_EQ(fromDic->ID(), 55);
  EXPECT_EQ(fromDic->maxUser(), 20);
  EXPECT_EQ(fromDic->themeID(), 3);
  EXPECT_EQ(fromDic->picURL(), "http://act.test/r/55.png");
  EXPECT_TRUE(fromDic->isHide());
  const auto odd = QVRoomItem::initWithDic(json{{"id", json::array()}, {"name", 5}, {"property", "no"}}, hosts());
  EXPECT_EQ(odd->ID(), 0);
  EXPECT_EQ(odd->name(), "");
  EXPECT_FALSE(odd->isHide());
  EXPECT_FALSE(odd->picURL());

  fromDic->setPassword("pw");
  fromDic->setPort(8000);
  fromDic->setIpString("1.2.3.4");
  fromDic->setIsLock(true);
  // The copy takes password, port, address, lock and picture.
  const auto copy = QVRoomItem::initWithRoomItem(*fromDic);
  EXPECT_EQ(copy->password(), "pw");
  EXPECT_EQ(copy->port(), 8000);
  EXPECT_EQ(copy->ipString(), "1.2.3.4");
  EXPECT_TRUE(copy->isLock());
  EXPECT_EQ(copy->picURL(), fromDic->picURL());
  EXPECT_FALSE(copy->isHide()) << "not copied";

  // Dynamic values may come as text or numbers: "7000" is read as the port, and a lock of 0
  // unlocks.
  copy->setValuesWithAnyamicDic(json{{"port", "7000"}, {"ip", "5.6.7.8"}, {"lock", 0}, {"cur_user", 4}});
  EXPECT_EQ(copy->port(), 7000);
  EXPECT_EQ(copy->ipString(), "5.6.7.8");
  EXPECT_FALSE(copy->isLock());
  EXPECT_EQ(copy->curUser(), 4);
}

TEST_F(QVHallItemsTest, AThemesRoomListIsRebuiltAndItsFiguresApplied) {
  const auto theme = QVRoomThemeItem::initWithXML(
      element({{"id", "7"}, {"name", "T"}, {"order", "4"}, {"icon", "x"}, {"usercount", "99"}}), session.get());
  EXPECT_EQ(theme->description(), "ID-7,nodeName-T,picURL-http://stock.test/zell/client/treeicon/mobilex.png,roomCount-0");
  EXPECT_FALSE(theme->getRoomListDate());

  // Pictures are matched to rooms by position, so the second and third rooms get none.
  theme->setRoomListArrayPic({element({}, "http://p/1\n.jpg")});
  theme->setRoomListArray({element({{"id", "1"}, {"usercount", "5"}}), element({{"id", "2"}}),
                           element({{"id", "2"}, {"usercount", "1"}})});
  const auto rooms = theme->roomList();
  ASSERT_EQ(ids(rooms), (std::vector<std::int64_t>{1, 2, 2}));
  EXPECT_EQ(rooms[0]->picURL(), "http://p/1.jpg");
  EXPECT_FALSE(rooms[1]->picURL()) << "fewer pictures than rooms";
  theme->setRoomListArray({element({{"id", "3"}})});
  EXPECT_EQ(ids(theme->roomList()), (std::vector<std::int64_t>{3})) << "rebuilt, not appended";
  // Rooms that share an id stay separate entries.
  theme->setRoomListArray({element({{"id", "1"}}), element({{"id", "2"}}), element({{"id", "2"}})});

  // Each figure goes to every room with its id; id 9 matches no room and is ignored, and the text
  // "true" locks.
  theme->setRoomAnyamicInfoArray({element({{"id", "2"}, {"count", "40"}, {"lock", "true"}}),
                                  element({{"id", "9"}, {"count", "1"}})});
  const auto updated = theme->roomList();
  EXPECT_EQ(updated[0]->curUser(), 0);
  for (int i : {1, 2}) {
    EXPECT_EQ(updated[i]->curUser(), 40) << "every room with that id";
    EXPECT_TRUE(updated[i]->isLock());
  }
  loop.runPending();
  // Each of the three list rebuilds and the figure update notify the hall for theme 7, but only
  // once the loop runs.
  EXPECT_EQ(hall.calls, (std::vector<std::string>{"OnRoomListRefresh 7", "OnRoomListRefresh 7", "OnRoomListRefresh 7",
                                                  "OnUpdateRoomDynamicInfoView 7"}));

  // The count takes the signed-in user's hidden rooms of this theme too.
  auto user = std::make_shared<QVCurrentUserItem>(*session);
  session->setCurrentUserItem(user);
  user->addRoomItemAtTheme([] {
    auto hidden = room(50, 6, false, 7);
    hidden->setIsHide(true);
    return hidden;
  }());
  user->addRoomItemAtTheme([] {
    auto hidden = room(51, 1000, false, 8);
    hidden->setIsHide(true);
    return hidden;
  }());
  // Rooms 2 give 40 + 40, and the hidden room of theme 7 adds 6, for 86; the hidden room of theme
  // 8 is left out. Adding a room with 4 users then raises the count to 90 without another update
  // call.
  theme->updateOnlinePeopleNum();
  EXPECT_EQ(theme->onlinePeopleNum(), 86);
  theme->addRoomItemAtRoomList(room(60, 4, false));
  EXPECT_EQ(theme->onlinePeopleNum(), 90);
}

TEST_F(QVHallItemsTest, AnArchivedThemeKeepsItsFieldsButNotItsRooms) {
  auto original = QVRoomThemeItem::initWithCoder(
      json{{"nodeID", 9}, {"isHide", true}, {"dispOrder", 2}, {"nodeName", "Hidden"}, {"picUrl", "u"},
           {"onlinePeopleNum", 8000000000}},
      session.get());
  original->addRoomItemAtRoomList(room(1, 1, false));
  original->setGetRoomListDate(loop.monotonicNow());
  const json archive = original->encodeWithCoder();
  // 8000000000 plus the added room's single user gives 8000000001, beyond 32 bits; neither the
  // rooms nor the list date are archived.
  EXPECT_EQ(archive, (json{{"nodeID", 9}, {"isHide", true}, {"dispOrder", 2}, {"nodeName", "Hidden"},
                           {"picUrl", "u"}, {"onlinePeopleNum", 8000000001}}));

  const auto decoded = QVRoomThemeItem::initWithCoder(archive, session.get());
  EXPECT_TRUE(decoded->isHide()) << "the archived form carries the hidden flag";
  EXPECT_EQ(decoded->encodeWithCoder(), archive);
  EXPECT_TRUE(decoded->roomList().empty());
  EXPECT_FALSE(decoded->getRoomListDate()) << "so its rooms are asked for again";

  // nodeID must be a JSON number and isHide a boolean, so a string id, an integer flag and a
  // numeric name all fall back, and an array gives an empty theme.
  const auto odd = QVRoomThemeItem::initWithCoder(json{{"nodeID", "9"}, {"isHide", 1}, {"nodeName", 3}}, nullptr);
  EXPECT_EQ(odd->nodeID(), 0);
  EXPECT_FALSE(odd->isHide());
  EXPECT_EQ(odd->nodeName(), "");
  EXPECT_EQ(QVRoomThemeItem::initWithCoder(json::array(), nullptr)->nodeID(), 0);

  const auto fromList = QVRoomThemeItem::initWithXML(element({{"id", "9"}}), nullptr);
  EXPECT_FALSE(fromList->isHide());
  // The theme read from the list sorts before the archived one with dispOrder 2, and a theme
  // compares equal to itself.
  EXPECT_EQ(fromList->sortWithDispOrder(*decoded), -1);
  EXPECT_EQ(decoded->sortWithDispOrder(*fromList), 1);
  EXPECT_EQ(decoded->sortWithDispOrder(*decoded), 0);
}

TEST_F(QVHallItemsTest, RecommendedApplications) {
  const auto first = QVRecommentAppItem::initWithDic({{"id", "3"}, {"asc", "1"}});
  const auto second = QVRecommentAppItem::initWithDic({{"asc", "2"}, {"id", "4"}});
  EXPECT_EQ(first->ID(), 3);
  EXPECT_EQ(first->name(), "");
  // Applications sort by ascending asc, and the order of keys in the dictionary does not matter.
  EXPECT_EQ(first->sorAppListSelector(*second), -1);
  EXPECT_EQ(second->sorAppListSelector(*first), 1);
  EXPECT_EQ(first->sorAppListSelector(*first), 0);
  first->setName("App");
  first->setPicUrl("p");
  first->setDownUrl("d");
  first->setIntroducion("i");
  EXPECT_EQ(first->description(), "QVRecommentAppItem:/nID-3/nascIndex-1\nname-App/npicUrl-p/ndownUrl-d/nintro-i");
}

}  // namespace
}  // namespace qv
