#pragma once

#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "client/services/purchase/StoreBackend.h"
#include "testbed/web/FakePaymentServer.h"

namespace qv {
class IMainLoop;
}

namespace qv::testing {

// A scripted store on the test's main loop. It answers products requests
// with the products it was given and payments as the script says, always
// later on the loop as the platform's store does; transactions get ids
// "1000000001", "1000000002", ...; the receipt lists every purchase made, in
// the fake payment server's receipt form.
class FakeStore final : public StoreBackend {
 public:
  // What the store does with a payment.
  struct Outcome {
    StoreTransactionState state = StoreTransactionState::kPurchased;
    int errorCode = kStoreErrorUnknown;  // for kFailed
    bool withIdentifier = true;          // false: the purchase comes without an id
    bool deferred = false;               // only "purchasing" until completeDeferred()
  };

  // `loop` must outlive the store.
  explicit FakeStore(IMainLoop& loop) : mLoop(loop) {}

  // The store's side.
  bool canMakePayments() const override { return mCanMakePayments; }
  void startProductsRequest(const std::vector<std::string>& identifiers, ProductsHandler done) override;
  void addTransactionObserver(StoreTransactionObserver* observer) override { mObserver = observer; }
  void removeTransactionObserver(StoreTransactionObserver* observer) override;
  void addPayment(const StorePayment& payment) override;
  void finishTransaction(const StoreTransaction& transaction) override;
  std::optional<std::string> appStoreReceipt() const override;

  // The script.
  void setCanMakePayments(bool can) { mCanMakePayments = can; }
  // The answer to every products request from now on (only those asked for).
  void setProducts(std::vector<StoreProduct> products) { mProducts = std::move(products); }
  // The next payments' outcomes, in turn; afterwards every payment is
  // purchased.
  void scriptPayments(std::vector<Outcome> outcomes);
  // The deferred purchases complete now.
  void completeDeferred();
  // Products answers wait until released, so that a test sees the request
  // in flight however slowly its window comes up.
  void holdProductAnswers() { mHoldProducts = true; }
  void releaseProductAnswers();
  // Hands the observer an update as the store would, later on the loop.
  void deliver(std::vector<StoreTransaction> transactions);

  // What happened.
  int productRequests() const { return mProductRequests; }
  const std::vector<std::vector<std::string>>& askedIdentifiers() const { return mAsked; }
  const std::vector<StorePayment>& payments() const { return mPayments; }
  const std::vector<StoreTransaction>& finished() const { return mFinished; }
  bool observed() const { return mObserver != nullptr; }

  // A package of the service at `price`, in the process's locale.
  static StoreProduct package(const std::string& suffix, double price);
  // The six packages at their prices in yuan.
  static std::vector<StoreProduct> packages();

 private:
  StoreTransaction purchased(const StorePayment& payment, const Outcome& outcome);

  IMainLoop& mLoop;
  bool mCanMakePayments = true;
  bool mHoldProducts = false;
  std::vector<std::function<void()>> mHeldAnswers;
  std::vector<StoreProduct> mProducts;
  std::deque<Outcome> mScript;
  std::vector<StoreTransaction> mDeferred;
  StoreTransactionObserver* mObserver = nullptr;
  int mProductRequests = 0;
  int mNextTransaction = 1;
  std::vector<std::vector<std::string>> mAsked;
  std::vector<StorePayment> mPayments;
  std::vector<StoreTransaction> mFinished;
  std::vector<testbed::CFakePaymentServer::Purchase> mPurchases;
};

}  // namespace qv::testing
