// Windows on the display open fully inside the screen's available area,
// title bar included. The same tests run without a window manager (the
// usual test display) and under openbox (tests/ui/gui/under-openbox.sh,
// which sets QV_EXPECT_WINDOW_MANAGER).
#include "ui/qt/WindowPlacement.h"

#include <QApplication>
#include <QLineEdit>
#include <QMainWindow>
#include <QScreen>
#include <QTest>

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

#include "GuiTestSupport.h"
#include "X11Windows.h"
#include "ui/core/AlertSheet.h"
#include "ui/qt/AlertSheet.h"

namespace qv::ui {
namespace {

constexpr int kWaitMs = 20'000;

QRect onRoot(QWidget* window) {
  testing::ScreenRect frame;
  if (!testing::frameOnRoot(window->winId(), frame)) return {};
  return {frame.x, frame.y, frame.width, frame.height};
}

class WindowPlacementTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (std::getenv("QV_EXPECT_WINDOW_MANAGER") != nullptr) {
      ASSERT_TRUE(testing::waitFor([] { return testing::windowManagerRuns(); }, kWaitMs))
          << "the window manager never announced itself";
    }
    available = QGuiApplication::primaryScreen()->availableGeometry();
  }

  WindowPlacement placement;
  QRect available;
};

TEST_F(WindowPlacementTest, EveryWindowOpensWithItsWholeFrameOnTheScreen) {
  struct Case {
    const char* name;
    QRect asked;  // the content's place and size; an empty place: never placed
    bool placed;
  };
  const Case cases[] = {
      {"never placed", QRect(0, 0, 500, 300), false},
      {"at the top left corner", QRect(0, 0, 500, 300), true},
      {"above and left of the screen", QRect(-120, -60, 500, 300), true},
      {"past the bottom right corner", QRect(1100, 900, 500, 300), true},
      {"larger than the screen", QRect(10, 10, 1600, 1400), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto window = std::make_unique<QMainWindow>();
    window->setWindowTitle(QString::fromLatin1(c.name));
    window->resize(c.asked.size());
    if (c.placed) window->setGeometry(c.asked);
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get(), kWaitMs));
    // A window manager frames and places the window after it is mapped.
    QRect frame;
    const bool inside = testing::waitFor(
        [&] {
          QApplication::processEvents();
          frame = onRoot(window.get());
          return !frame.isEmpty() && available.contains(frame);
        },
        kWaitMs);
    EXPECT_TRUE(inside) << "frame " << frame.x() << "," << frame.y() << " " << frame.width() << "x"
                        << frame.height() << " outside " << available.width() << "x" << available.height();
    if (!c.placed) {
      // Opened where the eye looks first: about the screen's middle.
      EXPECT_LT((frame.center() - available.center()).manhattanLength(), 80);
    }
  }
}

// A second window (the room over the hall) opens offset from the first, not
// over it.
TEST_F(WindowPlacementTest, ASecondWindowCascadesFromTheFirst) {
  auto first = std::make_unique<QMainWindow>();
  first->setWindowTitle(QStringLiteral("first"));
  first->resize(300, 500);
  first->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(first.get(), kWaitMs));
  QRect firstFrame;
  ASSERT_TRUE(testing::waitFor(
      [&] {
        QApplication::processEvents();
        firstFrame = onRoot(first.get());
        return !firstFrame.isEmpty() && available.contains(firstFrame);
      },
      kWaitMs));

  auto second = std::make_unique<QMainWindow>();
  second->setWindowTitle(QStringLiteral("second"));
  second->resize(600, 500);
  WindowPlacement::cascade(second.get(), first.get());
  second->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(second.get(), kWaitMs));
  QRect secondFrame;
  EXPECT_TRUE(testing::waitFor(
      [&] {
        QApplication::processEvents();
        secondFrame = onRoot(second.get());
        return !secondFrame.isEmpty() && available.contains(secondFrame);
      },
      kWaitMs));
  const QPoint offset = secondFrame.topLeft() - firstFrame.topLeft();
  EXPECT_NEAR(offset.x(), WindowPlacement::kCascade, 8) << "frames at " << firstFrame.x() << "," << firstFrame.y()
                                                         << " and " << secondFrame.x() << "," << secondFrame.y();
  EXPECT_NEAR(offset.y(), WindowPlacement::kCascade, 8);
}

// Without a window manager nobody else gives it back, and the keys typed
// next (Escape to close the window too) went nowhere.
TEST_F(WindowPlacementTest, AClosedPanelGivesTheKeyboardBackToItsWindow) {
  QMainWindow window;
  window.setWindowTitle(QStringLiteral("window"));
  window.resize(400, 300);
  ASSERT_TRUE(testing::activateAndWait(&window));
  auto* panel = new QWidget(&window, Qt::Tool);
  panel->resize(200, 100);
  ASSERT_TRUE(testing::activateAndWait(panel));
  panel->close();
  EXPECT_TRUE(testing::waitFor([&] { return window.isActiveWindow(); }, kWaitMs));
}

// A window of its own (a profile, the settings over the hall) hands the
// keyboard to the window that had it before.
TEST_F(WindowPlacementTest, AClosedWindowOfItsOwnGivesTheKeyboardToTheOneBefore) {
  QMainWindow hall;
  hall.setWindowTitle(QStringLiteral("hall"));
  hall.resize(400, 300);
  ASSERT_TRUE(testing::activateAndWait(&hall));
  QMainWindow settings;
  settings.setWindowTitle(QStringLiteral("settings"));
  settings.resize(300, 200);
  ASSERT_TRUE(testing::activateAndWait(&settings));
  QMainWindow profile;
  profile.setWindowTitle(QStringLiteral("profile"));
  profile.resize(300, 200);
  ASSERT_TRUE(testing::activateAndWait(&profile));

  profile.close();
  EXPECT_TRUE(testing::waitFor([&] { return settings.isActiveWindow(); }, kWaitMs));
  settings.close();
  EXPECT_TRUE(testing::waitFor([&] { return hall.isActiveWindow(); }, kWaitMs));
}

// A tip answered with the keyboard hands it back too: the keys typed next
// (Escape for the window, or more text) must not go to nobody.
TEST_F(WindowPlacementTest, AnAnsweredTipGivesTheKeyboardBackToItsWindow) {
  QMainWindow window;
  window.setWindowTitle(QStringLiteral("window"));
  window.setCentralWidget(new QLineEdit);
  window.resize(400, 300);
  ASSERT_TRUE(testing::activateAndWait(&window));
  QtSheetWindow sheets(&window);
  sheets.beginSheet(Alert::tip("tip"), nullptr);
  AlertSheet* tip = testing::waitForSheet(&window, QStringLiteral("tipView"));
  ASSERT_NE(tip, nullptr);
  ASSERT_TRUE(testing::waitFor([&] { return tip->isActiveWindow() && tip->acceptsKeys(); }, kWaitMs));
  QTest::keyClick(tip->windowHandle(), Qt::Key_Return);
  EXPECT_TRUE(testing::waitFor([&] { return window.isActiveWindow(); }, kWaitMs));
}

TEST(WindowPlacementRuleTest, AFrameIsMovedAndShrunkIntoTheAreaDownToItsMinimum) {
  const QRect area(0, 0, 1280, 1024);
  struct Case {
    const char* name;
    QRect frame;
    QSize minimum;
    QRect kept;
  };
  // clang-format off
  const Case cases[] = {
      {"inside",          QRect(100, 100, 400, 300),   QSize(),           QRect(100, 100, 400, 300)},
      {"above the top",   QRect(100, -20, 400, 300),   QSize(),           QRect(100, 0, 400, 300)},
      {"left and below",  QRect(-50, 900, 400, 300),   QSize(),           QRect(0, 724, 400, 300)},
      {"past the right",  QRect(1000, 10, 400, 300),   QSize(),           QRect(880, 10, 400, 300)},
      {"too large",       QRect(-5, -5, 2000, 1500),   QSize(),           QRect(0, 0, 1280, 1024)},
      {"minimum too large", QRect(200, 200, 1400, 1200), QSize(1300, 1100), QRect(0, 0, 1300, 1100)},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(WindowPlacement::keptInside(c.frame, c.minimum, area), c.kept);
  }
}

}  // namespace
}  // namespace qv::ui
