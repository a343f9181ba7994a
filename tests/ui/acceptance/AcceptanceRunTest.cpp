// The whole client as a user meets it: the local service started as the
// README starts it, the program's own windows and process-wide managers in
// this process with a temporary home, and a console member in the same room.
// Each step of the road is one test section, named, with one screenshot
// (<build>/screenshots/acceptance/NN-step.png) for a person to look at. At
// the end, no password may be left in any file of the home or in any log.
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QTabBar>
#include <QTableView>
#include <QTest>
#include <QTextEdit>

#include <gtest/gtest.h>


#include <memory>

#include "ClientAppServices.h"
#include "ProcessWindows.h"
#include "client/model/QVCurrentRoomItem.h"
#include "client/model/QVSession.h"
#include "client/model/QVUserItem.h"
#include "client/platform/MainLoop.h"
#include "client/services/room/QVRoomWebClientManager.h"
#include "tests/ui/acceptance/AcceptanceSupport.h"
#include "tests/ui/e2e/LocalTestbed.h"
#include "tests/ui/gui/GuiTestSupport.h"
#include "ui/qt/AppShell.h"
#include "ui/qt/ChatWebView.h"
#include "ui/qt/HallHeaderView.h"
#include "ui/qt/HallWindow.h"
#include "ui/qt/ProcessViewUitily.h"
#include "ui/qt/QtMainLoop.h"
#include "ui/qt/RoomWindow.h"

namespace qv::ui {
namespace {

using namespace testing;

// Index of the user list's tab that lists everyone; step 06 clicks it, checks that it became
// current, and waits for its label to read 全部/5.
constexpr int kEveryoneSegment = 2;

// The steps run in order in one process and build on each other: the room, bob's console client
// and the user table from earlier steps are used by later ones. Each SCOPED_TRACE names its step,
// so a failure's message says where the road broke.
TEST(AcceptanceRunTest, TheMemberRoadFromLoginToLeavingTheRoom) {
  testing::TestHome home;
  QTemporaryDir logs;
  ASSERT_TRUE(logs.isValid());
  // Made before the program starts so that its log lies under logs, the directory scanned for
  // passwords at the end.
  CaughtStderr appLog(logs.filePath(QStringLiteral("app-stderr.log")));
  testing::LocalService service(home);
  // The service must be up before the program starts; if it is not, its own output is printed with
  // the failure.
  ASSERT_TRUE(service.ready()) << service.said().toStdString();

  {
    // The program lives only inside this block, so it is torn down before service.stop() and
    // before any log is scanned.
    ProgramInProcess program;

    SCOPED_TRACE("01-login-window");
    QWidget* login = testing::waitForLoginWindow();
    ASSERT_NE(login, nullptr);
    // The login window must hold its name box, password field and button, each found by object
    // name; a missing one is named in the failure.
    for (const char* name : {"nameComBox", "passwordTextField", "loginButton"}) {
      EXPECT_NE(login->findChild<QWidget*>(QString::fromLatin1(name)), nullptr) << name;
    }
    EXPECT_GT(coloursIn(login), 8);
    shoot(login, "01-login-window");

    SCOPED_TRACE("02-member-login");
    ASSERT_TRUE(testing::typeLogin(login, QStringLiteral("alice"), QStringLiteral("alice-pw")));
    shoot(login, "02-member-login");

    SCOPED_TRACE("03-hall-themes");
    HallWindow* hall = testing::waitForHall();
    ASSERT_NE(hall, nullptr);
    // The hall fills in after login, so each theme row is polled for until kWaitMs passes. The
    // titles must match exactly, user count and spacing included, so they fix how many users each
    // theme has at the start.
    EXPECT_TRUE(testing::waitFor([&] { return hall->outlineRowTitled(QStringLiteral("音乐    (2人)")) != nullptr; },
                                kWaitMs));
    EXPECT_TRUE(testing::waitFor([&] { return hall->outlineRowTitled(QStringLiteral("聊天    (0人)")) != nullptr; }, kWaitMs));
    // QMWindowController is the login window, the same one awaited again after logout, so here it
    // must already be gone.
    EXPECT_TRUE(testing::visibleWindow("QMWindowController") == nullptr);
    EXPECT_GT(coloursIn(hall), 8);
    // The header shows the signed-in member once the account server answers.
    auto* header = hall->findChild<HallHeaderView*>("userHeaderView");
    ASSERT_NE(header, nullptr);
    EXPECT_TRUE(testing::waitFor([&] { return header->userNameTextField()->text() == "爱丽丝"; }, kWaitMs));
    shoot(hall, "03-hall-themes");

    SCOPED_TRACE("04-room-window");
    ASSERT_TRUE(testing::doubleClickRoom(hall, QStringLiteral("音乐    (2人)"), kOpenRoom));
    RoomWindow* room = nullptr;
    // room is assigned inside the lambda so that the pointer outlives the wait.
    ASSERT_TRUE(testing::waitFor(
        [&] { return (room = qobject_cast<RoomWindow*>(testing::visibleWindow("QMRoomWindowController"))) != nullptr; },
        kWaitMs));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(room, kWaitMs));
    // Once the window is exposed, the session must already name kOpenRoom as the current room, and
    // the room's web client must report success.
    const auto entered = QVSession::defaultSession().currentRoomItem();
    ASSERT_TRUE(entered);
    EXPECT_EQ(entered->ID(), kOpenRoom);
    EXPECT_TRUE(QVRoomWebClientManager::defaultWebClient().isSuc());
    shoot(hall, "04-hall-room-row");
    shoot(room, "04-room-window");

    // bob joins through the console only after alice is in the room, so alice's window has to take
    // in a member arriving later.
    testing::ConsoleMember bob(home, QStringLiteral("bob"));
    ASSERT_TRUE(bob.ready()) << bob.said().toStdString();
    ASSERT_TRUE(bob.enter("bob", "bob-pw", kOpenRoom)) << bob.said().toStdString();

    SCOPED_TRACE("05-public-chat-face");
    auto* input = room->findChild<QTextEdit*>(QStringLiteral("inputTextView"));
    ASSERT_NE(input, nullptr);
    input->setFocus();
    QTest::keyClicks(input, QStringLiteral("hello bob /smile"));
    QTest::keyClick(input, Qt::Key_Return);
    EXPECT_TRUE(bob.waitFor("public 爱丽丝(5001): hello bob")) << bob.said().toStdString();
    ChatWebView* publicLog = room->chatView(ChatDocumentKind::kPublic);
    ASSERT_NE(publicLog, nullptr);
    // Our own line shows its face too.
    EXPECT_TRUE(lineWithFaceComes(publicLog, QStringLiteral("hello bob")))
        << evaluate(publicLog, QStringLiteral("document.body.innerHTML")).toString().toStdString();
    bob.command("say hello alice /laugh");
    EXPECT_TRUE(lineWithFaceComes(publicLog, QStringLiteral("hello alice")));
    // The sender's name comes as text: no markup of a peer's becomes an
    // element, and each line came once.
    EXPECT_EQ(evaluate(publicLog, QStringLiteral("document.querySelectorAll('script, iframe, object').length")).toInt(-1),
              0);
    // Exactly one line holds bob's text; a count of two would mean his line was shown twice.
    EXPECT_EQ(evaluate(publicLog, QStringLiteral("[...document.body.children].filter(l =>"
                                                 " l.textContent.includes('hello alice')).length"))
                  .toInt(-1),
              1);
    // The sender is a link to its user, its name shown as text.
    EXPECT_TRUE(
        evaluate(publicLog, QStringLiteral("[...document.querySelectorAll('a[href^=\"5002(\"]')].some(a =>"
                                           " a.children.length === 0 && a.textContent.length > 0)"))
            .toBool());
    EXPECT_TRUE(picturesDrawn(publicLog));
    shoot(room, "05-public-chat-face");

    SCOPED_TRACE("06-private-chat");
    ChatWebView* privateLog = room->chatView(ChatDocumentKind::kPrivate);
    ASSERT_NE(privateLog, nullptr);
    bob.command("tell 5001 psst alice /wink");
    EXPECT_TRUE(lineWithFaceComes(privateLog, QStringLiteral("psst alice")));
    // Back to bob, as a user would: everyone in the list, bob's row (named
    // as his account names him, though his client entered before it knew
    // it), the line to him alone.
    auto* segments = room->findChild<QTabBar*>(QStringLiteral("userListTypeSeg"));
    auto* table = room->findChild<QTableView*>(QStringLiteral("userListTableView"));
    ASSERT_NE(segments, nullptr);
    ASSERT_NE(table, nullptr);
    QTest::mouseClick(segments, Qt::LeftButton, {}, segments->tabRect(kEveryoneSegment).center());
    ASSERT_EQ(segments->currentIndex(), kEveryoneSegment);
    // Polled, because the tab's label changes only after the room's user list updates.
    EXPECT_TRUE(testing::waitFor([&] { return segments->tabText(kEveryoneSegment) == QStringLiteral("全部/5"); },
                                kWaitMs))
        << segments->tabText(kEveryoneSegment).toStdString();
    int bobRow = -1;
    // rowNamed gives -1 until the row exists. Bob is looked up by 鲍勃, the name his account gives
    // him, not by his login.
    ASSERT_TRUE(testing::waitFor([&] { return (bobRow = rowNamed(table, QStringLiteral("鲍勃"))) >= 0; }, kWaitMs));
    // dave's name holds tags and must show as literal text in the table.
    EXPECT_GE(rowNamed(table, QStringLiteral("<b>dave</b>")), 0);
    clickRow(table, bobRow, Qt::LeftButton);
    auto* recent = room->findChild<QComboBox*>(QStringLiteral("recentUserPopUpButton"));
    ASSERT_NE(recent, nullptr);
    EXPECT_TRUE(testing::waitFor([&] { return recent->currentText() == QStringLiteral("鲍勃"); }, kWaitMs));
    auto* isPublic = room->findChild<QCheckBox*>(QStringLiteral("publicCheckBox"));
    ASSERT_NE(isPublic, nullptr);
    // Clicked only when checked, so the click always leaves the box unchecked. The point is 8
    // pixels in from the left, halfway down.
    if (isPublic->isChecked()) QTest::mouseClick(isPublic, Qt::LeftButton, {}, QPoint(8, isPublic->height() / 2));
    EXPECT_FALSE(isPublic->isChecked());
    input->setFocus();
    QTest::keyClicks(input, QStringLiteral("hi bob /wink"));
    QTest::keyClick(input, Qt::Key_Return);
    EXPECT_TRUE(bob.waitFor("private 爱丽丝(5001) -> 鲍勃(5002): hi bob")) << bob.said().toStdString();
    EXPECT_TRUE(lineWithFaceComes(privateLog, QStringLiteral("hi bob")));
    // Only bob heard it.
    EXPECT_FALSE(bob.said().contains("public 爱丽丝(5001): hi bob"));
    EXPECT_TRUE(picturesDrawn(privateLog));
    shoot(room, "06-private-chat");

    SCOPED_TRACE("09-management-action");
    // alice manages the room: bob's menu offers to mute him, and the room
    // server plays it, tells bob, and answers alice.
    clickRow(table, rowNamed(table, QStringLiteral("鲍勃")), Qt::RightButton);
    QMenu* menu = nullptr;
    ASSERT_TRUE(testing::waitFor(
        [&] {
          // The menu is found as the active popup and must be the visible one named userMenu.
          menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
          return menu != nullptr && menu->isVisible() && menu->objectName() == QStringLiteral("userMenu");
        },
        kWaitMs));
    QAction* mute = nullptr;
    // Matched by its visible text. If no action matches, mute stays null and the assert below
    // stops the test.
    for (QAction* action : menu->actions()) {
      if (action->text() == QStringLiteral("禁止发言")) mute = action;
    }
    ASSERT_NE(mute, nullptr);
    shoot(menu, "09-management-menu");
    // Clicked at the centre of the action's own rectangle inside the menu.
    QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(mute).center());
    // The mute is checked three ways in turn: the service's log, bob's notice, and bob's user item
    // in alice's session.
    EXPECT_TRUE(testing::waitFor([&] { return service.said().contains("room: user 5001 mutes user 5002"); }, kWaitMs))
        << service.said().toStdString();
    EXPECT_TRUE(bob.waitFor("notice 爱丽丝(5001) -> 鲍勃(5002)")) << bob.said().toStdString();
    const auto bobItem = QVSession::defaultSession().currentRoomItem()->userItemWithId(5002);
    ASSERT_TRUE(bobItem);
    EXPECT_TRUE(testing::waitFor([&] { return bobItem->isLimitSpeak(); }, kWaitMs));
    // alice's own notice of it, naming bob.
    EXPECT_TRUE(testing::waitFor(
        [&] {
          return evaluate(privateLog, QStringLiteral("[...document.body.children].some(l =>"
                                                     " l.textContent.includes('鲍勃') && l.textContent.includes('禁止'))"))
              .toBool();
        },
        kWaitMs));
    EXPECT_TRUE(picturesDrawn(privateLog));
    shoot(room, "09-management-action");

    SCOPED_TRACE("11-leave-room");
    // bob quits before alice leaves, so his console client does not outlive the room's use in this
    // test.
    EXPECT_TRUE(bob.quit());
    room->close();
    // Closing the room window must end the room web client's connection as well as hide the
    // window.
    EXPECT_TRUE(testing::waitFor([] { return !QVRoomWebClientManager::defaultWebClient().isSuc(); }, kWaitMs));
    EXPECT_TRUE(testing::waitFor([] { return testing::visibleWindow("QMRoomWindowController") == nullptr; }, kWaitMs));
    EXPECT_TRUE(hall->isVisible());
    shoot(hall, "11-leave-room");
    ASSERT_TRUE(testing::chooseLogOut(hall));
    QWidget* again = nullptr;
    // After logout the hall must go away and the login window come back and be exposed.
    EXPECT_TRUE(testing::waitFor([] { return testing::visibleWindow("QMHallWindowController") == nullptr; }, kWaitMs));
    ASSERT_TRUE(
        testing::waitFor([&] { return (again = testing::visibleWindow("QMWindowController")) != nullptr; }, kWaitMs));
    EXPECT_TRUE(QTest::qWaitForWindowExposed(again, kWaitMs));
    shoot(again, "11-logout-login-window");
  }
  // Runs after the block has ended, so the program has already been torn down.
  EXPECT_TRUE(service.stop());

  SCOPED_TRACE("12-no-secret-left");
  // The service's output is written under logs so that the scan below covers it as well.
  QFile serviceLog(logs.filePath(QStringLiteral("local-service.log")));
  ASSERT_TRUE(serviceLog.open(QIODevice::WriteOnly));
  serviceLog.write(service.said());
  serviceLog.close();
  const QByteArray caught = appLog.restore();
  // Passes when either log has text, so the scan does not pass only because both logs are empty.
  EXPECT_FALSE(caught.isEmpty() && service.said().isEmpty());
  // filesHoldingSecrets lists the files that hold a secret; the home and the logs must both give
  // an empty list.
  EXPECT_EQ(filesHoldingSecrets(home.path()), QStringList());
  EXPECT_EQ(filesHoldingSecrets(logs.path()), QStringList());
}

}  // namespace
}  // namespace qv::ui
