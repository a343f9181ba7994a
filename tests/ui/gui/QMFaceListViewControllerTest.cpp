// The face panel on the display: real clicks and keys through the windows.
#include "ui/qt/QMFaceListViewController.h"

#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include "FaceGuiFixture.h"
#include "GuiTestSupport.h"
#include "X11Focus.h"
#include "ui/qt/ATPopupWindow.h"
#include "ui/qt/QVImageView.h"

namespace qv::ui {
namespace {

using testing::kWaitMs;
using testing::RecordingFaceDelegate;

// Counts the keys that reach a widget.
class KeyCounter final : public QObject {
 public:
  // Read by the test after each key click; the filter counts presses only.
  int keys = 0;

 protected:
  bool eventFilter(QObject* /*watched*/, QEvent* event) override {
    if (event->type() == QEvent::KeyPress) ++keys;
    // Returning false lets every key go on to the window, so counting does not change what the
    // panel does.
    return false;
  }
};

class QMFaceListViewControllerTest : public testing::FaceGuiFixture {
 protected:
  // The delegate is declared after the panel and so is destroyed first; clearing it in the
  // destructor body keeps the panel from holding it once it is gone.
  QMFaceListViewControllerTest() { panel.setDelegate(&delegate); }
  ~QMFaceListViewControllerTest() override { panel.setDelegate(nullptr); }

  // Shows the panel and waits until it has the keyboard.
  ATPopupWindow* popUp(QMFaceListViewController& which, QRect at = QRect(640, 500, 30, 20)) {
    // EXPECT rather than ASSERT because the helper returns a value; callers check the result with
    // ASSERT_NE against null.
    which.popUpLocatedAtScreenRect(at);
    ATPopupWindow* window = which.window();
    EXPECT_TRUE(window != nullptr && QTest::qWaitForWindowActive(window, kWaitMs));
    return window;
  }
  bool closed(QMFaceListViewController& which) {
    // Closed means the window has gone hidden within the wait and also that the panel reports it
    // is no longer watching.
    return testing::waitFor([&] { return !which.window()->isVisible(); }, kWaitMs) && !which.isWatching();
  }

  // Built from the fixture's face table, with face addresses under the test server's base URL.
  QMFaceListViewController panel{*viewUitily, table, server.BaseUrl()};
  RecordingFaceDelegate delegate;
};

TEST_F(QMFaceListViewControllerTest, AClickOnAFaceTellsTheDelegateItsAddressAndLeavesThePanelOpen) {
  // Every face of the table, numbers in order.
  ASSERT_EQ(panel.faceList().size(), static_cast<qsizetype>(table.faces().size()));
  ASSERT_EQ(panel.collectionView()->model()->rowCount(), panel.faceList().size());
  // Entry i is the address of "i.gif": 0, 2 and 10 are checked.
  EXPECT_EQ(panel.faceList()[0].toStdString(), faceUrl("0.gif"));
  EXPECT_EQ(panel.faceList()[2].toStdString(), faceUrl("2.gif"));
  EXPECT_EQ(panel.faceList()[10].toStdString(), faceUrl("10.gif"));

  ATPopupWindow* window = popUp(panel);
  ASSERT_NE(window, nullptr);
  // Centred on x, its bottom at y.
  EXPECT_EQ(window->geometry().center().x(), 640);
  // The given rect is (640, 500, 30, 20). QRect::bottom() is one less than the bottom edge, so the
  // panel's lower edge lies at y 500, the rect's top.
  EXPECT_EQ(window->geometry().bottom() + 1, 500);
  // The cells load their pictures from the emotion-image server.
  for (const int index : {0, 5, 15}) {
    const QString address = panel.faceList()[index];
    // Cells load their pictures asynchronously, so each index is polled until its image view's
    // source matches the face's address.
    EXPECT_TRUE(testing::waitFor([&] { return panel.cellAt(index)->imageView()->imageSource() == address; }, kWaitMs))
        << index;
  }

  testing::clickFace(panel, 5);
  testing::clickFace(panel, 5);
  testing::clickFace(panel, 12);
  // Each click is reported, a repeated one too, and the selection follows the last click, so cell
  // 12 is selected and cell 5 is not.
  EXPECT_EQ(delegate.chosen, (std::vector<std::string>{faceUrl("5.gif"), faceUrl("5.gif"), faceUrl("12.gif")}));
  EXPECT_TRUE(window->isVisible());
  EXPECT_TRUE(panel.cellAt(12)->selected());
  EXPECT_FALSE(panel.cellAt(5)->selected());
  testing::saveScreenshot(window, QStringLiteral("face-panel"));

  // Without a delegate a pick goes nowhere.
  panel.setDelegate(nullptr);
  testing::clickFace(panel, 3);
  // The count stays at the three picks made while the delegate was set.
  EXPECT_EQ(delegate.chosen.size(), 3U);
}

TEST_F(QMFaceListViewControllerTest, EscapeAndReturnCloseThePanelAndGoNoFurtherOtherKeysPassOn) {
  for (const Qt::Key closing : {Qt::Key_Escape, Qt::Key_Return}) {
    // Tags any failure with the closing key under test.
    SCOPED_TRACE(closing);
    ATPopupWindow* window = popUp(panel);
    ASSERT_NE(window, nullptr);
    KeyCounter counter;
    window->installEventFilter(&counter);
    QTest::keyClick(window->windowHandle(), Qt::Key_A);
    // The 'A' reaches the window, is counted once, and leaves the panel open.
    EXPECT_EQ(counter.keys, 1);
    EXPECT_TRUE(window->isVisible());
    QTest::keyClick(window->windowHandle(), closing);
    EXPECT_TRUE(closed(panel));
    // The count is still 1 after the closing key, so that key never reached the window's filter.
    EXPECT_EQ(counter.keys, 1);
    window->removeEventFilter(&counter);
  }
  EXPECT_TRUE(delegate.chosen.empty());
}

TEST_F(QMFaceListViewControllerTest, AClickInAnotherWindowClosesThePanelAndStillPressesItsButton) {
  QWidget room;
  room.setObjectName(QStringLiteral("roomWindow"));
  room.setGeometry(60, 60, 300, 200);
  // A real button in a separate top-level window, for clicks made while the panel is up.
  auto* button = new QPushButton(QStringLiteral("送花"), &room);
  button->setGeometry(20, 20, 120, 40);
  int presses = 0;
  QObject::connect(button, &QPushButton::clicked, [&] { ++presses; });
  room.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&room, kWaitMs));

  ASSERT_NE(popUp(panel), nullptr);
  testing::click(button);
  EXPECT_TRUE(closed(panel));
  // The one click both closes the panel and reaches the button, and no face is picked.
  EXPECT_EQ(presses, 1);
  EXPECT_TRUE(delegate.chosen.empty());

  // Once closed, clicks are nothing to the panel.
  testing::click(button);
  // With the panel closed, the second click only presses the button.
  EXPECT_EQ(presses, 2);
}

TEST_F(QMFaceListViewControllerTest, AnotherApplicationComingToTheFrontClosesThePanel) {
  ATPopupWindow* window = popUp(panel);
  ASSERT_NE(window, nullptr);
  // Another application takes the focus through the X11 helper; the test fails at once if that
  // cannot be done.
  ASSERT_TRUE(testing::focusAnotherApplication());
  EXPECT_TRUE(closed(panel));

  // It pops up again as before.
  ASSERT_NE(popUp(panel), nullptr);
  // The Escape goes to the window pointer from the first popUp, so this also relies on the
  // controller showing that same window again.
  QTest::keyClick(window->windowHandle(), Qt::Key_Escape);
  EXPECT_TRUE(closed(panel));
}

TEST_F(QMFaceListViewControllerTest, AMissingOrEmptyTableGivesAnEmptyGrid) {
  // A table loaded from a path that does not exist and a default-built table both give an empty
  // list and a grid with no rows, yet the panel still opens and closes on Escape.
  for (const QVFaceTable& empty : {QVFaceTable::load("/nonexistent/QVChatFaceList.json"), QVFaceTable()}) {
    QMFaceListViewController bare(*viewUitily, empty, server.BaseUrl());
    EXPECT_TRUE(bare.faceList().isEmpty());
    EXPECT_EQ(bare.collectionView()->model()->rowCount(), 0);
    ATPopupWindow* window = popUp(bare);
    ASSERT_NE(window, nullptr);
    testing::saveScreenshot(window, QStringLiteral("face-panel-empty"));
    QTest::keyClick(window->windowHandle(), Qt::Key_Escape);
    EXPECT_TRUE(closed(bare));
  }
}

}  // namespace
}  // namespace qv::ui
