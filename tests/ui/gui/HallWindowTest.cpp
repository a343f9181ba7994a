// The hall window on the display: the web-service manager against the fake
// list services on loopback, the account and room managers recorded, and
// real room windows made by the hall.
#include "ui/qt/HallWindow.h"

#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTabBar>
#include <QTableWidget>
#include <QTest>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "GuiTestSupport.h"
#include "RoomKernel/base/Endpoints.h"
#include "ViewUitilyGuiFixture.h"
#include "client/model/QVCurrentRoomItem.h"
#include "client/model/QVSession.h"
#include "client/services/QVServiceKeys.h"
#include "client/services/QVWebClientManager.h"
#include "testbed/web/FakeListServices.h"
#include "tests/ui/support/HallTestServices.h"
#include "tests/ui/support/RecordingHallAccountServices.h"
#include "tests/ui/support/QuietWindowServices.h"
#include "tests/ui/support/RoomWindowFixture.h"
#include "ui/qt/AlertSheet.h"
#include "ui/qt/HallHeaderView.h"
#include "ui/qt/HallRoomWindow.h"
#include "ui/qt/QVImageView.h"
#include "ui/qt/SettingsWindows.h"
#include "ui/qt/ShellWindows.h"

namespace qv::ui {
namespace {

using testbed::CFakeListServices;
using testbed::WebReply;
using testing::kWaitMs;

// Builds a session, a web-client manager and the hall services against the fake server; the tests
// change the user, the fake answers and the window factories first and only then call open(),
// which builds the hall controller.
class HallWindowTest : public testing::ViewUitilyGuiFixture {
 protected:
  HallWindowTest()
      : endpoints(CEndpoints::Parse("web.all = " + server.BaseUrl(), "test", [](std::string_view) {})) {
    // Uploaded photos come from the fake server.
    QVImageHosts images;
    images.uploadedPhoto = server.BaseUrl().substr(std::string_view("http://").size());
    session = std::make_unique<QVSession>(QVSessionEnvironment{&loop, &notifications, uitily.get(), images});
    QVWebClientManager::Environment environment;
    environment.session = session.get();
    environment.http = &http;
    environment.endpoints = &endpoints;
    environment.keys = QVServiceKeys({{servicekeys::kStatisticsSalt, std::string("[test]hall")}});
    web = std::make_unique<QVWebClientManager>(std::move(environment));
    // One user item is shared by the web manager, the account services and the tests, so what a
    // test changes (name, saved rooms, mood) is what the hall shows.
    user = std::make_shared<QVCurrentUserItem>(*session);
    user->setID(5001);
    web->setCurrentUserItem(user);
    // The recording services note each request as a string, and take() hands over and clears that
    // list.
    services = std::make_unique<testing::HallTestServices>(*web, *session);
    user->setName("alice");
    accountServices.user = user;
    // Two themes, 7 and 8; the last field is the count that shows in the outline title, so theme 7
    // reads "音乐    (1234人)" and theme 8 "聊天    (0人)".
    lists.SetAnswer(CFakeListServices::kThemeTree,
                    WebReply::Ok(CFakeListServices::ThemeTreeXml({{7, "音乐", 1, 1234}, {8, "聊天", 2, 0}})));
    // Both rooms belong to theme 7. Room 101 has an ampersand in its name, to check plain-text
    // display, and an online count of 0, which shows as empty text; room 102 has 3, which shows as
    // "3 人".
    const std::vector<CFakeListServices::Room> rooms = {{101, "大厅&一", 0, 100, 0, "", "", 0, false}, {102, "密室", 3, 20, 0, "", "", 0, false}};
    // The fake list services pick an answer by a parameter name of the request, so the room list
    // and the live figures each get their own reply.
    lists.SetAnswer("node_id", WebReply::Ok(CFakeListServices::ThemeRoomsXml(7, rooms)));
    lists.SetAnswer("get_node_users", WebReply::Ok(CFakeListServices::LiveFiguresXml(7, rooms)));
  }
  // The hall is destroyed before the session's user is cleared, so no hall code runs on a session
  // without a current user.
  ~HallWindowTest() override {
    hall.reset();
    session->setCurrentUserItem(nullptr);
  }

  // Each call makes a new controller, so a second call would destroy the hall made by the first;
  // the launch seam records "launch <name>" in the account trace and returns false.
  HallWindow* open() {
    RoomWindowEnvironment room;
    room.session = session.get();
    room.services = &roomServices;
    hall = std::make_unique<HallWindowController>(
        commands, testing::quietWindowServices(loop, *uitily, *viewUitily), *session, *services,
        hallRoomWindowSeams(testing::quietWindowServices(loop, *uitily, *viewUitily), room, {}),
        HallAccountSeams{&accountServices, hosts, windows, [this](const std::string& name) {
                           accountTrace.push_back("launch " + name);
                           return false;
                         }});
    HallWindow* window = hall->widget();
    window->show();
    // EXPECT rather than ASSERT, because a helper that returns a value cannot use ASSERT; the
    // window is returned even when it was not exposed.
    EXPECT_TRUE(QTest::qWaitForWindowExposed(window, kWaitMs));
    return window;
  }

  // The row of room `id` once the outline shows it.
  QTreeWidgetItem* waitForRoomRow(HallWindow* window, std::int64_t id) {
    QTreeWidgetItem* row = nullptr;
    // The row is looked up again on each pass, because room rows appear only once the fake
    // server's room answer has come in.
    if (!testing::waitFor([&] { return (row = window->outlineRowOfRoom(id)) != nullptr; }, kWaitMs)) return nullptr;
    return row;
  }

  // Viewport coordinates, which is where the tests send their clicks.
  QPoint centreOf(QTreeWidget* tree, QTreeWidgetItem* row) { return tree->visualItemRect(row).center(); }

  // Routes its answers through the base fixture's fake server, which must exist first.
  CFakeListServices lists{server};
  CEndpoints endpoints;
  std::unique_ptr<QVSession> session;
  std::unique_ptr<QVWebClientManager> web;
  std::shared_ptr<QVCurrentUserItem> user;
  std::unique_ptr<testing::HallTestServices> services;
  testing::RecordingRoomServices roomServices;
  testing::Trace accountTrace;
  testing::RecordingHallAccountServices accountServices{accountTrace};
  // Six hosts in a fixed order; the more-info menu's customer-service and report links and the
  // official-website button are built from the fifth, the sixth and the first.
  const HallWebHosts hosts{"http://www.quaver.test", "https://passport.quaver.test", "http://vip.quaver.test",
                           "http://bug.quaver.test", "http://kefu.quaver.test", "http://report.quaver.test:9898"};
  // Empty factories unless a test sets one, as the feedback test does, before open().
  HallWindowFactories windows;
  // Tests set commands.quit before open() to count quits.
  MenuCommands commands;
  std::unique_ptr<HallWindowController> hall;
};

TEST_F(HallWindowTest, ThemesExpandToRoomsAndADoubleClickEntersAndOpensTheRoomWindow) {
  HallWindow* window = open();
  QTreeWidget* outline = window->outLineView();
  // Waiting for the title with its count means the theme tree's answer has arrived and been shown.
  ASSERT_TRUE(testing::waitFor([&] { return window->outlineRowTitled("音乐    (1234人)") != nullptr; }, kWaitMs));
  EXPECT_FALSE(window->spinnerRunning());
  ASSERT_EQ(outline->topLevelItemCount(), 2);
  EXPECT_EQ(qobject_cast<QLabel*>(outline->itemWidget(outline->topLevelItem(1), 0))->text(), "聊天    (0人)");

  // A click on the theme's row expands it, and its rooms come.
  QTreeWidgetItem* music = window->outlineRowTitled("音乐    (1234人)");
  // A single click on a theme row expands it, which asks the fake server for that theme's rooms.
  QTest::mouseClick(outline->viewport(), Qt::LeftButton, {}, centreOf(outline, music));
  QTreeWidgetItem* row = waitForRoomRow(window, 101);
  ASSERT_NE(row, nullptr);
  EXPECT_TRUE(window->outlineRowTitled("音乐    (1234人)")->isExpanded());
  auto* cell = qobject_cast<QMRoomListCellView*>(outline->itemWidget(row, 0));
  ASSERT_NE(cell, nullptr);
  EXPECT_EQ(cell->findChild<QLabel*>("nameTextField")->text(), "大厅&一");
  // Plain text makes the ampersand show as it stands rather than being read as markup.
  EXPECT_EQ(cell->findChild<QLabel*>("nameTextField")->textFormat(), Qt::PlainText);
  // Rooms under a theme have no delete button; the saved and recent lists do, as the delete test
  // shows.
  EXPECT_TRUE(cell->deleteButton()->isHidden());
  auto* busy = qobject_cast<QMRoomListCellView*>(outline->itemWidget(window->outlineRowOfRoom(102), 0));
  EXPECT_EQ(busy->findChild<QLabel*>("onlineNumTextField")->text(), "3 人");
  EXPECT_EQ(cell->findChild<QLabel*>("onlineNumTextField")->text(), "");

  // Clears earlier calls, so the next take() holds only what the clicks cause.
  services->take();
  QTest::mouseClick(outline->viewport(), Qt::LeftButton, {}, centreOf(outline, row));
  // The click before it selects the row; the double click then gives exactly one loginRoom call.
  QTest::mouseDClick(outline->viewport(), Qt::LeftButton, {}, centreOf(outline, row));
  EXPECT_EQ(services->take(), (std::vector<std::string>{"loginRoom 101"}));
  EXPECT_TRUE(window->spinnerRunning());
  // Plays the room server's success answer, which stops the spinner and opens the room window.
  hall->controller().OnLoginRoomSucc();
  ASSERT_TRUE(testing::waitFor([] { return testing::visibleWindow("QMRoomWindowController") != nullptr; }, kWaitMs));
  EXPECT_FALSE(window->spinnerRunning());
  // The room window's delegate is the one the room services were given, so room answers reach that
  // window.
  EXPECT_EQ(roomServices.roomDelegate,
            static_cast<QVRoomWebClientDelegate*>(hall->controller().roomWindowController()->roomDelegate()));
  testing::saveScreenshot(window, QStringLiteral("hall-window-themes"));

  // Closing the room window leaves the room.
  testing::visibleWindow("QMRoomWindowController")->close();
  // No wait: the LogOutRoom call is already recorded when close() returns.
  EXPECT_EQ(services->take(), (std::vector<std::string>{"LogOutRoom"}));
  EXPECT_TRUE(testing::waitFor([] { return testing::visibleWindow("QMRoomWindowController") == nullptr; }, kWaitMs));
}

// The menu bar is the hall's, its keys the application's: Ctrl+Q quits from
// the room window in front of the hall, also while a tip shows on it.
TEST_F(HallWindowTest, TheMenusKeysWorkInTheRoomWindowTipsIncluded) {
  int quits = 0;
  commands.quit = [&quits] { ++quits; };
  open();
  hall->controller().OnLoginRoomSucc();
  QWidget* room = nullptr;
  ASSERT_TRUE(testing::waitFor(
      [&] { return (room = testing::visibleWindow(QStringLiteral("QMRoomWindowController"))) != nullptr; }, kWaitMs));
  ASSERT_TRUE(testing::activateAndWait(room));
  auto* search = room->findChild<QLineEdit*>(QStringLiteral("userSearchField"));
  ASSERT_NE(search, nullptr);
  search->setFocus();
  // Ctrl+Q on a line edit reaches the quit command, and no letter is typed into the field.
  QTest::keyClick(search, Qt::Key_Q, Qt::ControlModifier);
  EXPECT_EQ(quits, 1);
  EXPECT_TRUE(search->text().isEmpty());

  // A refusal's tip on the room window has the keyboard: the application's
  // keys still work, and the tip stays for its own.
  roomServices.roomDelegate->OnApplyMicRs(0);
  AlertSheet* tip = testing::waitForSheet(room, QStringLiteral("tipView"));
  ASSERT_NE(tip, nullptr);
  // The key goes to the tip's own window only once that window is active, so the shortcut is
  // tested where the keyboard really is.
  ASSERT_TRUE(testing::waitFor([tip] { return tip->isActiveWindow(); }, kWaitMs));
  QTest::keyClick(tip->windowHandle(), Qt::Key_Q, Qt::ControlModifier);
  EXPECT_EQ(quits, 2);
  EXPECT_TRUE(tip->isVisible());
  // Answering the tip leaves no sheet open when the fixture tears down.
  testing::pressSheetButton(tip, QStringLiteral("defaultButton"));
}

TEST_F(HallWindowTest, TheHallOpensWithTheKeysInTheSearchAndReturnOnARoomRowEntersIt) {
  HallWindow* window = open();
  // The first keys typed look for a room; the mood is edited by a click.
  EXPECT_EQ(window->focusWidget(), window->findChild<QLineEdit*>("searchRoomField"));
  EXPECT_EQ(hall->account()->header()->userMoodTextField()->focusPolicy(), Qt::ClickFocus);

  QTreeWidget* outline = window->outLineView();
  ASSERT_TRUE(testing::waitFor([&] { return window->outlineRowTitled("音乐    (1234人)") != nullptr; }, kWaitMs));
  // Return with no room chosen enters nothing.
  services->take();
  // With no row selected, Return on the outline asks for nothing.
  QTest::keyClick(outline, Qt::Key_Return);
  EXPECT_TRUE(services->take().empty());
  QTest::mouseClick(outline->viewport(), Qt::LeftButton, {}, centreOf(outline, window->outlineRowTitled("音乐    (1234人)")));
  QTreeWidgetItem* row = waitForRoomRow(window, 101);
  ASSERT_NE(row, nullptr);
  services->take();
  // The click selects the room row; the Return after it enters that room.
  QTest::mouseClick(outline->viewport(), Qt::LeftButton, {}, centreOf(outline, row));
  QTest::keyClick(outline, Qt::Key_Return);
  EXPECT_EQ(services->take(), (std::vector<std::string>{"loginRoom 101"}));
}

TEST_F(HallWindowTest, ARowsDeleteButtonAsksFirstAndTellsWhatWentWrong) {
  // Set before open() so that the saved and recent lists already hold these rooms.
  user->addStoreRoom(301, "收藏屋");
  user->addRecentRoom(555, std::string("老地方"));
  HallWindow* window = open();
  auto* segments = window->findChild<QTabBar*>("segmentControl");
  // Tab index 2 is the segment whose outline has the "我的收藏" and "最近访问" groups used below.
  QTest::mouseClick(segments, Qt::LeftButton, {}, segments->tabRect(2).center());
  EXPECT_EQ(hall->controller().selectedSegment(), 2);
  QTreeWidget* outline = window->outLineView();
  QTreeWidgetItem* saved = window->outlineRowTitled("我的收藏");
  ASSERT_NE(saved, nullptr);
  QTest::mouseClick(outline->viewport(), Qt::LeftButton, {}, centreOf(outline, saved));
  QTreeWidgetItem* row = waitForRoomRow(window, 301);
  ASSERT_NE(row, nullptr);
  // The row must be laid out with a height before its cell's delete button can show.
  ASSERT_TRUE(testing::waitFor([&] { return outline->visualItemRect(row).height() > 0; }, kWaitMs));
  auto* cell = qobject_cast<QMRoomListCellView*>(outline->itemWidget(row, 0));
  ASSERT_TRUE(testing::waitFor([&] { return cell->deleteButton()->isVisible(); }, kWaitMs));

  // Makes the service answer the save-room switch with 3, which the hall shows as the network tip
  // checked below.
  services->switchSaveRoomAnswer = 3;
  services->take();
  QTest::mouseClick(cell->deleteButton(), Qt::LeftButton);
  AlertSheet* question = testing::waitForSheet(window, "switchView");
  ASSERT_NE(question, nullptr);
  EXPECT_EQ(question->alert().messageText, "确定要删除吗？");
  ASSERT_TRUE(testing::pressSheetButton(question, "defaultButton"));
  // The call carries 0, the room id and the room name, and is made only after the confirmation is
  // answered.
  EXPECT_EQ(services->take(), (std::vector<std::string>{"switchSaveRoom 0 301 收藏屋"}));
  AlertSheet* tip = testing::waitForSheet(window, "tipView");
  ASSERT_NE(tip, nullptr);
  EXPECT_EQ(tip->alert().informativeText, "网络不可用,请检查网络设置");
  ASSERT_TRUE(testing::pressSheetButton(tip, "defaultButton"));

  // A recent room goes from the list once confirmed; cancelling keeps it.
  QTreeWidgetItem* recent = window->outlineRowTitled("最近访问");
  QTest::mouseClick(outline->viewport(), Qt::LeftButton, {}, centreOf(outline, recent));
  row = waitForRoomRow(window, 555);
  ASSERT_NE(row, nullptr);
  cell = qobject_cast<QMRoomListCellView*>(outline->itemWidget(row, 0));
  ASSERT_TRUE(testing::waitFor([&] { return cell->deleteButton()->isVisible(); }, kWaitMs));
  QTest::mouseClick(cell->deleteButton(), Qt::LeftButton);
  // The alternate button cancels, so the recent list still holds its one room.
  ASSERT_TRUE(testing::pressSheetButton(testing::waitForSheet(window, "switchView"), "alternateButton"));
  EXPECT_EQ(user->recentEnterRoomList().size(), 1U);
  cell = qobject_cast<QMRoomListCellView*>(outline->itemWidget(window->outlineRowOfRoom(555), 0));
  QTest::mouseClick(cell->deleteButton(), Qt::LeftButton);
  ASSERT_TRUE(testing::pressSheetButton(testing::waitForSheet(window, "switchView"), "defaultButton"));
  EXPECT_TRUE(user->recentEnterRoomList().empty());
  // After a confirmed deletion the outline is rebuilt without room 555.
  EXPECT_EQ(window->outlineRowOfRoom(555), nullptr) << "the outline reloaded";
}

TEST_F(HallWindowTest, SearchTakesOnlyLettersDigitsAndHanZiAndShowsPlainTitles) {
  // Two rooms answer the name search, one of them with an ampersand in its name.
  lists.SetAnswer("search_name",
                  WebReply::Ok(CFakeListServices::HallsXml("find_room", {{101, "大厅&一", 5, 0, 0, "", "", 0, false},
                                                                    {102, "大厅二", 9, 0, 0, "", "", 0, false}})));
  HallWindow* window = open();
  QLineEdit* field = window->searchRoomField();
  field->setFocus();
  // Han-zi arrive as typed text (an input method's), the rest as keys.
  for (const QString& typed : {QStringLiteral("大"), QStringLiteral(" "), QStringLiteral("厅"), QStringLiteral("!&")}) {
    // A key event with Key_unknown and text imitates an input method's commit; of the four texts
    // only the Han characters are kept, so the space and "!&" leave no trace.
    QTest::sendKeyEvent(QTest::Click, field, Qt::Key_unknown, typed, {});
  }
  EXPECT_EQ(field->text(), "大厅");
  // Letters and digits typed as keys are kept.
  QTest::keyClicks(field, QStringLiteral("a1"));
  EXPECT_EQ(field->text(), "大厅a1");
  // Two backspaces take "a1" off again, leaving "大厅".
  QTest::keyClick(field, Qt::Key_Backspace);
  QTest::keyClick(field, Qt::Key_Backspace);
  services->take();
  // Enter on the keypad starts the search just as Return would.
  QTest::keyClick(field, Qt::Key_Enter, Qt::KeypadModifier);
  EXPECT_EQ(services->take(), (std::vector<std::string>{"search 大厅"}));
  QMenu* menu = window->searchMenu();
  ASSERT_TRUE(testing::waitFor([&] { return menu->isVisible(); }, kWaitMs));
  ASSERT_EQ(menu->actions().size(), 2);
  QAction* withAmpersand = menu->actions().at(1);
  // The ampersand is doubled, so the menu shows one literal ampersand and gives the item no
  // mnemonic.
  EXPECT_EQ(withAmpersand->text(), "大厅&&一(101)") << "shown as it stands, no shortcut";
  EXPECT_TRUE(QKeySequence::mnemonic(withAmpersand->text()).isEmpty());
  // The search menu is at least as wide as the field it drops from.
  EXPECT_GE(menu->width(), field->width());
  testing::saveScreenshot(menu, QStringLiteral("hall-search-menu"));
  withAmpersand->trigger();
  menu->close();
  EXPECT_EQ(services->take(), (std::vector<std::string>{"loginRoom 101"}));
  // Entering from the search leaves the current room with a mic index of 1.
  EXPECT_EQ(session->currentRoomItem()->currentMicIndex(), 1U);
}

TEST_F(HallWindowTest, ThePasswordSheetHidesWhatIsTyped) {
  HallWindow* window = open();
  // Asks to enter room 102 first, so the controller knows which room a password is for; take()
  // then drops that loginRoom call.
  hall->controller().loginRoomWithName("密室", 102);
  services->take();
  hall->controller().OnNeedInputRoomPassword();
  AlertSheet* sheet = testing::waitForSheet(window, "inputView");
  ASSERT_NE(sheet, nullptr);
  auto* field = sheet->findChild<QLineEdit*>("inputField");
  EXPECT_EQ(field->echoMode(), QLineEdit::Password);
  QTest::keyClicks(field, QStringLiteral("1234"));
  ASSERT_TRUE(testing::pressSheetButton(sheet, "defaultButton"));
  // The password call may come only after the sheet has closed, so it is waited for.
  ASSERT_TRUE(testing::waitFor([&] { return !services->calls.empty(); }, kWaitMs));
  EXPECT_EQ(services->take(), (std::vector<std::string>{"enterRoomWithPassword [1234]"}));
}

TEST_F(HallWindowTest, AThemeRowsMenuListsItsRoomsWithinItsRectangle) {
  HallWindow* window = open();
  ASSERT_TRUE(testing::waitFor([&] { return window->outlineRowTitled("音乐    (1234人)") != nullptr; }, kWaitMs));
  // Shows the anchors table and fills it; its two rows are the two themes.
  window->showAnchorsTable();
  window->reloadAnchorsTable();
  QTableWidget* table = window->tableView();
  ASSERT_EQ(table->rowCount(), 2);
  auto* row = qobject_cast<QMHallThemeCellView*>(table->cellWidget(0, 0));
  ASSERT_NE(row, nullptr);
  ASSERT_TRUE(testing::waitFor([&] { return row->isVisible() && row->width() > 0; }, kWaitMs));

  // The rectangle is the rule's, turned over onto the screen.
  const QPoint button = row->popUpButton()->mapToGlobal(QPoint(0, 0));
  const int screenHeight = row->screen()->geometry().height();
  // The distance from the screen's bottom to the button's bottom edge, as in bottom-up screen
  // coordinates.
  const int bottomUp = screenHeight - button.y() - row->popUpButton()->height();
  // For a 1080-pixel screen, a button at (100, 500) that is 20 high and a row 200 wide: bottomUp =
  // 1080 - 500 - 20 = 560, x = 100 + 200 - 50 = 250, y = 1080 - (560 - 300) - 600 = 220, and the
  // size is 300 by 600.
  EXPECT_EQ(row->menuRect(), QRect(button.x() + row->width() - 50, screenHeight - (bottomUp - 300) - 600, 300, 600));

  // A click marks the row; opening the menu lists the rooms, once each time.
  QTest::mouseClick(row, Qt::LeftButton, {}, QPoint(5, 5));
  EXPECT_TRUE(row->isSelected());
  QTest::mouseClick(row, Qt::LeftButton, {}, QPoint(5, 5));
  EXPECT_FALSE(row->isSelected());
  for (int time = 0; time < 2; ++time) {
    QTest::mouseClick(row->popUpButton(), Qt::LeftButton);
    ASSERT_TRUE(testing::waitFor([&] { return row->roomMenu()->isVisible(); }, kWaitMs));
    // Opening the menu selects its row, whatever the selection was before.
    EXPECT_TRUE(row->isSelected());
    if (time == 0) {
      // The rooms come with the first opening; the next one lists them.
      row->roomMenu()->close();
      ASSERT_TRUE(testing::waitFor([&] { return window->outlineRowOfRoom(101) != nullptr; }, kWaitMs));
      continue;
    }
    EXPECT_EQ(row->roomMenu()->actions().size(), 2);
    // Each room action carries its own room cell widget.
    EXPECT_EQ(row->roomMenu()->findChildren<QWidget*>("QVRoomListCell").size(), 2);
    testing::saveScreenshot(row->roomMenu(), QStringLiteral("hall-theme-menu"));
    row->roomMenu()->close();
  }
}

// The colour at the middle of what `view` shows on screen.
QColor shownColour(QWidget* view) { return view->grab().toImage().pixelColor(view->width() / 2, view->height() / 2); }

TEST_F(HallWindowTest, TheHeaderShowsTheMemberAndTheMoodIsCutAndSentAsTypeTwelve) {
  // The photo's path is built from the user id 5001 and the phone number 40000; a red picture lets
  // the grab's middle pixel prove it was drawn.
  server.Route("/upload/uploadimg/5001_40000.png", WebReply::Ok(testing::pngOf(Qt::red)));
  // A level of 3 gives a VIP icon whose source names level 3; with 0 below, no icon shows.
  user->setValuesWithServiceType(1, 3);
  user->setPhoneNum(40000);
  // Markup in the name checks that the header shows it as plain text.
  user->setName("alice <b>&</b>");
  user->setMoodContent("开心");
  HallWindow* window = open();
  HallHeaderView* header = hall->account()->header();
  ASSERT_EQ(header, window->findChild<HallHeaderView*>("userHeaderView"));

  // A member with a level: the icon, the name beside it, the photo from its
  // address.
  EXPECT_EQ(header->userNameTextField()->text(), "alice <b>&</b>");
  EXPECT_EQ(header->userNameTextField()->textFormat(), Qt::PlainText);
  EXPECT_EQ(header->userNameTextField()->x(), QMHallAccountController::kNameXBesideIcon);
  EXPECT_TRUE(header->vipImageView()->imageSource().contains("QuaverStar3"));
  EXPECT_EQ(header->userMoodTextField()->text(), "开心");
  // The photo loads from the fake server in the background; on failure the message gives the shown
  // source, the pending one and the user's photo address.
  ASSERT_TRUE(testing::waitFor(
      [&] { return header->photoImageView()->imageSource() == QString::fromStdString(url("/upload/uploadimg/5001_40000.png")); },
      kWaitMs))
      << header->photoImageView()->imageSource().toStdString() << " waiting for "
      << header->photoImageView()->waitingFor().toStdString() << " photo " << user->photoUrl();
  EXPECT_EQ(shownColour(header->photoImageView()), QColor(Qt::red));
  testing::saveScreenshot(header, QStringLiteral("hall-header-member"));

  // Without a level the name takes the icon's place.
  user->setValuesWithServiceType(1, 0);
  // Refreshing with the user's own id rereads the level, so the icon goes and the name moves to
  // the icon's x.
  hall->account()->controller().OnUserInfo(user->ID());
  EXPECT_TRUE(header->vipImageView()->imageSource().isEmpty());
  EXPECT_EQ(header->userNameTextField()->x(), header->vipImageView()->x());

  // Typing 25 characters keeps 20; Return sends them as the mood, which
  // stays shown while its change is on its way.
  QLineEdit* mood = header->userMoodTextField();
  QTest::mouseClick(mood, Qt::LeftButton);
  mood->selectAll();
  // 25 letters typed, and the length limit keeps the first 20.
  QTest::keyClicks(mood, QStringLiteral("abcdefghijklmnopqrstuvwxy"));
  EXPECT_EQ(mood->text(), "abcdefghijklmnopqrst");
  accountTrace.clear();
  QTest::keyClick(mood, Qt::Key_Return);
  // One change, of type 12, carrying the cut text.
  EXPECT_EQ(accountTrace, (testing::Trace{"change 12 abcdefghijklmnopqrst"}));
  EXPECT_EQ(mood->text(), "abcdefghijklmnopqrst");
  // Leaving the field after that sends nothing more.
  QTest::mouseClick(window->outLineView()->viewport(), Qt::LeftButton);
  EXPECT_EQ(accountTrace.size(), 1U);

  // The account manager's news of the change refreshes the header.
  user->setMoodContent("abcdefghijklmnopqrst");
  // A successful change of the mood type refreshes the header from the user, which now holds the
  // sent text.
  hall->controller().OnChgUserInfo(true, "", QMHallAccountController::kMoodType);
  EXPECT_EQ(mood->text(), "abcdefghijklmnopqrst");
}

TEST_F(HallWindowTest, BothMoreMenusPopUpTheirItemsAndTheirLinksOpenInTheBrowser) {
  HallWindow* window = open();
  HallAccountViews* account = hall->account();
  // Clicks the button and waits for the account views' open menu to show; null when it does not
  // show in time.
  auto pop = [&](QPushButton* button) -> QMenu* {
    QTest::mouseClick(button, Qt::LeftButton);
    QMenu* menu = nullptr;
    if (!testing::waitFor([&] { return (menu = account->openMenu()) != nullptr && menu->isVisible(); }, kWaitMs)) {
      return nullptr;
    }
    return menu;
  };
  auto items = [](QMenu* menu) {
    std::vector<std::string> shown;
    for (QAction* action : menu->actions()) {
      shown.push_back(action->text().toStdString() + " " + action->objectName().toStdString());
    }
    return shown;
  };
  // ASSERT_NE inside this void lambda returns from the lambda only; the test goes on and fails at
  // its next check.
  auto choose = [](QMenu* menu, const QString& action) {
    QAction* item = menu->findChild<QAction*>(action);
    ASSERT_NE(item, nullptr);
    // Clicks at the action's centre, so the menu's own mouse handling triggers it.
    QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(item).center());
  };

  QMenu* info = pop(account->moreInfoButton());
  ASSERT_NE(info, nullptr);
  EXPECT_EQ(info->title(), "更多");
  EXPECT_EQ(items(info), (std::vector<std::string>{"联系客服 connectKeFu", "加盟代理 joiningAgent", "我要举报 report",
                                                  "房间保修 roomWarranty", "免责申明 disclaimerAction",
                                                  "关于 aboutAction"}));
  // Its top is 150 points above the button's bottom edge.
  QPushButton* more = account->moreInfoButton();
  // The menu's top-left is the button's left edge, kInfoMenuRise above the button's bottom edge.
  EXPECT_EQ(info->pos(), more->mapToGlobal(QPoint(0, more->height() - QMHallAccountController::kInfoMenuRise)));
  testing::saveScreenshot(info, QStringLiteral("hall-more-info-menu"));
  choose(info, "connectKeFu");
  ASSERT_TRUE(testing::waitFor([&] { return !browser.opened.empty(); }, kWaitMs));
  // The base fixture's browser records each opened address; this one is the fifth host with its
  // fixed query.
  EXPECT_EQ(browser.opened, (std::vector<std::string>{"http://kefu.quaver.test/auto.aspx?uid=all&siteid=72"}));

  info = pop(account->moreInfoButton());
  ASSERT_NE(info, nullptr);
  choose(info, "report");
  ASSERT_TRUE(testing::waitFor([&] { return browser.opened.size() == 2; }, kWaitMs));
  EXPECT_EQ(browser.opened.back(), "http://report.quaver.test:9898/auto.aspx?uid=all&siteid=62");

  // The disclaimer panel fades in.
  info = pop(account->moreInfoButton());
  ASSERT_NE(info, nullptr);
  choose(info, "disclaimerAction");
  ASSERT_TRUE(testing::waitFor([] { return testing::visibleWindow("mianzePanel") != nullptr; }, kWaitMs));
  EXPECT_EQ(account->disclaimerPanel()->windowTitle(), "免责申明");
  // Escape closes it, as it closes every pop-up and sheet.
  ASSERT_TRUE(testing::activateAndWait(account->disclaimerPanel()));
  QTest::keyClick(account->disclaimerPanel(), Qt::Key_Escape);
  EXPECT_TRUE(testing::waitFor([&] { return !account->disclaimerPanel()->isVisible(); }, kWaitMs));
  account->disclaimerPanel()->hide();

  QMenu* accountMenu = pop(account->moreButton());
  ASSERT_NE(accountMenu, nullptr);
  EXPECT_EQ(items(accountMenu), (std::vector<std::string>{"个人设置 showUserInfoDetailView", "意见反馈 feedBack",
                                                         "检测升级 upgradeAction", "退出账号 logOutQuaver"}));
  testing::saveScreenshot(accountMenu, QStringLiteral("hall-more-menu"));
  // No newer version: the tip on the hall.
  choose(accountMenu, "upgradeAction");
  // With no newer version, the upgrade check shows a tip on the hall; takeTip reads it and answers
  // it.
  EXPECT_EQ(testing::takeTip(window), "已经是最新版本，不需要升级！");

  // The bottom bar's own link.
  QTest::mouseClick(window->findChild<QPushButton*>("officialWebsiteButton"), Qt::LeftButton);
  // The official website link is the first host followed by a slash.
  EXPECT_EQ(browser.opened.back(), "http://www.quaver.test/");
  testing::saveScreenshot(window, QStringLiteral("hall-window-header"));
}

TEST_F(HallWindowTest, TheHallPassesTheAccountNewsOnAndARestoreClearsTheRoomWindowsBadge) {
  // Set before open() so the hall makes its feedback window with this factory; the window's sender
  // records "feedback <content>" and answers kRequestSent.
  windows.feedback = [this]() -> std::unique_ptr<IFeedBackWindowController> {
    return std::make_unique<FeedBackWindowController>(testing::quietWindowServices(loop, *uitily, *viewUitily),
                                                      [this](const std::string& content) {
                                                        accountTrace.push_back("feedback " + content);
                                                        return QVOMGWebClientManager::kRequestSent;
                                                      });
  };
  HallWindow* window = open();
  // "意见反馈" from the account menu fades the feedback window in; the
  // account manager's answer reaches it through the hall.
  QTest::mouseClick(hall->account()->moreButton(), Qt::LeftButton);
  ASSERT_TRUE(testing::waitFor([&] { return hall->account()->openMenu() != nullptr; }, kWaitMs));
  QMenu* menu = hall->account()->openMenu();
  QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(menu->findChild<QAction*>("feedBack")).center());
  QWidget* feedback = nullptr;
  ASSERT_TRUE(testing::waitFor([&] { return (feedback = testing::visibleWindow("QMFeedBackWindowController")) != nullptr; },
                              kWaitMs));
  // A successful result passed on by the hall makes the feedback window show a tip.
  hall->controller().OnFeedBackResult(true);
  EXPECT_FALSE(testing::takeTip(feedback).isEmpty());

  hall->controller().OnLoginRoomSucc();
  // The controller is reached through its interface; the cast gives the hall's room window, whose
  // widget holds the badge.
  auto* room = dynamic_cast<HallRoomWindow*>(hall->controller().roomWindowController());
  ASSERT_NE(room, nullptr);
  RoomWindow* roomWindow = room->room().widget();
  // The user's close of the room window closes the feedback window too.
  hall->controller().roomWindowShouldClose();
  EXPECT_TRUE(testing::waitFor([] { return testing::visibleWindow("QMFeedBackWindowController") == nullptr; }, kWaitMs));

  roomWindow->setBadgeCount(3);

  // Back from the taskbar: the unread count goes.
  window->showMinimized();
  window->showNormal();
  EXPECT_EQ(roomWindow->badgeCount(), 0);
  roomWindow->setBadgeCount(2);
  roomWindow->showMinimized();
  roomWindow->showNormal();
  EXPECT_EQ(roomWindow->badgeCount(), 0);

  // Signed in elsewhere: only the own id logs out.
  accountTrace.clear();
  // A log-out notice for another id is ignored; only the user's own id leads to a logOut call.
  hall->controller().OnUserSequeezeLogOut(user->ID() + 1);
  EXPECT_TRUE(accountTrace.empty());
  hall->controller().OnUserSequeezeLogOut(user->ID());
  EXPECT_EQ(accountTrace, (testing::Trace{"logOut"}));
}

}  // namespace
}  // namespace qv::ui
