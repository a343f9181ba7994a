// The base window controller's sheets on a real window.
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include "GuiTestSupport.h"
#include "ViewUitilyGuiFixture.h"
#include "X11Windows.h"
#include "tests/ui/support/RecordingWindowController.h"
#include "ui/core/QMBaseWindowController.h"
#include "ui/qt/AlertSheet.h"

namespace qv::ui {
namespace {

using testing::kWaitMs;
using testing::pressSheetButton;
using testing::saveScreenshot;
using testing::waitForSheet;

using RecordingController = testing::RecordingWindowController;

// Returns the text only when a label with that object name exists and is visible within the sheet;
// otherwise it returns an empty string, so a hidden label reads as empty.
QString textOf(QWidget* sheet, const char* label) {
  auto* found = sheet->findChild<QLabel*>(QString::fromLatin1(label));
  return found != nullptr && found->isVisibleTo(sheet) ? found->text() : QString();
}

class BaseWindowSheetsTest : public testing::ViewUitilyGuiFixture {
 protected:
  BaseWindowSheetsTest() {
    // The services are filled in from the fixture's own members before the controller takes them.
    BaseWindowServices services;
    services.loop = &loop;
    services.defaults = &uitily->userDefaults();
    services.viewUitily = viewUitily.get();
    // A fixed address; the upgrade test compares browser.opened against this same string.
    services.upgradeAddress = [] { return std::string("https://dl.quaver.example/Quaver-2.0.dmg"); };
    // The callback captures this fixture, so the controller must not outlive it.
    services.terminate = [this] { quits.push_back(browser.opened.size()); };
    // The services are moved in, and the controller presents its sheets through sheets on window.
    controller = std::make_unique<RecordingController>(sheets, std::move(services));
    // The window is shown so that sheets open on a visible parent.
    window.show();
  }
  // The controller is destroyed in the destructor body, before any member or base, while the
  // fixture its terminate callback points at still exists.
  ~BaseWindowSheetsTest() override { controller.reset(); }

  QtSheetWindow sheets{&window};
  std::vector<std::size_t> quits;  // how many addresses had opened at each quit
  std::unique_ptr<RecordingController> controller;
};

TEST_F(BaseWindowSheetsTest, TheTipTheConfirmationAndTheInputAreFoundAndAnswered) {
  // The tip is given markup to check that it is not rendered.
  controller->addTipView("<b>房间</b>已满");
  AlertSheet* tip = waitForSheet(&window, QStringLiteral("tipView"));
  ASSERT_NE(tip, nullptr);
  // The tip's title is fixed, whatever its text says.
  EXPECT_EQ(textOf(tip, "messageText"), QStringLiteral("提示"));
  EXPECT_EQ(textOf(tip, "informativeText"), QStringLiteral("<b>房间</b>已满")) << "outside text stays plain";
  // Plain text format is why the tags appear literally in the label text.
  EXPECT_EQ(tip->findChild<QLabel*>(QStringLiteral("informativeText"))->textFormat(), Qt::PlainText);
  // A tip has no second button.
  EXPECT_EQ(tip->findChild<QPushButton*>(QStringLiteral("alternateButton")), nullptr);
  EXPECT_TRUE(tip->isModal());
  // A sheet of its window, with no title bar of its own, nor the buttons on
  // it to minimise or maximise a tip (as framed under openbox, see
  // under-openbox.sh, as well as without a window manager).
  EXPECT_FALSE(testing::hasTitleBar(tip->winId()));
  EXPECT_TRUE(tip->findChild<QLabel*>(QStringLiteral("informativeText"))->textInteractionFlags() &
              Qt::TextSelectableByMouse)
      << "what a tip says can be copied";
  saveScreenshot(tip, QStringLiteral("sheet-tip"));
  // Dismissing this sheet lets the next one show, since sheets come one at a time.
  ASSERT_TRUE(pressSheetButton(tip, QStringLiteral("defaultButton")));

  // For a confirmation, the question itself is the title.
  controller->addTipSwitchView("确定要删除吗？");
  AlertSheet* confirmation = waitForSheet(&window, QStringLiteral("switchView"));
  ASSERT_NE(confirmation, nullptr);
  EXPECT_EQ(textOf(confirmation, "messageText"), QStringLiteral("确定要删除吗？"));
  EXPECT_EQ(confirmation->findChild<QPushButton*>(QStringLiteral("alternateButton"))->text(), QStringLiteral("取消"));
  // Keys sent before the sheet accepts them are ignored, so the test waits first.
  ASSERT_TRUE(testing::waitFor([&] { return confirmation->acceptsKeys(); }, kWaitMs));
  // Escape cancels, which ends the sheet with 0, as "switch … 0" in the final check shows.
  QTest::keyClick(confirmation, Qt::Key_Escape);
  ASSERT_TRUE(testing::waitFor([&] { return controller->ends.size() == 1; }, kWaitMs));

  // "lobby" is passed as the default value.
  controller->input("输入密码", std::string("lobby"));
  AlertSheet* input = waitForSheet(&window, QStringLiteral("inputView"));
  ASSERT_NE(input, nullptr);
  auto* field = input->findChild<QLineEdit*>(QStringLiteral("inputField"));
  ASSERT_NE(field, nullptr);
  EXPECT_EQ(field->text(), QStringLiteral("lobby"));
  // The field has a fixed size of 200 by 24 and carries the tag 1000 as a property.
  EXPECT_EQ(field->size(), QSize(200, 24));
  EXPECT_EQ(field->property("tag").toInt(), 1000);
  saveScreenshot(input, QStringLiteral("sheet-input"));
  ASSERT_TRUE(testing::waitFor([&] { return field->hasFocus(); }, kWaitMs));
  // The default value comes selected, ready to be typed over; this adds to it.
  QTest::keyClick(field, Qt::Key_End);
  QTest::keyClicks(field, QStringLiteral("42"));
  // Return accepts the input, which ends it with 1.
  QTest::keyClick(field, Qt::Key_Return);
  ASSERT_TRUE(testing::waitFor([&] { return controller->ends.size() == 2; }, kWaitMs));

  // With no default value, the field opens empty.
  controller->input("输入密码", std::nullopt);
  AlertSheet* empty = waitForSheet(&window, QStringLiteral("inputView"));
  ASSERT_NE(empty, nullptr);
  EXPECT_EQ(empty->findChild<QLineEdit*>(QStringLiteral("inputField"))->text(), QString());
  // The alternate button cancels, recorded as 0 with empty brackets for the empty field.
  ASSERT_TRUE(pressSheetButton(empty, QStringLiteral("alternateButton")));

  // Each end is recorded as its kind, its message and its answer; inputs also record the field
  // text in brackets.
  EXPECT_EQ(controller->ends, (std::vector<std::string>{"switch 确定要删除吗？ 0", "input 输入密码 1 [lobby42]",
                                                        "input 输入密码 0 []"}));
}

TEST_F(BaseWindowSheetsTest, SheetsShowOneAtATimeInOrder) {
  controller->addTipView("第一");
  // The second tip waits in a queue while the first is shown.
  controller->addTipView("第二");
  AlertSheet* first = waitForSheet(&window, QStringLiteral("tipView"));
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(textOf(first, "informativeText"), QStringLiteral("第一"));
  // Only one AlertSheet exists while the second waits.
  EXPECT_EQ(window.findChildren<AlertSheet*>().size(), 1);
  // Keys typed as it comes up do not answer it; a moment later Escape
  // dismisses it as its one button does.
  QTest::keyClick(first, Qt::Key_Escape);
  // Both keys arrive before the sheet accepts keys, so neither answers it.
  QTest::keyClick(first, Qt::Key_Return);
  EXPECT_TRUE(first->isVisible());
  ASSERT_TRUE(testing::waitFor([&] { return first->acceptsKeys(); }, kWaitMs));
  // Escape is now accepted; it dismisses the first tip, and the second takes its place.
  QTest::keyClick(first, Qt::Key_Escape);
  AlertSheet* second = waitForSheet(&window, QStringLiteral("tipView"));
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(textOf(second, "informativeText"), QStringLiteral("第二"));
  ASSERT_TRUE(pressSheetButton(second, QStringLiteral("defaultButton")));
}

TEST_F(BaseWindowSheetsTest, UpgradePromptsOpenTheAddressAndTheForcedOneQuits) {
  // An optional upgrade, given an empty second argument.
  controller->OnVersionUpdate("修复了若干问题", "", QMBaseWindowController::kOptionalUpgrade);
  AlertSheet* optional = waitForSheet(&window, QStringLiteral("upgradeAlert"));
  ASSERT_NE(optional, nullptr);
  EXPECT_EQ(textOf(optional, "messageText"), QStringLiteral("升级提示"));
  EXPECT_EQ(textOf(optional, "informativeText"), QStringLiteral("修复了若干问题"));
  saveScreenshot(optional, QStringLiteral("sheet-upgrade"));
  // The default button opens the upgrade address once and does not quit.
  ASSERT_TRUE(pressSheetButton(optional, QStringLiteral("defaultButton")));
  EXPECT_EQ(browser.opened, std::vector<std::string>{"https://dl.quaver.example/Quaver-2.0.dmg"});
  EXPECT_TRUE(quits.empty());

  controller->OnVersionUpdate("请升级到新版本", "", QMBaseWindowController::kForcedUpgrade);
  AlertSheet* forced = waitForSheet(&window, QStringLiteral("forcedUpgradeAlert"));
  ASSERT_NE(forced, nullptr);
  // Escape is ignored by the forced prompt.
  QTest::keyClick(forced, Qt::Key_Escape);
  // A short pause leaves time for any dismissal to happen before visibility is checked.
  QTest::qWait(50);
  EXPECT_TRUE(forced->isVisible()) << "only a button ends the forced prompt";
  saveScreenshot(forced, QStringLiteral("sheet-forced-upgrade"));
  // The value {1} means the only address opened at quit time is the one from the optional prompt,
  // so this button opened nothing.
  ASSERT_TRUE(pressSheetButton(forced, QStringLiteral("alternateButton")));
  EXPECT_EQ(quits, std::vector<std::size_t>{1}) << "退出程序 quits without opening anything";
}

}  // namespace
}  // namespace qv::ui
