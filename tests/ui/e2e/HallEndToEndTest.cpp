// The program's own windows and process-wide managers against the local
// service (every fake server on loopback, run as its own program): a user
// signs in, the hall lists the themes and shows the user in its header, a
// double-click on a room opens the room window, a public message typed into
// its input reaches another member (a console client in the same room), and
// the account menu's logout brings the login window back; signed in again, a
// SIGTERM ends the program with status 0 through its quit duties (the logout
// at the account server). The room window has its user list and line
// chooser. A binary of its own, so the process-wide objects start here.
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QProcess>
#include <QProcessEnvironment>
#include <QPushButton>
#include <QTabBar>
#include <QTest>
#include <QTimer>
#include <QTextEdit>
#include <QTreeWidget>

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>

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
#include "tests/client/support/TempDir.h"
#include "tests/ui/gui/GuiTestSupport.h"
#include "ui/core/ProcessSignals.h"
#include "ui/qt/AlertSheet.h"
#include "ui/qt/AppShell.h"
#include "ui/qt/HallHeaderView.h"
#include "ui/qt/HallWindow.h"
#include "ui/qt/ProcessViewUitily.h"
#include "ui/qt/QtMainLoop.h"
#include "ui/qt/RoomWindow.h"
#include "ui/qt/UserListView.h"

namespace qv::ui {
namespace {

constexpr int kWaitMs = 30'000;
constexpr std::int64_t kOpenRoom = 101;

// Waits until `child` has printed a line holding `text`; `said` keeps what
// it printed so far.
bool waitForLine(QProcess& child, QByteArray& said, const QByteArray& text) {
  return QTest::qWaitFor(
      [&] {
        said += child.readAllStandardOutput();
        return said.contains(text);
      },
      kWaitMs);
}

TEST(HallEndToEndTest, SignInEnterARoomTalkLogOutSignInAgainAndQuitOnSigterm) {
  // A home of its own, before anything reads the folders.
  qv::testing::TempDir dir;
  const std::string home = dir.path().string();
  ::setenv("HOME", home.c_str(), 1);
  ::setenv("XDG_CONFIG_HOME", (home + "/config").c_str(), 1);
  ::setenv("XDG_DATA_HOME", (home + "/data").c_str(), 1);
  ::setenv("XDG_CACHE_HOME", (home + "/cache").c_str(), 1);

  QProcess service;
  const QString endpoints = QString::fromStdString(home + "/endpoints");
  service.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  service.start(QStringLiteral(QV_LOCAL_SERVICE_BINARY), {QStringLiteral("--endpoints"), endpoints});
  ASSERT_TRUE(service.waitForStarted(kWaitMs));
  QByteArray said;
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        said += service.readAllStandardOutput();
        return said.contains("ready");
      },
      kWaitMs))
      << said.toStdString();
  ::setenv("QUAVER_ENDPOINTS", endpoints.toLocal8Bit().constData(), 1);
  // As the program's entry point does.
  ASSERT_TRUE(ProcessSignals::install());

  setDefaultMainLoop(std::make_unique<QtMainLoop>());
  {
    ClientAppServices services;
    AppShell shell(services, processWindowFactories);
    sharedViewUitily().setAppDelegate(&shell.delegate());
    shell.start(nullptr);

    QWidget* login = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (login = testing::visibleWindow("QMWindowController")) != nullptr; },
                                kWaitMs));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(login, kWaitMs));
    auto* name = login->findChild<QWidget*>("nameComBox");
    ASSERT_NE(name, nullptr);
    QLineEdit* nameField = qobject_cast<QLineEdit*>(name) != nullptr ? qobject_cast<QLineEdit*>(name)
                                                                      : name->findChild<QLineEdit*>();
    ASSERT_NE(nameField, nullptr);
    nameField->setFocus();
    QTest::keyClicks(nameField, QStringLiteral("alice"));
    auto* password = login->findChild<QLineEdit*>("passwordTextField");
    ASSERT_NE(password, nullptr);
    QTest::keyClicks(password, QStringLiteral("alice-pw"));
    QTest::mouseClick(login->findChild<QPushButton*>("loginButton"), Qt::LeftButton);

    HallWindow* hall = nullptr;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return (hall = qobject_cast<HallWindow*>(testing::visibleWindow("QMHallWindowController"))) != nullptr; },
        kWaitMs));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(hall, kWaitMs));
    QTreeWidgetItem* theme = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (theme = hall->outlineRowTitled("音乐    (2人)")) != nullptr; }, kWaitMs));
    QTreeWidget* outline = hall->outLineView();
    QTest::mouseClick(outline->viewport(), Qt::LeftButton, {}, outline->visualItemRect(theme).center());
    QTreeWidgetItem* room = nullptr;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
          room = hall->outlineRowOfRoom(kOpenRoom);
          return room != nullptr && outline->visualItemRect(room).height() > 0;
        },
        kWaitMs));
    QTest::mouseClick(outline->viewport(), Qt::LeftButton, {}, outline->visualItemRect(room).center());
    QTest::mouseDClick(outline->viewport(), Qt::LeftButton, {}, outline->visualItemRect(room).center());

    QWidget* roomWindow = nullptr;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return (roomWindow = testing::visibleWindow("QMRoomWindowController")) != nullptr; }, kWaitMs));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(roomWindow, kWaitMs));
    const auto entered = QVSession::defaultSession().currentRoomItem();
    ASSERT_TRUE(entered);
    EXPECT_EQ(entered->ID(), kOpenRoom);
    EXPECT_TRUE(QVRoomWebClientManager::defaultWebClient().isSuc());
    EXPECT_EQ(entered->currentMicIndex(), 1U);
    // The room's users reach the list, which the management menu works on:
    // its "all" segment counts them and, chosen, lists them.
    auto* roomView = qobject_cast<RoomWindow*>(roomWindow);
    ASSERT_NE(roomView, nullptr);
    auto* segments = roomView->findChild<QTabBar*>(QStringLiteral("userListTypeSeg"));
    ASSERT_NE(segments, nullptr);
    // (alice, and the service's scripted speaker when it has one)
    const auto counted = [&] { return segments->tabText(2).section(QLatin1Char('/'), 1).toInt(); };
    EXPECT_TRUE(QTest::qWaitFor([&] { return counted() >= 1; }, kWaitMs)) << segments->tabText(2).toStdString();
    QTest::mouseClick(segments, Qt::LeftButton, {}, segments->tabRect(2).center());
    EXPECT_TRUE(QTest::qWaitFor([&] { return roomView->userListView()->model()->rowCount() == counted(); }, kWaitMs))
        << segments->tabText(2).toStdString();
    // The network button opens the line chooser over the room window.
    QTest::mouseClick(roomView->findChild<QPushButton*>(QStringLiteral("switchAvsButton")), Qt::LeftButton);
    QWidget* lines = nullptr;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return (lines = roomView->findChild<QWidget*>(QStringLiteral("QMSwitchAvsWindowController"))) != nullptr; },
        kWaitMs));
    EXPECT_TRUE(QTest::qWaitForWindowExposed(lines, kWaitMs));
    testing::saveScreenshot(hall, QStringLiteral("hall-end-to-end"));

    // Another member in the same room: a console client of its own home.
    QProcess bob;
    const QString bobHome = QString::fromStdString(home + "/bob");
    QProcessEnvironment bobEnvironment = QProcessEnvironment::systemEnvironment();
    bobEnvironment.insert(QStringLiteral("HOME"), bobHome);
    bobEnvironment.insert(QStringLiteral("XDG_CONFIG_HOME"), bobHome + QStringLiteral("/config"));
    bobEnvironment.insert(QStringLiteral("XDG_DATA_HOME"), bobHome + QStringLiteral("/data"));
    bobEnvironment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QStringLiteral("disabled:"));
    bob.setProcessEnvironment(bobEnvironment);
    bob.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    bob.start(QStringLiteral(QV_CONSOLE_BINARY), {QStringLiteral("--endpoints"), endpoints});
    ASSERT_TRUE(bob.waitForStarted(kWaitMs));
    QByteArray bobSaid;
    ASSERT_TRUE(waitForLine(bob, bobSaid, "ready")) << bobSaid.toStdString();
    bob.write("login bob bob-pw\n");
    ASSERT_TRUE(waitForLine(bob, bobSaid, "login: ok")) << bobSaid.toStdString();
    bob.write("enter 101\n");
    ASSERT_TRUE(waitForLine(bob, bobSaid, "room: entered 101")) << bobSaid.toStdString();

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
    EXPECT_TRUE(waitForLine(bob, bobSaid, "public 5001: hello from the window")) << bobSaid.toStdString();
    EXPECT_TRUE(input->toPlainText().isEmpty());

    // The recharge button opens the recharge window.
    QTest::mouseClick(roomWindow->findChild<QPushButton*>(QStringLiteral("rechargeButton")), Qt::LeftButton);
    EXPECT_TRUE(QTest::qWaitFor([] { return testing::visibleWindow("QMRechargeWindowController") != nullptr; },
                                kWaitMs));
    testing::saveScreenshot(roomWindow, QStringLiteral("hall-end-to-end-room"));

    // The account manager's news of a changed mood reaches both headers.
    auto* hallController = dynamic_cast<HallWindowController*>(shell.delegate().hallWindowController());
    ASSERT_NE(hallController, nullptr);
    QVSession::defaultSession().currentUserItem()->setMoodContent("feeling fine");
    hallController->controller().OnChgUserInfo(true, "", QMHallAccountController::kMoodType);
    EXPECT_EQ(hall->findChild<QLineEdit*>("userMoodTextField")->text(), "feeling fine");
    EXPECT_EQ(roomWindow->findChild<QLineEdit*>("userMoodTextField")->text(), "feeling fine");
    bob.write("quit\n");
    EXPECT_TRUE(bob.waitForFinished(kWaitMs));

    // Closing the room window leaves the room.
    roomWindow->close();
    EXPECT_TRUE(QTest::qWaitFor([] { return !QVRoomWebClientManager::defaultWebClient().isSuc(); }, kWaitMs));

    // The header shows the signed-in member.
    auto* header = hall->findChild<HallHeaderView*>("userHeaderView");
    ASSERT_NE(header, nullptr);
    // The member's information reaches it once the account server answers.
    EXPECT_TRUE(QTest::qWaitFor([&] { return header->userNameTextField()->text() == "爱丽丝"; }, kWaitMs))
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
    QTest::mouseClick(hall->findChild<QPushButton*>("moreButton"), Qt::LeftButton);
    QMenu* menu = nullptr;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
          menu = hall->findChild<QMenu*>("moreMenu");
          return menu != nullptr && menu->isVisible();
        },
        kWaitMs));
    QAction* logOut = menu->findChild<QAction*>("logOutQuaver");
    ASSERT_NE(logOut, nullptr);
    QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(logOut).center());
    ASSERT_TRUE(QTest::qWaitFor([] { return testing::visibleWindow("QMHallWindowController") == nullptr; }, kWaitMs));
    ASSERT_TRUE(QTest::qWaitFor([&] { return (login = testing::visibleWindow("QMWindowController")) != nullptr; },
                                kWaitMs));
    for (const AlertSheet* sheet : login->findChildren<AlertSheet*>()) EXPECT_FALSE(sheet->isVisible());
    EXPECT_FALSE(QVUitily::defaultUitily().userDefaults().stringForKey(keys::kPassword).has_value());
    EXPECT_FALSE(QVOMGWebClientManager::defaultWebClient().isLogin());
    testing::saveScreenshot(login, QStringLiteral("hall-end-to-end-logged-out"));

    // Signed in again, as carol; a desktop logout's SIGTERM then ends the
    // event loop with status 0 through the quit duties (a loop that never
    // ends says 99).
    name = login->findChild<QWidget*>("nameComBox");
    ASSERT_NE(name, nullptr);
    nameField = qobject_cast<QLineEdit*>(name) != nullptr ? qobject_cast<QLineEdit*>(name) : name->findChild<QLineEdit*>();
    ASSERT_NE(nameField, nullptr);
    nameField->clear();
    QTest::keyClicks(nameField, QStringLiteral("carol"));
    password = login->findChild<QLineEdit*>("passwordTextField");
    ASSERT_NE(password, nullptr);
    password->clear();
    QTest::keyClicks(password, QStringLiteral("carol-pw"));
    QTest::mouseClick(login->findChild<QPushButton*>("loginButton"), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([] { return testing::visibleWindow("QMHallWindowController") != nullptr; }, kWaitMs))
        << said.toStdString();
    QTimer stuck;
    stuck.setSingleShot(true);
    QObject::connect(&stuck, &QTimer::timeout, [] { QCoreApplication::exit(99); });
    stuck.start(kWaitMs);
    ASSERT_EQ(::kill(::getpid(), SIGTERM), 0);
    EXPECT_EQ(QCoreApplication::exec(), 0);
    sharedViewUitily().setAppDelegate(nullptr);
  }
  EXPECT_TRUE(waitForLine(service, said, "account: user 5003 logged out")) << said.toStdString();
  service.write("quit\n");
  EXPECT_TRUE(service.waitForFinished(kWaitMs));
}

}  // namespace
}  // namespace qv::ui
