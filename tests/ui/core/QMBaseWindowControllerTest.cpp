/*
 * Checks the sheets the base window controller shows: tips, confirmations, input prompts and the
 * upgrade prompts of version notices. The fixture's services hold a manual loop, the user
 * defaults, an upgrade address read when called, and a quit hook that records how many addresses
 * the browser had opened by then. Upgrade notices are posted to the loop and only become sheets at
 * runPending. The optional notice renews the stamp kept under kShowUpgradeAlert when it is missing
 * or more than three hours old.
 */
#include "ui/core/QMBaseWindowController.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "client/model/QVSettingsKeys.h"
#include "tests/ui/support/RecordingSheets.h"
#include "tests/ui/support/RecordingWindowController.h"
#include "tests/ui/support/ViewUitilyFixture.h"

namespace qv::ui {
namespace {

using namespace std::chrono_literals;

using testing::RecordingSheets;
using RecordingController = testing::RecordingWindowController;

class QMBaseWindowControllerTest : public testing::ViewUitilyFixture {
 protected:
  QMBaseWindowControllerTest() {
    BaseWindowServices services;
    services.loop = &loop;
    services.defaults = &uitily->userDefaults();
    services.viewUitily = viewUitily.get();
    // Reads upgradeAddress at call time, so a case can change it after the controller is built.
    services.upgradeAddress = [this] { return upgradeAddress; };
    services.terminate = [this] { quitsAfterOpening.push_back(browser.opened.size()); };
    controller = std::make_unique<RecordingController>(window, std::move(services));
  }

  // Gives nullopt when no date is stored.
  std::optional<WallTime> stamp() const { return uitily->userDefaults().dateForKey(keys::kShowUpgradeAlert); }

  RecordingSheets window;
  std::string upgradeAddress = "https://dl.quaver.example/Quaver-2.0.dmg";
  // One entry per quit: how many addresses the browser had opened by then.
  std::vector<std::size_t> quitsAfterOpening;
  std::unique_ptr<RecordingController> controller;
};

TEST_F(QMBaseWindowControllerTest, TipConfirmationAndInputSheetsSayWhatTheyShouldAndReportTheirEnds) {
  controller->addTipView("游客没有此权限，请登录！");
  controller->addTipSwitchView("确定要删除吗？");
  controller->input("输入密码", std::nullopt);
  controller->input("房间名", std::string("大厅"));
  ASSERT_EQ(window.sheets.size(), 4U);

  const Alert& tip = window.sheets[0].alert;
  EXPECT_EQ(tip.kind, Alert::Kind::kTip);
  EXPECT_EQ(tip.messageText, "提示");
  EXPECT_EQ(tip.informativeText, "游客没有此权限，请登录！");
  EXPECT_EQ(tip.defaultButton, "确定");
  EXPECT_EQ(tip.alternateButton, "");
  EXPECT_FALSE(tip.hasInput);

  const Alert& confirmation = window.sheets[1].alert;
  EXPECT_EQ(confirmation.messageText, "确定要删除吗？");
  EXPECT_EQ(confirmation.informativeText, "");
  EXPECT_EQ(confirmation.defaultButton, "确定");
  EXPECT_EQ(confirmation.alternateButton, "取消");
  EXPECT_TRUE(confirmation.cancellable);

  EXPECT_TRUE(window.sheets[2].alert.hasInput);
  EXPECT_EQ(window.sheets[2].alert.inputValue, "");
  EXPECT_EQ(window.sheets[3].alert.inputValue, "大厅");

  // The answers go to the sheets in order. The tip reports no end. Each reported end holds the
  // kind, the message and the answer, with the alternate button recorded as 0 and the default as
  // 1, and an input also holds its typed text.
  window.answer(Alert::kDefaultReturn);
  window.answer(Alert::kAlternateReturn);
  window.answer(Alert::kDefaultReturn, "1234");
  window.answer(Alert::kAlternateReturn, "大厅");
  EXPECT_EQ(controller->ends, (std::vector<std::string>{"switch 确定要删除吗？ 0", "input 输入密码 1 [1234]",
                                                        "input 房间名 0 [大厅]"}));
  // None of these sheets opens an address or quits.
  EXPECT_TRUE(browser.opened.empty());
  EXPECT_TRUE(quitsAfterOpening.empty());
}

TEST_F(QMBaseWindowControllerTest, TheOptionalPromptShowsOnEveryNoticeAndRenewsAStampOlderThanThreeHours) {
  const struct {
    const char* name;
    std::optional<std::chrono::hours> age;  // of the stored date; none: no date
    bool renewed;
  } cases[] = {
      {"no date", std::nullopt, true},
      {"one hour old", 1h, false},
      {"four hours old", 4h, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto& defaults = uitily->userDefaults();
    if (c.age) {
      // The stored date is set that many hours behind the loop's wall clock.
      defaults.setDate(keys::kShowUpgradeAlert, loop.wallNow() - *c.age);
    } else {
      defaults.removeObjectForKey(keys::kShowUpgradeAlert);
    }
    const std::optional<WallTime> before = stamp();
    controller->OnVersionUpdate("新版本：更快", "http://ignored.example/", QMBaseWindowController::kOptionalUpgrade);
    // A renewed stamp equals wallNow exactly, because the manual clock only moves on advance.
    EXPECT_EQ(stamp(), c.renewed ? std::optional(loop.wallNow()) : before);
    EXPECT_TRUE(window.sheets.empty()) << "shown later on the main thread";
    loop.runPending();
    ASSERT_EQ(window.sheets.size(), 1U);
    const Alert& alert = window.sheets[0].alert;
    EXPECT_EQ(alert.messageText, "升级提示");
    EXPECT_EQ(alert.informativeText, "新版本：更快");
    EXPECT_EQ(alert.defaultButton, "现在升级");
    EXPECT_EQ(alert.alternateButton, "稍后升级");
    window.answer(Alert::kAlternateReturn);
    // Moves the clock on between cases, so each age is measured from a new now.
    loop.advance(10min);
  }
  EXPECT_TRUE(browser.opened.empty()) << "later: nothing opens";

  // The notice's own address is empty; the default button opens the address from the services
  // instead.
  controller->OnVersionUpdate("新版本", "", QMBaseWindowController::kOptionalUpgrade);
  loop.runPending();
  window.answer(Alert::kDefaultReturn);
  EXPECT_EQ(browser.opened, std::vector<std::string>{upgradeAddress}) << "the manager's address, not the notice's";
  EXPECT_TRUE(quitsAfterOpening.empty());
}

// Holding is judged by kShowUpgradeAlertTime, a different key from the stamp renewed above. With
// no date, "a" shows. At one hour old, "b" is held, while "c", not subject to the test, shows
// anyway. At four hours old, "d" shows.
TEST_F(QMBaseWindowControllerTest, TheDateTestHoldsTheOptionalPromptOnlyWhileItsOwnDateIsYoung) {
  auto& defaults = uitily->userDefaults();
  controller->showUpgradeAlert("a", true);
  defaults.setDate(keys::kShowUpgradeAlertTime, loop.wallNow() - 1h);
  controller->showUpgradeAlert("b", true);
  controller->showUpgradeAlert("c", false);
  defaults.setDate(keys::kShowUpgradeAlertTime, loop.wallNow() - 4h);
  controller->showUpgradeAlert("d", true);
  loop.runPending();
  std::vector<std::string> shown;
  for (const auto& sheet : window.sheets) shown.push_back(sheet.alert.informativeText);
  EXPECT_EQ(shown, (std::vector<std::string>{"a", "c", "d"}));
}

// Each answer leads to exactly one quit. Only the default button with a web address opens the
// browser; a file address is not opened.
TEST_F(QMBaseWindowControllerTest, TheForcedPromptQuitsWithEitherButtonAndOpensOnlyAWebAddress) {
  const struct {
    const char* name;
    int button;
    std::string address;
    std::vector<std::string> opened;
  } cases[] = {
      {"退出程序", Alert::kAlternateReturn, "https://dl.quaver.example/q.dmg", {}},
      {"马上升级", Alert::kDefaultReturn, "https://dl.quaver.example/q.dmg", {"https://dl.quaver.example/q.dmg"}},
      {"马上升级 with a file address", Alert::kDefaultReturn, "file:///Applications/Quaver.app", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    browser.opened.clear();
    quitsAfterOpening.clear();
    upgradeAddress = c.address;
    controller->OnVersionUpdate("必须升级", "", QMBaseWindowController::kForcedUpgrade);
    EXPECT_TRUE(window.sheets.empty());
    loop.runPending();
    ASSERT_EQ(window.sheets.size(), 1U);
    EXPECT_EQ(window.sheets[0].alert.messageText, "强制升级");
    EXPECT_EQ(window.sheets[0].alert.informativeText, "必须升级");
    EXPECT_EQ(window.sheets[0].alert.defaultButton, "马上升级");
    EXPECT_EQ(window.sheets[0].alert.alternateButton, "退出程序");
    EXPECT_FALSE(window.sheets[0].alert.cancellable) << "only a button ends it";
    // A forced notice sets this flag before any button is pressed.
    EXPECT_TRUE(controller->shouldTipForcedUpgrade());
    window.answer(c.button);
    EXPECT_EQ(browser.opened, c.opened);
    // {1} means the quit came after the address was opened, and {0} means nothing was opened.
    EXPECT_EQ(quitsAfterOpening, std::vector<std::size_t>{c.opened.size()}) << "quits once, after opening";
  }
}

// Notice types other than the optional and forced ones show no sheet, write no stamp and set no
// forced flag.
TEST_F(QMBaseWindowControllerTest, OtherNoticeTypesShowNothing) {
  for (const int type : {0, 1, 2, 5}) {
    controller->OnVersionUpdate("新版本", "https://dl.quaver.example/q.dmg", type);
  }
  loop.runPending();
  EXPECT_TRUE(window.sheets.empty());
  EXPECT_FALSE(stamp());
  EXPECT_FALSE(controller->shouldTipForcedUpgrade());
}

// The forced prompt is only posted, but the tip is shown at once. Once the controller is
// destroyed, the posted prompt never appears, and the tip's end, called afterwards, does not quit.
TEST_F(QMBaseWindowControllerTest, APromptPostedForAControllerThatWentAwayIsDropped) {
  controller->OnVersionUpdate("必须升级", "", QMBaseWindowController::kForcedUpgrade);
  controller->addTipView("tip");
  // A copy of the end callback outlives the controller, so it can still be called after the reset.
  RecordingSheets::Ended ended = window.sheets[0].ended;
  controller.reset();
  loop.runPending();
  EXPECT_EQ(window.sheets.size(), 1U);
  ended(Alert::kDefaultReturn, "");
  EXPECT_TRUE(quitsAfterOpening.empty());
}

}  // namespace
}  // namespace qv::ui
