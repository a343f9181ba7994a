#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "client/model/QVInAppPurchaseProductItem.h"
#include "client/model/QVInAppPurchaseTransactionItem.h"
#include "client/platform/MainLoop.h"
#include "client/services/QVFormRequest.h"
#include "client/services/QVServiceKeys.h"
#include "client/services/purchase/StoreBackend.h"

namespace qv {

class QVHTTPClient;
class QVSession;
struct QVUploadReply;

// What the recharge window hears. Every method is optional; all are called
// on the main thread.
class QVInAppPurchaseWebClientDelegate {
 public:
  virtual ~QVInAppPurchaseWebClientDelegate() = default;
  // The packages that may be bought, in the payment server's order; nothing
  // when that could not be asked.
  virtual void OnEffectiveProducts(const std::optional<std::vector<StoreProduct>>& /*products*/) {}
  // The pre-check's answer for `productID`.
  virtual void OnResultCanRechangeWithProduct(bool /*allowed*/, const std::string& /*reason*/,
                                              const std::string& /*productID*/) {}
  // The store finished a purchase of `productID`.
  virtual void OnSucTransaction(const std::string& /*productID*/) {}
  // A failure (codes of QVInAppPurchaseManager): the package's identifier
  // for a store failure (nothing for an empty update), the transaction's for
  // a refused or held receipt.
  virtual void OnFailedTransaction(const std::optional<std::string>& /*identifier*/, int /*result*/,
                                   const std::optional<std::string>& /*reasonContent*/) {}
};

// The process-wide purchase manager: it knows the six packages, asks the
// store for their prices and the payment server which may be bought and
// whether one may be bought now, hands payments to the store, keeps every
// finished purchase in "path_tansactionList" until the payment server has
// accepted its receipt, and uploads the receipts one at a time with retries.
//
// Every purchase is credited to its buyer: the buyer travels with the
// payment through the store, and a purchase whose buyer is not known is held
// (reported with code 100) instead of being credited to whoever is signed
// in.
//
// Requests to the payment server are form POSTs signed with an MD5 digest
// over some of their values and the payment key (the service-keys setting,
// never logged); the server is spoken to over https only (plain http to a
// loopback address is allowed for a local test service). Main thread.
class QVInAppPurchaseManager final : public StoreTransactionObserver {
 public:
  static constexpr char kPreCheckPath[] = "/getPayReady.php";
  static constexpr char kPayStatePath[] = "/getPayState.php";
  static constexpr char kUploadPath[] = "/iospayMac1.php";
  // The key of the package-state request among the requests in flight.
  static constexpr char kPayStateRequestKey[] = "请求可以充值的档次列表";
  // The text that goes with every pre-check that allows a purchase, and
  // with every one that could not be asked.
  static constexpr char kServerBusyText[] = "服务器忙，请稍后尝试！";

  // Results of the operations.
  static constexpr int kRequestStarted = -1;
  static constexpr int kPaymentsDisabled = 1;
  static constexpr int kPreCheckSent = 1;
  static constexpr int kNoPackages = 2;
  static constexpr int kUnknownProduct = 2;
  static constexpr int kNoBuyer = 3;
  static constexpr int kNoNetwork = 1001;
  // Codes of OnFailedTransaction.
  static constexpr int kStoreFailed = 4;
  static constexpr int kStoreClientInvalid = 5;
  static constexpr int kStoreCancelled = 6;
  static constexpr int kStorePaymentInvalid = 7;
  static constexpr int kStoreNotAllowed = 8;
  static constexpr int kReceiptRefused = 20;
  static constexpr int kReceiptNotAccepted = 100;

  static constexpr std::chrono::seconds kProductsRetry{5};
  static constexpr std::chrono::seconds kUploadRetry{5};
  static constexpr std::chrono::seconds kNoNetworkRetry{30};
  // An upload whose end never arrives is given up after this long.
  static constexpr std::chrono::seconds kUploadTimeOut{180};
  static constexpr std::chrono::milliseconds kRequestTimeOut{10'000};
  // A receipt refused this many times in one run is dropped.
  static constexpr int kMaxRefusals = 6;

  struct Environment {
    QVSession* session = nullptr;   // must outlive the manager
    QVHTTPClient* http = nullptr;   // must outlive the manager
    StoreBackend* store = nullptr;  // must outlive the manager
    std::string paymentHost;        // "scheme://host[:port]"
    QVServiceKeys keys;
    std::chrono::milliseconds requestTimeOut = kRequestTimeOut;
  };

  // Reads the stored purchases and the last buyers, then starts uploading
  // (restoreTransactionObserver).
  explicit QVInAppPurchaseManager(Environment environment);
  // Answers still on their way are dropped.
  ~QVInAppPurchaseManager() override;
  QVInAppPurchaseManager(const QVInAppPurchaseManager&) = delete;
  QVInAppPurchaseManager& operator=(const QVInAppPurchaseManager&) = delete;

  // The process's manager, on the process's session and endpoints and a
  // store of its own (UnavailableStore: Linux has none); made on first use
  // and never destroyed.
  static QVInAppPurchaseManager& defaultManager();

  // Whether requests may go to `host`: https, or http to a loopback address.
  static bool isPaymentHostAddress(const std::string& host);

  // Not owned; the recharge window while it is open. A window that comes
  // hears, once per run, of each purchase held for want of a buyer.
  void setDelegate(QVInAppPurchaseWebClientDelegate* delegate);
  QVInAppPurchaseWebClientDelegate* delegate() const { return mDelegate; }

  const std::vector<QVInAppPurchaseProductItem>& inAppPurchaseProductList() const { return mPackages; }
  // The store's products for the packages, by the integer part of their
  // price, ascending.
  const std::vector<StoreProduct>& productList() const { return mProductList; }
  const QVTransactionList& transactionSaveList() const { return mTransactionSaveList; }
  // Who started the last purchase of each package (user id as text).
  const std::map<std::string, std::string>& productSaveList() const { return mProductSaveList; }
  // Refusals counted per transaction in this run.
  const std::map<std::string, int>& failList() const { return mFailList; }
  // A receipt upload is under way.
  bool islLoading() const { return mIslLoading; }
  // Whether a request to the payment server is in flight under `key` (a
  // product identifier, or kPayStateRequestKey).
  bool isRequesting(const std::string& key) const { return mRequests.contains(key); }

  // kPaymentsDisabled, kNoPackages, kRequestStarted (the store is asked); with
  // the products known already, getCanRechargeProductList's answer.
  int getProductListInfo();
  // kNoNetwork, or kRequestStarted (also while one is in flight).
  int getCanRechargeProductList();
  // kPreCheckSent (also while one for the product is in flight), or kNoNetwork.
  int getCanRechargeWithProductID(const std::string& productID);
  // kPaymentsDisabled, kUnknownProduct (not among the store's products),
  // kNoBuyer (nobody, or a guest, signed in), or kRequestStarted (queued).
  int addOnePurchase(const std::string& productID);
  // Listens to the store's payment queue.
  void addTransactionObserver();
  // Starts uploading the stored receipts.
  void restoreTransactionObserver();
  // Uploads the next stored receipt, unless one is under way.
  void submitTransactionReceipt();

  std::optional<StoreProduct> productWithProductIdentifier(const std::string& productID) const;
  const QVInAppPurchaseProductItem* productItemWithProIdentifier(const std::string& productID) const;

  // StoreTransactionObserver.
  void paymentQueueUpdatedTransactions(const std::vector<StoreTransaction>& transactions) override;

 private:
  // What to do with the end of a request, if the manager still lives.
  using Ended = std::function<void(QVInAppPurchaseManager&, const QVFormRequest&)>;

  void productsRequestDidReceiveResponse(std::vector<StoreProduct> products);
  void payStateEnded(const QVFormRequest& reply);
  void preCheckEnded(const std::string& productID, const QVFormRequest& reply);
  // Stores the purchase for its upload; false when it could not be stored
  // on disk.
  bool recordTransaction(const StoreTransaction& transaction);
  void failedTransaction(const StoreTransaction& transaction);
  // The next stored purchase that can go (its buyer and package known);
  // nothing when none can.
  const QVInAppPurchaseTransactionItem* nextUpload();
  void submitReceiptData(const QVInAppPurchaseTransactionItem& item);
  void uploadEnded(std::uint64_t upload, const std::string& transactionID, const QVFormRequest& reply);
  void handleSubmitRecharge(const std::string& transactionID, const std::optional<QVUploadReply>& reply);
  void updateTimeOut();
  // submitTransactionReceipt after `delay`, while a purchase can go.
  void scheduleUpload(Duration delay);
  void dropTransaction(const std::string& transactionID);
  bool archiveTransactions();
  void reportHeldTransactions();
  void reportFailure(const std::optional<std::string>& identifier, int result,
                     const std::optional<std::string>& reasonContent);
  bool hasNetwork() const;

  // Posts `fields` to `path` with the "sign" field set to the digest of
  // `signedValues` and the payment key; `ended` runs with the answer or the
  // failure on the main loop. Without the key or a usable host nothing is
  // sent and the request ends as a failure, later.
  std::shared_ptr<QVFormRequest> send(const char* path, QVFormFields fields, const std::string& signedValues,
                                      Ended ended);

  QVSession& mSession;
  IMainLoop& mLoop;
  QVHTTPClient& mHttp;
  StoreBackend& mStore;
  const std::string mPaymentHost;
  const QVServiceKeys mKeys;
  const std::chrono::milliseconds mRequestTimeOut;
  const std::vector<QVInAppPurchaseProductItem> mPackages;

  QVInAppPurchaseWebClientDelegate* mDelegate = nullptr;
  std::vector<StoreProduct> mProductList;
  QVTransactionList mTransactionSaveList;
  std::map<std::string, std::string> mProductSaveList;
  std::map<std::string, int> mFailList;
  bool mIslLoading = false;
  bool mObserving = false;
  bool mProductsRequested = false;
  // Each upload's number: an end that is not the current upload's is late.
  std::uint64_t mUpload = 0;
  std::map<std::string, std::shared_ptr<QVFormRequest>, std::less<>> mRequests;
  // Held purchases the delegate has heard of, and skipped ones logged.
  std::set<std::string> mHeldReported;
  std::set<std::string> mSkipLogged;
  // Posted calls and request ends run only while this lives.
  std::shared_ptr<QVInAppPurchaseManager*> mAlive;
};

}  // namespace qv
