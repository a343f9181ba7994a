// The hall's logic over recorded widgets, the real web-service manager
// against the fake list services on loopback, and recorded account and room
// managers.
#include "ui/core/hall/QMHallWindowController.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "client/model/QVCurrentRoomItem.h"
#include "client/model/QVRoomItem.h"
#include "client/model/QVRoomThemeItem.h"
#include "testbed/web/FakeListServices.h"
#include "tests/client/support/WebClientFixture.h"
#include "tests/ui/support/HallTestServices.h"
#include "tests/ui/support/QuietWindowServices.h"
#include "tests/ui/support/RecordingSheets.h"
#include "tests/ui/support/RoomWindowFixture.h"
#include "tests/ui/support/ViewUitilyFixture.h"
#include "ui/core/hall/HallServices.h"

namespace qv::ui {
namespace {

using C = QMHallWindowController;
using testbed::CFakeListServices;
using testbed::WebReply;
using testing::HallTestServices;

// The widgets, as calls in order.
class RecordingHallView final : public IHallWindowView {
 public:
  // Keeps the latest state for checks after the loop has run, and also records "spin" or "stop" so
  // tests can see where the spinner turned in the order of calls.
  void setSpinnerRunning(bool running) override {
    spinning = running;
    calls.push_back(running ? "spin" : "stop");
  }
  void selectSegment(int segment) override { calls.push_back("segment " + std::to_string(segment)); }
  void showOutline() override { calls.emplace_back("showOutline"); }
  void showAnchorsTable() override { calls.emplace_back("showAnchorsTable"); }
  void reloadOutline() override { calls.emplace_back("reloadOutline"); }
  void reloadOutlineTheme(const std::shared_ptr<QVRoomThemeItem>& theme) override {
    calls.push_back("reloadTheme " + std::to_string(theme->nodeID()));
  }
  void expandAllOutlineItems() override { calls.emplace_back("expandAll"); }
  void toggleOutlineGroup(const HallOutlineItem& group) override { calls.push_back("toggle " + group.groupName); }
  void reloadAnchorsTable() override { calls.emplace_back("reloadAnchors"); }
  void deselectAll() override { calls.emplace_back("deselectAll"); }
  void showRoomListPanel() override { calls.emplace_back("showRoomListPanel"); }
  void closeRoomListPanel() override { calls.emplace_back("closeRoomListPanel"); }
  // Tests type by writing `search`. The controller reads it here and writes its filtered text back
  // through setSearchText, so `search` then holds what was kept.
  std::string searchText() const override { return search; }
  void setSearchText(const std::string& text) override { search = text; }
  // Only the latest menu is kept. The search test polls until `menu` is non-empty, so the menu's
  // arrival marks the end of the request.
  void popUpSearchMenu(const std::string& title, const std::vector<SearchMenuItem>& items) override {
    menuTitle = title;
    menu = items;
  }
  void clearFirstResponder() override {}

  // Returns the calls so far and clears them, so each expectation sees only the calls made since
  // the previous take.
  std::vector<std::string> take() { return std::exchange(calls, {}); }

  std::vector<std::string> calls;
  bool spinning = false;
  std::string search;
  std::string menuTitle;
  std::vector<SearchMenuItem> menu;
};

// A top-level window that records what it is told.
struct RecordingWindow final : IWindow {
  // Counts bring-to-front requests. Entering a room gives 1, and asking for the same room again
  // gives 2 without a new window.
  void makeKeyAndOrderFront(bool) override { ++fronts; }
  bool isKeyWindow() const override { return false; }
  void setAlphaValue(double, bool) override {}
  WindowFrame frame() const override { return {}; }
  void setFrame(const WindowFrame&, bool) override {}
  void close() override { ++closes; }
  int fronts = 0;
  int closes = 0;
};

// Stands in for a room window. It keeps the two callbacks the hall passed to the factory, so tests
// can act as the user closing the window or following a room link.
struct RecordingRoomWindow final : IHallRoomWindow {
  IWindow* window() override { return &frame; }
  QVRoomWebClientDelegate* roomDelegate() override { return &delegate; }
  void closeRoomView() override { ++closeRoomViews; }
  LoudSpeakLog loudSpeakLog() const override { return log; }
  void setLoudSpeakLog(LoudSpeakLog value) override { log = std::move(value); }
  RecordingWindow frame;
  QVRoomWebClientDelegate delegate;
  int closeRoomViews = 0;
  LoudSpeakLog log;
  // Set by the fixture's makeRoomWindow, never by the hall directly.
  std::function<void()> userClose;
  std::function<void(const std::string&, std::int64_t)> enterRoom;
};

// Only borrows the frame. The RecordingWindow must outlive this controller and the hall that owns
// it.
struct OtherWindow final : IWindowController {
  explicit OtherWindow(RecordingWindow& frame) : frame(frame) {}
  IWindow* window() override { return &frame; }
  RecordingWindow& frame;
};

class QMHallWindowControllerTest : public qv::testing::WebClientFixture {
 protected:
  // Signs in user 5001 and routes room notices to `notices`. It then builds the hall with a
  // factory that hands each new room window to the hall while remembering its raw pointer.
  QMHallWindowControllerTest() {
    user = signIn(5001, false);
    session->setRoomDelegate(&notices);
    HallWindowEnvironment environment;
    environment.session = session.get();
    environment.services = &services;
    environment.makeRoomWindow = [this](std::function<void()> userClose,
                                        std::function<void(const std::string&, std::int64_t)> enterRoom) {
      auto window = std::make_unique<RecordingRoomWindow>();
      window->userClose = std::move(userClose);
      window->enterRoom = std::move(enterRoom);
      // These pointers stay valid only while the hall keeps the windows it was given. Tests read
      // roomWindows.back() as the newest window.
      roomWindows.push_back(window.get());
      return window;
    };
    // Every member it uses is declared above `hall`, so all of them exist before this body runs.
    hall = std::make_unique<C>(sheets, testing::quietWindowServices(loop, *uitily, *viewUitily), view,
                               std::move(environment));
  }
  // The hall goes first, while the session's room delegate and the viewUitily its window services
  // were built from still exist. Only then are those two cleared.
  ~QMHallWindowControllerTest() override {
    hall.reset();
    session->setRoomDelegate(nullptr);
    viewUitily.reset();
  }

  // Sets the fake server's answer for the theme tree, so the next theme list request the hall
  // makes gets this list.
  void themes(const std::vector<CFakeListServices::Theme>& list) {
    lists.SetAnswer(CFakeListServices::kThemeTree, WebReply::Ok(CFakeListServices::ThemeTreeXml(list)));
  }
  // Builds a room item outside any theme, with the given id, name and current user count.
  std::shared_ptr<QVRoomItem> room(std::int64_t id, const std::string& name, std::int32_t users = 0) {
    auto made = QVRoomItem::initWithRoomID(id, name, session->imageHosts());
    made->setCurUser(users);
    return made;
  }
  // Runs the loop until the view has recorded `call`. Returns false if runUntil gives up first,
  // which the tests turn into a failed ASSERT.
  bool heard(const std::string& call) {
    return loop.runUntil([&] { return std::find(view.calls.begin(), view.calls.end(), call) != view.calls.end(); });
  }
  // A null parent means the outline's root, so this lists the top-level group headers in display
  // order.
  std::vector<std::string> rootTitles() {
    std::vector<std::string> titles;
    for (int i = 0; i < hall->numberOfChildrenOfItem(nullptr); ++i) titles.push_back(hall->headerText(*hall->child(i, nullptr)));
    return titles;
  }
  // Enters room `id` and has the managers report success.
  RecordingRoomWindow* enter(std::int64_t id) {
    hall->loginRoomWithName("", id);
    hall->OnLoginRoomSucc();
    return roomWindows.back();
  }

  // Answers on the fixture's loopback server. `web` reaches it for every list request in these
  // tests.
  CFakeListServices lists{server};
  testing::TextPictureDecoder decoder;
  testing::RecordingBrowser browser;
  std::unique_ptr<QMViewUitily> viewUitily =
      testing::makeTestViewUitily(loop, notifications, *uitily, http, decoder, browser, std::chrono::seconds(15));
  testing::RecordingSheets sheets;
  testing::RecordingNotices notices;
  RecordingHallView view;
  HallTestServices services{*web, *session};
  std::vector<RecordingRoomWindow*> roomWindows;
  std::shared_ptr<QVCurrentUserItem> user;
  std::unique_ptr<C> hall;
};

// The themes' third field sets the order, so 音乐 (1) comes before 交友 (2) even though it is listed
// second. Each title is the name, four spaces and the live count, as in "音乐    (1234人)".
TEST_F(QMHallWindowControllerTest, ThemesShowInDisplayOrderAndExpandingOneAsksForItsRoomsOnce) {
  themes({{12, "交友", 2, 40}, {7, "音乐", 1, 1234}});
  hall->windowDidLoad();
  EXPECT_EQ(web->delegate(), hall.get());
  EXPECT_EQ(services.accountDelegateSet, hall.get());
  // The spinner runs from windowDidLoad until the theme reply reloads the outline.
  EXPECT_TRUE(view.spinning) << "no themes yet";
  ASSERT_TRUE(heard("reloadOutline"));
  EXPECT_FALSE(view.spinning);
  EXPECT_EQ(rootTitles(), (std::vector<std::string>{"音乐    (1234人)", "交友    (40人)"}));

  const HallOutlineItem music = *hall->child(0, nullptr);
  // The root (null) can always be expanded. Theme rows count as group rows and get the group row
  // height.
  EXPECT_TRUE(C::isItemExpandable(nullptr));
  EXPECT_TRUE(hall->isGroupItem(&music));
  EXPECT_EQ(hall->heightOfRowByItem(music), C::kGroupRowHeight);
  const std::vector<CFakeListServices::Room> rooms = {{101, "大厅", 0, 100, 0, "", "", 0, false}, {102, "密室", 3, 20, 0, "", "", 0, false}};
  // The fake answers by a key in the request, here the room list and the live user counts of theme
  // 7.
  lists.SetAnswer("node_id", WebReply::Ok(CFakeListServices::ThemeRoomsXml(7, rooms)));
  lists.SetAnswer("get_node_users", WebReply::Ok(CFakeListServices::LiveFiguresXml(7, rooms)));
  hall->outlineItemWillExpand(music);
  // A second expand right after the first must not send another request: only one room request is
  // made within the minute.
  hall->outlineItemWillExpand(music);
  ASSERT_TRUE(heard("reloadTheme 7"));
  ASSERT_TRUE(settled());
  EXPECT_EQ(lists.ListRequestsWithKey("node_id").size(), 1U) << "one room request within the minute";

  ASSERT_EQ(hall->numberOfChildrenOfItem(&music), 2);
  std::map<std::string, std::string> online;
  for (int i = 0; i < 2; ++i) {
    const HallOutlineItem row = *hall->child(i, &music);
    EXPECT_FALSE(hall->isGroupItem(&row));
    EXPECT_EQ(hall->heightOfRowByItem(row), C::kRoomRowHeight);
    const RoomCellContent cell = hall->roomCell(row, &music);
    EXPECT_EQ(cell.type, 0);
    EXPECT_FALSE(cell.deleteButtonShown);
    EXPECT_TRUE(cell.onlineShown);
    EXPECT_EQ(cell.defaultImage, "Default_room_pic.png");
    online[cell.name] = cell.onlineText;
  }
  // Room 101 has 0 users in the third field and gets an empty text, while room 102 with 3 gets "3
  // 人".
  EXPECT_EQ(online, (std::map<std::string, std::string>{{"大厅", ""}, {"密室", "3 人"}})) << "a count only from 1";
}

TEST_F(QMHallWindowControllerTest, MyRoomsShowSavedAndRecentGroupsThatToggle) {
  themes({{7, "音乐", 1, 0}});
  hall->windowDidLoad();
  ASSERT_TRUE(settled());
  user->addStoreRoom(301, "收藏屋");
  user->addRecentRoom(555, std::string("老地方"));
  view.take();
  services.take();
  // The My Rooms segment comes from the user's own saved and recent lists. It stops the spinner
  // and shows the outline without any request.
  hall->segmentSelected(C::kMyRoomSegment);
  EXPECT_EQ(view.take(), (std::vector<std::string>{"stop", "showOutline", "reloadOutline"}));
  EXPECT_TRUE(services.take().empty()) << "nothing is asked for";
  EXPECT_EQ(rootTitles(), (std::vector<std::string>{"我的收藏", "最近访问"}));

  const HallOutlineItem saved = *hall->child(0, nullptr);
  const HallOutlineItem recent = *hall->child(1, nullptr);
  // Group rows refuse selection and toggle their group instead, as the two "toggle" calls below
  // show.
  EXPECT_FALSE(hall->shouldSelectItem(saved));
  EXPECT_FALSE(hall->shouldSelectItem(recent));
  EXPECT_EQ(view.take(), (std::vector<std::string>{"toggle 我的收藏", "toggle 最近访问"}));

  ASSERT_EQ(hall->numberOfChildrenOfItem(&saved), 1);
  const RoomCellContent savedCell = hall->roomCell(*hall->child(0, &saved), &saved);
  // Saved rooms are type 1 and can be deleted, but show no online count. Recent rooms are type 2.
  EXPECT_EQ(savedCell.type, 1);
  EXPECT_EQ(savedCell.name, "收藏屋");
  EXPECT_TRUE(savedCell.deleteButtonShown);
  EXPECT_FALSE(savedCell.onlineShown);

  // A recent room in no theme: its listed name and a picture from its id.
  ASSERT_EQ(hall->numberOfChildrenOfItem(&recent), 1);
  const HallOutlineItem row = *hall->child(0, &recent);
  const RoomCellContent cell = hall->roomCell(row, &recent);
  EXPECT_EQ(cell.type, 2);
  EXPECT_EQ(cell.name, "老地方");
  EXPECT_EQ(cell.idText, "555");
  // Room 555 is in no loaded theme, so its picture address is built from the id alone.
  EXPECT_EQ(cell.pictureURL, "http://act.test/upload/activities/555.jpg");
  // Selecting a room row makes it the current room, which the double action then enters.
  EXPECT_TRUE(hall->shouldSelectItem(row));
  ASSERT_TRUE(hall->currentRoomItem());
  EXPECT_EQ(hall->currentRoomItem()->ID(), 555);
  hall->outLineViewDoubleAction();
  EXPECT_EQ(services.take(), (std::vector<std::string>{"loginRoom 555"}));
}

TEST_F(QMHallWindowControllerTest, EachSegmentRunsTheSpinnerAndAsksForItsList) {
  themes({{7, "音乐", 1, 0}});
  // The reply is GB18030 text. hid and mic come once as quoted strings and once as numbers, and
  // the second upic is not JSON.
  lists.SetAnchors(WebReply::Ok(CFakeListServices::Gb18030(
      R"([{"upic": "{\"url\": \"http://face.test/a.jpg\"}", "nickname": "小红", "hid": "8001", "mic": "2",)"
      R"( "applaud": "12"}, {"upic": "not json", "nickname": "小明", "hid": 8002, "mic": 1, "applaud": "3"}])")));
  hall->windowDidLoad();
  ASSERT_TRUE(heard("reloadOutline"));
  services.take();
  view.take();

  hall->segmentSelected(C::kAnchorSegment);
  // The anchors table is shown and reloaded empty before the spinner starts and the list is
  // requested.
  EXPECT_EQ(view.take(), (std::vector<std::string>{"showAnchorsTable", "reloadAnchors", "spin"}));
  EXPECT_EQ(services.take(), (std::vector<std::string>{"getPopularityAnchorList"}));
  ASSERT_TRUE(heard("reloadAnchors"));
  EXPECT_FALSE(view.spinning);
  ASSERT_EQ(hall->numberOfRowsInTableView(), 2);
  const HallTableCellContent first = *hall->tableCell(0);
  EXPECT_EQ(first.identifier, "HallPopularAnthorCellView");
  EXPECT_EQ(first.defaultImage, "Default_popularity_anthor");
  EXPECT_EQ(first.pictureURL, "http://face.test/a.jpg");
  EXPECT_EQ(first.name, "小红");
  EXPECT_EQ(first.countText, "12");
  // Only a upic that parses as a JSON object with a url gives a picture. "not json" leaves it
  // empty.
  EXPECT_EQ(hall->tableCell(1)->pictureURL, std::nullopt) << "a photo text that is no JSON object";
  // An index past the last row gives no cell rather than failing.
  EXPECT_FALSE(hall->tableCell(2));

  hall->tableViewSelectionDidChange(1);
  // hid 8001 as a string and 8002 as a number both become room ids.
  EXPECT_EQ(hall->currentRoomItem()->ID(), 8002);
  hall->tableViewSelectionDidChange(0);
  EXPECT_EQ(hall->currentRoomItem()->ID(), 8001);
  // The mic value "2" becomes the current mic index.
  EXPECT_EQ(hall->currentMicIndex(), 2);
  hall->anthorViewDoubleAction();
  EXPECT_EQ(services.take(), (std::vector<std::string>{"loginRoom 8001"}));
  view.take();

  // Back in segment 0 the themes are there: no spinner.
  hall->segmentSelected(C::kThemeSegment);
  // Themes already loaded: the outline is shown and the spinner stopped at once, though the theme
  // list is still asked for again.
  EXPECT_EQ(view.take(), (std::vector<std::string>{"showOutline", "stop", "reloadOutline"}));
  EXPECT_EQ(services.take(), (std::vector<std::string>{"getRoomThemeList"}));
  // In the theme segment the table holds one row per theme, here only theme 7.
  EXPECT_EQ(hall->numberOfRowsInTableView(), 1);
  EXPECT_EQ(hall->tableCell(0)->identifier, "HallThemeCellView");
  hall->tableViewSelectionDidChange(0);
  // Selecting a theme row opens the room list panel and asks for that theme's rooms by its id.
  EXPECT_EQ(view.take(), (std::vector<std::string>{"showRoomListPanel"}));
  EXPECT_EQ(services.take(), (std::vector<std::string>{"getRoomListWithTID 7"}));

  hall->segmentSelected(C::kMyRoomSegment);
  // My Rooms uses no table rows and sends no request.
  EXPECT_EQ(hall->numberOfRowsInTableView(), 0);
  EXPECT_TRUE(services.take().empty());
}

TEST_F(QMHallWindowControllerTest, SearchKeepsLettersDigitsAndHanZiAndSendsOnReturn) {
  themes({{7, "音乐", 1, 0}});
  hall->windowDidLoad();
  ASSERT_TRUE(settled());
  services.take();
  const std::vector<std::pair<std::string, std::string>> typed = {
      {"ab 12", "ab12"}, {"大厅&<b>", "大厅b"}, {"！@#", ""}, {"Room七", "Room七"}};
  for (const auto& [text, kept] : typed) {
    view.search = text;
    hall->searchFieldTextDidChange();
    EXPECT_EQ(view.search, kept) << text;
  }
  view.search = "大厅";
  // Editing that ends without Return sends nothing.
  hall->controlTextDidEndEditing(false);
  EXPECT_TRUE(services.take().empty()) << "not ended by Return";
  lists.SetAnswer("search_name",
                  WebReply::Ok(CFakeListServices::HallsXml("find_room", {{101, "大厅&一", 5, 0, 0, "", "", 0, false},
                                                                    {102, "大厅二", 9, 0, 0, "", "", 0, false}})));
  hall->controlTextDidEndEditing(true);
  EXPECT_EQ(services.take(), (std::vector<std::string>{"search 大厅"}));
  ASSERT_TRUE(loop.runUntil([&] { return !view.menu.empty(); }));
  EXPECT_EQ(view.menuTitle, "大厅");
  // Room 102 is listed first, but each item's number is its position in the reply, so 1 still
  // stands for 101.
  EXPECT_EQ(view.menu, (std::vector<SearchMenuItem>{{"大厅二(102)", 0}, {"大厅&一(101)", 1}}));
  // Item 1 enters room 101, the second room in the reply, and sets the current room's mic index to
  // 1.
  hall->roomSelected(1);
  EXPECT_EQ(services.take(), (std::vector<std::string>{"loginRoom 101"}));
  ASSERT_TRUE(session->currentRoomItem());
  EXPECT_EQ(session->currentRoomItem()->currentMicIndex(), 1U);
  // No item 2 exists in a two-room result, so nothing is sent.
  hall->roomSelected(2);
  EXPECT_TRUE(services.take().empty()) << "no such item";

  view.search = "";
  // An empty search clears the earlier results and sends no request.
  hall->controlTextDidEndEditing(true);
  EXPECT_TRUE(hall->searchRoomList().empty());
  EXPECT_TRUE(services.take().empty());
}

TEST_F(QMHallWindowControllerTest, SearchMenusHoldTenOrElevenRooms) {
  // Each pair is rooms found and menu items shown. No rooms still shows one item, the "无结果" entry,
  // and any count above 10 is cut to 11 items, as 30 becomes 11.
  const std::vector<std::pair<int, std::size_t>> cases = {{0, 1}, {10, 10}, {11, 11}, {30, 11}};
  for (const auto& [found, items] : cases) {
    QVWebClientDelegate::RoomList rooms;
    for (int i = 0; i < found; ++i) rooms.push_back(room(1000 + i, "房" + std::to_string(i)));
    hall->OnSearchNameResult(rooms);
    EXPECT_EQ(view.menu.size(), items) << found;
    // The kept list is cut the same way, so item numbers always point into it.
    EXPECT_EQ(hall->searchRoomList().size(), found > 10 ? 11U : static_cast<std::size_t>(found));
  }
  // Items read as name followed by the id in parentheses.
  EXPECT_EQ(view.menu.front().title, "房0(1000)");
  hall->OnSearchNameResult({});
  // The "无结果" entry has no item number, so choosing it can enter nothing.
  EXPECT_EQ(view.menu, (std::vector<SearchMenuItem>{{"无结果", std::nullopt}}));
}

TEST_F(QMHallWindowControllerTest, EnteringARoom) {
  // No room.
  hall->loginRoomWithRoomItem(nullptr, 1);
  // A null room item ends in a tip, and no login is tried.
  EXPECT_EQ(sheets.tipTexts(), (std::vector<std::string>{"不存在的房间信息，请您稍后重新尝试！"}));
  sheets.answer(1);

  // Offline.
  services.online = false;
  hall->loginRoomWithName("大厅", 101);
  // Offline, the login request is still passed to the services. A "no network" tip follows, and
  // the spinner is not left running.
  EXPECT_EQ(services.take(), (std::vector<std::string>{"loginRoom 101"}));
  EXPECT_EQ(sheets.tipTexts(), (std::vector<std::string>{"无网络"}));
  sheets.answer(1);
  EXPECT_FALSE(view.spinning);

  // Online: the spinner runs until the entry ends.
  services.online = true;
  hall->loginRoomWithName("大厅", 101);
  EXPECT_TRUE(view.spinning);
  RecordingRoomWindow* first = nullptr;
  hall->OnLoginRoomSucc();
  ASSERT_EQ(roomWindows.size(), 1U);
  first = roomWindows.back();
  // Success makes one room window, brings it to the front, stops the spinner, and makes the
  // window's delegate the services' room delegate.
  EXPECT_FALSE(view.spinning);
  EXPECT_EQ(first->frame.fronts, 1);
  EXPECT_EQ(services.roomDelegate, &first->delegate);
  services.entered = true;
  services.take();

  // The room already entered: a tip in its private document, no login.
  hall->loginRoomWithName("", 101);
  EXPECT_TRUE(services.take().empty());
  loop.runPending();
  EXPECT_EQ(notices.texts, (std::vector<std::string>{"您已经在房间啦！"}));
  EXPECT_EQ(first->frame.fronts, 2);
  EXPECT_EQ(roomWindows.size(), 1U);

  // Another room: the open window closes its view first; the new window
  // takes the loudspeaker log over.
  const LoudSpeakLog log{std::string("<p>喇叭</p>"), 3, {7, 9}};
  first->setLoudSpeakLog(log);
  // Moving to another room closes the open window's room view before the login.
  hall->loginRoomWithName("密室", 102);
  EXPECT_EQ(first->closeRoomViews, 1);
  hall->OnLoginRoomSucc();
  ASSERT_EQ(roomWindows.size(), 2U);
  // The new window receives the log the old window held.
  EXPECT_EQ(roomWindows.back()->log, log);
  EXPECT_EQ(hall->roomWindowController(), roomWindows.back());

  // A room link of the window enters through the hall.
  services.take();
  // A room link in the room window goes through the hall's own login path.
  roomWindows.back()->enterRoom("", 103);
  EXPECT_EQ(services.take(), (std::vector<std::string>{"loginRoom 103"}));

  // Failure: the window closes its view, the error shows, with the way
  // back to the room left for it.
  hall->OnLoginRoomFailed(3, std::string("房间已满"));
  EXPECT_FALSE(view.spinning);
  EXPECT_EQ(roomWindows.back()->closeRoomViews, 2);
  ASSERT_EQ(sheets.sheets.size(), 1U);
  EXPECT_EQ(sheets.sheets[0].alert.kind, Alert::Kind::kConfirmation);
  EXPECT_EQ(sheets.sheets[0].alert.messageText, "房间已满\n回到房间“密室”吗？");
  sheets.answer(0);
  EXPECT_TRUE(services.take().empty());

  // Failing with no room left behind is only told.
  services.entered = false;
  // With nothing entered there is no room to offer, so the same failure is only shown as a tip.
  hall->loginRoomWithName("", 104);
  hall->OnLoginRoomFailed(3, std::string("房间已满"));
  EXPECT_EQ(sheets.tipTexts(), (std::vector<std::string>{"房间已满"}));
}

TEST_F(QMHallWindowControllerTest, ALockedRoomTheHallKnowsAsksItsPasswordBeforeTheRoomIsLeftAndARefusalLeadsBack) {
  hall->loginRoomWithName("大厅", 101);
  hall->OnLoginRoomSucc();
  services.entered = true;
  services.take();
  std::shared_ptr<QVRoomItem> locked = room(102, "密室");
  locked->setIsLock(true);

  // Given up: nothing was left.
  hall->loginRoomWithRoomItem(locked, 1);
  ASSERT_EQ(sheets.sheets.size(), 1U);
  EXPECT_EQ(sheets.sheets[0].alert.messageText, "输入密码");
  EXPECT_TRUE(sheets.sheets[0].alert.secureInput);
  sheets.answer(0, "0000");
  loop.runPending();
  EXPECT_TRUE(services.take().empty());
  EXPECT_EQ(roomWindows.back()->closeRoomViews, 0);
  EXPECT_EQ(session->currentRoomItem()->ID(), 101);

  // Typed: the room is left and entered, and the password goes when the
  // room asks for it, without a second sheet.
  hall->loginRoomWithRoomItem(locked, 1);
  // Confirming leaves 101 and logs into 102. The password typed here is kept, so the room's later
  // request for it is answered without a second sheet, on the next loop turn.
  sheets.answer(1, "0000");
  EXPECT_EQ(services.take(), (std::vector<std::string>{"loginRoom 102"}));
  EXPECT_EQ(roomWindows.back()->closeRoomViews, 1);
  hall->OnNeedInputRoomPassword();
  EXPECT_TRUE(sheets.sheets.empty());
  loop.runPending();
  EXPECT_EQ(services.take(), (std::vector<std::string>{"enterRoomWithPassword [0000]"}));

  // Refused: the user may go back to the room left.
  services.entered = false;
  // The refused room was entered through a password sheet, so the way back to 大厅 is offered.
  // Answer 1 logs in to 101 again.
  hall->OnLoginRoomFailed(4, std::string("密码错误"));
  ASSERT_EQ(sheets.sheets.size(), 1U);
  EXPECT_EQ(sheets.sheets[0].alert.kind, Alert::Kind::kConfirmation);
  EXPECT_EQ(sheets.sheets[0].alert.messageText, "密码错误\n回到房间“大厅”吗？");
  sheets.answer(1);
  EXPECT_EQ(services.take(), (std::vector<std::string>{"loginRoom 101"}));
  // Success back in 101 raises no further sheet.
  hall->OnLoginRoomSucc();
  EXPECT_TRUE(sheets.sheets.empty());
}

TEST_F(QMHallWindowControllerTest, ThePasswordSheetHidesWhatIsTypedAndSendsIt) {
  struct Case {
    const char* name;
    int returnCode;
    std::string typed;
    std::vector<std::string> sent;
  };
  // Each case is the sheet's return code, the typed text and the expected requests. An empty
  // confirmed password is still sent, and a cancel sends nothing.
  const std::vector<Case> cases = {
      {"confirmed", 1, "1234", {"enterRoomWithPassword [1234]"}},
      {"confirmed empty", 1, "", {"enterRoomWithPassword []"}},
      {"cancelled", 0, "1234", {}},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    hall->loginRoomWithName("密室", 102);
    services.take();
    ASSERT_TRUE(view.spinning);
    hall->OnNeedInputRoomPassword();
    ASSERT_EQ(sheets.sheets.size(), 1U);
    const Alert& sheet = sheets.sheets.front().alert;
    EXPECT_EQ(sheet.kind, Alert::Kind::kInput);
    EXPECT_EQ(sheet.messageText, "输入密码");
    EXPECT_EQ(sheet.inputValue, "");
    EXPECT_TRUE(sheet.secureInput);
    sheets.answer(test.returnCode, test.typed);
    // The answer is acted on only on a later loop turn, never inside the sheet's callback.
    EXPECT_TRUE(services.calls.empty()) << "sent on the next turn";
    loop.runPending();
    EXPECT_EQ(services.take(), test.sent);
    if (test.returnCode == 1) {
      // A confirmed password is also stored on the current room item.
      EXPECT_EQ(session->currentRoomItem()->password(), test.typed);
    } else {
      // Cancelling ends the entry, so the spinner stops.
      EXPECT_FALSE(view.spinning);
    }
    EXPECT_TRUE(sheets.sheets.empty()) << "no room was left: there is no way back to offer";
  }
}

TEST_F(QMHallWindowControllerTest, ClosingTheRoomWindowLeavesTheRoomAndClosesTheOtherWindows) {
  RecordingRoomWindow* window = enter(101);
  window->setLoudSpeakLog({std::string("喇叭"), 2, {2}});
  RecordingWindow profile, feedback;
  hall->setUserInfoWindowController(std::make_unique<OtherWindow>(profile));
  hall->setFeedbackWindowController(std::make_unique<OtherWindow>(feedback));
  services.take();
  view.take();
  // The user closing the room window logs out of the room, closes its view, clears its loudspeaker
  // log, closes the profile and feedback windows and deselects the outline.
  window->userClose();
  EXPECT_EQ(services.take(), (std::vector<std::string>{"LogOutRoom"}));
  EXPECT_EQ(window->closeRoomViews, 1);
  EXPECT_EQ(window->log, LoudSpeakLog{});
  EXPECT_EQ(profile.closes, 1);
  EXPECT_EQ(feedback.closes, 1);
  EXPECT_EQ(view.take(), (std::vector<std::string>{"deselectAll"}));
  // The hall keeps the same room window controller after the close.
  EXPECT_EQ(hall->roomWindowController(), window) << "the controller outlives its window";
}

TEST_F(QMHallWindowControllerTest, DeletingASavedRoomTellsWhatWentWrong) {
  user->addStoreRoom(301, "收藏屋");
  hall->segmentSelected(C::kMyRoomSegment);
  const HallOutlineItem saved = *hall->child(0, nullptr);
  const RoomCellContent cell = hall->roomCell(*hall->child(0, &saved), &saved);
  // Each pair is the services' answer and the tips expected. Answers 1 and 2 give no tip, 3 gives
  // the network tip, and 4 and any other code such as 1001 give the generic one.
  const std::vector<std::pair<std::int32_t, std::vector<std::string>>> answers = {
      {1, {}},
      {2, {}},
      {3, {"网络不可用,请检查网络设置"}},
      {4, {"操作异常，请您重新尝试！"}},
      {1001, {"操作异常，请您重新尝试！"}},
  };
  for (const auto& [answer, tips] : answers) {
    services.switchSaveRoomAnswer = answer;
    // Every delete first asks for confirmation. Only answer 1 sends the request, which names room
    // 301 and its name.
    hall->deleteRoomItem(cell);
    ASSERT_EQ(sheets.sheets.size(), 1U);
    EXPECT_EQ(sheets.sheets.front().alert.messageText, "确定要删除吗？");
    sheets.answer(1);
    EXPECT_EQ(services.take(), (std::vector<std::string>{"switchSaveRoom 0 301 收藏屋"}));
    EXPECT_EQ(sheets.tipTexts(), tips) << answer;
    if (!sheets.sheets.empty()) sheets.answer(1);
  }
  hall->deleteRoomItem(cell);
  // Answer 0 cancels, and no request is sent.
  sheets.answer(0);
  EXPECT_TRUE(services.take().empty()) << "cancelled";

  // The answer from the server reloads the outline now and again later.
  view.take();
  // A store change from the server reloads the outline at once and once more on the next loop
  // turn.
  hall->OnStoreRoom(301, C::kStoreRemoved, true);
  EXPECT_EQ(view.take(), (std::vector<std::string>{"reloadOutline"}));
  loop.runPending();
  EXPECT_EQ(view.take(), (std::vector<std::string>{"reloadOutline"}));
}

TEST_F(QMHallWindowControllerTest, DeletingARecentRoomRemovesItAndReloads) {
  user->addRecentRoom(555, std::string("老地方"));
  user->addRecentRoom(556, std::string("新地方"));
  hall->segmentSelected(C::kMyRoomSegment);
  const HallOutlineItem recent = *hall->child(1, nullptr);
  // The recent group lists 556 before 555, so its second row is 555, the room added first.
  const RoomCellContent cell = hall->roomCell(*hall->child(1, &recent), &recent);
  ASSERT_EQ(cell.idText, "555");
  view.take();
  // Deleting a recent room changes only the local list and reloads. Nothing is asked of the
  // server.
  hall->deleteRoomItem(cell);
  sheets.answer(1);
  EXPECT_EQ(view.take(), (std::vector<std::string>{"reloadOutline"}));
  ASSERT_EQ(user->recentEnterRoomList().size(), 1U);
  EXPECT_EQ(user->recentEnterRoomList().front().ID, 556);
  EXPECT_TRUE(services.take().empty());
}

TEST_F(QMHallWindowControllerTest, AThemeRowsMenuListsTheThemesRoomsWithinItsRectangle) {
  // From 250, 400 and 500 the rectangle is {600, 200, 300, 600}. Flipped on a 1080-high screen its
  // top edge lies at 1080 − 200 − 600 = 280.
  constexpr WindowFrame rect = themeMenuRect(250, 400, 500);
  static_assert(rect == WindowFrame{600, 200, 300, 600});
  // On a screen 1080 high the rectangle's top edge lies 280 from the top.
  static_assert(flippedY(rect.y, rect.height, 1080) == 280);

  struct RecordingMenu final : IThemeRoomMenu {
    void addRoomItem(const std::shared_ptr<QVRoomItem>& room) override { rooms.push_back(room->ID()); }
    void popUp() override { ++popUps; }
    std::vector<std::int64_t> rooms;
    int popUps = 0;
  };
  auto theme = std::make_shared<QVRoomThemeItem>(session.get());
  theme->addRoomItemAtRoomList(room(101, "大厅"));
  theme->addRoomItemAtRoomList(room(102, "密室"));
  RecordingMenu menu;
  // The menu gets the theme's rooms in the order added and pops up once. The hall also asks for
  // that theme's room list, here theme id 0, as the theme was made without an id.
  hall->roomThemeWillSelectedWithMenu(&menu, theme);
  EXPECT_EQ(menu.rooms, (std::vector<std::int64_t>{101, 102}));
  EXPECT_EQ(menu.popUps, 1);
  EXPECT_EQ(services.take(), (std::vector<std::string>{"getRoomListWithTID 0"}));
  hall->roomThemeDeSelectedWithMenu();
}

}  // namespace
}  // namespace qv::ui
