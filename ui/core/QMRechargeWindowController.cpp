/*
 * Drives the recharge window: the user's balance, the store's products and a purchase in two
 * asynchronous steps. windowDidLoad makes the controller the purchase manager's delegate, shows
 * the balance, refreshes it on each balance notification and asks for products, which arrive in
 * OnEffectiveProducts. Picking a row asks the payment server's pre-check and sets the window busy.
 * OnResultCanRechangeWithProduct then hands the remembered product to addPurchase or goes idle.
 * The store's end of a payment comes back through OnSucTransaction or OnFailedTransaction, which
 * both return the window to idle.
 */
#include "ui/core/QMRechargeWindowController.h"

#include <cassert>
#include <utility>

#include "client/model/QVCurrentUserItem.h"
#include "client/model/QVSession.h"
#include "client/model/QVUitily.h"
#include "client/platform/Log.h"
#include "ui/core/QMViewUitily.h"

namespace qv::ui {

namespace {
using Purchase = QVInAppPurchaseManager;
}  // namespace

// Members initialise in declaration order, so mPurchase and mSession read their pointers from
// mEnvironment after the environment has been moved in.
QMRechargeWindowController::QMRechargeWindowController(ISheetWindow& window, BaseWindowServices services,
                                                       IRechargeView& view, RechargeWindowEnvironment environment)
    : QMBaseWindowController(window, std::move(services)),
      mView(view),
      mEnvironment(std::move(environment)),
      mPurchase(*mEnvironment.purchase),
      mSession(*mEnvironment.session) {
  assert(mEnvironment.purchase && mEnvironment.session && "the recharge window needs its managers");
}

QMRechargeWindowController::~QMRechargeWindowController() {
  // Clears the delegate only while it is still this window, so one installed since by another
  // controller stays in place.
  if (mPurchase.delegate() == this) mPurchase.setDelegate(nullptr);
}

// Only an order with an identifier and one of the two receipt rejections gets a tip. A non-empty
// reason is quoted; otherwise the user is sent to customer service.
std::optional<std::string> QMRechargeWindowController::failureTip(const std::optional<std::string>& identifier,
                                                                  int result,
                                                                  const std::optional<std::string>& reasonContent) {
  if (!identifier || (result != Purchase::kReceiptRefused && result != Purchase::kReceiptNotAccepted)) {
    return std::nullopt;
  }
  if (reasonContent && !reasonContent->empty()) {
    return "订单提交失败\n订单号：" + *identifier + "\n失败原因：" + *reasonContent + "。";
  }
  return "订单提交失败\n订单号：" + *identifier + "\n请联系客服。";
}

void QMRechargeWindowController::windowDidLoad() {
  // Set before the product request below so its answer reaches this controller.
  mPurchase.setDelegate(this);
  updateBalanceValue();
  mBalanceObserver = mSession.notifications().addObserver(kBalanceChange,
                                                          [this](const Notification&) { updateBalanceValue(); });
  getProductListContent();
}

void QMRechargeWindowController::getProductListContent() {
  // Clearing the table and its notice first lets a repeated request start from an empty table.
  setProductList({});
  mView.setNotice(std::nullopt);
  mView.setSpinnerRunning(true);
  const int answer = mPurchase.getProductListInfo();
  // The store or the payment server could not be asked (payments not
  // allowed here, no network): no products will come, so the spinner stops
  // and the empty table says why.
  if (answer != Purchase::kRequestStarted) {
    Log("recharge: the products could not be asked for (%d)", answer);
    mView.setSpinnerRunning(false);
    // Any other refusal falls back to the no-products notice.
    switch (answer) {
      case Purchase::kPaymentsDisabled:
        mView.setNotice(kStoreUnavailableText);
        break;
      case Purchase::kNoNetwork:
        mView.setNotice(kNoNetworkText);
        break;
      default:
        mView.setNotice(kNoProductsText);
        break;
    }
  }
}

void QMRechargeWindowController::updateBalanceValue() {
  const std::shared_ptr<QVCurrentUserItem> user = mSession.currentUserItem();
  // Without a signed-in user the balance reads 0. A balance of 1234567 shows as "1,234,567" with
  // decimalText and as "1234567" without it.
  const std::int64_t balance = user ? user->userBalance() : 0;
  mView.setBalanceText(balanceText(mEnvironment.decimalText ? mEnvironment.decimalText(balance)
                                                            : std::to_string(balance)));
}

bool QMRechargeWindowController::hasNetwork() const {
  return mSession.uitily().examineNetWorkStatus() != kNetworkNotReachable;
}

void QMRechargeWindowController::setProductList(std::vector<StoreProduct> products) {
  mProductList = std::move(products);
  std::vector<RechargeProductRow> rows;
  rows.reserve(mProductList.size());
  // Rows keep mProductList's order, so a table row index is also an index into mProductList, which
  // tableViewShouldSelectRow relies on.
  for (const StoreProduct& product : mProductList) {
    rows.push_back({product.productIdentifier, product.localizedTitle, localizedPrice(product)});
  }
  mView.setProducts(rows);
}

void QMRechargeWindowController::setBusy(bool busy) {
  mBusy = busy;
  mView.setTableEnabled(!busy);
  mView.setSpinnerRunning(busy);
}

bool QMRechargeWindowController::tableViewShouldSelectRow(int row) {
  // A row outside the list starts nothing and is still allowed.
  if (row < 0 || static_cast<std::size_t>(row) >= mProductList.size()) return true;
  const std::string productID = mProductList[static_cast<std::size_t>(row)].productIdentifier;
  // Only kNoNetwork is handled here. On any other answer the window stays busy until
  // OnResultCanRechangeWithProduct.
  if (mPurchase.getCanRechargeWithProductID(productID) == Purchase::kNoNetwork) {
    // No answer will ever come: the window stays usable.
    addTipView(kNoNetworkText);
    setBusy(false);
    return true;
  }
  // Remembered so the pre-check answer can be matched to this pick.
  mCurrentProductID = productID;
  setBusy(true);
  return true;
}

void QMRechargeWindowController::addPurchase(const std::string& productID) {
  const char* tip = nullptr;
  if (!hasNetwork()) {
    tip = kNoNetworkText;
  } else if (productID.empty()) {
    tip = kInvalidProductText;
  } else {
    switch (mPurchase.addOnePurchase(productID)) {
      case Purchase::kPaymentsDisabled:
        tip = kPaymentsDisabledText;
        break;
      case Purchase::kUnknownProduct:
        tip = kInvalidProductText;
        break;
      case Purchase::kNoBuyer:
        tip = kGuestText;
        break;
      default:
        // Queued with the store: busy until the store reports its end.
        return;
    }
  }
  addTipView(tip);
  setBusy(false);
}

void QMRechargeWindowController::connectKeFu() {
  openWebPage(mEnvironment.customerServiceHost + kCustomerServicePath);
}

void QMRechargeWindowController::OnEffectiveProducts(const std::optional<std::vector<StoreProduct>>& products) {
  mView.setSpinnerRunning(false);
  // A missing list counts as empty and brings up the no-products notice.
  setProductList(products.value_or(std::vector<StoreProduct>()));
  mView.setNotice(mProductList.empty() ? std::optional<std::string>(kNoProductsText) : std::nullopt);
}

void QMRechargeWindowController::OnResultCanRechangeWithProduct(bool allowed, const std::string& reason,
                                                                const std::string& productID) {
  // Reset before addPurchase, so a second allowing answer for the same product finds no match and
  // queues nothing twice. A refusal, or an answer for another product, only shows a non-empty
  // reason and goes idle.
  if (allowed && mCurrentProductID == productID) {
    mCurrentProductID.reset();
    addPurchase(productID);
    return;
  }
  if (!reason.empty()) addTipView(reason);
  setBusy(false);
}

void QMRechargeWindowController::transactionEnded() {
  setBusy(false);
  mView.clearSelection();
  mView.makeKeyWindow();
}

void QMRechargeWindowController::OnSucTransaction(const std::string& /*productID*/) { transactionEnded(); }

void QMRechargeWindowController::OnFailedTransaction(const std::optional<std::string>& identifier, int result,
                                                     const std::optional<std::string>& reasonContent) {
  // The window goes idle even when failureTip gives no tip.
  if (const std::optional<std::string> tip = failureTip(identifier, result, reasonContent)) addTipView(*tip);
  transactionEnded();
}

}  // namespace qv::ui
