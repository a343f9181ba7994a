#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace qv {

// The platform's in-app store as the purchase manager uses it: whether
// payments are allowed, the products and their prices, the payment queue
// with its transaction updates, and the application's receipt. Linux has no
// such store; the product runs on UnavailableStore, tests on a scripted fake.

// A product the store sells.
struct StoreProduct {
  std::string productIdentifier;
  std::string localizedTitle;
  std::string localizedDescription;
  double price = 0;         // in the currency of the price locale
  std::string priceLocale;  // a locale name ("zh_CN.UTF-8"); "" for the process's own

  bool operator==(const StoreProduct&) const = default;
};

// A payment as it was queued. `applicationUsername` carries who pays (the
// account id as decimal text) through the store and back with every
// transaction of the payment, so that a purchase is credited to its buyer
// whoever is signed in when it completes.
struct StorePayment {
  std::string productIdentifier;
  std::string applicationUsername;

  bool operator==(const StorePayment&) const = default;
};

enum class StoreTransactionState {
  kPurchasing = 0,
  kPurchased = 1,
  kFailed = 2,
  kRestored = 3,
};

// Why the store failed a payment.
enum StoreErrorCode {
  kStoreErrorUnknown = 0,
  kStoreErrorClientInvalid = 1,
  kStoreErrorPaymentCancelled = 2,
  kStoreErrorPaymentInvalid = 3,
  kStoreErrorPaymentNotAllowed = 4,
};

struct StoreTransaction {
  StorePayment payment;
  // The store's identifier; a store may leave it out.
  std::optional<std::string> transactionIdentifier;
  StoreTransactionState state = StoreTransactionState::kPurchasing;
  int errorCode = kStoreErrorUnknown;  // for kFailed

  bool operator==(const StoreTransaction&) const = default;
};

// Hears the payment queue. Main thread.
class StoreTransactionObserver {
 public:
  virtual ~StoreTransactionObserver() = default;
  // Transactions whose state changed, possibly none; a transaction stays in
  // the queue, and comes again at the next start, until it is finished.
  virtual void paymentQueueUpdatedTransactions(const std::vector<StoreTransaction>& transactions) = 0;
};

class StoreBackend {
 public:
  // The products the store knows of those asked for; none when it knows none.
  using ProductsHandler = std::function<void(std::vector<StoreProduct>)>;

  virtual ~StoreBackend() = default;

  // Whether this computer may pay in the store.
  virtual bool canMakePayments() const = 0;
  // Asks for the products; `done` runs later on the main loop, at most once.
  virtual void startProductsRequest(const std::vector<std::string>& identifiers, ProductsHandler done) = 0;
  // `observer` must stay until it is removed.
  virtual void addTransactionObserver(StoreTransactionObserver* observer) = 0;
  virtual void removeTransactionObserver(StoreTransactionObserver* observer) = 0;
  virtual void addPayment(const StorePayment& payment) = 0;
  virtual void finishTransaction(const StoreTransaction& transaction) = 0;
  // The application's store receipt; nothing when there is none.
  virtual std::optional<std::string> appStoreReceipt() const = 0;
};

// The store of a computer that has none: payments are not allowed, no
// product is known, nothing is ever queued.
class UnavailableStore final : public StoreBackend {
 public:
  bool canMakePayments() const override { return false; }
  // Never answers: whoever asks was told that payments are not allowed.
  void startProductsRequest(const std::vector<std::string>& identifiers, ProductsHandler done) override;
  void addTransactionObserver(StoreTransactionObserver* /*observer*/) override {}
  void removeTransactionObserver(StoreTransactionObserver* /*observer*/) override {}
  void addPayment(const StorePayment& payment) override;
  void finishTransaction(const StoreTransaction& /*transaction*/) override {}
  std::optional<std::string> appStoreReceipt() const override { return std::nullopt; }
};

// The price as currency text under the product's price locale, or the
// process's locale (LC_MONETARY) when it names none or one that is not
// installed: the locale's currency symbol, grouping and fraction digits.
std::string localizedPrice(const StoreProduct& product);

}  // namespace qv
