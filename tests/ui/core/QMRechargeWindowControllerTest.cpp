// The recharge window's logic over the real purchase manager, a scripted
// store and the fake payment server on loopback: the products, the balance,
// the busy and idle states through a pick, its pre-check, the purchase's
// immediate answers and the store's and the payment server's ends.
#include "ui/core/QMRechargeWindowController.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "client/model/QVCurrentUserItem.h"
#include "client/services/QVHTTPClient.h"
#include "testbed/web/FakePaymentServer.h"
#include "testbed/web/FakeWebServer.h"
#include "tests/client/support/FakeStore.h"
#include "tests/client/support/SessionFixture.h"
#include "tests/ui/support/QuietWindowServices.h"
#include "tests/ui/support/RecordingSheets.h"
#include "tests/ui/support/TestViewUitily.h"
#include "tests/ui/support/ViewUitilyFixture.h"

namespace qv::ui {
namespace {

using testbed::CFakePaymentServer;
using testbed::WebReply;
using qv::testing::FakeStore;
using C = QMRechargeWindowController;
using Answer = CFakePaymentServer::UploadAnswer;

// The same key goes to the purchase manager and to the fake payment server.
constexpr char kKey[] = "T3STKEY7-PAYMENT-0NLY5-F0RTESTS9";
constexpr char kKeFu[] = "https://kefu.quaver.test";
// Built from the server's product prefix; the first store package, so it is row 0 once the
// products load.
const std::string kOne = std::string(CFakePaymentServer::kProductPrefix) + "one";
constexpr char kFirstTransaction[] = "1000000001";

// What the window shows now.
struct RecordingRechargeView final : IRechargeView {
  void setBalanceText(const std::string& text) override { balance = text; }
  void setProducts(const std::vector<RechargeProductRow>& shown) override { rows = shown; }
  void setTableEnabled(bool enabled) override { tableEnabled = enabled; }
  void setSpinnerRunning(bool running) override { spinning = running; }
  void clearSelection() override { ++selectionCleared; }
  void makeKeyWindow() override { ++madeKey; }
  void setNotice(const std::optional<std::string>& text) override { notice = text; }

  std::string balance;
  std::vector<RechargeProductRow> rows;
  bool tableEnabled = true;
  bool spinning = false;
  int selectionCleared = 0;
  int madeKey = 0;
  std::optional<std::string> notice;
};

class RechargeFixture : public qv::testing::SessionFixture {
 protected:
  RechargeFixture() {
    interfaces.hardware("eth0", {0x02, 0x1C, 0x42, 0x0A, 0x0B, 0x0C});
    interfaces.defaultRoute = "eth0";
    // The store offers the standard packages; the products test expects six rows from them.
    store.setProducts(FakeStore::packages());
    viewUitily = testing::makeTestViewUitily(loop, notifications, *uitily, http, decoder, browser,
                                             std::chrono::seconds(15));
    QVInAppPurchaseManager::Environment environment;
    environment.session = session.get();
    environment.http = &http;
    environment.store = &store;
    // Receipts and pre-checks go to the fake server on loopback.
    environment.paymentHost = server.BaseUrl();
    environment.keys =
        QVServiceKeys(std::map<std::string, std::string, std::less<>>{{servicekeys::kPaymentKey, kKey}});
    purchase = std::make_unique<QVInAppPurchaseManager>(std::move(environment));
    purchase->addTransactionObserver();
    user = std::make_shared<QVCurrentUserItem>(*session);
    user->setID(4711);
    // User 4711 is the buyer whose ledger the queued-payment test reads.
    session->setCurrentUserItem(user);
  }
  // The controller is the purchase manager's delegate while it lives, so it must go before the
  // manager.
  ~RechargeFixture() override {
    controller.reset();
    purchase.reset();
  }

  // Opens the window; `grouped` writes the balance with commas.
  void open(bool grouped = false) {
    RechargeWindowEnvironment environment;
    environment.purchase = purchase.get();
    environment.session = session.get();
    environment.customerServiceHost = kKeFu;
    if (grouped) environment.decimalText = [](std::int64_t value) { return commas(value); };
    controller = std::make_unique<C>(sheets, testing::quietWindowServices(loop, *uitily, *viewUitily), view,
                                     std::move(environment));
    controller->windowDidLoad();
  }
  static std::string commas(std::int64_t value) {
    std::string digits = std::to_string(value);
    // Inserts from the right every three digits. "1234567" gets a comma at 4, giving "1234,567",
    // then at 1, giving "1,234,567"; for "89" the start is −1, so nothing is inserted.
    for (int at = static_cast<int>(digits.size()) - 3; at > 0; at -= 3) {
      digits.insert(static_cast<std::size_t>(at), 1, ',');
    }
    return digits;
  }
  // The products arrived.
  void openWithProducts() {
    open();
    // Waits until the product rows have arrived.
    ASSERT_TRUE(loop.runUntil([&] { return !view.rows.empty(); }));
  }
  // Picks the first product; true once the window is idle again.
  bool pickFirstAndSettle() {
    controller->tableViewShouldSelectRow(0);
    // True once the controller leaves its busy state; false if the wait runs out.
    return loop.runUntil([&] { return !controller->busy(); });
  }
  // Idle means the table takes picks, the spinner is stopped, and the controller is not busy.
  bool idle() const { return view.tableEnabled && !view.spinning && !controller->busy(); }

  RecordingRechargeView view;
  testing::RecordingSheets sheets;
  testing::TextPictureDecoder decoder;
  testing::RecordingBrowser browser;
  QVHTTPClient http{loop};
  testbed::FakeWebServer server;
  // Made after `server`, which it serves from.
  CFakePaymentServer payment{server, kKey};
  FakeStore store{loop};
  std::unique_ptr<QMViewUitily> viewUitily;
  std::unique_ptr<QVInAppPurchaseManager> purchase;
  std::shared_ptr<QVCurrentUserItem> user;
  std::unique_ptr<C> controller;
};

class QMRechargeWindowControllerTest : public RechargeFixture {};

TEST_F(QMRechargeWindowControllerTest, TheProductsLoadWithTheSpinnerAndReloadEachTimeTheWindowIsShownAgain) {
  open();
  // Opening makes the controller the purchase manager's delegate; resetting it at the end clears
  // that.
  EXPECT_EQ(purchase->delegate(), controller.get());
  EXPECT_TRUE(view.spinning);
  EXPECT_TRUE(view.rows.empty());
  ASSERT_TRUE(loop.runUntil([&] { return !view.spinning; }));
  ASSERT_EQ(view.rows.size(), 6u);
  EXPECT_EQ(view.rows[0].productIdentifier, kOne);
  EXPECT_EQ(view.rows[0].price, localizedPrice(FakeStore::package("one", 12)));
  EXPECT_TRUE(view.tableEnabled);

  // With only kOne on sale, the reload shows one row.
  payment.SetOnSale({kOne});
  controller->getProductListContent();
  // The rows are emptied at once, before any answer arrives.
  EXPECT_TRUE(view.rows.empty()) << "emptied while the products are asked for";
  EXPECT_TRUE(view.spinning);
  ASSERT_TRUE(loop.runUntil([&] { return !view.spinning; }));
  ASSERT_EQ(view.rows.size(), 1u);

  controller.reset();
  EXPECT_EQ(purchase->delegate(), nullptr);
}

TEST_F(QMRechargeWindowControllerTest, WithoutAStoreThatTakesPaymentsTheSpinnerStopsAndTheWindowSaysSo) {
  store.setCanMakePayments(false);
  open();
  // With payments off, the spinner never starts and the notice replaces the products.
  EXPECT_FALSE(view.spinning);
  EXPECT_TRUE(view.rows.empty());
  EXPECT_EQ(view.notice, std::optional<std::string>(C::kStoreUnavailableText));

  // Once the store takes payments, the products replace the words.
  store.setCanMakePayments(true);
  // The notice clears as soon as the reload starts, before the products arrive.
  controller->getProductListContent();
  EXPECT_EQ(view.notice, std::nullopt);
  ASSERT_TRUE(loop.runUntil([&] { return !view.rows.empty(); }));
  EXPECT_EQ(view.notice, std::nullopt);
}

TEST_F(QMRechargeWindowControllerTest, TheBalanceIsGroupedAndFollowsBalanceChange) {
  user->setValuesWithBalanceValue(1234567);
  // Runs the pending balance change before the window opens, so the first text already holds it.
  loop.runPending();
  open(true);
  EXPECT_EQ(view.balance, "余额：1,234,567 Z点");
  user->setValuesWithBalanceValue(89);
  // A balance change only reaches the window when the loop runs.
  EXPECT_EQ(view.balance, "余额：1,234,567 Z点");
  loop.runPending();
  EXPECT_EQ(view.balance, "余额：89 Z点");
  controller.reset();
  // After the controller is gone, a change must find no observer left.
  user->setValuesWithBalanceValue(5);
  loop.runPending();  // nobody observes any more
}

TEST_F(QMRechargeWindowControllerTest, APreCheckRefusedWithAReasonShowsItAndTheWindowIsIdleAgain) {
  openWithProducts();
  // A refusal whose reason text is shown as the tip.
  payment.SetPreCheckAnswer(kOne, WebReply::Ok(R"({"reason_type": 2, "reason_content": "本月充值已达上限"})"));
  controller->tableViewShouldSelectRow(0);
  // The pick makes the window busy at once and remembers the product before the pre-check answers.
  EXPECT_FALSE(view.tableEnabled);
  EXPECT_TRUE(view.spinning);
  EXPECT_EQ(controller->currentProductID(), kOne);
  ASSERT_TRUE(loop.runUntil([&] { return !controller->busy(); }));
  EXPECT_TRUE(idle());
  EXPECT_EQ(sheets.tipTexts(), std::vector<std::string>{"本月充值已达上限"});
  EXPECT_TRUE(store.payments().empty());
}

TEST_F(QMRechargeWindowControllerTest, WithoutANetworkThePickShowsTheTipAndStaysIdle) {
  openWithProducts();
  // No reachability flags count as no network, so the pick stops before any pre-check is sent.
  network.setFlags(ReachabilityFlags{0});
  EXPECT_TRUE(controller->tableViewShouldSelectRow(0));
  EXPECT_TRUE(idle());
  EXPECT_EQ(sheets.tipTexts(), std::vector<std::string>{C::kNoNetworkText});
  EXPECT_TRUE(payment.RequestsTo(CFakePaymentServer::kPreCheckPath).empty());
}

TEST_F(QMRechargeWindowControllerTest, AnAllowedPreCheckStartsThePurchaseWhoseImmediateAnswersGiveTheirTips) {
  openWithProducts();
  struct Case {
    const char* what;
    std::function<void()> arrange;
    std::optional<std::string> tip;
  };
  // Each refusal happens after the pre-check allowed the pick. Its tip shows, and the product is
  // dropped.
  const Case cases[] = {
      {"payments not allowed", [&] { store.setCanMakePayments(false); }, C::kPaymentsDisabledText},
      {"a guest", [&] { user->setIsGuest(true); }, C::kGuestText},
  };
  for (const Case& row : cases) {
    SCOPED_TRACE(row.what);
    sheets.sheets.clear();
    row.arrange();
    ASSERT_TRUE(pickFirstAndSettle());
    EXPECT_TRUE(idle());
    EXPECT_EQ(sheets.tipTexts(), std::vector<std::string>{*row.tip});
    EXPECT_FALSE(controller->currentProductID()) << "taken when the pre-check allowed it";
    // Restores the store and the user for the next row.
    store.setCanMakePayments(true);
    user->setIsGuest(false);
  }
  EXPECT_TRUE(store.payments().empty());

  // A product the store does not sell, and none.
  for (const std::string& id : {std::string("com.other.app.gold"), std::string()}) {
    sheets.sheets.clear();
    controller->addPurchase(id);
    EXPECT_EQ(sheets.tipTexts(), std::vector<std::string>{C::kInvalidProductText});
    EXPECT_TRUE(idle());
  }
  // No network when the purchase starts.
  sheets.sheets.clear();
  network.setFlags(ReachabilityFlags{0});
  controller->addPurchase(kOne);
  EXPECT_EQ(sheets.tipTexts(), std::vector<std::string>{C::kNoNetworkText});
  EXPECT_TRUE(store.payments().empty());
}

TEST_F(QMRechargeWindowControllerTest, AQueuedPaymentKeepsTheWindowBusyUntilTheStoreSucceeds) {
  openWithProducts();
  // A purchased transaction that the store holds back until completeDeferred.
  store.scriptPayments({{StoreTransactionState::kPurchased, kStoreErrorUnknown, true, /*deferred=*/true}});
  controller->tableViewShouldSelectRow(0);
  ASSERT_TRUE(loop.runUntil([&] { return store.payments().size() == 1; }));
  loop.runPending();
  EXPECT_TRUE(controller->busy()) << "-1: the payment is with the store";
  EXPECT_FALSE(view.tableEnabled);
  EXPECT_TRUE(view.spinning);

  store.completeDeferred();
  ASSERT_TRUE(loop.runUntil([&] { return !controller->busy(); }));
  EXPECT_TRUE(idle());
  // Success clears the selection and makes the window key again, with no tip.
  EXPECT_EQ(view.selectionCleared, 1);
  EXPECT_EQ(view.madeKey, 1);
  EXPECT_TRUE(sheets.sheets.empty());
  // The receipt reaches the payment server, which credits the buyer.
  ASSERT_TRUE(loop.runUntil([&] { return payment.CreditedTransactions().contains(kFirstTransaction); }));
  // The fake server credits user 4711 with the product's points.
  EXPECT_EQ(payment.Ledger()[4711], CFakePaymentServer::PointsOf(kOne));
  EXPECT_TRUE(sheets.sheets.empty());
}

TEST_F(QMRechargeWindowControllerTest, FailuresOfTheReceiptGiveTheOrderTip) {
  openWithProducts();
  struct Case {
    const char* what;
    Answer answer;
    const char* ending;
  };
  const Case cases[] = {
      {"refused with a reason (20)", Answer::Fail(10, "订单重复"), "失败原因：订单重复。"},
      {"refused without one (20)", Answer::Fail(10), "请联系客服。"},
      {"not accepted (100)", Answer::Reply(WebReply::Ok("<html>busy</html>")), "请联系客服。"},
  };
  // The store numbers its transactions from 1000000001 on.
  int transaction = 1000000001;
  // Each pick makes one store transaction, so each row's id is the previous one plus one.
  for (const Case& row : cases) {
    SCOPED_TRACE(row.what);
    const std::string id = std::to_string(transaction++);
    sheets.sheets.clear();
    payment.ScriptUpload(id, {row.answer});
    ASSERT_TRUE(pickFirstAndSettle());
    // The tip comes after the window is idle again, once the receipt's answer arrives.
    ASSERT_TRUE(loop.runUntil([&] { return !sheets.tipTexts().empty(); }));
    EXPECT_EQ(sheets.tipTexts(), std::vector<std::string>{"订单提交失败\n订单号：" + id + "\n" + row.ending});
    EXPECT_TRUE(idle());
  }
  // The table of results: only 20 and 100 with an id give a tip.
  EXPECT_EQ(C::failureTip("T", QVInAppPurchaseManager::kReceiptRefused, "R"),
            "订单提交失败\n订单号：T\n失败原因：R。");
  // An empty reason counts as none and gives the customer-service ending.
  EXPECT_EQ(C::failureTip("T", QVInAppPurchaseManager::kReceiptRefused, ""), "订单提交失败\n订单号：T\n请联系客服。");
  EXPECT_EQ(C::failureTip("T", QVInAppPurchaseManager::kReceiptNotAccepted, std::nullopt),
            "订单提交失败\n订单号：T\n请联系客服。");
  EXPECT_EQ(C::failureTip("T", QVInAppPurchaseManager::kReceiptNotAccepted, "R"),
            "订单提交失败\n订单号：T\n失败原因：R。");
  // A cancelled payment and a missing transaction id both give no tip.
  EXPECT_FALSE(C::failureTip("T", QVInAppPurchaseManager::kStoreCancelled, "R"));
  EXPECT_FALSE(C::failureTip(std::nullopt, QVInAppPurchaseManager::kReceiptRefused, "R"));
}

TEST_F(QMRechargeWindowControllerTest, ACancelledPaymentShowsNoTipAndTheWindowIsIdleAgain) {
  openWithProducts();
  // A payment the user cancelled ends with no tip.
  store.scriptPayments({{StoreTransactionState::kFailed, kStoreErrorPaymentCancelled}});
  controller->tableViewShouldSelectRow(0);
  ASSERT_TRUE(loop.runUntil([&] { return store.finished().size() == 1; }));
  ASSERT_TRUE(loop.runUntil([&] { return !controller->busy(); }));
  EXPECT_TRUE(idle());
  EXPECT_EQ(view.selectionCleared, 1);
  EXPECT_TRUE(sheets.sheets.empty());
}

TEST_F(QMRechargeWindowControllerTest, CustomerServiceOpensItsPage) {
  open();
  controller->connectKeFu();
  // The page is the configured host followed by the controller's customer-service path.
  EXPECT_EQ(browser.opened, std::vector<std::string>{std::string(kKeFu) + C::kCustomerServicePath});
}

}  // namespace
}  // namespace qv::ui
