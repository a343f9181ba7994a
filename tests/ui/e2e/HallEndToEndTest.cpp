// The program's own windows and process-wide managers against the local
// service (every fake server on loopback, run as its own program): a user
// signs in, the hall lists the themes, a double-click on a room opens the
// room window, and a public message typed into its input reaches another
// member (a console client in the same room). A binary of its own, so the
// process-wide objects start here.
#include <QPushButton>
#include <QTest>
#include <QTextEdit>

#include <gtest/gtest.h>

#include <memory>

#include "ClientAppServices.h"
#include "ProcessWindows.h"
#include "client/model/QVCurrentRoomItem.h"
#include "client/model/QVSession.h"
#include "client/platform/MainLoop.h"
#include "client/services/room/QVRoomWebClientManager.h"
#include "tests/ui/e2e/LocalTestbed.h"
#include "tests/ui/gui/GuiTestSupport.h"
#include "ui/qt/AppShell.h"
#include "ui/qt/HallWindow.h"
#include "ui/qt/ProcessViewUitily.h"
#include "ui/qt/QtMainLoop.h"

namespace qv::ui {
namespace {

constexpr int kWaitMs = testing::kE2eWaitMs;
constexpr std::int64_t kOpenRoom = 101;

TEST(HallEndToEndTest, SignInThenADoubleClickOnARoomOpensTheRoomWindow) {
  testing::TestHome home;
  testing::LocalService service(home);
  ASSERT_TRUE(service.ready()) << service.said().toStdString();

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
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return (roomWindow = testing::visibleWindow("QMRoomWindowController")) != nullptr; }, kWaitMs));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(roomWindow, kWaitMs));
    const auto entered = QVSession::defaultSession().currentRoomItem();
    ASSERT_TRUE(entered);
    EXPECT_EQ(entered->ID(), kOpenRoom);
    EXPECT_TRUE(QVRoomWebClientManager::defaultWebClient().isSuc());
    EXPECT_EQ(entered->currentMicIndex(), 1U);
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
    EXPECT_TRUE(bob.waitFor("public 5001: hello from the window")) << bob.said().toStdString();
    EXPECT_TRUE(input->toPlainText().isEmpty());

    // The recharge button opens the recharge window.
    QTest::mouseClick(roomWindow->findChild<QPushButton*>(QStringLiteral("rechargeButton")), Qt::LeftButton);
    EXPECT_TRUE(QTest::qWaitFor([] { return testing::visibleWindow("QMRechargeWindowController") != nullptr; },
                                kWaitMs));
    testing::saveScreenshot(roomWindow, QStringLiteral("hall-end-to-end-room"));
    EXPECT_TRUE(bob.quit());

    // Closing the room window leaves the room.
    roomWindow->close();
    EXPECT_TRUE(QTest::qWaitFor([] { return !QVRoomWebClientManager::defaultWebClient().isSuc(); }, kWaitMs));
    sharedViewUitily().setAppDelegate(nullptr);
  }
  EXPECT_TRUE(service.stop());
}

}  // namespace
}  // namespace qv::ui
