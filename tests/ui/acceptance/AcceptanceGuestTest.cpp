// The acceptance run's guest road: a guest comes in from the login window,
// sees the hall, enters the open room, and may not chat there: the first key
// typed and the Return key are refused with a tip, and nothing reaches the
// room (a console member there hears none of it, the room server gets no
// chat from the guest). Ctrl+Q in the room window then ends the program.
#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTextEdit>
#include <QTimer>

#include <gtest/gtest.h>

#include <memory>

#include "ClientAppServices.h"
#include "ProcessWindows.h"
#include "client/model/QVCurrentRoomItem.h"
#include "client/model/QVCurrentUserItem.h"
#include "client/model/QVSession.h"
#include "client/platform/MainLoop.h"
#include "client/services/room/QVRoomWebClientManager.h"
#include "tests/ui/acceptance/AcceptanceSupport.h"
#include "tests/ui/e2e/LocalTestbed.h"
#include "tests/ui/gui/GuiTestSupport.h"
#include "ui/qt/AlertSheet.h"
#include "ui/qt/AppShell.h"
#include "ui/qt/ChatWebView.h"
#include "ui/qt/HallWindow.h"
#include "ui/qt/ProcessViewUitily.h"
#include "ui/qt/QtMainLoop.h"
#include "ui/qt/RoomWindow.h"

namespace qv::ui {
namespace {

using namespace testing;

// Types `text` as the keyboard would: into the window with the keyboard
// focus, so that a sheet that shows holds the keys that follow.
void typeIntoWindow(QWidget* window, const QString& text) {
  for (const QChar c : text) QTest::keyClick(window->windowHandle(), c.toLatin1());
}

// Whether a tip shows on `window` now (a queued one shows as soon as the
// one before it is answered).
bool visibleTip(QWidget* window) {
  for (AlertSheet* sheet : window->findChildren<AlertSheet*>(QStringLiteral("tipView"))) {
    if (sheet->isVisible()) return true;
  }
  return false;
}

TEST(AcceptanceGuestTest, AGuestEntersTheOpenRoomAndMayNotChat) {
  TestHome home;
  QTemporaryDir logs;
  ASSERT_TRUE(logs.isValid());
  CaughtStderr appLog(logs.filePath(QStringLiteral("app-stderr.log")));
  LocalService service(home);
  ASSERT_TRUE(service.ready()) << service.said().toStdString();

  {
    ProgramInProcess program;

    SCOPED_TRACE("G1-guest-login");
    QWidget* login = waitForLoginWindow();
    ASSERT_NE(login, nullptr);
    auto* guest = login->findChild<QPushButton*>(QStringLiteral("guestButton"));
    ASSERT_NE(guest, nullptr);
    EXPECT_TRUE(guest->isVisible() && guest->isEnabled());
    shoot(login, "G1-guest-login");
    QTest::mouseClick(guest, Qt::LeftButton);

    SCOPED_TRACE("G2-guest-hall");
    HallWindow* hall = waitForHall();
    ASSERT_NE(hall, nullptr);
    const auto me = QVSession::defaultSession().currentUserItem();
    ASSERT_TRUE(me);
    EXPECT_TRUE(me->isGuest());
    QString music;
    ASSERT_TRUE(testing::waitFor(
        [&] {
          QTreeWidgetItem* row = nullptr;
          for (int i = 0; i < hall->outLineView()->topLevelItemCount() && row == nullptr; ++i) {
            auto* label =
                qobject_cast<QLabel*>(hall->outLineView()->itemWidget(hall->outLineView()->topLevelItem(i), 0));
            if (label != nullptr && label->text().startsWith(QStringLiteral("音乐"))) music = label->text();
            row = music.isEmpty() ? nullptr : hall->outLineView()->topLevelItem(i);
          }
          return row != nullptr;
        },
        kWaitMs));
    EXPECT_GT(coloursIn(hall), 8);
    shoot(hall, "G2-guest-hall");

    SCOPED_TRACE("G3-guest-room");
    ASSERT_TRUE(doubleClickRoom(hall, music, kOpenRoom));
    RoomWindow* room = nullptr;
    ASSERT_TRUE(testing::waitFor(
        [&] { return (room = qobject_cast<RoomWindow*>(visibleWindow("QMRoomWindowController"))) != nullptr; },
        kWaitMs));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(room, kWaitMs));
    EXPECT_TRUE(testing::waitFor(
        [] {
          const auto entered = QVSession::defaultSession().currentRoomItem();
          return entered && entered->ID() == kOpenRoom && QVRoomWebClientManager::defaultWebClient().isSuc();
        },
        kWaitMs));
    // The room server gives the guest its identity on entry.
    const std::int64_t guestId = QVSession::defaultSession().currentUserItem()->ID();
    EXPECT_NE(guestId, 0);
    EXPECT_TRUE(QVSession::defaultSession().currentUserItem()->isGuest());
    ConsoleMember bob(home, QStringLiteral("bob"));
    ASSERT_TRUE(bob.ready()) << bob.said().toStdString();
    ASSERT_TRUE(bob.enter("bob", "bob-pw", kOpenRoom)) << bob.said().toStdString();
    ChatWebView* publicLog = room->chatView(ChatDocumentKind::kPublic);
    ASSERT_NE(publicLog, nullptr);
    EXPECT_TRUE(testing::waitFor(
        [&] { return evaluate(publicLog, QStringLiteral("document.body.textContent.includes('欢迎来到大厅')")).toBool(); },
        kWaitMs));
    // The screenshot shows the logs with their pictures.
    for (const ChatDocumentKind kind : {ChatDocumentKind::kPublic, ChatDocumentKind::kPrivate, ChatDocumentKind::kLoudSpeak}) {
      EXPECT_TRUE(picturesDrawn(room->chatView(kind))) << static_cast<int>(kind);
    }
    shoot(room, "G3-guest-room");

    SCOPED_TRACE("G4-guest-refusal");
    auto* input = room->findChild<QTextEdit*>(QStringLiteral("inputTextView"));
    ASSERT_NE(input, nullptr);
    // Types `keys` into the chat input as the keyboard would; the tip that
    // refuses them, or null.
    const auto typeIntoInput = [&](const QString& keys) -> AlertSheet* {
      if (!activateAndWait(room)) return nullptr;
      input->setFocus();
      if (!testing::waitFor([&] { return input->hasFocus(); }, kWaitMs)) return nullptr;
      typeIntoWindow(room, keys);
      return waitForSheet(room, QStringLiteral("tipView"));
    };
    AlertSheet* tip = typeIntoInput(QStringLiteral("guest says hi"));
    ASSERT_NE(tip, nullptr);
    EXPECT_EQ(tip->findChild<QLabel*>(QStringLiteral("informativeText"))->text(),
              QStringLiteral("游客没有此权限，请登录！"));
    shoot(tip, "G4-guest-refusal");
    shoot(room, "G4-guest-refusal-room");
    ASSERT_TRUE(pressSheetButton(tip, QStringLiteral("defaultButton")));
    // The sheet held the keys after the first: one tip for the line, none
    // waiting behind it.
    EXPECT_FALSE(visibleTip(room));
    EXPECT_TRUE(input->toPlainText().isEmpty()) << input->toPlainText().toStdString();
    // Return, which would send the line, is refused as well.
    input->setFocus();
    QTest::keyClick(room->windowHandle(), Qt::Key_Return);
    EXPECT_EQ(takeTip(room), QStringLiteral("游客没有此权限，请登录！"));
    EXPECT_FALSE(visibleTip(room));
    EXPECT_TRUE(input->toPlainText().isEmpty());

    // Nothing reached the room: a line of bob's sent after it comes to the
    // guest's log, and bob never heard the guest.
    bob.command("say after the guest");
    EXPECT_TRUE(testing::waitFor(
        [&] {
          return evaluate(publicLog, QStringLiteral("document.body.textContent.includes('after the guest')")).toBool();
        },
        kWaitMs));
    EXPECT_FALSE(bob.said().contains("guest says")) << bob.said().toStdString();
    EXPECT_FALSE(bob.said().contains("(" + QByteArray::number(static_cast<qlonglong>(guestId)) + "):"));
    EXPECT_FALSE(service.said().contains("public chat from " + QByteArray::number(static_cast<qlonglong>(guestId))));
    EXPECT_FALSE(
        evaluate(publicLog, QStringLiteral("document.body.textContent.includes('guest says')")).toBool());

    EXPECT_TRUE(bob.quit());

    SCOPED_TRACE("G5-quit-from-the-room");
    // Ctrl+Q in the room window ends the program as it does from the hall,
    // here with the keyboard in the chat input and the guest's tip over it:
    // the event loop ends with status 0 and the quit duties run (the user is
    // signed out).
    AlertSheet* lastTip = typeIntoInput(QStringLiteral("q"));
    ASSERT_NE(lastTip, nullptr);
    ASSERT_TRUE(testing::waitFor([&] { return lastTip->isActiveWindow(); }, kWaitMs));
    QTimer::singleShot(0, lastTip,
                       [lastTip] { QTest::keyClick(lastTip->windowHandle(), Qt::Key_Q, Qt::ControlModifier); });
    // Keys that quit nothing end the loop all the same, with another status.
    QTimer notQuit;
    notQuit.setSingleShot(true);
    QObject::connect(&notQuit, &QTimer::timeout, [] { QCoreApplication::exit(3); });
    notQuit.start(kWaitMs);
    EXPECT_EQ(QApplication::exec(), 0);
    notQuit.stop();
    EXPECT_FALSE(QVSession::defaultSession().currentUserItem());
  }
  EXPECT_TRUE(service.stop());
  EXPECT_TRUE(appLog.restore().contains("quit duties done"));
}

}  // namespace
}  // namespace qv::ui
