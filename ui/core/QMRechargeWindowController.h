#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "client/platform/NotificationCenter.h"
#include "client/services/purchase/QVInAppPurchaseManager.h"
#include "ui/core/QMBaseWindowController.h"

namespace qv {
class QVSession;
}  // namespace qv

namespace qv::ui {

// One row of the product table.
struct RechargeProductRow {
  std::string productIdentifier;
  std::string title;
  std::string price;  // the store's price text
  friend bool operator==(const RechargeProductRow&, const RechargeProductRow&) = default;
};

// The recharge window's widgets as its controller drives them. The Qt
// library implements it; tests record. Main thread only.
class IRechargeView {
 public:
  virtual ~IRechargeView() = default;
  virtual void setBalanceText(const std::string& text) = 0;
  virtual void setProducts(const std::vector<RechargeProductRow>& rows) = 0;
  virtual void setTableEnabled(bool enabled) = 0;
  virtual void setSpinnerRunning(bool running) = 0;
  virtual void clearSelection() = 0;
  // The window becomes the key window.
  virtual void makeKeyWindow() = 0;
  // Why the product table is empty, shown over it; none hides the words.
  virtual void setNotice(const std::optional<std::string>& text) = 0;
};

// What the recharge window works with besides the base window's services.
struct RechargeWindowEnvironment {
  QVInAppPurchaseManager* purchase = nullptr;  // must outlive the controller
  QVSession* session = nullptr;                // the user's balance, "BalanceChange"; must outlive it
  // "scheme://host[:port]" of the customer-service site.
  std::string customerServiceHost;
  // A count written with the grouping of the user's locale ("1,234,567");
  // without it, plain digits.
  std::function<std::string(std::int64_t)> decimalText;
};

// The recharge window: the balance, the store products that may be bought,
// and a purchase of the one the user picks: the payment server's pre-check,
// then the store. From the pick until the pre-check is refused or the store
// reports the end of the payment the window is busy (the table disabled, the
// spinner running); otherwise idle. It is the purchase manager's delegate
// from windowDidLoad on, until it goes. Main thread only.
class QMRechargeWindowController final : public QMBaseWindowController, public QVInAppPurchaseWebClientDelegate {
 public:
  static constexpr char kBalanceChange[] = "BalanceChange";
  static constexpr char kNoNetworkText[] = "网络不可用,请检查网络设置";
  static constexpr char kInvalidProductText[] = "无效的商品，请您重新尝试！";
  static constexpr char kPaymentsDisabledText[] = "程序内部支付功能无效，请检查您的设置！";
  static constexpr char kGuestText[] = "您目前还是游客，请登录后重试！";
  // Why no product shows: this computer has no store to pay in, or it sells
  // none of the packages (yet).
  static constexpr char kStoreUnavailableText[] = "此电脑上无法购买Z点：本版本不支持程序内购买。";
  static constexpr char kNoProductsText[] = "暂时没有可购买的商品，请稍后再试。";
  // The customer-service page on its site.
  static constexpr char kCustomerServicePath[] = "/auto.aspx?uid=all&siteid=72";

  // `window` and `view` must outlive the controller.
  QMRechargeWindowController(ISheetWindow& window, BaseWindowServices services, IRechargeView& view,
                             RechargeWindowEnvironment environment);
  ~QMRechargeWindowController() override;

  // "余额：<balance> Z点".
  static std::string balanceText(const std::string& balance) { return "余额：" + balance + " Z点"; }
  // The failure tip for an order; nothing for results that have none.
  static std::optional<std::string> failureTip(const std::optional<std::string>& identifier, int result,
                                               const std::optional<std::string>& reasonContent);

  // When the window has loaded: the purchase manager's delegate, the
  // balance, and the products.
  void windowDidLoad();
  // Empties the table and asks for the products, the spinner running until
  // they come.
  void getProductListContent();
  void updateBalanceValue();
  // The user picked the table's row `row`; the selection is always allowed.
  bool tableViewShouldSelectRow(int row);
  void addPurchase(const std::string& productID);
  void connectKeFu();

  const std::vector<StoreProduct>& productList() const { return mProductList; }
  const std::optional<std::string>& currentProductID() const { return mCurrentProductID; }
  bool busy() const { return mBusy; }

  // QVInAppPurchaseWebClientDelegate.
  void OnEffectiveProducts(const std::optional<std::vector<StoreProduct>>& products) override;
  void OnResultCanRechangeWithProduct(bool allowed, const std::string& reason, const std::string& productID) override;
  void OnSucTransaction(const std::string& productID) override;
  void OnFailedTransaction(const std::optional<std::string>& identifier, int result,
                           const std::optional<std::string>& reasonContent) override;

 private:
  void setProductList(std::vector<StoreProduct> products);
  void setBusy(bool busy);
  // Idle again after a payment ended, its row no longer selected.
  void transactionEnded();
  bool hasNetwork() const;

  IRechargeView& mView;
  const RechargeWindowEnvironment mEnvironment;
  QVInAppPurchaseManager& mPurchase;
  QVSession& mSession;
  std::vector<StoreProduct> mProductList;
  std::optional<std::string> mCurrentProductID;
  bool mBusy = false;
  ObserverToken mBalanceObserver;
};

}  // namespace qv::ui
