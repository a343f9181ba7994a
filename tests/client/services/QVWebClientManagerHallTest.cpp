/*
 * Tests QVWebClientManager's hall services against CFakeListServices, which answers list requests
 * by their key field and records them, and against a recording hall window and the fixture's
 * room-side recorder `peers`. Time is virtual: loop.advance moves the clock, and the helpers run
 * the loop until a request count or a callback is seen. The tests cover how often each list is
 * asked for, when it is asked for again, what a bad answer reports, and how the answers fill the
 * signed-in user, the current room and the hall window.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "client/model/QVCurrentRoomItem.h"
#include "client/model/QVRecommentAppItem.h"
#include "client/model/QVRoomItem.h"
#include "client/model/QVRoomThemeItem.h"
#include "client/model/QVSettingsKeys.h"
#include "client/services/QVWebClientManager.h"
#include "testbed/FakeRoomServer.h"
#include "testbed/web/FakeListServices.h"
#include "tests/client/support/WebClientFixture.h"

namespace qv {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;
using testbed::CFakeListServices;
using testbed::WebReply;
using Room = CFakeListServices::Room;

class QVWebClientManagerHallTest : public testing::WebClientFixture {
 protected:
  // Signs in user 100 and makes hallWindow the manager's delegate before each test.
  QVWebClientManagerHallTest() {
    user = signIn(100, false);
    web->setDelegate(&hallWindow);
  }
  // hallWindow is destroyed before the fixture's members, so the delegate is cleared first and the
  // manager keeps no pointer to it.
  ~QVWebClientManagerHallTest() override { web->setDelegate(nullptr); }

  // Theme-tree requests are counted under an empty key.
  std::size_t listRequests(const std::string& key) { return lists.ListRequestsWithKey(key).size(); }
  // Runs the main loop until the list service had `count` requests with
  // that key, and nothing is in flight.
  bool listed(const std::string& key, std::size_t count) {
    // An empty request list also means the manager has handled and removed the answer, not just
    // received it.
    return loop.runUntil([&] { return listRequests(key) >= count && web->engine().requestList().empty(); });
  }
  bool heard(const std::string& call) {
    // Matches a recorded hall call by its whole text.
    return loop.runUntil([&] { return std::ranges::find(hallWindow.calls, call) != hallWindow.calls.end(); });
  }
  bool peersHeard(std::size_t count) { return loop.runUntil([&] { return peers.calls.size() >= count; }); }
  // Enters room `id`, as the room manager does before it asks for the address.
  std::shared_ptr<QVCurrentRoomItem> entering(std::int64_t id) {
    user->setUpCurrentRoomItemWithRoomItem(*QVRoomItem::initWithRoomID(id, "hall name", hosts()));
    return user->currentRoomItem();
  }

  CFakeListServices lists{server};
  testing::RecordingHallLists hallWindow;
  std::shared_ptr<QVCurrentUserItem> user;
};

TEST_F(QVWebClientManagerHallTest, TheThemeTreeIsAskedForOnceAMinute) {
  lists.SetAnswer(CFakeListServices::kThemeTree,
                  WebReply::Ok(CFakeListServices::ThemeTreeXml({{7, "音乐", 1, 120}, {12, "交友", 2, 40}})));
  web->getRoomThemeList();
  ASSERT_TRUE(listed("", 1));
  ASSERT_TRUE(heard("OnRefreshThemeList"));
  ASSERT_EQ(user->themeDic().size(), 2u);
  // The theme name arrives as GB18030 and is stored as the decoded text.
  EXPECT_EQ(user->themeDic().at("7")->nodeName(), "音乐") << "read as GB18030";
  const CFakeListServices::ListRequest request = lists.ListRequests().front();
  EXPECT_EQ(request.mFields, (testbed::WebFields{{"p_id", "34"}, {"ver", "0.0.0.0"}}));

  loop.advance(seconds(30));
  web->getRoomThemeList();
  EXPECT_TRUE(web->engine().requestList().empty()) << "30 s after the first: nothing sent";
  loop.advance(seconds(31));
  web->getRoomThemeList();
  ASSERT_TRUE(listed("", 2)) << "61 s after the first";
}

TEST_F(QVWebClientManagerHallTest, AnEmptyOrFailedThemeTreeIsAskedForAgainFiveSecondsLater) {
  struct Case {
    const char* what;
    WebReply answer;
  };
  const std::vector<Case> cases = {
      {"a tree without nodes", WebReply::Ok(CFakeListServices::ThemeTreeXml({}))},
      {"an answer that is no XML", WebReply::Ok("<html>busy")},
      {"a failure", WebReply::Status(503)},
  };
  std::size_t sent = 0;
  for (const Case& test : cases) {
    SCOPED_TRACE(test.what);
    lists.SetAnswer(CFakeListServices::kThemeTree, test.answer);
    // Moving 61 s ahead clears the one-minute limit left by the previous case.
    loop.advance(seconds(61));
    web->getRoomThemeList();
    ASSERT_TRUE(listed("", ++sent));
    // 4999 ms after a bad answer, no retry has gone out yet.
    loop.advance(milliseconds(4'999));
    EXPECT_TRUE(web->engine().requestList().empty()) << "not before 5 s";
    EXPECT_EQ(listRequests(""), sent);

    // The retry goes out although the last request is only 5 s old; once
    // the tree comes, nothing more is asked.
    lists.SetAnswer(CFakeListServices::kThemeTree,
                    WebReply::Ok(CFakeListServices::ThemeTreeXml({{7, "音乐", 1, 120}})));
    // Reaching 5000 ms triggers the retry, even though the last request is inside the minute.
    loop.advance(milliseconds(1));
    ASSERT_TRUE(listed("", ++sent));
    EXPECT_EQ(user->themeDic().size(), 1u);
    // After a good tree no further request follows, even after 20 s.
    loop.advance(seconds(20));
    EXPECT_EQ(listRequests(""), sent);
  }
}

TEST_F(QVWebClientManagerHallTest, AThemesRoomsComeWithTheirLiveFiguresOnceAMinute) {
  lists.SetAnswer(CFakeListServices::kThemeTree, WebReply::Ok(CFakeListServices::ThemeTreeXml({{7, "音乐", 1, 0}})));
  web->getRoomThemeList();
  ASSERT_TRUE(listed("", 1));
  const std::vector<Room> rooms = {{701, "Alpha", 10, 300, 0, "", "http://p/701.jpg", 0, false},
                                   {702, "Beta", 90, 100, 0, "", "http://p/702.jpg", 0, true}};
  lists.SetAnswer("node_id", WebReply::Ok(CFakeListServices::ThemeRoomsXml(7, rooms)));
  std::vector<Room> figures = rooms;
  figures[0].miUsers = 15;
  lists.SetAnswer("get_node_users", WebReply::Ok(CFakeListServices::LiveFiguresXml(7, figures)));

  web->getRoomListWithTID("7");
  // The live-figures request follows the room list by itself, with the same theme id.
  ASSERT_TRUE(listed("get_node_users", 1)) << "the live figures follow the rooms";
  EXPECT_EQ(lists.ListRequestsWithKey("node_id").front().mstrValue, "7");
  EXPECT_EQ(lists.ListRequestsWithKey("get_node_users").front().mstrValue, "7");
  ASSERT_TRUE(heard("OnUpdateRoomDynamicInfoView 7"));
  const auto themeRooms = user->themeDic().at("7")->roomList();
  ASSERT_EQ(themeRooms.size(), 2u);
  EXPECT_EQ(user->roomItemWithRoomID(701)->curUser(), 15);
  EXPECT_TRUE(user->roomItemWithRoomID(702)->isLock());

  web->getRoomListWithTID("7");
  // A theme that already has rooms is not asked for again within 60 s.
  EXPECT_TRUE(web->engine().requestList().empty()) << "a known theme within 60 s";
  loop.advance(seconds(61));
  web->getRoomListWithTID("7");
  ASSERT_TRUE(listed("node_id", 2));

  // A theme the hall does not know is asked for every time; its id is one
  // value, whatever it holds.
  lists.SetAnswer("node_id", WebReply::Ok("<list/>"));
  web->getRoomListWithTID("77&top=1");
  ASSERT_TRUE(listed("node_id", 3));
  web->getRoomListWithTID("77&top=1");
  ASSERT_TRUE(listed("node_id", 4));
  const CFakeListServices::ListRequest odd = lists.ListRequestsWithKey("node_id").back();
  EXPECT_EQ(odd.mstrValue, "77&top=1");
  EXPECT_EQ(odd.mFields.size(), 3u);
  // Two figure requests came from the two lists that had rooms; the empty <list/> answers ask for
  // no figures.
  EXPECT_EQ(listRequests("get_node_users"), 2u) << "a room list without rooms asks for no figures";
}

TEST_F(QVWebClientManagerHallTest, SearchesReportRoomsWithTheirLockBitOrNone) {
  std::vector<Room> found;
  for (int property = 0; property <= 4; ++property) {
    found.push_back({900 + property, "房" + std::to_string(property), property, 0, 8000, "10.0.0.1", "", property, false});
  }
  lists.SetAnswer("search_name", WebReply::Ok(CFakeListServices::HallsXml("find_room", found)));
  web->searchRoomListAccordeName("房");
  ASSERT_TRUE(heard("OnSearchNameResult 5"));
  std::vector<bool> locks;
  for (const auto& room : hallWindow.rooms) locks.push_back(room->isLock());
  // The lock comes from bit 1 of the property: 2 (0b10) and 3 (0b11) have it, while 0, 1 and 4
  // (0b100) do not.
  EXPECT_EQ(locks, (std::vector<bool>{false, false, true, true, false})) << "property 2 and 3 are locked";
  EXPECT_EQ(hallWindow.rooms[2]->name(), "房2");
  EXPECT_EQ(hallWindow.rooms[2]->port(), 8000);
  EXPECT_EQ(hallWindow.rooms[2]->ipString(), "10.0.0.1");

  struct Case {
    const char* what;
    WebReply answer;
  };
  const std::vector<Case> empty = {
      {"no hall elements", WebReply::Ok(CFakeListServices::HallsXml("find_room", {}))},
      {"halls elsewhere", WebReply::Ok(CFakeListServices::HallsXml("top", found))},
      {"a failure", WebReply::Status(500)},
  };
  for (const Case& test : empty) {
    SCOPED_TRACE(test.what);
    hallWindow.calls.clear();
    lists.SetAnswer("search_id", test.answer);
    // Each case must report zero rooms, and the id is sent as the decimal text "902".
    web->searchRoomListAccordeID(902);
    ASSERT_TRUE(heard("OnSearchIDResult 0"));
    EXPECT_EQ(lists.ListRequestsWithKey("search_id").back().mstrValue, "902");
  }
}

TEST_F(QVWebClientManagerHallTest, ASearchNameIsOneValueOfGb18030Bytes) {
  lists.SetAnswer("search_name", WebReply::Ok(CFakeListServices::HallsXml("find_room", {})));
  const std::string name = "A&B=C+D 中%";
  web->searchRoomListAccordeName(name);
  ASSERT_TRUE(heard("OnSearchNameResult 0"));
  const CFakeListServices::ListRequest request = lists.ListRequestsWithKey("search_name").front();
  // The name is sent as GB18030 bytes in a single value, so '&', '=', '+', the space and '%' are
  // kept inside it.
  EXPECT_EQ(request.mstrValue, CFakeListServices::Gb18030(name));
  EXPECT_EQ(request.mFields.size(), 3u) << "nothing of the name became a field of its own";
}

TEST_F(QVWebClientManagerHallTest, TheRoomAddressPointsTheEnteredRoomAtItsServer) {
  testbed::FakeRoomServer roomServer;
  const auto room = entering(8001);
  lists.SetRoomAddress(8001, "127.0.0.1", roomServer.Port(), 3, "新房间");
  // The call returns true at once; the address is asked for later on the main loop.
  ASSERT_TRUE(web->loginRoomWithID(8001));
  EXPECT_TRUE(web->engine().requestList().empty()) << "asked later, on the main loop";
  ASSERT_TRUE(peersHeard(1));
  EXPECT_EQ(peers.calls, std::vector<std::string>{"enterRoom"});
  EXPECT_EQ(room->ipString(), "127.0.0.1");
  EXPECT_EQ(room->port(), roomServer.Port());
  // Property 3 has bit 1, so the room is locked.
  EXPECT_TRUE(room->isLock());
  EXPECT_EQ(room->name(), "新房间");

  const auto unlocked = entering(8002);
  lists.SetRoomAddress(8002, "127.0.0.1", roomServer.Port(), 4, "x");
  ASSERT_TRUE(web->loginRoomWithID(8002));
  ASSERT_TRUE(peersHeard(2));
  EXPECT_FALSE(unlocked->isLock()) << "property 4 has no bit 1";
}

TEST_F(QVWebClientManagerHallTest, AnAddressAnswerThatCannotBeUsedFailsTheEntry) {
  const auto address = [](const std::string& inside) { return WebReply::Ok("<list><addr_info name=\"n\">" + inside + "</addr_info></list>"); };
  struct Case {
    const char* what;
    WebReply answer;
  };
  const std::vector<Case> cases = {
      {"no addr", address("<port>9000</port><property>0</property>")},
      {"no port", address("<addr>127.0.0.1</addr><property>0</property>")},
      {"no property", address("<addr>127.0.0.1</addr><port>9000</port>")},
      {"no addr_info", WebReply::Ok("<list><addr>127.0.0.1</addr><port>9000</port><property>0</property></list>")},
      {"an empty address", address("<addr> </addr><port>9000</port><property>0</property>")},
      {"port 0", address("<addr>127.0.0.1</addr><port>0</port><property>0</property>")},
      {"port 65536", address("<addr>127.0.0.1</addr><port>65536</port><property>0</property>")},
      {"a port with letters", address("<addr>127.0.0.1</addr><port>90a</port><property>0</property>")},
      {"no XML", WebReply::Ok("<html>")},
      {"a failure", WebReply::Status(500)},
  };
  const auto room = entering(8001);
  for (const Case& test : cases) {
    SCOPED_TRACE(test.what);
    peers.calls.clear();
    lists.SetAnswer("room_id", test.answer);
    ASSERT_TRUE(web->loginRoomWithID(8001));
    ASSERT_TRUE(peersHeard(1));
    // Runs any pending work, so a second call to the peers would show up in the exact comparison
    // below.
    loop.runPending();
    // Each unusable answer gives exactly one failure call, with the text shown to the user.
    EXPECT_EQ(peers.calls, std::vector<std::string>{"onGetRoomLoginInfoFailed 房间请求失败"});
    // A failed answer leaves the room's address and port unset.
    EXPECT_EQ(room->ipString(), "");
    EXPECT_EQ(room->port(), 0);
  }
}

TEST_F(QVWebClientManagerHallTest, AnAddressForARoomNoLongerEnteredIsDropped) {
  lists.SetAnswer("room_id", WebReply::Ok(CFakeListServices::RoomAddressXml("127.0.0.1", "9000", "0", "n")));
  entering(8001);
  ASSERT_TRUE(web->loginRoomWithID(8001));
  // The answer for 8001 now arrives after another room has become current.
  const auto other = entering(9002);  // the user picked another room meanwhile
  ASSERT_TRUE(listed("room_id", 1));
  loop.runPending();
  // The answer for a room that is no longer current is dropped: no call to the peers and no
  // address for the new room.
  EXPECT_TRUE(peers.calls.empty());
  EXPECT_EQ(other->ipString(), "");

  network.setFlags(ReachabilityFlags{0});
  EXPECT_FALSE(web->loginRoomWithID(9002)) << "no network";
  loop.runPending();
  EXPECT_EQ(listRequests("room_id"), 1u);
}

TEST_F(QVWebClientManagerHallTest, PopularAnchorsAreAskedForOnceAMinuteAndAgainWhenNoneCame) {
  lists.SetAnchors(WebReply::Ok(
      CFakeListServices::Gb18030(R"([{"nickname": "小红", "hid": "8001", "mic": "1", "applaud": "12"}])")));
  web->getPopularityAnchorList();
  ASSERT_TRUE(heard("OnPopularityAnchorList 1"));
  const testbed::WebRequest request = server.RequestsTo(CFakeListServices::kAnchorPath).front();
  EXPECT_EQ(request.QueryFields(), (testbed::WebFields{{"product", "34"}, {"role", "10"}}));
  EXPECT_EQ(web->popularityAntorList().at(0).value("nickname", ""), "小红");
  web->getPopularityAnchorList();
  EXPECT_TRUE(web->engine().requestList().empty()) << "within the minute";

  struct Case {
    const char* what;
    WebReply answer;
    std::size_t listSize;  // what the hall holds afterwards: each retry below brings two
  };
  const std::vector<Case> cases = {
      {"a failure: the list stays", WebReply::Status(404), 1},
      {"no JSON list: the list stays", WebReply::Ok("{\"error\": 1}"), 2},
      {"an empty list", WebReply::Ok("[]"), 0},
  };
  std::size_t sent = 1;
  for (const Case& test : cases) {
    SCOPED_TRACE(test.what);
    hallWindow.calls.clear();
    lists.SetAnchors(test.answer);
    loop.advance(seconds(61));
    web->getPopularityAnchorList();
    ASSERT_TRUE(requested(CFakeListServices::kAnchorPath, ++sent));
    ASSERT_TRUE(settled());
    // A failure, or an answer that is not a JSON list, keeps the current list; an empty list
    // clears it. Traced: 1 stays 1, the retry brings 2, 2 stays 2, the retry brings 2 again, and
    // then 0.
    EXPECT_EQ(web->popularityAntorList().size(), test.listSize);
    EXPECT_EQ(hallWindow.calls, std::vector<std::string>{"OnPopularityAnchorList 0"})
        << "the hall stops waiting";
    lists.SetAnchors(WebReply::Ok(R"([{"nickname": "a"}, {"nickname": "b"}])"));
    // After a bad answer the anchors are asked for again 5 s later, even inside the minute.
    loop.advance(seconds(5));
    ASSERT_TRUE(requested(CFakeListServices::kAnchorPath, ++sent)) << "the retry 5 s later";
    ASSERT_TRUE(heard("OnPopularityAnchorList 2"));
    ASSERT_TRUE(settled());
  }
}

// (The anchors, which are asked for again 5 s after a failure, have a test
// of their own above.)
TEST_F(QVWebClientManagerHallTest, EveryListRequestEndsInOneCallOfTheHallWhateverItsAnswer) {
  // Makes 8001 the current room before the room-related lists are asked for.
  entering(8001);
  struct Case {
    const char* what;
    std::function<void(const WebReply&)> answer;
    std::function<void()> ask;
    std::string heard;
  };
  const std::vector<Case> cases = {
      {"top", [&](const WebReply& r) { lists.SetAnswer("top", r); }, [&] { web->getRoomTopCountList(5); },
       "OnRoomTopCountList 0"},
      {"guess", [&](const WebReply& r) { lists.SetAnswer("guess", r); }, [&] { web->getMediaRecommentList(8001); },
       "OnMediaRecommentRoomList"},
      {"search by id", [&](const WebReply& r) { lists.SetAnswer("search_id", r); },
       [&] { web->searchRoomListAccordeID(7); }, "OnSearchIDResult 0"},
      {"applications", [&](const WebReply& r) { server.Route(QVWebClientManager::kRecommentAppPath, r); },
       [&] { web->getRecommentAppList(); }, "OnRecommentAppList 0"},
      {"recommended rooms", [&](const WebReply& r) { server.Route("/xml/recommend_hall_34.json", r); },
       [&] { web->getRecommentRoomList(); }, "OnRecommentRoomList"},
      {"room information", [&](const WebReply& r) { server.Route(QVWebClientManager::kHallInfoPath, r); },
       [&] { web->getRoomInfo(8001); }, "OnGetRoomInfo"},
  };
  // Each of the three bad replies is tried on all six services.
  for (const WebReply& reply : {WebReply::Status(503), WebReply::Status(404), WebReply::Ok("<<not a list")}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.what) + " answered " + std::to_string(reply.miStatus));
      hallWindow.calls.clear();
      c.answer(reply);
      c.ask();
      ASSERT_TRUE(heard(c.heard));
      ASSERT_TRUE(settled());
      // Exactly one call per request: a bad answer does not also produce a second report.
      EXPECT_EQ(hallWindow.calls, std::vector<std::string>{c.heard});
    }
  }
}

TEST_F(QVWebClientManagerHallTest, TopAndRecommendedRoomsReachTheHallAndTheEnteredRoom) {
  const std::vector<Room> rooms = {{55, "热门", 12, 0, 8000, "10.1.1.1", "http://p/55.jpg", 0, false},
                                   {56, "第二", 3, 0, 8000, "10.1.1.1", "", 2, false}};
  lists.SetAnswer("top", WebReply::Ok(CFakeListServices::HallsXml("top", rooms)));
  lists.SetAnswer("guess", WebReply::Ok(CFakeListServices::HallsXml("guess", rooms)));
  web->getRoomTopCountList(10);
  ASSERT_TRUE(heard("OnRoomTopCountList 2"));
  // The count is sent as the decimal value of the "top" key.
  EXPECT_EQ(lists.ListRequestsWithKey("top").front().mstrValue, "10");

  const auto room = entering(8001);
  web->getMediaRecommentList(8001);
  ASSERT_TRUE(heard("OnMediaRecommentRoomList"));
  // The media recommendations are stored on the current room.
  ASSERT_EQ(room->meadiaRecommnetList().size(), 2u);
  EXPECT_EQ(room->meadiaRecommnetList()[0]->name(), "热门");
}

TEST_F(QVWebClientManagerHallTest, EventsAreNewUntilReadAndAFailureKeepsThem) {
  const std::string path = "/xml/client_event_34.json";
  server.Route(path, WebReply::Ok(R"([{"id": 3, "name": "c"}, {"id": 10, "name": "a"}])"));
  web->getActivityList();
  ASSERT_TRUE(heard("OnActivityList 1"));
  ASSERT_TRUE(web->activityList());
  // The list is ordered by id, highest first, so id 10 comes before id 3.
  EXPECT_EQ(web->activityList()->at(0).value("id", 0), 10) << "highest id first";
  EXPECT_TRUE(web->hasNewActivity()) << "no earlier list";
  web->newActivityIsRead();
  EXPECT_FALSE(web->hasNewActivity());

  server.Route(path, WebReply::Status(500));
  web->getActivityList();
  ASSERT_TRUE(heard("OnActivityList 0"));
  // A failed fetch keeps the earlier list.
  EXPECT_EQ(web->activityList()->size(), 2u);

  server.Route(path, WebReply::Ok(R"([{"id": 11, "name": "new"}, {"id": 10, "name": "a"}])"));
  web->getActivityList();
  // The new id 11 makes the list count as new again, although its size is unchanged.
  ASSERT_TRUE(loop.runUntil([&] { return web->activityList()->size() == 2 && web->hasNewActivity(); }));

  // The next run starts from the archive.
  ASSERT_TRUE(settled());
  // The manager is rebuilt; it restores the last list, with "new" first, and reports nothing new.
  makeManager();
  ASSERT_TRUE(web->activityList());
  EXPECT_EQ(web->activityList()->at(0).value("name", ""), "new");
  EXPECT_FALSE(web->hasNewActivity());
}

TEST_F(QVWebClientManagerHallTest, TheOtherHallServicesReportWhatTheyRead) {
  server.Route(QVWebClientManager::kRecommentAppPath,
               WebReply::Ok(R"(<apps><app id="2" asc="5"><app_name>B</app_name></app>)"
                            R"(<app id="1" asc="1"><app_name>A</app_name></app></apps>)"));
  web->getRecommentAppList();
  ASSERT_TRUE(heard("OnRecommentAppList 2"));
  // Sorting by "asc" in ascending order puts app 1 (asc 1) ahead of app 2 (asc 5).
  web->sortRecommentAppList();
  EXPECT_EQ(web->appList().front()->ID(), 1);

  server.Route("/xml/recommend_hall_34.json", WebReply::Ok(R"([{"id": 55, "name": "推荐"}, {"id": 0}])"));
  web->getRecommentRoomList();
  ASSERT_TRUE(heard("OnRecommentRoomList"));
  // The entry with id 0 is not kept, so one room remains.
  ASSERT_EQ(user->recommentRoomList().size(), 1u);
  web->getRecommentRoomList();
  loop.runPending();
  // The second ask sent nothing, because the user already holds recommended rooms.
  EXPECT_EQ(server.RequestsTo("/xml/recommend_hall_34.json").size(), 1u) << "only while the user has none";

  server.Route(QVWebClientManager::kHallInfoPath, WebReply::Ok("name=大厅\nusers=12"));
  web->getRoomInfo(8001);
  // The key=value lines of the answer reach the hall joined by a space.
  ASSERT_TRUE(heard("OnGetRoomInfo name=大厅 users=12"));
  EXPECT_EQ(server.RequestsTo(QVWebClientManager::kHallInfoPath).front().QueryFields(),
            (testbed::WebFields{{"id", "8001"}}));

  web->receiveRemoteNotification(nlohmann::json{{"aps", {{"type", 2}}}});
  web->receiveRemoteNotification(nlohmann::json{{"aps", {{"type", 1}}}});
  ASSERT_TRUE(requested(testbed::CFakeLaunchServices::kUpdatePath, 1));
  ASSERT_TRUE(settled());
  // Of the two notifications, only type 1 led to an update request.
  EXPECT_EQ(server.RequestsTo(testbed::CFakeLaunchServices::kUpdatePath).size(), 1u);
}

}  // namespace
}  // namespace qv
