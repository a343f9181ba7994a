// The room window's user list, user menu and management panel on a real
// display: rows clicked with the mouse, the menu's entries clicked, the
// hours typed into the alert, the panel's views driven through their
// buttons, a 2,000-user room scrolled, and the rows' colours probed.
#include <QApplication>
#include <QCheckBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QTabBar>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "GuiTestSupport.h"
#include "ViewUitilyGuiFixture.h"
#include "client/model/QVSession.h"
#include "tests/ui/support/QuietWindowServices.h"
#include "tests/ui/support/RecordingManageServices.h"
#include "tests/ui/support/RoomWindowFixture.h"
#include "ui/core/room/UserListController.h"
#include "ui/qt/AlertSheet.h"
#include "ui/qt/RoomManagePanel.h"
#include "ui/qt/RoomWindow.h"
#include "ui/qt/UserListView.h"

namespace qv::ui {
namespace {

using testing::kWaitMs;
using testing::saveScreenshot;

// The signed-in user's ID. Tests look up its row to check that clicking it picks no one, and they
// name it as the target of the removal notice.
constexpr std::int64_t kSelf = 100;

// Finds a descendant by object name and records a non-fatal failure naming it when the lookup
// misses. It still returns the null, so callers that use the result straight away depend on the
// name being right.
template <typename T>
T* child(QObject* parent, const QString& name) {
  T* found = parent->findChild<T*>(name);
  EXPECT_NE(found, nullptr) << name.toStdString();
  return found;
}

class UserListGuiTest : public testing::ViewUitilyGuiFixture {
 protected:
  // Builds the session over the base fixture's loop, notifications and utility, then a current
  // user with power 6 placed in room 8800. Tests that need another power, such as 254, change it
  // before open().
  UserListGuiTest() {
    session = std::make_unique<QVSession>(QVSessionEnvironment{&loop, &notifications, uitily.get(), {}});
    self = std::make_shared<QVCurrentUserItem>(*session);
    self->setID(kSelf);
    self->setName("自己");
    self->setPower(6);
    room = std::make_shared<QVCurrentRoomItem>(session.get());
    room->setID(8800);
    room->setName("夜话");
    self->setCurrentRoomItem(room);
    session->setCurrentUserItem(self);
  }
  // The controller goes first, while the session still holds the current user and room it was
  // built over; clearing the user afterwards leaves the session empty for the base fixture's
  // teardown.
  ~UserListGuiTest() override {
    controller.reset();
    session->setCurrentUserItem(nullptr);
  }

  // Builds the room window over the recording room and manage services, shows it, and waits until
  // it is exposed. It then caches the user table and the segment bar by object name, so tests that
  // click rows must call this first.
  RoomWindow* open() {
    RoomWindowEnvironment environment;
    environment.session = session.get();
    environment.services = &roomServices;
    environment.manageServices = &services;
    // Every chat target the window picks is recorded here by ID, which is how the tests see the
    // effect of left clicks and mic clicks.
    environment.chatWith = [this](const std::shared_ptr<QVUserItem>& user) { chatTargets.push_back(user->ID()); };
    controller = std::make_unique<RoomWindowController>(testing::quietWindowServices(loop, *uitily, *viewUitily),
                                                        std::move(environment), RoomWindowController::Seams{});
    RoomWindow* window = controller->widget();
    window->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(window, kWaitMs));
    table = child<QTableView>(window, QStringLiteral("userListTableView"));
    segments = child<QTabBar>(window, QStringLiteral("userListTypeSeg"));
    return window;
  }

  // Power defaults to 0. The shared item is returned so a test can set VIP level, peer level or
  // hermit state on it afterwards.
  std::shared_ptr<QVUserItem> addUser(std::int64_t id, const std::string& name, std::int32_t power = 0) {
    auto user = std::make_shared<QVUserItem>(session.get());
    user->setID(id);
    user->setName(name);
    user->setPower(power);
    room->addUserItem(user);
    return user;
  }

  // Everyone, as the room manager announces a changed list.
  void showEveryone() {
    // The refresh arrives through the delegate the window left with roomServices, so this needs
    // open() to have run.
    roomServices.roomDelegate->OnUserListRefresh();
    QTest::mouseClick(segments, Qt::LeftButton, {}, segments->tabRect(IUserListView::kAllSegment).center());
    ASSERT_EQ(segments->currentIndex(), IUserListView::kAllSegment);
  }

  // A linear scan of the view's current model. It returns -1 when the ID is not in the shown
  // segment or search result.
  int rowOf(std::int64_t id) const {
    auto* model = controller->widget()->userListView()->model();
    for (int row = 0; row < model->rowCount(); ++row) {
      if (model->user(row)->ID() == id) return row;
    }
    return -1;
  }

  void clickRow(int row, Qt::MouseButton button) {
    // Scrolling first puts the row's visual rect inside the viewport. Without it, a row far down
    // the 2,000-user list would have an off-screen rect and the click would land nowhere.
    table->scrollTo(table->model()->index(row, 0));
    QTest::mouseClick(table->viewport(), button, {}, table->visualRect(table->model()->index(row, 0)).center());
  }

  // The user menu once it pops up.
  QMenu* waitForMenu() {
    QMenu* menu = nullptr;
    // Polls the application's active popup until it is a visible QMenu. It returns null if none
    // shows within kWaitMs.
    const bool shown = testing::waitFor(
        [&] {
          menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
          return menu != nullptr && menu->isVisible();
        },
        kWaitMs);
    return shown ? menu : nullptr;
  }

  // Clicks a radio button or a box on its mark, where a user clicks.
  static void tick(QAbstractButton* button) {
    // Eight pixels from the left edge at mid-height lands on the indicator rather than the label.
    QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(8, button->height() / 2));
  }

  static QStringList titles(QMenu* menu) {
    QStringList out;
    for (QAction* action : menu->actions()) out << action->text();
    return out;
  }

  // Matches on the exact entry text and clicks the centre of that action's geometry. A missing
  // entry is reported as a test failure instead of clicking anything.
  static void choose(QMenu* menu, const QString& title) {
    for (QAction* action : menu->actions()) {
      if (action->text() == title) {
        QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(action).center());
        return;
      }
    }
    ADD_FAILURE() << "no entry " << title.toStdString();
  }

  std::unique_ptr<QVSession> session;
  std::shared_ptr<QVCurrentUserItem> self;
  std::shared_ptr<QVCurrentRoomItem> room;
  // Holds the room delegate the window registers, which the tests call to push list refreshes and
  // notices.
  testing::RecordingRoomServices roomServices;
  // Records each manage request as a string, drained by take(); its answer field sets the reply
  // given to the next request.
  testing::RecordingManageServices services;
  std::vector<std::int64_t> chatTargets;
  std::unique_ptr<RoomWindowController> controller;
  QTableView* table = nullptr;
  QTabBar* segments = nullptr;
};

TEST_F(UserListGuiTest, ATwoThousandUserRoomFillsScrollsAndSearches) {
  // 2,000 users plus the signed-in one make 2,001 rows under the all segment.
  for (int n = 0; n < 2000; ++n) addUser(10000 + n, "user" + std::to_string(n));
  RoomWindow* window = open();
  showEveryone();
  // No one is queued, so the queue segment's count is 0.
  EXPECT_EQ(segments->tabText(0), QStringLiteral("麦序/0"));
  EXPECT_EQ(segments->tabText(2), QStringLiteral("全部/%1").arg(room->userList().size()));
  EXPECT_EQ(table->model()->rowCount(), static_cast<int>(room->userList().size()));
  EXPECT_EQ(table->rowHeight(0), 40);
  QScrollBar* bar = table->verticalScrollBar();
  // 40 px rows times 2,001 rows give 80,040 px of content. A maximum above 76,000 shows the layout
  // has sized for nearly all the rows before the test scrolls.
  ASSERT_TRUE(testing::waitFor([&] { return bar->maximum() > 40 * 1900; }, kWaitMs));
  bar->setValue(bar->maximum());
  EXPECT_EQ(table->rowAt(table->viewport()->height() - 1), table->model()->rowCount() - 1);
  saveScreenshot(window, QStringLiteral("user_list_2000_bottom"));

  // Searching on the queue segment still covers everyone.
  QTest::mouseClick(segments, Qt::LeftButton, {}, segments->tabRect(0).center());
  auto* search = child<QLineEdit>(window, QStringLiteral("userSearchField"));
  // "user1999" matches only the last user, because no other name has it as a prefix.
  QTest::keyClicks(search, QStringLiteral("user1999"));
  EXPECT_EQ(table->model()->rowCount(), 1);
  // A list refresh keeps the search filter: still one row.
  roomServices.roomDelegate->OnUserListRefresh();
  EXPECT_EQ(table->model()->rowCount(), 1);
  search->clear();
  // With the search cleared, the view falls back to the queue segment it was on, which is empty.
  EXPECT_EQ(table->model()->rowCount(), 0);  // the empty queue again
  EXPECT_EQ(segments->currentIndex(), 0);
}

TEST_F(UserListGuiTest, ClicksPickTheChatTargetAndTheMenuSendsItsRequests) {
  addUser(300, "Bob");
  addUser(8002, "系统");
  RoomWindow* window = open();
  showEveryone();
  // Clicks on the signed-in user and on user 8002 must pick no chat target; only Bob's click
  // reaches chatWith.
  clickRow(rowOf(kSelf), Qt::LeftButton);
  clickRow(rowOf(8002), Qt::LeftButton);
  clickRow(rowOf(300), Qt::LeftButton);
  EXPECT_EQ(chatTargets, std::vector<std::int64_t>{300});
  // Row clicks leave nothing selected.
  EXPECT_EQ(table->selectionModel()->selectedIndexes().size(), 0);

  clickRow(rowOf(300), Qt::RightButton);
  QMenu* menu = waitForMenu();
  ASSERT_NE(menu, nullptr);
  EXPECT_EQ(menu->objectName(), QStringLiteral("userMenu"));
  EXPECT_EQ(titles(menu), (QStringList{"查看资料", "禁止发言", "踢出聊天室", "限时踢出", "限时禁止IP", "任命临时管理员",
                                       "复制用户ID", "复制用户昵称", "了解QuaverStar特权", "递到一麦"}));
  saveScreenshot(menu, QStringLiteral("user_menu"));
  // This reply makes the window show the tip checked below after the mute request.
  services.answer = 1;
  choose(menu, QStringLiteral("禁止发言"));
  // The request carries the user ID, a numeric action, a duration of 0 and the reason text.
  EXPECT_EQ(services.take(), std::vector<std::string>{"manage 300 12 0 扰乱聊天室秩序"});
  AlertSheet* tip = testing::waitForSheet(window, QStringLiteral("tipView"));
  ASSERT_NE(tip, nullptr);
  EXPECT_EQ(child<QLabel>(tip, QStringLiteral("informativeText"))->text(), QStringLiteral("权限不够！"));
  ASSERT_TRUE(testing::pressSheetButton(tip, QStringLiteral("defaultButton")));

  // The timed kick's hours keep 3 digits.
  services.answer = -1;
  clickRow(rowOf(300), Qt::RightButton);
  menu = waitForMenu();
  ASSERT_NE(menu, nullptr);
  choose(menu, QStringLiteral("限时踢出"));
  AlertSheet* hours = testing::waitForSheet(window, QStringLiteral("inputView"));
  ASSERT_NE(hours, nullptr);
  auto* field = child<QLineEdit>(hours, QStringLiteral("inputField"));
  EXPECT_EQ(field->placeholderText(), QStringLiteral("不能为空"));
  // The non-digit is dropped and input stops at three digits, so "1x234" becomes "123".
  QTest::keyClicks(field, QStringLiteral("1x234"));
  EXPECT_EQ(field->text(), QStringLiteral("123"));
  saveScreenshot(hours, QStringLiteral("user_menu_hours"));
  ASSERT_TRUE(testing::pressSheetButton(hours, QStringLiteral("defaultButton")));
  // The 123 hours go out as 7380, which is 123 × 60.
  EXPECT_EQ(services.take(), std::vector<std::string>{"manage 300 15 7380 扰乱聊天室秩序"});

  // A mic video picks its speaker.
  testing::setMics(*room, session.get(), 4, {0, 300});
  QTest::mouseClick(window->mic(2).handle, Qt::LeftButton);
  QTest::mouseClick(window->mic(1).handle, Qt::LeftButton);
  EXPECT_EQ(chatTargets, (std::vector<std::int64_t>{300, 300}));
}

TEST_F(UserListGuiTest, RowsPaintTheirColoursAndHiddenUsersFaintly) {
  addUser(201, "紫紫紫紫紫紫")->setVipLevel(130);
  addUser(202, "红红红红红红")->setPeerLevel(2);
  addUser(203, "黑黑黑黑黑黑");
  auto hidden = addUser(204, "隐隐隐隐隐隐");
  hidden->setIsHermitState(true);
  RoomWindow* window = open();
  // Widening the list pane keeps the probed band, up to x = 160, inside the viewport.
  window->mainSplitView()->setDividerPosition(300);
  showEveryone();
  // Gives the view time to paint before the viewport is grabbed.
  QTest::qWait(50);
  const QImage grab = table->viewport()->grab().toImage();
  saveScreenshot(table, QStringLiteral("user_list_rows"));
  // The most saturated pixel of a row's name, and the darkest.
  const auto probe = [&](std::int64_t id) {
    const QRect row = table->visualRect(table->model()->index(rowOf(id), 0));
    // White has zero saturation, so any tinted pixel replaces it; darkest starts at the highest
    // value, 255.
    QColor strongest = Qt::white;
    int darkest = 255;
    for (int y = row.top() + 2; y < row.top() + 20; ++y) {
      for (int x = row.left() + 42; x < row.left() + 160 && x < grab.width(); ++x) {
        const QColor c = grab.pixelColor(x, y);
        if (c.hsvSaturation() > strongest.hsvSaturation()) strongest = c;
        darkest = std::min(darkest, c.value());
      }
    }
    return std::pair(strongest, darkest);
  };
  // VIP level 130 paints purple: strong red and blue, little green.
  const auto [purple, purpleDark] = probe(201);
  EXPECT_GT(purple.red(), 80);
  EXPECT_GT(purple.blue(), 80);
  EXPECT_LT(purple.green(), 60);
  const auto [red, redDark] = probe(202);
  EXPECT_GT(red.red(), 150);
  EXPECT_LT(red.blue(), 60);
  const auto [black, blackDark] = probe(203);
  // The plain user's text is unsaturated, and a pixel darker than value 60 shows it is drawn in
  // black.
  EXPECT_LT(black.hsvSaturation(), 40);
  EXPECT_LT(blackDark, 60);
  const auto [faint, faintDark] = probe(204);
  // The hermit's darkest pixel stays above 90, so its name is painted light.
  EXPECT_GT(faintDark, 90);
}

TEST_F(UserListGuiTest, TheRemovalAlertLeavesTheRoom) {
  RoomWindow* window = open();
  // The notice names the signed-in user with code 14 and text that contains markup.
  roomServices.roomDelegate->OnUserBeOperatedNotify(1, kSelf, 14, std::string("<b>你</b>被踢出"));
  AlertSheet* sheet = testing::waitForSheet(window, QStringLiteral("tipView"));
  ASSERT_NE(sheet, nullptr);
  EXPECT_EQ(child<QLabel>(sheet, QStringLiteral("messageText"))->text(), QStringLiteral("退出房间"));
  EXPECT_EQ(child<QLabel>(sheet, QStringLiteral("informativeText"))->text(), QStringLiteral("<b>你</b>被踢出"));
  // Plain text format makes the markup show literally instead of as bold.
  EXPECT_EQ(child<QLabel>(sheet, QStringLiteral("informativeText"))->textFormat(), Qt::PlainText);
  ASSERT_TRUE(testing::pressSheetButton(sheet, QStringLiteral("defaultButton")));
  // Answering the alert sends the room logout, closes the controller and hides the window.
  EXPECT_EQ(services.take(), std::vector<std::string>{"LogOutRoom"});
  EXPECT_TRUE(controller->controller().isClosed());
  EXPECT_FALSE(window->isVisible());
}

TEST_F(UserListGuiTest, TheManagementPanelSendsByNumberAndShowsTheSettings) {
  room->setIsLock(true);
  room->setPassword("secret");
  RoomWindow* window = open();
  QTest::mouseClick(child<QPushButton>(window, QStringLiteral("showRoomSettingsButton")), Qt::LeftButton);
  RoomManagePanel* panel = window->managePanel();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(panel, kWaitMs));
  auto* seg = child<QTabBar>(panel, QStringLiteral("roomSettingsSeg"));

  auto* text = child<QPlainTextEdit>(panel, QStringLiteral("textView"));
  QTest::keyClicks(text, QStringLiteral("tonight at 8"));
  QTest::mouseClick(child<QPushButton>(panel, QStringLiteral("sendRoomBoradButton")), Qt::LeftButton);
  // The panel prefixes the typed text with "broadcast" and empties the editor after sending.
  EXPECT_EQ(services.take(), std::vector<std::string>{"broadcast tonight at 8"});
  EXPECT_TRUE(text->toPlainText().isEmpty());

  QTest::mouseClick(seg, Qt::LeftButton, {}, seg->tabRect(1).center());
  QWidget* users = panel->segmentView(1);
  ASSERT_NE(users, nullptr);
  EXPECT_FALSE(panel->segmentView(0)->isVisible());
  auto* hours1 = child<QLineEdit>(users, QStringLiteral("limitTime1"));
  auto* hours2 = child<QLineEdit>(users, QStringLiteral("limitTime2"));
  // Both hour fields keep three digits: hours2 keeps "45", and hours1 cuts "1234" to "123".
  QTest::keyClicks(hours2, QStringLiteral("45"));
  QTest::keyClicks(hours1, QStringLiteral("1234"));
  EXPECT_EQ(hours1->text(), QStringLiteral("123"));
  EXPECT_EQ(hours2->text(), QStringLiteral("45"));
  QTest::keyClicks(child<QLineEdit>(users, QStringLiteral("idTextField")), QStringLiteral("555"));
  tick(child<QRadioButton>(users, QStringLiteral("kickUserMatrix1")));
  QTest::mouseClick(child<QPushButton>(users, QStringLiteral("kickUserButton")), Qt::LeftButton);
  // With kickUserMatrix1 ticked, the request carries hours1's 123 as 7380 minutes; hours2's 45
  // does not appear.
  EXPECT_EQ(services.take(), std::vector<std::string>{"manage 555 15 7380 扰乱聊天室秩序"});
  saveScreenshot(panel, QStringLiteral("manage_panel_users"));

  // A click in the list fills the number while the view is on screen.
  addUser(300, "Bob");
  showEveryone();
  // While the users view is on screen, a left click in the list copies the row's ID into the
  // number field.
  clickRow(rowOf(300), Qt::LeftButton);
  EXPECT_EQ(child<QLineEdit>(users, QStringLiteral("idTextField"))->text(), QStringLiteral("300"));

  QTest::mouseClick(seg, Qt::LeftButton, {}, seg->tabRect(2).center());
  QWidget* settings = panel->segmentView(2);
  ASSERT_NE(settings, nullptr);
  auto* password = child<QLineEdit>(settings, QStringLiteral("passwordTextField"));
  // The stored password fills the field but is echoed masked.
  EXPECT_EQ(password->echoMode(), QLineEdit::Password);
  EXPECT_EQ(password->text(), QStringLiteral("secret"));
  // The room's lock flag, set before open(), shows as the first lock option.
  EXPECT_TRUE(child<QRadioButton>(settings, QStringLiteral("lockRoomMatrix1"))->isChecked());
  tick(child<QCheckBox>(settings, QStringLiteral("limitFlowerButton")));
  // Ticking the box sends the state request at once, without a separate send button.
  EXPECT_EQ(services.take(), std::vector<std::string>{"state 0 0"});
  saveScreenshot(panel, QStringLiteral("manage_panel_settings"));
}

TEST_F(UserListGuiTest, PowerTwoFiftyFourSeesTheSwitchesDisabled) {
  // With power 254, the settings view's three switches must all be disabled.
  self->setPower(254);
  RoomWindow* window = open();
  QTest::mouseClick(child<QPushButton>(window, QStringLiteral("showRoomSettingsButton")), Qt::LeftButton);
  RoomManagePanel* panel = window->managePanel();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(panel, kWaitMs));
  auto* seg = child<QTabBar>(panel, QStringLiteral("roomSettingsSeg"));
  QTest::mouseClick(seg, Qt::LeftButton, {}, seg->tabRect(2).center());
  for (const char* name : {"limitPublicChatButton", "limitFlowerButton", "closeMediaButton"}) {
    EXPECT_FALSE(child<QCheckBox>(panel, QString::fromLatin1(name))->isEnabled()) << name;
  }
}

}  // namespace
}  // namespace qv::ui
