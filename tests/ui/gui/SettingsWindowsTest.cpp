// The settings, about and feedback windows on a real display: the login
// switches clicked as a user would, the version, the feedback's checks and
// tips; and the recharge window over the real purchase manager, a scripted
// store and the fake payment server on loopback.
#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLocale>
#include <QMenu>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "GuiTestSupport.h"
#include "ViewUitilyGuiFixture.h"
#include "client/model/QVCurrentUserItem.h"
#include "client/model/QVSession.h"
#include "client/model/QVSettingsKeys.h"
#include "testbed/web/FakePaymentServer.h"
#include "tests/client/support/FakeStore.h"
#include "tests/ui/support/LoginWindowSetup.h"
#include "ui/core/LoginItems.h"
#include "ui/qt/RechargeWindow.h"
#include "ui/qt/SettingsWindows.h"

namespace qv::ui {
namespace {

using testing::kWaitMs;
using testing::saveScreenshot;
using testbed::CFakePaymentServer;

// Clicks a box on its indicator, where a user clicks it.
void clickBox(QCheckBox* box) { QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(8, box->height() / 2)); }

// Looks the child up by object name. A missing child records a failure that names it and returns
// null, so the test carries on to its next check instead of stopping here.
template <typename T>
T* child(QObject* parent, const char* name) {
  T* found = parent->findChild<T*>(QString::fromLatin1(name));
  EXPECT_NE(found, nullptr) << name;
  return found;
}

// The base fixture supplies the loop, the user defaults, and the browser and network objects. The
// login items point into the fixture's temporary folder, so start-at-login writes its entry there
// and never in the user's own autostart folder.
class SettingsWindowsTest : public testing::ViewUitilyGuiFixture {
 protected:
  // One test sets an en_US default locale to check number grouping. The C locale is restored here
  // so that later tests format numbers as before.
  ~SettingsWindowsTest() override { QLocale::setDefault(QLocale::c()); }

  // The ASSERT inside this helper only returns from the helper. The calling test keeps running
  // even when the window is never exposed.
  void showAndWait(QWidget* window) {
    window->show();
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
  }
  // Window services run on the fixture's loop and utilities. Their quit hook fails the test,
  // because none of these windows may end the application.
  BaseWindowServices baseServices() {
    return testing::testBaseWindowServices(loop, *uitily, *viewUitily,
                                           [] { ADD_FAILURE() << "the application quit"; });
  }
  // The tip on `window` says `text`; it is answered.
  void expectTip(QWidget* window, const std::string& text) {
    // Null means no tip appeared within the wait. The expected text goes into the failure message
    // so that each case can be told apart.
    AlertSheet* sheet = testing::waitForSheet(window, QStringLiteral("tipView"));
    ASSERT_NE(sheet, nullptr) << text;
    EXPECT_EQ(sheet->alert().informativeText, text);
    EXPECT_TRUE(testing::pressSheetButton(sheet, QStringLiteral("defaultButton")));
  }

  // The autostart folder and the program path both sit under the fixture's temporary folder. The
  // tests look for the entry file in that folder.
  LoginItems loginItems{dir.path() / "config" / "autostart", dir.path() / "bin" / "quaver"};
};

// The test starts with the password saved and automatic login on. Unchecking save must also turn
// automatic login off. Checking automatic login must turn save back on.
TEST_F(SettingsWindowsTest, TheSettingsBoxesShowTheSettingsAndFollowEachOther) {
  QVUserDefaults& defaults = uitily->userDefaults();
  defaults.setBool(keys::kSaveUserPassword, true);
  defaults.setBool(keys::kAutoLogin, true);
  defaults.setString(keys::kPassword, "pw");
  SettingsWindowController settings(*uitily, &loginItems);
  SettingsWindow* window = settings.widget();
  showAndWait(window);
  auto* save = child<QCheckBox>(window, "autoSavePasswordButton");
  auto* autoLogin = child<QCheckBox>(window, "autoLoginButton");
  auto* launch = child<QCheckBox>(window, "autoLaunch");
  EXPECT_TRUE(save->isChecked());
  EXPECT_TRUE(autoLogin->isChecked());
  EXPECT_FALSE(launch->isChecked()) << "absent means off";
  saveScreenshot(window, QStringLiteral("settings"));

  // Unchecking save removes the stored "pw" from the defaults and switches automatic login off,
  // both in the box and in the defaults.
  clickBox(save);
  EXPECT_FALSE(save->isChecked());
  EXPECT_FALSE(autoLogin->isChecked()) << "no automatic login without the password";
  EXPECT_FALSE(defaults.contains(keys::kPassword));
  EXPECT_FALSE(defaults.boolForKey(keys::kAutoLogin));

  // This is the reverse dependency: checking automatic login forces save on again.
  clickBox(autoLogin);
  EXPECT_TRUE(autoLogin->isChecked());
  EXPECT_TRUE(save->isChecked());
  EXPECT_TRUE(defaults.boolForKey(keys::kSaveUserPassword));

  // This is the entry that LoginItems writes inside the temporary autostart folder. Each click on
  // the launch box either creates it or removes it.
  const auto entry = loginItems.folder() / LoginItems::kEntryName;
  clickBox(launch);
  EXPECT_TRUE(defaults.boolForKey(keys::kAutoLaunch));
  EXPECT_TRUE(std::filesystem::exists(entry));
  clickBox(launch);
  EXPECT_FALSE(defaults.boolForKey(keys::kAutoLaunch));
  EXPECT_FALSE(std::filesystem::exists(entry));
}

TEST_F(SettingsWindowsTest, TheAboutWindowShowsTheVersion) {
  // The version given at construction is shown in versionLabel, after the label's prefix.
  AboutWindowController about("2.3.1");
  showAndWait(about.widget());
  EXPECT_EQ(child<QLabel>(about.widget(), "versionLabel")->text(), QStringLiteral("版本 2.3.1"));
  saveScreenshot(about.widget(), QStringLiteral("about"));
}

TEST_F(SettingsWindowsTest, FeedbackIsCheckedSentWithoutSixPerEmSpacesAndItsResultsShow) {
  std::vector<std::string> sent;
  bool network = true;
  // The sender records each text it is given and returns `network`. Setting that flag to false
  // makes the controller see a send that did not go out.
  FeedBackWindowController feedback(baseServices(), [&](const std::string& content) {
    sent.push_back(content);
    return network;
  });
  FeedBackWindow* window = feedback.widget();
  showAndWait(window);
  auto* text = child<QPlainTextEdit>(window, "textView");
  auto* submit = child<QPushButton>(window, "submitButton");

  // An empty text never reaches the sender. It only brings up the empty-text tip.
  QTest::mouseClick(submit, Qt::LeftButton);
  expectTip(window, QMFeedBackWindowController::kEmptyText);
  EXPECT_TRUE(sent.empty());

  text->setFocus();
  // Each character is sent as a key event that carries its text. The input has U+2006 after 用 and
  // at the very end, and an ordinary space between 的 and 软.
  for (const QChar character : QStringLiteral("好用\u2006的 软件\u2006")) {
    QTest::sendKeyEvent(QTest::Click, text, Qt::Key_unknown, QString(character), Qt::NoModifier);
  }
  saveScreenshot(window, QStringLiteral("feedback"));
  QTest::mouseClick(submit, Qt::LeftButton);
  ASSERT_EQ(sent, std::vector<std::string>{"好用的 软件"});

  // From here the sender returns false, and the no-network tip must appear.
  network = false;
  QTest::mouseClick(submit, Qt::LeftButton);
  expectTip(window, QMFeedBackWindowController::kNoNetworkText);

  // Refused, the text stays to be sent again; taken, it is gone, so that a
  // second press cannot send it twice.
  feedback.feedBackResult(false);
  // The result is handed to the controller directly, as the server's answer would be.
  expectTip(window, QMFeedBackWindowController::kFailedText);
  EXPECT_FALSE(text->toPlainText().isEmpty());
  feedback.feedBackResult(true);
  expectTip(window, QMFeedBackWindowController::kSentText);
  EXPECT_TRUE(text->toPlainText().isEmpty());

  // A text made only of U+2006 characters reduces to the empty string.
  EXPECT_EQ(QMFeedBackWindowController::withoutSixPerEmSpaces("\u2006\u2006"), "")
      << "made only of them it is sent, empty";
}

// Sent with a click on its button, the feedback's text is emptied by the
// success tip; once Return answers it, the keys go to the text again.
TEST_F(SettingsWindowsTest, AfterTheSuccessTipTheKeysGoToTheFeedbackText) {
  // The sender always succeeds, so only the result and its tip matter in this test.
  FeedBackWindowController feedback(baseServices(), [](const std::string&) { return true; });
  FeedBackWindow* window = feedback.widget();
  ASSERT_TRUE(testing::activateAndWait(window));
  auto* text = child<QPlainTextEdit>(window, "textView");
  // Focus must be in the text first, so that the typed A lands in it.
  ASSERT_TRUE(testing::waitFor([&] { return QApplication::focusWidget() == text; }, kWaitMs));
  // Typed as the keyboard does: into whichever window has it.
  const auto typeKey = [](Qt::Key key) { QTest::keyClick(QGuiApplication::focusWindow(), key); };
  typeKey(Qt::Key_A);
  QTest::mouseClick(child<QPushButton>(window, "submitButton"), Qt::LeftButton);
  // The success result empties the text and opens the tip. The tip then takes the keyboard.
  feedback.feedBackResult(true);
  AlertSheet* tip = testing::waitForSheet(window, QStringLiteral("tipView"));
  ASSERT_NE(tip, nullptr);
  // The wait lasts until the sheet is active and takes keys, so that the Return below goes to the
  // sheet.
  ASSERT_TRUE(testing::waitFor([tip] { return tip->isActiveWindow() && tip->acceptsKeys(); }, kWaitMs));
  // The QPointer becomes null if the sheet is deleted when answered. The wait below therefore
  // covers both a deleted sheet and a hidden one.
  const QPointer<AlertSheet> shown(tip);
  typeKey(Qt::Key_Return);
  ASSERT_TRUE(testing::waitFor([&] { return shown.isNull() || !shown->isVisible(); }, kWaitMs));
  EXPECT_TRUE(testing::waitFor([&] { return QApplication::focusWidget() == text; }, kWaitMs))
      << (QApplication::focusWidget() ? QApplication::focusWidget()->objectName().toStdString() : "none");
  typeKey(Qt::Key_B);
  // Only "b" is expected. The earlier "a" was cleared by the success, and the B key reaching the
  // text shows that focus came back to it.
  EXPECT_EQ(text->toPlainText(), QStringLiteral("b"));
}

// Each opens with the keyboard in its first field. Without a window manager
// a window has no title bar to close it with.
TEST_F(SettingsWindowsTest, EachOpensInItsFirstFieldClosesOnEscapeAndByItsOwnButtonAndNoneCarriesTheApplicationMenu) {
  SettingsWindowController settings(*uitily, &loginItems);
  AboutWindowController about("2.3.1");
  FeedBackWindowController feedback(baseServices(), [](const std::string&) { return true; });
  // Each pair holds a window and the object name of the widget that must have focus when that
  // window opens.
  const std::pair<QWidget*, const char*> windows[] = {{settings.widget(), "autoSavePasswordButton"},
                                                      {about.widget(), "closeButton"},
                                                      {feedback.widget(), "textView"}};
  for (const auto& opened : windows) {
    QWidget* const window = opened.first;
    const QString first = QString::fromLatin1(opened.second);
    SCOPED_TRACE(window->objectName().toStdString());
    // The window must contain no child menu named applicationMenu.
    EXPECT_EQ(window->findChild<QMenu*>(QStringLiteral("applicationMenu")), nullptr) << "the hall's";
    ASSERT_TRUE(testing::activateAndWait(window));
    EXPECT_TRUE(testing::waitFor(
        [&] { return QApplication::focusWidget() != nullptr && QApplication::focusWidget()->objectName() == first; },
        kWaitMs))
        << (QApplication::focusWidget() ? QApplication::focusWidget()->objectName().toStdString() : "none");
    // Escape is sent to the window's handle. The wait covers a hide that happens after the event
    // is handled.
    QTest::keyClick(window->windowHandle(), Qt::Key_Escape);
    EXPECT_TRUE(testing::waitFor([&] { return !window->isVisible(); }, kWaitMs));
    // The window is opened again so its own close button can be clicked. That close takes effect
    // at once, so no wait follows.
    ASSERT_TRUE(testing::activateAndWait(window));
    QTest::mouseClick(child<QPushButton>(window, "closeButton"), Qt::LeftButton);
    EXPECT_FALSE(window->isVisible());
  }
}

// The recharge window runs over a real purchase manager. The user has id 4711 and a balance of
// 1234567, the store offers the fake packages, and the payment host is the fixture's server, where
// the fake payment server answers using the same key.
class RechargeWindowTest : public SettingsWindowsTest {
 protected:
  // The same key goes into the manager's service keys and into the fake payment server, so
  // requests and server agree.
  static constexpr char kKey[] = "T3STKEY7-PAYMENT-0NLY5-F0RTESTS9";

  RechargeWindowTest() {
    // The fake network interfaces get one device, eth0, with a hardware address, and the default
    // route goes through it.
    interfaces.hardware("eth0", {0x02, 0x1C, 0x42, 0x0A, 0x0B, 0x0C});
    interfaces.defaultRoute = "eth0";
    session = std::make_unique<QVSession>(QVSessionEnvironment{&loop, &notifications, uitily.get(), {}});
    user = std::make_shared<QVCurrentUserItem>(*session);
    user->setID(4711);
    user->setValuesWithBalanceValue(1234567);
    // The user becomes the session's current user before the purchase manager is built on that
    // session.
    session->setCurrentUserItem(user);
    store.setProducts(qv::testing::FakeStore::packages());
    QVInAppPurchaseManager::Environment environment;
    environment.session = session.get();
    environment.http = &http;
    environment.store = &store;
    environment.paymentHost = server.BaseUrl();
    environment.keys =
        QVServiceKeys(std::map<std::string, std::string, std::less<>>{{servicekeys::kPaymentKey, kKey}});
    purchase = std::make_unique<QVInAppPurchaseManager>(std::move(environment));
    // The manager observes store transactions before any window opens.
    purchase->addTransactionObserver();
  }
  // The recharge controller goes first, because its environment points at the purchase manager.
  // The session then drops the user before the members are destroyed.
  ~RechargeWindowTest() override {
    recharge.reset();
    purchase.reset();
    session->setCurrentUserItem(nullptr);
  }

  // The window is built in each test after that test's store settings, so the first product load
  // sees them. Table and spinner are looked up once it is shown.
  void open() {
    RechargeWindowEnvironment environment;
    environment.purchase = purchase.get();
    environment.session = session.get();
    environment.customerServiceHost = "https://kefu.quaver.test";
    recharge = std::make_unique<RechargeWindowController>(baseServices(), std::move(environment));
    window = recharge->widget();
    showAndWait(window);
    table = child<QTableWidget>(window, "tableView");
    spinner = child<QProgressBar>(window, "progressIndicator");
  }
  // The products count as loaded when there are six rows, one for each fake package, and the
  // spinner is hidden.
  bool productsShown() {
    return testing::waitFor([&] { return table->rowCount() == 6 && !spinner->isVisible(); }, kWaitMs);
  }
  // Clicks the centre of the row's first cell, in the viewport coordinates that visualRect
  // returns.
  void clickRow(int row) {
    const QRect cell = table->visualRect(table->model()->index(row, 0));
    QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, cell.center());
  }

  std::unique_ptr<QVSession> session;
  std::shared_ptr<QVCurrentUserItem> user;
  CFakePaymentServer payment{server, kKey};
  qv::testing::FakeStore store{loop};
  std::unique_ptr<QVInAppPurchaseManager> purchase;
  std::unique_ptr<RechargeWindowController> recharge;
  RechargeWindow* window = nullptr;
  QTableWidget* table = nullptr;
  QProgressBar* spinner = nullptr;
};

TEST_F(RechargeWindowTest, TheBalanceIsGroupedInTheUsersLocaleAndTheProductsLoadWithTheSpinner) {
  // en_US groups thousands with commas, so 1234567 is shown as 1,234,567.
  QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
  // Product answers are held back so the spinner can be seen before they are released.
  store.holdProductAnswers();
  open();
  auto* balance = child<QLabel>(window, "balanceTextField");
  EXPECT_EQ(balance->text(), QStringLiteral("余额：1,234,567 Z点"));
  EXPECT_TRUE(spinner->isVisible());
  store.releaseProductAnswers();
  ASSERT_TRUE(productsShown());
  // The second column holds the package's price as localizedPrice formats it.
  EXPECT_EQ(table->item(0, 1)->text().toStdString(), localizedPrice(qv::testing::FakeStore::package("one", 12)));
  saveScreenshot(window, QStringLiteral("recharge"));

  // A balance change on the user reaches the label without reopening the window: 2500 is shown as
  // 2,500.
  user->setValuesWithBalanceValue(2500);
  EXPECT_TRUE(testing::waitFor([&] { return balance->text() == QStringLiteral("余额：2,500 Z点"); }, kWaitMs));

  // Shown again from the hall: the products reload under the spinner.
  recharge->getProductListContent();
  // The reload clears the rows at once, before any answer arrives.
  EXPECT_EQ(table->rowCount(), 0);
  EXPECT_TRUE(spinner->isVisible());
  ASSERT_TRUE(productsShown());
}

TEST_F(RechargeWindowTest, WhenNothingCanBeBoughtItsReasonTakesTheTablesPlaceAndCustomerServiceStaysWithinReach) {
  // The store refuses payments before the window opens, so the very first load shows the notice.
  store.setCanMakePayments(false);
  open();
  auto* notice = child<QLabel>(window, "noticeTextField");
  EXPECT_TRUE(notice->isVisible());
  EXPECT_EQ(notice->text().toStdString(), QMRechargeWindowController::kStoreUnavailableText);
  EXPECT_FALSE(table->isVisible()) << "an empty table would contradict the notice";
  saveScreenshot(window, QStringLiteral("recharge-unavailable"));

  // No browser could be opened: the address, to copy.
  browser.opens = false;
  QTest::mouseClick(child<QPushButton>(window, "connectKeFu"), Qt::LeftButton);
  AlertSheet* tip = testing::waitForSheet(window, QStringLiteral("tipView"));
  ASSERT_NE(tip, nullptr);
  // This address is customerServiceHost followed by the path and query that the window adds.
  const std::string address = "https://kefu.quaver.test/auto.aspx?uid=all&siteid=72";
  EXPECT_EQ(tip->alert().informativeText, QMBaseWindowController::kNoBrowserText + address);
  // The address in the tip can be selected with the mouse, so the user can copy it.
  EXPECT_TRUE(tip->findChild<QLabel*>(QStringLiteral("informativeText"))->textInteractionFlags() &
              Qt::TextSelectableByMouse);
  saveScreenshot(tip, QStringLiteral("recharge-no-browser"));
  EXPECT_TRUE(testing::pressSheetButton(tip, QStringLiteral("defaultButton")));

  // Products to buy: the table is back in place of the words.
  store.setCanMakePayments(true);
  // With payments allowed again, a reload brings the table back and hides the notice.
  recharge->getProductListContent();
  ASSERT_TRUE(productsShown());
  EXPECT_FALSE(notice->isVisible());
  EXPECT_TRUE(table->isVisible());
}

TEST_F(RechargeWindowTest, APickIsBusyUntilThePreCheckRefusesItWithItsReason) {
  open();
  ASSERT_TRUE(productsShown());
  // The fake payment server knows each product by its prefix followed by the package name.
  const std::string one = std::string(CFakePaymentServer::kProductPrefix) + "one";
  // A reason_type of 2 refuses the pick, and reason_content becomes the tip's text.
  payment.SetPreCheckAnswer(one, testbed::WebReply::Ok(R"({"reason_type": 2, "reason_content": "本月充值已达上限"})"));
  clickRow(0);
  // While the pre-check is pending, the table is disabled and the spinner shows. This is checked
  // before the answer's tip is read.
  EXPECT_FALSE(table->isEnabled());
  EXPECT_TRUE(spinner->isVisible());
  saveScreenshot(window, QStringLiteral("recharge-busy"));
  expectTip(window, "本月充值已达上限");
  EXPECT_TRUE(table->isEnabled());
  EXPECT_FALSE(spinner->isVisible());
  // A refused pick never reaches the store.
  EXPECT_TRUE(store.payments().empty());

  // Allowed now: the store takes the payment and the window is idle again.
  payment.SetPreCheckAnswer(one, testbed::WebReply::Ok(R"({"reason_type": 0})"));
  clickRow(0);
  // The wait needs both conditions together: the payment is recorded and the window is idle again.
  ASSERT_TRUE(testing::waitFor([&] { return store.payments().size() == 1 && table->isEnabled(); }, kWaitMs));
  EXPECT_FALSE(spinner->isVisible());
  // The selection is cleared, so the next pick is a fresh click.
  EXPECT_TRUE(table->selectedItems().isEmpty());

  // Without a network: the tip, and idle.
  network.setFlags(ReachabilityFlags{0});
  clickRow(1);
  expectTip(window, QMRechargeWindowController::kNoNetworkText);
  EXPECT_TRUE(table->isEnabled());
  EXPECT_FALSE(spinner->isVisible());
}

}  // namespace
}  // namespace qv::ui
