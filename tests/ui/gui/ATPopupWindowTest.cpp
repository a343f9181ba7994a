#include "ui/qt/ATPopupWindow.h"

#include <QLineEdit>
#include <QTest>
#include <QVBoxLayout>
#include <QWindow>

#include <gtest/gtest.h>

#include "GuiTestSupport.h"
#include "ui/qt/QMBaseViews.h"

namespace qv::ui {
namespace {

constexpr int kWaitMs = 20'000;

TEST(ATPopupWindowTest, PopsUpAtOnceInFrontWithTheKeyboardAtItsContentsSize) {
  QWidget room;
  room.setObjectName(QStringLiteral("roomWindow"));
  room.setGeometry(50, 50, 500, 400);
  room.show();
  room.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&room, kWaitMs));

  ATPopupWindow popup;
  popup.setObjectName(QStringLiteral("ATPopupWindow"));
  auto* content = new QMBaseView;
  content->resize(220, 140);
  auto* field = new QLineEdit(content);
  field->setObjectName(QStringLiteral("countField"));
  field->setGeometry(10, 10, 200, 30);
  popup.setContentView(content);
  popup.move(150, 120);
  EXPECT_TRUE(popup.windowFlags().testFlag(Qt::FramelessWindowHint));
  EXPECT_TRUE(popup.testAttribute(Qt::WA_TranslucentBackground));

  popup.popup();
  // No scale animation: shown at its place and size straight away.
  EXPECT_TRUE(popup.isVisible());
  EXPECT_EQ(popup.size(), QSize(220, 140));
  ASSERT_TRUE(QTest::qWaitForWindowActive(&popup, kWaitMs));
  EXPECT_FALSE(room.isActiveWindow());
  EXPECT_EQ(popup.geometry().topLeft(), QPoint(150, 120));

  // Keys typed now reach its content.
  QTest::mouseClick(field, Qt::LeftButton);
  QTest::keyClick(popup.windowHandle(), Qt::Key_1);
  QTest::keyClick(popup.windowHandle(), Qt::Key_2);
  EXPECT_EQ(field->text(), QStringLiteral("12"));
  testing::saveScreenshot(&popup, QStringLiteral("popup-window"));

  // Closed, it only hides; popping up again brings it back in front.
  popup.close();
  EXPECT_FALSE(popup.isVisible());
  room.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&room, kWaitMs));
  popup.popup();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&popup, kWaitMs));
  EXPECT_EQ(popup.contentView(), content);

  // A new content view replaces the old one.
  auto* other = new QMWhiteBaseVIew;
  other->resize(100, 60);
  QPointer<QWidget> old(content);
  popup.setContentView(other);
  EXPECT_TRUE(old.isNull());
  EXPECT_EQ(popup.contentView(), other);
}

}  // namespace
}  // namespace qv::ui
