/*
 * Runs in-app purchases: it loads the store's products for the offered packages, asks the payment
 * server which are on sale and whether one may be bought, and adds payments to the store.
 * Completed transactions are stored in an archived list and uploaded one at a time to the payment
 * server, which drops them on success or on certain refusals. mIslLoading and the counter mUpload
 * keep a single upload in flight, a timeout gives up a stuck one, and a delayed task queues the
 * next. Each request is signed with the payment key and is sent only to an https or loopback host.
 * Replies reach the manager through the weak mAlive pointer, so they are dropped once the manager
 * is gone.
 */
#include "client/services/purchase/QVInAppPurchaseManager.h"

#include <arpa/inet.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <random>

#include <nlohmann/json.hpp>

#include "client/model/QVBase64.h"
#include "client/model/QVCurrentRoomItem.h"
#include "client/model/QVCurrentUserItem.h"
#include "client/model/QVSession.h"
#include "client/model/QVStringCategory.h"
#include "client/model/QVUitily.h"
#include "client/platform/Log.h"
#include "client/platform/MainLoop.h"
#include "client/platform/Paths.h"
#include "client/services/QVHTTPClient.h"
#include "client/services/QVWebHosts.h"
#include "client/services/purchase/QVPaymentReplies.h"

namespace qv {
namespace {

// Keys for delayed tasks posted on the main loop with this manager as owner: posting under a key
// first cancels the earlier task, and the destructor cancels them all.
constexpr char kProductsRetryKey[] = "productsRetry";
constexpr char kUploadKey[] = "upload";
constexpr char kUploadTimeOutKey[] = "uploadTimeOut";
// Sent as the upload's paytype and part of its signed string.
constexpr char kPayType[] = "card";
// send() replaces this field's value with the request's signature.
constexpr char kSignField[] = "sign";
// Purchases the store left without an identifier are stored under one of
// ours, which the server can tell from the store's.
constexpr char kGeneratedIDPrefix[] = "local-";

// Sent with every request and part of every signed string.
std::string clientID() { return std::to_string(QVInAppPurchaseProductItem::kClientProID); }

// The buyer a payment carries: a positive account id in decimal; 0 when it
// carries none.
std::int64_t buyerOf(const StorePayment& payment) {
  const std::string& text = payment.applicationUsername;
  std::int64_t id = 0;
  // The whole text must be consumed: "12x" stops at x and fails the end check, "-5" parses but
  // fails id <= 0, and an empty text fails to parse, so each of these yields 0.
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), id);
  if (error != std::errc() || end != text.data() + text.size() || id <= 0) return 0;
  return id;
}

// Produces the prefix plus 32 lowercase hex digits: eight draws from random_device, each
// contributing its lowest four nibbles, lowest first.
std::string generatedTransactionID() {
  std::random_device random;
  std::string id = kGeneratedIDPrefix;
  static constexpr char kHex[] = "0123456789abcdef";
  for (int i = 0; i < 8; ++i) {
    std::uint32_t word = random();
    for (int nibble = 0; nibble < 4; ++nibble, word >>= 4) id.push_back(kHex[word & 0x0F]);
  }
  return id;
}

// The integer part of a price, for ordering; 0 for a price that is no number.
double integerPart(double price) { return std::isfinite(price) ? std::trunc(price) : 0; }

}  // namespace

// Both archives are loaded before the first upload attempt. Product entries are kept only when
// their buyer is a string, and a missing or non-object product archive leaves the map empty.
QVInAppPurchaseManager::QVInAppPurchaseManager(Environment environment)
    : mSession(*environment.session),
      mLoop(mSession.loop()),
      mHttp(*environment.http),
      mStore(*environment.store),
      mPaymentHost(std::move(environment.paymentHost)),
      mKeys(std::move(environment.keys)),
      mRequestTimeOut(environment.requestTimeOut),
      mPackages(QVInAppPurchaseProductItem::packages()),
      mAlive(std::make_shared<QVInAppPurchaseManager*>(this)) {
  // A host that fails the check is only logged here; send() then ends each request as a connection
  // failure without sending it.
  if (!isPaymentHostAddress(mPaymentHost)) {
    Log("purchase: payment host %s is neither https nor loopback; nothing is sent to it",
        mPaymentHost.c_str());
  }
  QVUitily& uitily = mSession.uitily();
  if (const std::optional<nlohmann::json> archived = uitily.localTransactionList()) {
    mTransactionSaveList = transactionListFromArchive(*archived);
  }
  if (const std::optional<nlohmann::json> archived = uitily.localProductList(); archived && archived->is_object()) {
    for (const auto& [product, buyer] : archived->items()) {
      if (buyer.is_string()) mProductSaveList.emplace(product, buyer.get<std::string>());
    }
  }
  // Starts uploading any transaction already stored. No delegate is set yet, so held transactions
  // are not reported now.
  restoreTransactionObserver();
}

QVInAppPurchaseManager::~QVInAppPurchaseManager() {
  // The delayed tasks capture the raw this pointer, so they must not outlive the manager.
  mLoop.cancelAllDelayed(this);
  if (mObserving) mStore.removeTransactionObserver(this);
}

QVInAppPurchaseManager& QVInAppPurchaseManager::defaultManager() {
  // Like the web-service manager: never destroyed, its HTTP client's thread
  // joined when the process ends.
  static QVHTTPClient http(defaultMainLoop());
  static UnavailableStore store;
  // Made by the first caller and never deleted, so the returned reference stays valid until the
  // process ends.
  static QVInAppPurchaseManager* manager = [] {
    Environment environment;
    environment.session = &QVSession::defaultSession();
    environment.http = &http;
    environment.store = &store;
    environment.paymentHost = webHostAddress(QVWebHost::kPayment);
    environment.keys = QVServiceKeys::load(defaultPaths().bundleResource("serviceKeys", "json"));
    return new QVInAppPurchaseManager(std::move(environment));
  }();
  return *manager;
}

bool QVInAppPurchaseManager::isPaymentHostAddress(const std::string& host) {
  if (!isWebHostAddress(host)) return false;
  if (host.starts_with("https://")) return true;
  // Past the https case, the first seven characters are treated as the http scheme and cut off.
  std::string_view name = std::string_view(host).substr(std::string_view("http://").size());
  if (name.ends_with('/')) name.remove_suffix(1);
  if (name.starts_with("[::1]")) return name.size() == 5 || name[5] == ':';
  name = name.substr(0, name.find(':'));
  if (name == "localhost") return true;
  in_addr address{};
  return ::inet_pton(AF_INET, std::string(name).c_str(), &address) == 1 &&
         (ntohl(address.s_addr) >> 24) == 127;
}

void QVInAppPurchaseManager::setDelegate(QVInAppPurchaseWebClientDelegate* delegate) {
  // Held transactions already reported stay in mHeldReported, so a new delegate hears only those
  // not reported before.
  mDelegate = delegate;
  if (delegate == nullptr) return;
  // Later, so that the window has finished opening when it hears.
  std::weak_ptr<QVInAppPurchaseManager*> alive = mAlive;
  mLoop.post([alive] {
    if (const auto manager = alive.lock()) (*manager)->reportHeldTransactions();
  });
}

bool QVInAppPurchaseManager::hasNetwork() const {
  return mSession.uitily().examineNetWorkStatus() != kNetworkNotReachable;
}

std::optional<StoreProduct> QVInAppPurchaseManager::productWithProductIdentifier(const std::string& productID) const {
  // Searches only the products the store has returned; the result is a copy.
  const auto found = std::ranges::find(mProductList, productID, &StoreProduct::productIdentifier);
  if (found == mProductList.end()) return std::nullopt;
  return *found;
}

const QVInAppPurchaseProductItem* QVInAppPurchaseManager::productItemWithProIdentifier(
    const std::string& productID) const {
  const auto found = std::ranges::find(mPackages, productID, &QVInAppPurchaseProductItem::proIdentifier);
  return found == mPackages.end() ? nullptr : &*found;
}

// Loading the packages.

int QVInAppPurchaseManager::getProductListInfo() {
  // Once the store's products are known, the call goes straight to asking the payment server which
  // of them are on sale.
  if (!mProductList.empty()) return getCanRechargeProductList();
  if (!mStore.canMakePayments()) return kPaymentsDisabled;
  std::vector<std::string> identifiers;
  for (const QVInAppPurchaseProductItem& package : mPackages) identifiers.push_back(package.proIdentifier());
  if (identifiers.empty()) return kNoPackages;
  if (mProductsRequested) return kRequestStarted;  // its answer serves this call too
  mProductsRequested = true;
  // A request starts now, so a retry still waiting would only duplicate it.
  mLoop.cancelDelayed(this, kProductsRetryKey);
  std::weak_ptr<QVInAppPurchaseManager*> alive = mAlive;
  mStore.startProductsRequest(identifiers, [alive](std::vector<StoreProduct> products) {
    if (const auto manager = alive.lock()) (*manager)->productsRequestDidReceiveResponse(std::move(products));
  });
  return kRequestStarted;
}

void QVInAppPurchaseManager::productsRequestDidReceiveResponse(std::vector<StoreProduct> products) {
  // Cleared first so that the retry, or any later call, can request again.
  mProductsRequested = false;
  // With no products the delegate hears nothing now; the retry re-enters getProductListInfo after
  // kProductsRetry.
  if (products.empty()) {
    Log("purchase: the store knows none of the packages; asking again in %lld s",
        static_cast<long long>(kProductsRetry.count()));
    mLoop.postDelayed(this, kProductsRetryKey, kProductsRetry, [this] { getProductListInfo(); });
    return;
  }
  // Orders by the integer part of the price, keeping the store's order among equal keys: prices
  // 0.99, 0.49 and 1.99 sort as 0.99, 0.49, 1.99.
  std::ranges::stable_sort(products, {}, [](const StoreProduct& product) { return integerPart(product.price); });
  mProductList = std::move(products);
  // getCanRechargeProductList returns something other than kRequestStarted only for no network;
  // the delegate then hears nullopt at once instead of an answer.
  if (getCanRechargeProductList() != kRequestStarted && mDelegate != nullptr) {
    mDelegate->OnEffectiveProducts(std::nullopt);
  }
}

int QVInAppPurchaseManager::getCanRechargeProductList() {
  if (!hasNetwork()) return kNoNetwork;
  // One on-sale request at a time: a call made while one runs is served by that request's answer.
  if (isRequesting(kPayStateRequestKey)) return kRequestStarted;
  const std::string userID = std::to_string(mSession.currentUserID());
  const std::string mac = mSession.uitily().uniqueGlobalDeviceIdentifier().value_or("");
  // The signed string is the user id, device id and client id joined; the device id is empty when
  // there is none.
  mRequests[kPayStateRequestKey] =
      send(kPayStatePath, {{"user_id", userID}, {"mac", mac}, {"clientid", clientID()}, {kSignField, ""}},
           userID + mac + clientID(),
           [](QVInAppPurchaseManager& manager, const QVFormRequest& reply) { manager.payStateEnded(reply); });
  return kRequestStarted;
}

void QVInAppPurchaseManager::payStateEnded(const QVFormRequest& reply) {
  mRequests.erase(kPayStateRequestKey);
  // Stays nullopt on a network error or an unreadable reply. A readable reply gives the on-sale
  // identifiers that match loaded products, in the server's order, and may be empty.
  std::optional<std::vector<StoreProduct>> products;
  if (!reply.error()) {
    if (const std::optional<std::vector<std::string>> onSale = payStateReplyFromBytes(reply.responseData())) {
      products.emplace();
      for (const std::string& identifier : *onSale) {
        if (std::optional<StoreProduct> product = productWithProductIdentifier(identifier)) {
          products->push_back(std::move(*product));
        }
      }
    } else {
      Log("purchase: the packages on sale cannot be read from the payment server's answer");
    }
  }
  if (mDelegate != nullptr) mDelegate->OnEffectiveProducts(products);
}

// The pre-check.

int QVInAppPurchaseManager::getCanRechargeWithProductID(const std::string& productID) {
  // Checked before the network, so a repeated pre-check of the same product while one runs reports
  // kPreCheckSent and sends nothing.
  if (isRequesting(productID)) return kPreCheckSent;
  if (!hasNetwork()) return kNoNetwork;
  const std::string userID = std::to_string(mSession.currentUserID());
  const std::string mac = mSession.uitily().uniqueGlobalDeviceIdentifier().value_or("");
  // Requests are keyed by product id, so pre-checks of different products can run together.
  mRequests[productID] = send(
      kPreCheckPath,
      {{"user_id", userID}, {"mac", mac}, {"clientid", clientID()}, {"product_id", productID}, {kSignField, ""}},
      userID + mac + clientID() + productID,
      [productID](QVInAppPurchaseManager& manager, const QVFormRequest& reply) {
        manager.preCheckEnded(productID, reply);
      });
  return kPreCheckSent;
}

void QVInAppPurchaseManager::preCheckEnded(const std::string& productID, const QVFormRequest& reply) {
  mRequests.erase(productID);
  // Allowed only on a readable reply with reasonType 0. A network error or an unreadable reply
  // refuses with kServerBusyText; a server refusal carries its own reason, or an empty text.
  bool allowed = false;
  std::string reason = kServerBusyText;
  if (!reply.error()) {
    if (const std::optional<QVPreCheckReply> answer = preCheckReplyFromBytes(reply.responseData())) {
      allowed = answer->reasonType == 0;
      if (!allowed) reason = answer->reasonContent.value_or("");
    } else {
      Log("purchase: the pre-check answer for %s cannot be read", productID.c_str());
    }
  }
  if (mDelegate != nullptr) mDelegate->OnResultCanRechangeWithProduct(allowed, reason, productID);
}

// Buying.

int QVInAppPurchaseManager::addOnePurchase(const std::string& productID) {
  if (!mStore.canMakePayments()) return kPaymentsDisabled;
  // The product must be among those the store has returned, so getProductListInfo must have
  // succeeded first.
  if (!productWithProductIdentifier(productID)) return kUnknownProduct;
  // A guest's account does not last: what it bought would be lost with it.
  const std::shared_ptr<QVCurrentUserItem> user = mSession.currentUserItem();
  if (!user || user->isGuest() || user->ID() <= 0) return kNoBuyer;
  const std::string buyer = std::to_string(user->ID());
  // The buyer is archived per product before the payment reaches the store; a later purchase of
  // the same product replaces it.
  mProductSaveList[productID] = buyer;
  mSession.uitily().recodeProductListAtApplicationResource(nlohmann::json(mProductSaveList));
  // The payment carries the buyer's id, which recordTransaction reads back through buyerOf.
  mStore.addPayment({productID, buyer});
  return kRequestStarted;
}

void QVInAppPurchaseManager::addTransactionObserver() {
  // The observer is added at most once; the destructor removes it only if it was added.
  if (mObserving) return;
  mObserving = true;
  mStore.addTransactionObserver(this);
}

void QVInAppPurchaseManager::paymentQueueUpdatedTransactions(const std::vector<StoreTransaction>& transactions) {
  // An empty batch is reported as a store failure that names no product.
  if (transactions.empty()) {
    reportFailure(std::nullopt, kStoreFailed, std::nullopt);
    return;
  }
  for (const StoreTransaction& transaction : transactions) {
    switch (transaction.state) {
      case StoreTransactionState::kPurchased:
      case StoreTransactionState::kRestored: {
        const bool stored = recordTransaction(transaction);
        if (mDelegate != nullptr) mDelegate->OnSucTransaction(transaction.payment.productIdentifier);
        // Unfinished, the store hands it over again at the next start: a
        // purchase that could not be stored on disk must not be lost.
        if (stored) mStore.finishTransaction(transaction);
        break;
      }
      case StoreTransactionState::kFailed:
        failedTransaction(transaction);
        break;
      // Nothing is done yet; a later update brings the final state.
      case StoreTransactionState::kPurchasing:
        break;
    }
  }
  // Runs after the whole batch, so newly stored transactions start uploading when no upload is in
  // flight.
  submitTransactionReceipt();
}

bool QVInAppPurchaseManager::recordTransaction(const StoreTransaction& transaction) {
  QVInAppPurchaseTransactionItem item;
  // The item takes the store's receipt as it is now, or an empty text when there is none.
  item.transactionReciept = mStore.appStoreReceipt().value_or("");
  // A buyer of 0 makes the item held: nextUpload skips it and reportHeldTransactions reports it.
  item.userID = buyerOf(transaction.payment);
  item.transactionID = transaction.transactionIdentifier.value_or("");
  if (item.transactionID.empty()) {
    item.transactionID = generatedTransactionID();
    Log("purchase: the store gave a purchase of %s no identifier; stored as %s",
        transaction.payment.productIdentifier.c_str(), item.transactionID.c_str());
  }
  item.theproductIdentifier = transaction.payment.productIdentifier;
  // The hall is the room current when the purchase is recorded; with no room the item's default is
  // kept.
  if (const std::shared_ptr<QVCurrentRoomItem> room = mSession.currentRoomItem()) item.hallID = room->ID();
  if (item.userID == 0) {
    Log("purchase: transaction %s carries no buyer; held, not credited", item.transactionID.c_str());
  }
  // A transaction the store hands over again under the same identifier replaces the stored one
  // rather than adding a second.
  mTransactionSaveList.insert_or_assign(item.transactionID, item);
  return archiveTransactions();
}

void QVInAppPurchaseManager::failedTransaction(const StoreTransaction& transaction) {
  int result = kStoreFailed;
  // Only the four listed store errors get their own results; any other code is kStoreFailed.
  switch (transaction.errorCode) {
    case kStoreErrorPaymentCancelled: result = kStoreCancelled; break;
    case kStoreErrorClientInvalid: result = kStoreClientInvalid; break;
    case kStoreErrorPaymentInvalid: result = kStorePaymentInvalid; break;
    case kStoreErrorPaymentNotAllowed: result = kStoreNotAllowed; break;
    default: break;
  }
  // A failed transaction is finished at once, since nothing about it is kept.
  mStore.finishTransaction(transaction);
  reportFailure(transaction.payment.productIdentifier, result, std::nullopt);
}

// Uploading the receipts.

void QVInAppPurchaseManager::restoreTransactionObserver() { submitTransactionReceipt(); }

// Returns the first uploadable item in the list's iteration order, skipping held items and items
// whose product is no package on offer. mSkipLogged keeps each skip to one log line.
const QVInAppPurchaseTransactionItem* QVInAppPurchaseManager::nextUpload() {
  for (const auto& [id, item] : mTransactionSaveList) {
    if (item.userID <= 0) continue;  // held
    if (productItemWithProIdentifier(item.theproductIdentifier) == nullptr) {
      if (mSkipLogged.insert(id).second) {
        Log("purchase: transaction %s is of no package on offer; kept, not uploaded", id.c_str());
      }
      continue;
    }
    return &item;
  }
  return nullptr;
}

void QVInAppPurchaseManager::submitTransactionReceipt() {
  // Only one upload at a time; the running one schedules the next when it ends.
  if (mIslLoading) return;
  reportHeldTransactions();
  const QVInAppPurchaseTransactionItem* next = nextUpload();
  if (next == nullptr) return;
  mIslLoading = true;
  // Copied, since the pointer points into mTransactionSaveList, which can change before the upload
  // ends.
  submitReceiptData(QVInAppPurchaseTransactionItem(*next));
}

void QVInAppPurchaseManager::submitReceiptData(const QVInAppPurchaseTransactionItem& item) {
  // Without network the flag is cleared and another try is queued after kNoNetworkRetry, if
  // anything is still uploadable.
  if (!hasNetwork()) {
    mIslLoading = false;
    scheduleUpload(kNoNetworkRetry);
    return;
  }
  // Each upload gets a new number; the timeout and the answer act only while that number is still
  // current.
  const std::uint64_t upload = ++mUpload;
  mLoop.cancelDelayed(this, kUploadTimeOutKey);
  mLoop.postDelayed(this, kUploadTimeOutKey, kUploadTimeOut, [this, upload] {
    if (upload == mUpload && mIslLoading) updateTimeOut();
  });
  const std::string userID = std::to_string(item.userID);
  // The returned request is not kept in mRequests. The signature covers only the user id, client
  // id and pay type.
  send(kUploadPath,
       {{"userid", userID},
        {"transaction_id", item.transactionID},
        {kSignField, ""},
        {"clientid", clientID()},
        {"paytype", kPayType},
        {"hallid", std::to_string(item.hallID)},
        {"receipt", base64Encode(item.transactionReciept)},
        {"mac", mSession.uitily().uniqueGlobalDeviceIdentifier().value_or("")}},
       userID + clientID() + kPayType,
       [upload, id = item.transactionID](QVInAppPurchaseManager& manager, const QVFormRequest& reply) {
         manager.uploadEnded(upload, id, reply);
       });
}

void QVInAppPurchaseManager::uploadEnded(std::uint64_t upload, const std::string& transactionID,
                                         const QVFormRequest& reply) {
  // A stale answer comes after a timeout has bumped mUpload. Its transaction is still listed, so
  // it is uploaded again.
  if (upload != mUpload || !mIslLoading) {
    Log("purchase: a late answer for transaction %s dropped; it is uploaded again", transactionID.c_str());
    return;
  }
  // On a network error the transaction stays listed for the next try.
  if (reply.error()) {
    Log("purchase: the upload of transaction %s failed (%s); again in %lld s", transactionID.c_str(),
        reply.error()->detail.c_str(), static_cast<long long>(kUploadRetry.count()));
  } else {
    handleSubmitRecharge(transactionID, uploadReplyFromBytes(reply.responseData()));
  }
  // Whatever the outcome, the flag is cleared and the next upload is queued after kUploadRetry, so
  // uploads are spaced even after a success.
  mLoop.cancelDelayed(this, kUploadTimeOutKey);
  mIslLoading = false;
  scheduleUpload(kUploadRetry);
}

void QVInAppPurchaseManager::handleSubmitRecharge(const std::string& transactionID,
                                                  const std::optional<QVUploadReply>& reply) {
  // Only an answer for the transaction sent may drop one: an answer naming
  // another, or none, says nothing about either.
  if (!reply || reply->transactionID != transactionID) {
    Log("purchase: the payment server's answer for transaction %s cannot be read; kept",
        transactionID.c_str());
    reportFailure(transactionID, kReceiptNotAccepted, std::nullopt);
    return;
  }
  const std::string result = reply->result.value_or("");
  // Only "succ" removes a transaction outright; any text other than "fail" keeps it and reports it
  // as not accepted.
  if (result == "succ") {
    dropTransaction(transactionID);
    return;
  }
  if (result != "fail") {
    Log("purchase: the payment server answered \"%s\" for transaction %s; kept", result.c_str(),
        transactionID.c_str());
    reportFailure(transactionID, kReceiptNotAccepted, std::nullopt);
    return;
  }
  // Reasons 4 and 8 end a transaction without a word to the user, 10 with
  // the server's words; any other is counted.
  switch (reply->reason) {
    case 4:
    case 8:
      dropTransaction(transactionID);
      return;
    case 10:
      dropTransaction(transactionID);
      reportFailure(transactionID, kReceiptRefused, reply->reasonContent);
      return;
    default:
      break;
  }
  // Refusals are counted in memory only, so the count starts again with each run. The
  // kMaxRefusals-th refusal of a transaction drops it and reports it.
  const int refusals = ++mFailList[transactionID];
  Log("purchase: transaction %s refused with reason %d (%d of %d)", transactionID.c_str(), reply->reason,
      refusals, kMaxRefusals);
  if (refusals >= kMaxRefusals) {
    dropTransaction(transactionID);
    reportFailure(transactionID, kReceiptNotAccepted, std::nullopt);
  }
}

void QVInAppPurchaseManager::updateTimeOut() {
  Log("purchase: an upload had no end within %lld s; it is given up",
      static_cast<long long>(kUploadTimeOut.count()));
  mIslLoading = false;
  // Bumping the counter makes uploadEnded drop the abandoned upload's late answer. The next upload
  // starts at once and will likely resend the same transaction.
  ++mUpload;
  submitTransactionReceipt();
}

void QVInAppPurchaseManager::scheduleUpload(Duration delay) {
  // Does nothing when nothing is uploadable; otherwise it replaces any queued upload, so at most
  // one is waiting.
  if (nextUpload() == nullptr) return;
  mLoop.cancelDelayed(this, kUploadKey);
  mLoop.postDelayed(this, kUploadKey, delay, [this] { submitTransactionReceipt(); });
}

void QVInAppPurchaseManager::dropTransaction(const std::string& transactionID) {
  // The refusal count is forgotten with the transaction, and the archive is rewritten without it.
  mFailList.erase(transactionID);
  mTransactionSaveList.erase(transactionID);
  archiveTransactions();
}

bool QVInAppPurchaseManager::archiveTransactions() {
  // Returns whether the archive was written; recordTransaction uses this to decide whether the
  // store may finish the transaction.
  return mSession.uitily().recodeTransactionListAtApplicationResource(archivedTransactionList(mTransactionSaveList));
}

void QVInAppPurchaseManager::reportHeldTransactions() {
  // Returning before anything is marked means that, with no delegate, the held transactions remain
  // to be reported to a later one.
  if (mDelegate == nullptr) return;
  std::vector<std::string> held;
  for (const auto& [id, item] : mTransactionSaveList) {
    // Each held transaction is reported once per run, as not accepted.
    if (item.userID <= 0 && mHeldReported.insert(id).second) held.push_back(id);
  }
  for (const std::string& id : held) reportFailure(id, kReceiptNotAccepted, std::nullopt);
}

void QVInAppPurchaseManager::reportFailure(const std::optional<std::string>& identifier, int result,
                                           const std::optional<std::string>& reasonContent) {
  // With no delegate the failure is reported to no one.
  if (mDelegate != nullptr) mDelegate->OnFailedTransaction(identifier, result, reasonContent);
}

// Requests.

std::shared_ptr<QVFormRequest> QVInAppPurchaseManager::send(const char* path, QVFormFields fields,
                                                            const std::string& signedValues, Ended ended) {
  std::weak_ptr<QVInAppPurchaseManager*> alive = mAlive;
  auto request = std::make_shared<QVFormRequest>(mPaymentHost + path);
  // The key is used only for a host that passes the check, so no signed request goes elsewhere.
  const std::optional<std::string> key =
      isPaymentHostAddress(mPaymentHost) ? mKeys.keyNamed(servicekeys::kPaymentKey) : std::nullopt;
  if (!key) {
    request->finish(0, {}, QVHTTPError{QVHTTPFailure::kConnectionFailed, 0, kHTTPConnectionFailedText,
                                       "not sent: no payment key or no usable payment host"});
    // Posted rather than called here: callers store the returned request in mRequests after send
    // returns and their callbacks erase it. A direct call would erase first and leave the key
    // marked busy.
    mLoop.post([alive, request, ended = std::move(ended)] {
      if (const auto manager = alive.lock()) ended(**manager, *request);
    });
    return request;
  }
  for (QVFormField& field : fields) {
    // Each sign field gets the MD5 of the signed string followed by the key: for user 42, device
    // "m" and client c, that is MD5("42" + "m" + c + key).
    if (field.key == kSignField) field.value = QVStringCategory::MD5(signedValues + *key);
  }
  request->setRequestMethod("POST");
  request->setPostData(std::move(fields));
  request->setTimeOut(mRequestTimeOut);
  request->setAllowCompressedResponse(false);
  // The reply reaches its handler only while the manager still exists.
  mHttp.startAsynchronous(request, [alive, ended = std::move(ended)](const std::shared_ptr<QVFormRequest>& done) {
    if (const auto manager = alive.lock()) ended(**manager, *done);
  });
  return request;
}

}  // namespace qv
