// The user list, the user menu and the management panel over recorded
// widgets and managers, in a fixture room.
#include "ui/core/room/UserListController.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "tests/client/model/MessageFixture.h"
#include "tests/ui/support/RecordingManageServices.h"
#include "tests/ui/support/RecordingSheets.h"
#include "tests/ui/support/RoomWindowFixture.h"
#include "ui/core/room/RoomManagePanels.h"
#include "ui/core/room/RoomManageServices.h"

namespace qv::ui {
namespace {

using namespace usermenu;
using testing::RecordingManageServices;
using testing::RecordingSheets;
using View = IRoomManagePanelView;

// Records everything the user-list controller pushes to its view. `segment` and `search` are
// inputs the test sets before calling the controller.
class RecordingUserListView final : public IUserListView {
 public:
  int selectedSegment() const override { return segment; }
  std::string searchText() const override { return search; }
  void clearSearchText() override { search.clear(); }
  void showUsers(const UserItemList& list) override { users = list; }
  void reloadUsers() override { ++reloads; }
  void setSegmentLabel(int index, const std::string& label) override { labels[index] = label; }
  void popUpUserMenu(const std::string& title, const std::vector<UserMenuItem>& items) override {
    menuTitle = title;
    menu = items;
  }
  void copyToPasteboard(const std::string& text) override { pasteboard = text; }
  void fillUserInfoPanel(const UserInfoFields& fields) override { info = fields; }
  void setUserInfoProgress(bool running) override { progress = running; }
  void presentUserInfoPanel() override { ++presented; }

  // The IDs of the list shown last, in the order they were shown.
  std::vector<std::int64_t> ids() const {
    std::vector<std::int64_t> out;
    for (const auto& user : users) out.push_back(user->ID());
    return out;
  }

  int segment = kQueueSegment;
  std::string search;
  UserItemList users;
  int reloads = 0;
  // Keyed by segment index: 0 is the queue, 1 the managers, 2 everyone, as the segment test reads
  // them.
  std::map<int, std::string> labels;
  std::string menuTitle;
  std::vector<UserMenuItem> menu;
  std::string pasteboard;
  UserInfoFields info;
  bool progress = false;
  int presented = 0;
};

// Records the management panel's output. `segment` and `userView` are the answers the panel
// controller reads back.
class RecordingPanelView final : public IRoomManagePanelView {
 public:
  int selectedSegment() const override { return segment; }
  void showSegmentView(int index) override { shown.push_back(index); }
  void presentPanel() override { ++presented; }
  void clearBroadcastText() override { ++broadcastCleared; }
  bool userViewShown() const override { return userView; }
  void fillUser(const std::string& id, const std::string& name) override { filled = id + " " + name; }
  void setHoursPlaceholder(int field, const std::string& text) override { placeholders[field] = text; }
  void setHoursText(int field, const std::string& text) override { hours[field] = text; }
  void showSettings(const RoomSettingsValues& shownValues) override { values = shownValues; }
  void setSwitchesEnabled(bool enabled) override { switches = enabled; }

  int segment = kBroadcastSegment;
  std::vector<int> shown;
  int presented = 0;
  int broadcastCleared = 0;
  // When true, a left click on a row fills the panel's user fields, as the click test checks with
  // "300 Bob😀".
  bool userView = false;
  std::string filled;
  std::map<int, std::string> placeholders;
  std::map<int, std::string> hours;
  RoomSettingsValues values;
  bool switches = true;
};

// Sets self to power 6, the manager level in the menu table, and builds a list controller whose
// callbacks all record into this fixture.
class UserListTest : public qv::testing::MessageFixture {
 protected:
  UserListTest() {
    self->setPower(6);
    ming = room->userItemWithId(kMing);
    bob = room->userItemWithId(kBob);
    // Notices reach `notices` through the session's room delegate. The destructor clears the
    // delegate again, because the base session outlives this member.
    session->setRoomDelegate(&notices);
    UserListEnvironment environment;
    environment.session = session.get();
    environment.services = &services;
    environment.view = &view;
    environment.sheets = &sheets;
    environment.tip = [this](const std::string& text) { tips.push_back(text); };
    environment.openWebPage = [this](const std::string& address) {
      opened.push_back(address);
      return true;
    };
    environment.setHermitButton = [this](const std::string& image, const std::string& title) {
      hermit = image + " " + title;
    };
    environment.closeRoomView = [this] { ++closed; };
    environment.chatWith = [this](const std::shared_ptr<QVUserItem>& user) { chatTargets.push_back(user->ID()); };
    // A menu target is handed on to the panels, so panel actions act on the user last picked from
    // the list.
    environment.willManageUser = [this](const std::shared_ptr<QVUserItem>& user) { panels.setWillManagerUserItem(user); };
    list = std::make_unique<QMUserListController>(std::move(environment));
  }
  ~UserListTest() override {
    // The list goes first, so it cannot see the delegate or any fixture member while they are
    // being torn down.
    list.reset();
    session->setRoomDelegate(nullptr);
  }

  // Builds a user tied to the session but not yet in the room; menuFor adds it.
  std::shared_ptr<QVUserItem> user(std::int64_t id, std::int32_t power, const std::string& name = "某人") {
    auto made = std::make_shared<QVUserItem>(session.get());
    made->setID(id);
    made->setPower(power);
    made->setName(name);
    return made;
  }

  // The menu for `target` opened by a right click on its row.
  std::vector<UserMenuItem> menuFor(const std::shared_ptr<QVUserItem>& target) {
    // Clears the old rows, adds the target, and switches to the all segment so the target has a
    // row. It then right-clicks that row. If no row matches, the returned menu is empty.
    view.showUsers({});
    room->addUserItem(target);
    view.segment = IUserListView::kAllSegment;
    list->userListTypeSwitch();
    for (std::size_t row = 0; row < list->userList().size(); ++row) {
      if (list->userList()[row]->ID() == target->ID()) list->rightMouseDownRow(static_cast<int>(row));
    }
    return std::exchange(view.menu, {});
  }

  // Notices are delivered through the loop, so pending work runs before they are read.
  std::vector<std::string> noticesNow() {
    loop.runPending();
    return std::exchange(notices.texts, {});
  }

  std::shared_ptr<QVUserItem> ming, bob;
  RecordingManageServices services;
  RecordingUserListView view;
  RecordingPanelView panelView;
  RecordingSheets sheets;
  testing::RecordingNotices notices;
  // The panels send their tips to the same `tips` list as the user list, so one check covers both.
  QMRoomManagePanels panels{{session.get(), &services, &panelView, [this](const std::string& text) {
                               tips.push_back(text);
                             }}};
  std::vector<std::string> tips;
  std::vector<std::string> opened;
  std::vector<std::int64_t> chatTargets;
  std::string hermit;
  int closed = 0;
  std::unique_ptr<QMUserListController> list;
};

std::vector<int> tagsOf(const std::vector<UserMenuItem>& items) {
  std::vector<int> tags;
  for (const auto& item : items) tags.push_back(item.tag);
  return tags;
}

// Me is user 1 and the target user 2. Power 4 adds only mute, while power 6 adds the full set plus
// mic passes. An equal-power target leaves only the passes, and a target above me leaves only the
// four basic items. Power 254 behaves like a guest here, and 255 adds the two permanent removals.
// A hidden me, the target being me, or a peer or speaking target each strip items. IDs 8001 (at
// power 4) and 9002 (at power 6) are taken as system ids. Without a mic in the room, only the
// first pass remains.
TEST(UserMenuTest, ItemsFollowMyPowerTheTargetsPowerAndBothStates) {
  QVUserItem me;
  me.setID(1);
  QVUserItem target;
  target.setID(2);
  const std::vector<int> always{kShowInfoTag, kCopyIDTag, kCopyNameTag, kVipPageTag};
  const std::vector<int> full6{kShowInfoTag, kMuteTag,  kKickTag,     kTimedKickTag, kTimedIPBanTag,
                               kTempManagerTag, kCopyIDTag, kCopyNameTag, kVipPageTag};
  const std::vector<int> passes{kPassMicTagBase + 1, kPassMicTagBase + 2, kPassMicTagBase + 3};
  // Appends `b` to a copy of `a`, so the shared lists stay unchanged between cases.
  const auto with = [](std::vector<int> a, const std::vector<int>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  };
  struct Case {
    const char* name;
    std::int32_t myPower;
    std::int32_t targetPower;
    bool meHidden;
    std::int64_t targetID;
    std::int32_t peer;
    bool speaks;
    bool roomHasMic;
    std::vector<int> tags;
  };
  const std::vector<Case> cases{
      {"guest-level user", 0, 0, false, 2, 0, false, true, always},
      {"temporary manager: mute only", 4, 0, false, 2, 0, false, true,
       {kShowInfoTag, kMuteTag, kCopyIDTag, kCopyNameTag, kVipPageTag}},
      {"temporary manager on a system id", 4, 0, false, 8001, 0, false, true, always},
      {"manager over a user", 6, 0, false, 2, 0, false, true, with(full6, passes)},
      {"manager, equal power: passes only", 6, 6, false, 2, 0, false, true, with(always, passes)},
      {"manager, target above", 6, 10, false, 2, 0, false, true, always},
      {"power 254 gets neither", 254, 0, false, 2, 0, false, true, always},
      {"power 255 adds the permanent items", 255, 0, false, 2, 0, false, true,
       with({kShowInfoTag, kMuteTag, kKickTag, kTimedKickTag, kKickForEverTag, kTimedIPBanTag, kIPBanForEverTag,
             kTempManagerTag, kCopyIDTag, kCopyNameTag, kVipPageTag},
            passes)},
      {"hidden manager", 6, 0, true, 2, 0, false, true, always},
      {"self", 6, 6, false, 1, 0, false, true, always},
      {"system id", 6, 0, false, 9002, 0, false, true, with(always, passes)},
      {"peer target: no passes", 6, 0, false, 2, 1, false, true, full6},
      {"speaker target: no passes", 6, 0, false, 2, 0, true, true, full6},
      {"no mic at all: first mic only", 6, 0, false, 2, 0, false, false, with(full6, {kPassMicTagBase + 1})},
  };
  // One pair of users is reused, so each case resets every field the menu reads except the
  // limit-speak state, which stays false in this test.
  for (const Case& c : cases) {
    me.setPower(c.myPower);
    me.setIsHermitState(c.meHidden);
    target.setID(c.targetID);
    target.setPower(c.targetPower);
    target.setPeerLevel(c.peer);
    EXPECT_EQ(tagsOf(userMenuItems(me, target, c.speaks, c.roomHasMic)), c.tags) << c.name;
  }
}

TEST(UserMenuTest, TitlesFollowTheTargetsState) {
  QVUserItem me;
  me.setID(1);
  me.setPower(6);
  QVUserItem target;
  target.setID(2);
  // Yields "(none)" when the tag is absent, so a missing item fails the comparison instead of
  // reading past the menu.
  auto titleOf = [&](int tag) {
    for (const auto& item : userMenuItems(me, target, false, true)) {
      if (item.tag == tag) return item.title;
    }
    return std::string("(none)");
  };
  EXPECT_EQ(titleOf(kMuteTag), "禁止发言");
  EXPECT_EQ(titleOf(kTempManagerTag), "任命临时管理员");
  EXPECT_EQ(titleOf(kPassMicTagBase + 2), "递到二麦");
  // A muted target at power 4 flips both toggles to their undo titles, while the info title stays
  // the same.
  target.setIsLimitSpeak(true);
  target.setPower(4);
  EXPECT_EQ(titleOf(kMuteTag), "解除禁言");
  EXPECT_EQ(titleOf(kTempManagerTag), "解除临时管理员");
  EXPECT_EQ(titleOf(kShowInfoTag), "查看资料");
}

// A manage request records "manage <id> <type> <minutes> <reason>", with a default reason when
// none is given. Answers 1 and 2 show the permission tip and 1001 the network tip; -1 and 3 show
// none. Mic passes record "mic <id> 3 <mic>", and an unknown tag does nothing.
TEST_F(UserListTest, MenuTagsSendTheirTypesAndRefusalsShowTips) {
  const auto target = user(500, 0, "目标");
  ASSERT_FALSE(menuFor(target).empty());
  EXPECT_EQ(view.menuTitle, "目标");
  struct Case {
    int tag;
    std::int32_t answer;
    std::vector<std::string> calls;
    std::vector<std::string> tips;
  };
  const std::vector<Case> cases{
      {kMuteTag, -1, {"manage 500 12 0 扰乱聊天室秩序"}, {}},
      {kKickTag, 1, {"manage 500 14 0 扰乱聊天室秩序"}, {"权限不够！"}},
      {kKickForEverTag, 2, {"manage 500 16 0 扰乱聊天室秩序"}, {"权限不够！"}},
      {kIPBanForEverTag, 1001, {"manage 500 30 0 扰乱聊天室秩序"}, {"网络不可用,请检查网络设置"}},
      {kTempManagerTag, 3, {"manage 500 10 0 扰乱聊天室秩序"}, {}},
      {kPassMicTagBase + 1, -1, {"mic 500 3 1"}, {}},
      {kPassMicTagBase + 3, -1, {"mic 500 3 3"}, {}},
      {4242, -1, {}, {}},
  };
  for (const Case& c : cases) {
    // The answer the next manage or mic request will return.
    services.answer = c.answer;
    list->menuItemChosen(c.tag);
    EXPECT_EQ(services.take(), c.calls) << c.tag;
    EXPECT_EQ(std::exchange(tips, {}), c.tips) << c.tag;
  }
  // Once the target is muted and has power 4, the same two tags send the undo types, 13 and 11,
  // instead of 12 and 10.
  target->setIsLimitSpeak(true);
  target->setPower(4);
  list->menuItemChosen(kMuteTag);
  list->menuItemChosen(kTempManagerTag);
  EXPECT_EQ(services.take(), (std::vector<std::string>{"manage 500 13 0 扰乱聊天室秩序", "manage 500 11 0 扰乱聊天室秩序"}));
  list->menuItemChosen(kCopyIDTag);
  EXPECT_EQ(view.pasteboard, "500");
  list->menuItemChosen(kCopyNameTag);
  EXPECT_EQ(view.pasteboard, "目标");
  // The VIP item opens a fixed page through the openWebPage callback and sends no request.
  list->menuItemChosen(kVipPageTag);
  EXPECT_EQ(opened, std::vector<std::string>{"https://vip.example/"});
}

// A timed removal opens a one-field sheet and sends nothing until it is answered. Hours become
// minutes: "2" gives 120, and "1234" is cut to "123" and gives 7380. An empty value, "0", or
// answer code 0 sends nothing.
TEST_F(UserListTest, TimedRemovalsAskForWholeHours) {
  menuFor(user(500, 0));
  struct Case {
    int tag;
    int code;
    std::string entered;
    std::vector<std::string> calls;
  };
  const std::vector<Case> cases{
      {kTimedIPBanTag, 1, "2", {"manage 500 29 120 扰乱聊天室秩序"}},
      {kTimedKickTag, 1, "2", {"manage 500 15 120 扰乱聊天室秩序"}},
      {kTimedKickTag, 1, "1234", {"manage 500 15 7380 扰乱聊天室秩序"}},
      {kTimedKickTag, 1, "", {}},
      {kTimedKickTag, 1, "0", {}},
      {kTimedIPBanTag, 0, "5", {}},
  };
  for (const Case& c : cases) {
    list->menuItemChosen(c.tag);
    // Answering takes the sheet away, so each case starts with exactly one sheet open.
    ASSERT_EQ(sheets.sheets.size(), 1U);
    const Alert& alert = sheets.sheets.front().alert;
    EXPECT_EQ(alert.messageText, c.tag == kTimedKickTag ? "限时踢出(单位：小时)" : "限时禁止IP(单位：小时)");
    EXPECT_EQ(alert.informativeText, "");
    EXPECT_EQ(alert.inputPlaceholder, "不能为空");
    EXPECT_EQ(alert.inputMaxLength, 3);
    EXPECT_TRUE(alert.inputDigitsOnly);
    EXPECT_EQ(alert.defaultButton, "确定");
    EXPECT_EQ(alert.alternateButton, "取消");
    EXPECT_TRUE(services.take().empty());
    sheets.answer(c.code, c.entered);
    EXPECT_EQ(services.take(), c.calls) << c.entered;
  }
  // The hour text is cut to three characters, which matches the field's maximum length of 3.
  EXPECT_EQ(manage::cutHours("1234"), "123");
  // Answers 1 and 2 after the alert too.
  services.answer = 2;
  list->menuItemChosen(kTimedKickTag);
  sheets.answer(1, "3");
  // The confirmed timed kick sends 3 hours as 180 minutes; answer 2 then shows the permission tip.
  EXPECT_EQ(services.take(), std::vector<std::string>{"manage 500 15 180 扰乱聊天室秩序"});
  EXPECT_EQ(tips, std::vector<std::string>{"权限不够！"});
}

// Each label is the segment's name followed by its count. Switching segments clears the search. A
// search covers everyone, whichever segment is selected. While searching, refreshes update the
// labels but keep the search result on screen, until an empty search ends it and the queue shows
// again.
TEST_F(UserListTest, SegmentsCountTheirListsAndASearchCoversEveryoneUntilCleared) {
  room->setMicOrderList({bob});
  auto manager = user(700, 6, "管理员");
  room->addUserItem(manager);
  list->OnMicOrderList();
  list->OnUserListRefresh();
  EXPECT_EQ(view.labels[0], "麦序/1");
  EXPECT_EQ(view.labels[1], "管理/" + std::to_string(room->managerUserList().size()));
  EXPECT_EQ(view.labels[2], "全部/" + std::to_string(room->userList().size()));
  EXPECT_EQ(view.ids(), std::vector<std::int64_t>{kBob});

  view.segment = IUserListView::kManagerSegment;
  view.search = "left over";
  list->userListTypeSwitch();
  EXPECT_EQ(view.search, "");
  // The manager segment shows only users of power 4 or more.
  for (const auto& shown : view.users) EXPECT_GE(shown->power(), 4);

  // The queue segment is selected, yet the search covers everyone.
  view.segment = IUserListView::kQueueSegment;
  list->userListTypeSwitch();
  view.search = "小明";
  list->searchResult();
  EXPECT_TRUE(list->isSearchState());
  EXPECT_EQ(view.ids(), std::vector<std::int64_t>{kMing});
  room->setMicOrderList({bob, ming});
  list->OnMicOrderList();
  list->OnUserListRefresh();
  // Ming has joined the queue, yet the rows still show the search result.
  EXPECT_EQ(view.ids(), std::vector<std::int64_t>{kMing});
  EXPECT_EQ(view.labels[0], "麦序/2");

  view.search.clear();
  list->searchResult();
  EXPECT_FALSE(list->isSearchState());
  EXPECT_EQ(view.ids(), (std::vector<std::int64_t>{kBob, kMing}));
}

// A left click picks only another ordinary user as the chat target: self, system id 8001 and the
// out-of-range row 99 pick nobody. The pick also puts Bob first among recent users and fills the
// panel's user.
TEST_F(UserListTest, ClicksPickChatTargetsAndMenuTargets) {
  auto system = user(8001, 0, "系统");
  room->addUserItem(system);
  view.segment = IUserListView::kAllSegment;
  list->userListTypeSwitch();
  const auto rowOf = [&](std::int64_t id) {
    for (std::size_t row = 0; row < list->userList().size(); ++row) {
      if (list->userList()[row]->ID() == id) return static_cast<int>(row);
    }
    return -1;
  };
  panelView.userView = true;
  list->mouseDownRow(rowOf(kBob));
  list->mouseDownRow(rowOf(kSelf));
  list->mouseDownRow(rowOf(8001));
  list->mouseDownRow(99);
  EXPECT_EQ(chatTargets, std::vector<std::int64_t>{kBob});
  EXPECT_EQ(room->recentUserList().front()->ID(), kBob);
  EXPECT_EQ(panelView.filled, "300 Bob😀");

  list->rightMouseDownRow(rowOf(8001));
  // A system user gets no menu at all.
  EXPECT_TRUE(view.menu.empty());
  list->rightMouseDownRow(rowOf(kMing));
  EXPECT_EQ(list->rightMouseUserItem()->ID(), kMing);

  // Mic videos: mic 2 held by Bob, mic 1 empty, mic 3 absent.
  testing::setMics(*room, session.get(), 3, {0, kBob});
  // Mic 1 is empty and mic 3 absent, so only mic 2 adds a chat target.
  list->chatWithAnthor(1);
  list->chatWithAnthor(3);
  list->chatWithAnthor(2);
  EXPECT_EQ(chatTargets, (std::vector<std::int64_t>{kBob, kBob}));
  list->rightMouseDownAnthor(2);
  EXPECT_EQ(list->rightMouseUserItem()->ID(), kBob);

  // Once self is a guest, both kinds of right click show the guest tip instead of a menu.
  self->setIsGuest(true);
  list->rightMouseDownRow(rowOf(kMing));
  list->rightMouseDownAnthor(2);
  EXPECT_EQ(tips, (std::vector<std::string>{"游客没有此权限，请登录！", "游客没有此权限，请登录！"}));
}

// Self on a mic or in the queue gets a notice and no request. Otherwise hidden mode flips: going
// hidden sends "hermit 1" and sets the button to the show-self image and title, and coming back
// sends "hermit 0".
TEST_F(UserListTest, HiddenModeIsRefusedOnAMicOrInTheQueueAndElseFlips) {
  services.onMic = true;
  list->switchUserHimitState();
  services.onMic = false;
  services.applyMic = true;
  list->switchUserHimitState();
  EXPECT_EQ(noticesNow(), (std::vector<std::string>{QMUserListController::kOnMicHermitText,
                                                    QMUserListController::kQueueHermitText}));
  EXPECT_TRUE(services.take().empty());
  services.applyMic = false;
  list->switchUserHimitState();
  EXPECT_EQ(hermit, "Icon_room_himit 显身");
  EXPECT_EQ(services.take(), std::vector<std::string>{"hermit 1"});
  self->setIsHermitState(true);
  list->switchUserHimitState();
  EXPECT_EQ(hermit, "Icon_room_unhimit 隐身");
  EXPECT_EQ(services.take(), std::vector<std::string>{"hermit 0"});
}

TEST_F(UserListTest, RemovalsWithADescriptionAlertThenLeave) {
  // Each removal type aimed at self, with a non-empty description, shows an exit alert carrying
  // that description untouched. Answering the alert logs out of the room and closes the room view.
  for (const std::uint8_t type : {14, 15, 16, 29, 30, 31, 100}) {
    list->OnUserBeOperatedNotify(1, kSelf, type, "你被<b>请</b>出房间");
    ASSERT_EQ(sheets.sheets.size(), 1U) << int{type};
    EXPECT_EQ(sheets.sheets.front().alert.messageText, "退出房间");
    EXPECT_EQ(sheets.sheets.front().alert.informativeText, "你被<b>请</b>出房间");
    sheets.answer(1);
    EXPECT_EQ(services.take(), std::vector<std::string>{"LogOutRoom"});
  }
  // One close for each of the seven types.
  EXPECT_EQ(closed, 7);
  view.reloads = 0;
  // Type 17, an empty or missing description, and a notice about another user show no alert. Each
  // of the four still reloads the list.
  list->OnUserBeOperatedNotify(1, kSelf, 17, "取消");
  list->OnUserBeOperatedNotify(1, kSelf, 14, "");
  list->OnUserBeOperatedNotify(1, kSelf, 14, std::nullopt);
  list->OnUserBeOperatedNotify(1, kBob, 14, "别人");
  EXPECT_TRUE(sheets.sheets.empty());
  EXPECT_EQ(view.reloads, 4);
}

// Showing info requests it for the target, turns on the progress indicator and presents the panel
// filled from the current item. An answer for another user changes nothing; the target's own
// answer stops the progress and refills the panel with the updated name.
TEST_F(UserListTest, TheInfoPanelShowsTheTargetAndRefillsOnItsAnswer) {
  bob->setMoodContent("<i>hi</i>");
  menuFor(bob);
  list->menuItemChosen(kShowInfoTag);
  EXPECT_EQ(services.take(), std::vector<std::string>{"GetUserInfo 300"});
  EXPECT_TRUE(view.progress);
  EXPECT_EQ(view.presented, 1);
  EXPECT_EQ(view.info.name, "Bob😀");
  EXPECT_EQ(view.info.intro, "<i>hi</i>");
  list->OnUserInfo(kMing);
  EXPECT_TRUE(view.progress);
  bob->setName("Bob");
  list->OnUserInfo(kBob);
  EXPECT_FALSE(view.progress);
  EXPECT_EQ(view.info.name, "Bob");

  // A birthday shows only when there is one: the account server writes an
  // unset one as "0-0-0".
  for (const auto& [birthday, shown] : {std::pair<std::string, std::optional<std::string>>{"1990-3-7", "1990-3-7"},
                                        {"0-0-0", std::nullopt}}) {
    SCOPED_TRACE(birthday);
    bob->setBrithdayString(birthday);
    EXPECT_EQ(userInfoFields(*bob).age, shown);
  }
}

// The VIP level is checked before the peer level: VIP 1 to 127 is red, 128 to 136 purple, and 137
// black. With no VIP level, peer 2 is red, and the rest are black.
TEST(UserRowLookTest, ColoursFollowVipThenPeerAndIconsTheState) {
  struct Case {
    std::int32_t vip;
    std::int32_t peer;
    UserRowLook::Colour colour;
  };
  for (const Case& c : std::vector<Case>{{1, 0, UserRowLook::Colour::kRed},
                                         {127, 0, UserRowLook::Colour::kRed},
                                         {128, 0, UserRowLook::Colour::kPurple},
                                         {130, 0, UserRowLook::Colour::kPurple},
                                         {136, 0, UserRowLook::Colour::kPurple},
                                         {137, 0, UserRowLook::Colour::kBlack},
                                         {0, 2, UserRowLook::Colour::kRed},
                                         {0, 0, UserRowLook::Colour::kBlack}}) {
    QVUserItem user;
    user.setVipLevel(c.vip);
    user.setPeerLevel(c.peer);
    EXPECT_EQ(userRowLook(user).colour, c.colour) << c.vip << " " << c.peer;
  }
  QVUserItem user;
  user.setIsHermitState(true);
  user.setHasCamera(true);
  // A hidden user is drawn at half alpha, and a camera shows the photo icon.
  EXPECT_EQ(userRowLook(user).alpha, 0.5);
  EXPECT_EQ(userRowLook(user).stateImage, "Icon_user_photo");
  user.setIsLimitSpeak(true);
  // Limited speech takes the icon over the camera.
  EXPECT_EQ(userRowLook(user).stateImage, "Icon_room_limit_speak.png");
}

// The management panel.

TEST_F(UserListTest, ThePanelOpensOnlyForVisibleManagers) {
  // A guest, power 4, and a hidden manager are refused in that order, each with its own tip, and
  // none of them opens the panel.
  self->setIsGuest(true);
  panels.showRoomSettings();
  self->setIsGuest(false);
  self->setPower(4);
  panels.showRoomSettings();
  self->setPower(6);
  self->setIsHermitState(true);
  panels.showRoomSettings();
  EXPECT_EQ(tips, (std::vector<std::string>{"游客没有此权限，请登录！", "只有管理员有此权限！", "隐身状态不能进行此操作！"}));
  EXPECT_EQ(panelView.presented, 0);
  self->setIsHermitState(false);
  // A visible manager opens the panel once, on the segment the panel view reports as selected.
  panelView.segment = 1;
  panels.showRoomSettings();
  EXPECT_EQ(panelView.presented, 1);
  EXPECT_EQ(panelView.shown, std::vector<int>{1});
}

TEST_F(UserListTest, BroadcastAnswers) {
  // An empty broadcast sends nothing; only the four non-empty sends below are counted at the end.
  panels.sendRoomBorad("");
  struct Case {
    std::int32_t answer;
    std::vector<std::string> tips;
    int cleared;
  };
  // Answers 3, 2 and 1 each show their refusal tip. Only -1 clears the broadcast text.
  for (const Case& c : std::vector<Case>{{3, {"只有管理员有此权限！"}, 0},
                                         {2, {"有非法字符，请检查！"}, 0},
                                         {1, {"隐身状态不能发送广播！"}, 0},
                                         {-1, {}, 1}}) {
    tips.clear();
    panelView.broadcastCleared = 0;
    services.answer = c.answer;
    panels.sendRoomBorad("大家好");
    EXPECT_EQ(tips, c.tips) << c.answer;
    EXPECT_EQ(panelView.broadcastCleared, c.cleared);
  }
  EXPECT_EQ(services.take().size(), 4U);
}

TEST_F(UserListTest, UsersByNumber) {
  UserManageForm form;
  // An empty number is refused with a tip. Number 9001 is refused as not a valid user, and neither
  // sends a request.
  panels.limitSpeak(form);
  EXPECT_EQ(tips, std::vector<std::string>{"用户号码不能为空！"});
  form.id = "9001";
  panels.kickUser(form);
  EXPECT_EQ(tips.back(), "不是有效的用户！");
  EXPECT_TRUE(services.take().empty());

  // Kick row 2 sends a permanent kick, type 16. Row 1 sends a timed kick of 3 hours, which is 180
  // minutes. IP-ban row 1 sends permanent type 30, and row 0 sends timed type 29 with 1 hour,
  // which is 60 minutes. allowSpeak, sent before a reason was set, uses the default reason.
  form.id = "777777";  // not in the room: still sent
  panels.allowSpeak(form);
  form.reason = "刷屏";
  form.kickRow = 2;
  panels.kickUser(form);
  form.kickRow = 1;
  form.hoursKick = "3";
  panels.kickUser(form);
  form.ipBanRow = 1;
  panels.kickUserWithIP(form);
  form.ipBanRow = 0;
  form.hoursIPBan = "1";
  panels.kickUserWithIP(form);
  panels.cancelKickUser(form);
  panels.cancelKickUserWithIP(form);
  EXPECT_EQ(services.take(), (std::vector<std::string>{
                                 "manage 777777 13 0 扰乱聊天室秩序", "manage 777777 16 0 刷屏",
                                 "manage 777777 15 180 刷屏", "manage 777777 30 0 刷屏", "manage 777777 29 60 刷屏",
                                 "manage 777777 17 0 刷屏", "manage 777777 31 0 刷屏"}));

  // Empty or 0 hours send nothing and ask for a value in that field only.
  form.hoursKick = "";
  panels.kickUser(form);
  form.hoursKick = "0";
  panels.kickUser(form);
  EXPECT_TRUE(services.take().empty());
  EXPECT_EQ(panelView.placeholders, (std::map<int, std::string>{{View::kKickHours, "不能为空"}}));
  panels.controlTextDidEndEditing();
  EXPECT_EQ(panelView.placeholders[View::kKickHours], "");

  // Hours longer than three digits are cut and written back. A value already within three digits
  // is not written, so only the IP-ban field appears.
  panelView.hours.clear();
  panels.hoursChanged(View::kIPBanHours, "1234");
  panels.hoursChanged(View::kKickHours, "123");
  EXPECT_EQ(panelView.hours, (std::map<int, std::string>{{View::kIPBanHours, "123"}}));

  // Answer 1 refuses with the permission tip.
  services.answer = 1;
  panels.limitSpeak(form);
  EXPECT_EQ(tips.back(), "权限不够！");
}

TEST_F(UserListTest, RoomSettingsLockWelcomeAndSwitches) {
  room->setIsLock(true);
  room->setPassword("secret");
  room->setTopic("话题");
  room->setSalutatory("欢迎");
  room->setAllowFlowers(false);
  room->setOpenVideo(true);
  room->setAllowPublicChat(true);
  // The panel loads its values from the room, and a manager at power 6 gets the switches enabled.
  panels.settingsViewDidLoad();
  EXPECT_EQ(panelView.values, (RoomSettingsValues{true, "secret", true, false, false}));
  EXPECT_TRUE(panelView.switches);

  // Locking with an empty password is refused with a tip and sends nothing.
  panels.lockActionSubmit(true, "");
  EXPECT_EQ(tips, std::vector<std::string>{"密码不能为空！"});
  panels.lockActionSubmit(true, "pw");
  panels.lockActionSubmit(false, "ignored");
  panels.sendWelcomeIntro("新的欢迎");
  // A property request records "property <lock> [password] [topic] [welcome]". Unlocking sends an
  // empty password. Changing the welcome keeps the room's lock and its password "secret".
  EXPECT_EQ(services.take(), (std::vector<std::string>{"property 1 [pw] [话题] [欢迎]", "property 0 [] [话题] [欢迎]",
                                                       "property 1 [secret] [话题] [新的欢迎]"}));

  panels.limitPublicChat(true);
  panels.limitFlower(false);
  panels.closeMedia(true);
  // Public chat and flowers each send a "state" line. Closing media sends "micState 2 0".
  EXPECT_EQ(services.take(), (std::vector<std::string>{"state 1 0", "state 0 1", "micState 2 0"}));

  tips.clear();
  // At power 254 the switches are disabled. Answer 1 then draws a refusal tip from each of the
  // three switch actions, and answer 1001 draws the network tip from the unlock.
  self->setPower(254);
  panels.settingsViewDidLoad();
  EXPECT_FALSE(panelView.switches);
  services.answer = 1;
  panels.limitPublicChat(true);
  panels.limitFlower(true);
  panels.closeMedia(true);
  services.answer = 1001;
  panels.lockActionSubmit(false, "");
  EXPECT_EQ(tips, (std::vector<std::string>{"只有管理员才有此权限！", "你没有此权限！", "你没有此权限！",
                                            "网络不可用,请检查网络设置！"}));
}

}  // namespace
}  // namespace qv::ui
