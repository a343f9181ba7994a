#include "ui/qt/AppShell.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPropertyAnimation>
#include <QScreen>
#include <QTest>

#include <gtest/gtest.h>

#include <cstdlib>

#include "GuiTestSupport.h"
#include "X11Windows.h"
#include "ui/qt/AlertSheet.h"
#include "tests/ui/support/RecordingAppServices.h"

namespace qv::ui {
namespace {

using testing::activateAndWait;
using testing::saveScreenshot;
using testing::visibleWindow;
using Trace = std::vector<std::string>;

constexpr int kWaitMs = 20'000;

// Opens the application menu of `window` and clicks the item `action` in it,
// as a user would.
void clickMenuItem(QWidget* window, const QString& action) {
  auto* bar = window->findChild<QMenuBar*>();
  ASSERT_NE(bar, nullptr);
  auto* menu = bar->findChild<QMenu*>(QStringLiteral("applicationMenu"));
  ASSERT_NE(menu, nullptr);
  QTest::mouseClick(bar, Qt::LeftButton, {}, bar->actionGeometry(menu->menuAction()).center());
  ASSERT_TRUE(testing::waitFor([&] { return menu->isVisible(); }, kWaitMs));
  auto* item = menu->findChild<QAction*>(action);
  ASSERT_NE(item, nullptr);
  QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(item).center());
  ASSERT_TRUE(testing::waitFor([&] { return !menu->isVisible(); }, kWaitMs));
}

// Whether a fade or slide of `window` still runs.
bool animating(QWidget* window) {
  for (auto* animation : window->findChildren<QPropertyAnimation*>()) {
    if (animation->state() == QAbstractAnimation::Running) return true;
  }
  return false;
}

class AppShellTest : public ::testing::Test {
 protected:
  void TearDown() override { shell.reset(); }
  void launch() {
    shell = std::make_unique<AppShell>(services);
    shell->start(nullptr);
    ASSERT_TRUE(testing::waitFor([] { return visibleWindow(QStringLiteral("QMWindowController")) != nullptr; }, kWaitMs));
  }

  Trace trace;
  testing::RecordingAppServices services{trace};
  std::unique_ptr<AppShell> shell;
};

TEST_F(AppShellTest, LaunchFadesTheLoginWindowInAndItsMenuOpensTheAboutWindow) {
  launch();
  EXPECT_EQ(trace, (Trace{"limitGiftShow off", "didFinishLaunching", "openPlayer"}));
  QWidget* login = visibleWindow(QStringLiteral("QMWindowController"));
  ASSERT_NE(login, nullptr);
  // Half opaque when shown, then faded to opaque.
  ASSERT_TRUE(testing::waitFor([&] { return login->windowOpacity() == 1.0; }, kWaitMs));
  saveScreenshot(login, QStringLiteral("shell-login"));

  clickMenuItem(login, QStringLiteral("showAbout"));
  ASSERT_TRUE(testing::waitFor([] { return visibleWindow(QStringLiteral("QMAboutWindowController")) != nullptr; }, kWaitMs));
  QWidget* about = visibleWindow(QStringLiteral("QMAboutWindowController"));
  saveScreenshot(about, QStringLiteral("shell-about"));
  // The toolkit's standard about box never shows.
  for (QWidget* widget : QApplication::topLevelWidgets()) {
    EXPECT_EQ(qobject_cast<QMessageBox*>(widget), nullptr);
  }
  // Asking again brings the same window back.
  about->hide();
  clickMenuItem(login, QStringLiteral("showAbout"));
  ASSERT_TRUE(testing::waitFor([&] { return about->isVisible(); }, kWaitMs));

  clickMenuItem(login, QStringLiteral("showSettingsWindow"));
  EXPECT_TRUE(testing::waitFor([] { return visibleWindow(QStringLiteral("QMSettingsWindowController")) != nullptr; }, kWaitMs));
}

TEST_F(AppShellTest, ReopenWhileTheHallIsInFrontLeavesItWhereItIs) {
  launch();
  QMAppDelegate& delegate = shell->delegate();
  services.login = true;
  delegate.closeLoginWindowController();
  QWidget* hall = visibleWindow(QStringLiteral("QMHallWindowController"));
  ASSERT_NE(hall, nullptr);
  EXPECT_EQ(visibleWindow(QStringLiteral("QMWindowController")), nullptr);
  // The hall starts 50 points above its place and slides down into it,
  // where its whole frame, title bar included, is on the screen.
  const QPoint start = hall->pos();
  ASSERT_TRUE(QTest::qWaitForWindowActive(hall, kWaitMs));
  ASSERT_TRUE(testing::waitFor([&] { return !animating(hall); }, kWaitMs));
  // (Under a window manager the frame's border may shift it by a point.)
  const QPoint slid = hall->pos() - start;
  EXPECT_LE(std::abs(slid.x()), 1);
  EXPECT_LE(std::abs(slid.y() - 50), 1);
  const QRect available = hall->screen()->availableGeometry();
  testing::ScreenRect frame;
  EXPECT_TRUE(testing::waitFor(
      [&] {
        return testing::frameOnRoot(hall->winId(), frame) &&
               available.contains(QRect(frame.x, frame.y, frame.width, frame.height));
      },
      kWaitMs))
      << "frame at " << frame.x << "," << frame.y << " " << frame.width << "x" << frame.height;
  const QRect place = hall->geometry();
  saveScreenshot(hall, QStringLiteral("shell-hall"));

  // In front means active: on a loaded display the closing login window can
  // take the focus with it for a moment, so the hall is made sure of it.
  ASSERT_TRUE(activateAndWait(hall));
  delegate.applicationShouldHandleReopen(true);
  EXPECT_FALSE(animating(hall));
  EXPECT_EQ(hall->geometry(), place);
  EXPECT_TRUE(hall->isActiveWindow());
  int halls = 0;
  for (QWidget* widget : QApplication::topLevelWidgets()) {
    if (widget->objectName() == QStringLiteral("QMHallWindowController")) ++halls;
  }
  EXPECT_EQ(halls, 1);

  // Signed out elsewhere: back to the login window with the tip.
  delegate.reopenLoginWindow(std::string("您的帐号在另一个地点登录，您被迫下线!"));
  ASSERT_TRUE(testing::waitFor([] { return visibleWindow(QStringLiteral("QMWindowController")) != nullptr; }, kWaitMs));
  EXPECT_EQ(visibleWindow(QStringLiteral("QMHallWindowController")), nullptr);
  QWidget* login = visibleWindow(QStringLiteral("QMWindowController"));
  AlertSheet* tip = testing::waitForSheet(login, QStringLiteral("tipView"));
  ASSERT_NE(tip, nullptr);
  EXPECT_EQ(tip->alert().informativeText, "您的帐号在另一个地点登录，您被迫下线!");
}

TEST_F(AppShellTest, ALogoutClosesTheWindowsOfTheSession) {
  launch();
  services.login = true;
  shell->delegate().closeLoginWindowController();
  QWidget* hall = visibleWindow(QStringLiteral("QMHallWindowController"));
  ASSERT_NE(hall, nullptr);
  ASSERT_TRUE(activateAndWait(hall));
  clickMenuItem(hall, QStringLiteral("showAbout"));
  clickMenuItem(hall, QStringLiteral("showSettingsWindow"));
  ASSERT_TRUE(testing::waitFor(
      [] {
        return visibleWindow(QStringLiteral("QMAboutWindowController")) != nullptr &&
               visibleWindow(QStringLiteral("QMSettingsWindowController")) != nullptr;
      },
      kWaitMs));

  shell->delegate().reopenLoginWindow(std::nullopt);
  ASSERT_TRUE(testing::waitFor([] { return visibleWindow(QStringLiteral("QMWindowController")) != nullptr; }, kWaitMs));
  // Nothing of the session waits behind the login window.
  for (const char* name : {"QMHallWindowController", "QMAboutWindowController", "QMSettingsWindowController"}) {
    EXPECT_EQ(visibleWindow(QString::fromLatin1(name)), nullptr) << name;
  }
}

}  // namespace
}  // namespace qv::ui
