// The program's own windows and process-wide managers against the local
// service (every fake server on loopback, run as its own program): a user
// signs in, the hall lists the themes and shows the user in its header, a
// double-click on a room opens the room window, where the demo members greet
// with a face and on the loudspeaker, the room window has its user list and
// line chooser, a public message typed into its input reaches another member
// (a console client in the same room), and the account menu's logout brings
// the login window back; signed in again, a SIGTERM ends the program with
// status 0 through its quit duties (the logout at the account server). A
// binary of its own, so the process-wide objects start here.
#include <QApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTabBar>
#include <QTest>
#include <QTimer>
#include <QTextEdit>
#include <QTreeWidget>
#include <QWebEnginePage>
#include <QWebEngineScript>

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <optional>

#include "ClientAppServices.h"
#include "ProcessWindows.h"
#include "client/model/QVCurrentRoomItem.h"
#include "client/model/QVSession.h"
#include "client/model/QVSettingsKeys.h"
#include "client/model/QVUitily.h"
#include "client/model/QVUserDefaults.h"
#include "client/platform/MainLoop.h"
#include "client/services/QVOMGWebClientManager.h"
#include "client/services/room/QVRoomWebClientManager.h"
#include "tests/ui/e2e/LocalTestbed.h"
#include "tests/ui/gui/GuiTestSupport.h"
#include "ui/core/ProcessSignals.h"
#include "ui/qt/AlertSheet.h"
#include "ui/qt/AppShell.h"
#include "ui/qt/HallHeaderView.h"
#include "ui/qt/ChatWebView.h"
#include "ui/qt/HallWindow.h"
#include "ui/qt/ProcessViewUitily.h"
#include "ui/qt/QtMainLoop.h"
#include "ui/qt/RoomWindow.h"
#include "ui/qt/UserListView.h"

namespace qv::ui {
namespace {

constexpr int kWaitMs = testing::kE2eWaitMs;
constexpr std::int64_t kOpenRoom = 101;
// The web engine's first pages take their time on a busy machine.
constexpr int kPageWaitMs = 60'000;

// The value of `script` in a chat log, run in the application's world.
QJsonValue evaluate(ChatWebView* view, const QString& script) {
  return testing::evaluateJson(view->page(), script, kWaitMs);
}

TEST(HallEndToEndTest, SignInEnterARoomTalkLogOutSignInAgainAndQuitOnSigterm) {
  testing::TestHome home;
  testing::LocalService service(home);
  ASSERT_TRUE(service.ready()) << service.said().toStdString();
  // As the program's entry point does.
  ASSERT_TRUE(ProcessSignals::install());

  setDefaultMainLoop(std::make_unique<QtMainLoop>());
  {
    ClientAppServices services;
    AppShell shell(services, processWindowFactories);
    sharedViewUitily().setAppDelegate(&shell.delegate());
    shell.start(nullptr);

    QWidget* login = testing::waitForLoginWindow();
    ASSERT_NE(login, nullptr);
    ASSERT_TRUE(testing::typeLogin(login, QStringLiteral("alice"), QStringLiteral("alice-pw")));

    HallWindow* hall = testing::waitForHall();
    ASSERT_NE(hall, nullptr);
    ASSERT_TRUE(testing::doubleClickRoom(hall, QStringLiteral("音乐    (2人)"), kOpenRoom));

    QWidget* roomWindow = nullptr;
    ASSERT_TRUE(testing::waitFor(
        [&] { return (roomWindow = testing::visibleWindow("QMRoomWindowController")) != nullptr; }, kWaitMs));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(roomWindow, kWaitMs));
    const auto entered = QVSession::defaultSession().currentRoomItem();
    ASSERT_TRUE(entered);
    EXPECT_EQ(entered->ID(), kOpenRoom);
    EXPECT_TRUE(QVRoomWebClientManager::defaultWebClient().isSuc());
    EXPECT_EQ(entered->currentMicIndex(), 1U);
    // The demo members greet the newcomer: a face, drawn from the service's
    // face host, in the public log, and a line on the loudspeaker.
    auto* window = qobject_cast<RoomWindow*>(roomWindow);
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(testing::waitFor(
        [&] {
          return evaluate(window->chatView(ChatDocumentKind::kPublic),
                          QStringLiteral("[...document.body.children].some(line => "
                                         "line.innerText.includes('欢迎光临大厅') && [...line.querySelectorAll("
                                         "'img[src*=\"/zell/EmotionsImage/\"]')].some(img => img.naturalWidth > 0))"))
              .toBool();
        },
        kPageWaitMs));
    EXPECT_TRUE(testing::waitFor(
        [&] {
          return evaluate(window->chatView(ChatDocumentKind::kLoudSpeak),
                          QStringLiteral("document.body.innerText.includes('大家欢迎新朋友')"))
              .toBool();
        },
        kPageWaitMs));
    // The room's users reach the list, which the management menu works on:
    // its "all" segment counts them and, chosen, lists them.
    auto* roomView = qobject_cast<RoomWindow*>(roomWindow);
    ASSERT_NE(roomView, nullptr);
    auto* segments = roomView->findChild<QTabBar*>(QStringLiteral("userListTypeSeg"));
    ASSERT_NE(segments, nullptr);
    // (alice, and the service's scripted speaker when it has one)
    const auto counted = [&] { return segments->tabText(2).section(QLatin1Char('/'), 1).toInt(); };
    EXPECT_TRUE(testing::waitFor([&] { return counted() >= 1; }, kWaitMs)) << segments->tabText(2).toStdString();
    QTest::mouseClick(segments, Qt::LeftButton, {}, segments->tabRect(2).center());
    EXPECT_TRUE(testing::waitFor([&] { return roomView->userListView()->model()->rowCount() == counted(); }, kWaitMs))
        << segments->tabText(2).toStdString();
    // The network button opens the line chooser over the room window.
    QTest::mouseClick(roomView->findChild<QPushButton*>(QStringLiteral("switchAvsButton")), Qt::LeftButton);
    QWidget* lines = nullptr;
    ASSERT_TRUE(testing::waitFor(
        [&] { return (lines = roomView->findChild<QWidget*>(QStringLiteral("QMSwitchAvsWindowController"))) != nullptr; },
        kWaitMs));
    EXPECT_TRUE(QTest::qWaitForWindowExposed(lines, kWaitMs));
    testing::saveScreenshot(hall, QStringLiteral("hall-end-to-end"));

    // Another member in the same room: a console client of its own home.
    testing::ConsoleMember bob(home, QStringLiteral("bob"));
    ASSERT_TRUE(bob.ready()) << bob.said().toStdString();
    ASSERT_TRUE(bob.enter("bob", "bob-pw", kOpenRoom)) << bob.said().toStdString();

    // The room window has its input and room actions, over the real
    // managers: typed, then Return.
    for (const char* name : {"faceButton", "giftButton", "loudSpeakButton", "rechargeButton", "sendFlowerButton"}) {
      EXPECT_NE(roomWindow->findChild<QPushButton*>(QString::fromLatin1(name)), nullptr) << name;
    }
    auto* input = roomWindow->findChild<QTextEdit*>(QStringLiteral("inputTextView"));
    ASSERT_NE(input, nullptr);
    input->setFocus();
    QTest::keyClicks(input, QStringLiteral("hello from the window"));
    QTest::keyClick(input, Qt::Key_Return);
    EXPECT_TRUE(bob.waitFor("(5001): hello from the window")) << bob.said().toStdString();
    EXPECT_TRUE(input->toPlainText().isEmpty());

    // The recharge button opens the recharge window.
    QTest::mouseClick(roomWindow->findChild<QPushButton*>(QStringLiteral("rechargeButton")), Qt::LeftButton);
    EXPECT_TRUE(testing::waitFor([] { return testing::visibleWindow("QMRechargeWindowController") != nullptr; },
                                kWaitMs));
    testing::saveScreenshot(roomWindow, QStringLiteral("hall-end-to-end-room"));

    // The account manager's news of a changed mood reaches both headers.
    auto* hallController = dynamic_cast<HallWindowController*>(shell.delegate().hallWindowController());
    ASSERT_NE(hallController, nullptr);
    QVSession::defaultSession().currentUserItem()->setMoodContent("feeling fine");
    hallController->controller().OnChgUserInfo(true, "", QMHallAccountController::kMoodType);
    EXPECT_EQ(hall->findChild<QLineEdit*>("userMoodTextField")->text(), "feeling fine");
    EXPECT_EQ(roomWindow->findChild<QLineEdit*>("userMoodTextField")->text(), "feeling fine");
    EXPECT_TRUE(bob.quit());

    // Closing the room window leaves the room.
    roomWindow->close();
    EXPECT_TRUE(testing::waitFor([] { return !QVRoomWebClientManager::defaultWebClient().isSuc(); }, kWaitMs));

    // The header shows the signed-in member.
    auto* header = hall->findChild<HallHeaderView*>("userHeaderView");
    ASSERT_NE(header, nullptr);
    // The member's information reaches it once the account server answers.
    EXPECT_TRUE(testing::waitFor([&] { return header->userNameTextField()->text() == "爱丽丝"; }, kWaitMs))
        << header->userNameTextField()->text().toStdString();
    testing::saveScreenshot(hall, QStringLiteral("hall-end-to-end-header"));

    // The hall's recharge button brings up the window the room window's
    // opened: there is one.
    QTest::mouseClick(hall->findChild<QPushButton*>("rechargeButton"), Qt::LeftButton);
    int recharges = 0;
    for (const QWidget* top : QApplication::topLevelWidgets()) {
      if (top->objectName() == "QMRechargeWindowController") ++recharges;
    }
    EXPECT_EQ(recharges, 1);

    // "退出账号" from the account menu: the login window comes back without a
    // tip, the hall goes and the password is forgotten.
    ASSERT_TRUE(testing::chooseLogOut(hall));
    ASSERT_TRUE(testing::waitFor([] { return testing::visibleWindow("QMHallWindowController") == nullptr; }, kWaitMs));
    ASSERT_TRUE(testing::waitFor([&] { return (login = testing::visibleWindow("QMWindowController")) != nullptr; },
                                kWaitMs));
    for (const AlertSheet* sheet : login->findChildren<AlertSheet*>()) EXPECT_FALSE(sheet->isVisible());
    EXPECT_FALSE(QVUitily::defaultUitily().userDefaults().stringForKey(keys::kPassword).has_value());
    EXPECT_FALSE(QVOMGWebClientManager::defaultWebClient().isLogin());
    testing::saveScreenshot(login, QStringLiteral("hall-end-to-end-logged-out"));

    // Signed in again, as carol; a desktop logout's SIGTERM then ends the
    // event loop with status 0 through the quit duties (a loop that never
    // ends says 99).
    ASSERT_TRUE(testing::typeLogin(login, QStringLiteral("carol"), QStringLiteral("carol-pw")));
    ASSERT_NE(testing::waitForHall(), nullptr) << service.said().toStdString();
    QTimer stuck;
    stuck.setSingleShot(true);
    QObject::connect(&stuck, &QTimer::timeout, [] { QCoreApplication::exit(99); });
    stuck.start(kWaitMs);
    ASSERT_EQ(::kill(::getpid(), SIGTERM), 0);
    EXPECT_EQ(QCoreApplication::exec(), 0);
    sharedViewUitily().setAppDelegate(nullptr);
  }
  EXPECT_TRUE(testing::waitFor([&] { return service.said().contains("account: user 5003 logged out"); }, kWaitMs))
      << service.said().toStdString();
  EXPECT_TRUE(service.stop());
}

}  // namespace
}  // namespace qv::ui
