// The acceptance road's locked room: a member double-clicks the locked room
// of the hall, the password sheet asks, a wrong password is refused with the
// room server's reason and leaves the hall usable, the right one typed with
// real keys enters; then a change of room from the hall gives a window of the
// new room, not the old one. No password is left in any file or log.
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidget>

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

constexpr std::int64_t kLockedRoom = 102;

// The title of the theme row whose title begins with `theme` (the count of
// users after it changes as people come and go).
QString themeRowTitle(HallWindow* hall, const QString& theme) {
  QTreeWidget* outline = hall->outLineView();
  for (int i = 0; i < outline->topLevelItemCount(); ++i) {
    auto* label = qobject_cast<QLabel*>(outline->itemWidget(outline->topLevelItem(i), 0));
    if (label != nullptr && label->text().startsWith(theme)) return label->text();
  }
  return {};
}

// The visible room window once one of `room` shows; null when none does.
RoomWindow* waitForRoomWindow(std::int64_t room) {
  RoomWindow* window = nullptr;
  const QString id = QStringLiteral("(%1)").arg(room);
  if (!testing::waitFor(
          [&] {
            for (QWidget* top : QApplication::topLevelWidgets()) {
              window = qobject_cast<RoomWindow*>(top);
              if (window != nullptr && window->isVisible() && window->windowTitle().contains(id)) return true;
            }
            return false;
          },
          kWaitMs)) {
    return nullptr;
  }
  return QTest::qWaitForWindowExposed(window, kWaitMs) ? window : nullptr;
}

QString ownName(RoomWindow* room) {
  auto* name = room->findChild<QLabel*>(QStringLiteral("nameTextField"));
  return name != nullptr ? name->text() : QString();
}

// Whether the window's header shows the member's balance (grouped by
// thousands), once the account server has told it.
bool showsOwnBalance(RoomWindow* room) {
  const auto me = QVSession::defaultSession().currentUserItem();
  if (!me || me->userBalance() <= 0) return false;
  for (QLabel* label : room->findChildren<QLabel*>(QStringLiteral("balanceTextField"))) {
    if (label->isVisible() && label->text().remove(QLatin1Char(',')) == QString::number(me->userBalance())) return true;
  }
  return false;
}

bool inRoom(std::int64_t room) {
  const auto current = QVSession::defaultSession().currentRoomItem();
  return current && current->ID() == room && QVRoomWebClientManager::defaultWebClient().isSuc();
}

// Types `password` into the password sheet with keys and ends it with Return.
void answerPasswordSheet(AlertSheet* sheet, const QString& password, const char* screenshot = nullptr) {
  auto* field = sheet->findChild<QLineEdit*>(QStringLiteral("inputField"));
  ASSERT_NE(field, nullptr);
  // A password is hidden while typed.
  EXPECT_EQ(field->echoMode(), QLineEdit::Password);
  EXPECT_TRUE(field->text().isEmpty());
  field->setFocus();
  QTest::keyClicks(field, password);
  EXPECT_EQ(field->text(), password);
  if (screenshot != nullptr) shoot(sheet, screenshot);
  QTest::keyClick(field, Qt::Key_Return);
}

TEST(AcceptanceLockedRoomTest, TheLockedRoomThroughThePasswordSheetThenAChangeOfRoom) {
  TestHome home;
  QTemporaryDir logs;
  ASSERT_TRUE(logs.isValid());
  CaughtStderr appLog(logs.filePath(QStringLiteral("app-stderr.log")));
  LocalService service(home);
  ASSERT_TRUE(service.ready()) << service.said().toStdString();

  {
    ProgramInProcess program;

    QWidget* login = waitForLoginWindow();
    ASSERT_NE(login, nullptr);
    ASSERT_TRUE(typeLogin(login, QStringLiteral("alice"), QStringLiteral("alice-pw")));
    HallWindow* hall = waitForHall();
    ASSERT_NE(hall, nullptr);
    QString music;
    ASSERT_TRUE(testing::waitFor([&] { return !(music = themeRowTitle(hall, QStringLiteral("音乐"))).isEmpty(); },
                                kWaitMs));

    SCOPED_TRACE("10-password-sheet");
    ASSERT_TRUE(doubleClickRoom(hall, music, kLockedRoom));
    AlertSheet* sheet = waitForSheet(hall, QStringLiteral("inputView"));
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->findChild<QLabel*>(QStringLiteral("messageText"))->text(), QStringLiteral("输入密码"));
    answerPasswordSheet(sheet, QStringLiteral("4321"), "10-password-sheet");
    // The room server's refusal, as a tip on the hall; no room window.
    EXPECT_EQ(takeTip(hall), QStringLiteral("房间密码错误"));
    EXPECT_TRUE(testing::waitFor([&] { return !hall->spinnerRunning(); }, kWaitMs));
    EXPECT_EQ(visibleWindow("QMRoomWindowController"), nullptr);
    EXPECT_FALSE(QVRoomWebClientManager::defaultWebClient().isSuc());
    EXPECT_TRUE(hall->isVisible() && hall->isEnabled());

    SCOPED_TRACE("10-locked-room");
    // The hall is still usable: the same room asks again, and takes the
    // right password.
    ASSERT_TRUE(doubleClickRoom(hall, themeRowTitle(hall, QStringLiteral("音乐")), kLockedRoom));
    sheet = waitForSheet(hall, QStringLiteral("inputView"));
    ASSERT_NE(sheet, nullptr);
    answerPasswordSheet(sheet, QString::fromLatin1(kRoomPassword));
    RoomWindow* locked = waitForRoomWindow(kLockedRoom);
    ASSERT_NE(locked, nullptr);
    EXPECT_TRUE(testing::waitFor([] { return inRoom(kLockedRoom); }, kWaitMs));
    EXPECT_FALSE(hall->spinnerRunning());
    // The window shows its member and the balance, even when they come from
    // the account server after the window was filled (a room entered right
    // after signing in).
    EXPECT_TRUE(testing::waitFor([&] { return ownName(locked) == QStringLiteral("爱丽丝"); }, kWaitMs))
        << ownName(locked).toStdString();
    EXPECT_TRUE(testing::waitFor([&] { return showsOwnBalance(locked); }, kWaitMs));
    EXPECT_GT(coloursIn(locked), 8);
    // The room's own state: its welcome, and its mics bound to nobody (the
    // window is not left waiting on them).
    ChatWebView* welcome = locked->chatView(ChatDocumentKind::kPublic);
    ASSERT_NE(welcome, nullptr);
    EXPECT_TRUE(testing::waitFor(
        [&] { return evaluate(welcome, QStringLiteral("document.body.textContent.includes('欢迎来到密室')")).toBool(); },
        kWaitMs));
    for (int mic = 1; mic <= 3; ++mic) {
      EXPECT_TRUE(testing::waitFor([&] { return locked->mic(mic).speakerName->text() == "此麦当前无人"; }, kWaitMs))
          << mic << ": " << locked->mic(mic).speakerName->text().toStdString();
    }
    shoot(locked, "10-locked-room");

    SCOPED_TRACE("10-room-change");
    ASSERT_TRUE(doubleClickRoom(hall, themeRowTitle(hall, QStringLiteral("音乐")), kOpenRoom));
    RoomWindow* open = waitForRoomWindow(kOpenRoom);
    ASSERT_NE(open, nullptr);
    EXPECT_TRUE(testing::waitFor([] { return inRoom(kOpenRoom); }, kWaitMs));
    // One room window, of the new room: the old one is gone, not left
    // standing beside it or shown again under the new room.
    EXPECT_TRUE(testing::waitFor(
        [&] {
          int windows = 0;
          for (QWidget* top : QApplication::topLevelWidgets()) {
            windows += top->objectName() == QStringLiteral("QMRoomWindowController") && top->isVisible() ? 1 : 0;
          }
          return windows == 1;
        },
        kWaitMs));
    EXPECT_FALSE(open->windowTitle().contains(QStringLiteral("(102)")));
    EXPECT_TRUE(open->windowTitle().contains(QStringLiteral("大厅")));
    // The new room's speaker on its mic 1.
    EXPECT_TRUE(testing::waitFor([&] { return open->mic(1).speakerName->text().contains(QStringLiteral("演示歌手")); },
                                kWaitMs))
        << open->mic(1).speakerName->text().toStdString();
    EXPECT_EQ(ownName(open), QStringLiteral("爱丽丝"));
    EXPECT_TRUE(showsOwnBalance(open));
    // Its log is its own: the old room's welcome is not in it.
    ChatWebView* openLog = open->chatView(ChatDocumentKind::kPublic);
    ASSERT_NE(openLog, nullptr);
    EXPECT_TRUE(testing::waitFor(
        [&] { return evaluate(openLog, QStringLiteral("document.body.textContent.includes('欢迎来到大厅')")).toBool(); },
        kWaitMs));
    EXPECT_FALSE(evaluate(openLog, QStringLiteral("document.body.textContent.includes('密室')")).toBool());
    EXPECT_GT(coloursIn(open), 8);
    shoot(open, "10-room-change");

    open->close();
    EXPECT_TRUE(testing::waitFor([] { return !QVRoomWebClientManager::defaultWebClient().isSuc(); }, kWaitMs));
    ASSERT_TRUE(chooseLogOut(hall));
    EXPECT_TRUE(testing::waitFor([] { return visibleWindow("QMWindowController") != nullptr; }, kWaitMs));
  }
  EXPECT_TRUE(service.stop());

  SCOPED_TRACE("no-secret-left");
  // The service's log shows the refusal and the entry, without the password.
  EXPECT_TRUE(service.said().contains("refused by room 102")) << service.said().toStdString();
  EXPECT_TRUE(service.said().contains("entered room 102"));
  QFile serviceLog(logs.filePath(QStringLiteral("local-service.log")));
  ASSERT_TRUE(serviceLog.open(QIODevice::WriteOnly));
  serviceLog.write(service.said());
  serviceLog.close();
  const QByteArray caught = appLog.restore();
  EXPECT_FALSE(caught.isEmpty());
  EXPECT_EQ(filesHoldingSecrets(home.path()), QStringList());
  EXPECT_EQ(filesHoldingSecrets(logs.path()), QStringList());
}

}  // namespace
}  // namespace qv::ui
