/*
 * Stands in for the platform store in client tests. Products answers and transaction updates are
 * posted to the main loop, never given inside the call, so a test sees them only after running the
 * loop. Each payment takes the next scripted outcome. Each purchased or restored transaction that
 * has an id joins the purchase list the receipt is built from.
 */
#include "tests/client/support/FakeStore.h"

#include <algorithm>

#include "client/platform/MainLoop.h"

namespace qv::testing {

// Records the request, then answers only the configured products whose identifier was asked for,
// in the configured order; unknown identifiers are dropped.
void FakeStore::startProductsRequest(const std::vector<std::string>& identifiers, ProductsHandler done) {
  ++mProductRequests;
  mAsked.push_back(identifiers);
  std::vector<StoreProduct> known;
  for (const StoreProduct& product : mProducts) {
    if (std::ranges::find(identifiers, product.productIdentifier) != identifiers.end()) known.push_back(product);
  }
  auto answer = [done = std::move(done), known = std::move(known)]() mutable { done(std::move(known)); };
  if (mHoldProducts) {
    mHeldAnswers.emplace_back(std::move(answer));
    return;
  }
  mLoop.post(std::move(answer));
}

void FakeStore::releaseProductAnswers() {
  mHoldProducts = false;
  for (std::function<void()>& answer : mHeldAnswers) mLoop.post(std::move(answer));
  mHeldAnswers.clear();
}

void FakeStore::removeTransactionObserver(StoreTransactionObserver* observer) {
  if (mObserver == observer) mObserver = nullptr;
}

void FakeStore::scriptPayments(std::vector<Outcome> outcomes) {
  for (Outcome& outcome : outcomes) mScript.push_back(outcome);
}

StoreTransaction FakeStore::purchased(const StorePayment& payment, const Outcome& outcome) {
  StoreTransaction transaction;
  transaction.payment = payment;
  transaction.state = outcome.state;
  transaction.errorCode = outcome.errorCode;
  // Ids count up from one past a billion, so the first purchase gets "1000000001". An outcome
  // without an identifier uses up no number.
  if (outcome.withIdentifier) transaction.transactionIdentifier = std::to_string(1'000'000'000 + mNextTransaction++);
  return transaction;
}

void FakeStore::addPayment(const StorePayment& payment) {
  mPayments.push_back(payment);
  Outcome outcome;
  // Once the script is used up, the default Outcome applies: purchased, with an id, not deferred.
  if (!mScript.empty()) {
    outcome = mScript.front();
    mScript.pop_front();
  }
  StoreTransaction purchasing{payment, std::nullopt, StoreTransactionState::kPurchasing, kStoreErrorUnknown};
  // Built now even when deferred, so a deferred purchase takes its id in payment order, not in
  // completion order.
  StoreTransaction done = purchased(payment, outcome);
  if (outcome.deferred) {
    mDeferred.push_back(done);
    deliver({purchasing});
    return;
  }
  deliver({purchasing, done});
}

void FakeStore::completeDeferred() {
  std::vector<StoreTransaction> deferred;
  deferred.swap(mDeferred);
  deliver(std::move(deferred));
}

void FakeStore::deliver(std::vector<StoreTransaction> transactions) {
  // A purchase is on the receipt from the moment the store reports it.
  for (const StoreTransaction& transaction : transactions) {
    // Only purchases and restores that carry an id go on the receipt. They go on before the
    // observer hears, so a receipt read inside the observer already lists them.
    if ((transaction.state == StoreTransactionState::kPurchased ||
         transaction.state == StoreTransactionState::kRestored) &&
        transaction.transactionIdentifier) {
      mPurchases.push_back({*transaction.transactionIdentifier, transaction.payment.productIdentifier});
    }
  }
  // The observer is looked up when the loop runs, so one removed before then misses the update.
  mLoop.post([this, transactions = std::move(transactions)] {
    if (mObserver != nullptr) mObserver->paymentQueueUpdatedTransactions(transactions);
  });
}

void FakeStore::finishTransaction(const StoreTransaction& transaction) { mFinished.push_back(transaction); }

std::optional<std::string> FakeStore::appStoreReceipt() const {
  return testbed::CFakePaymentServer::Receipt(mPurchases);
}

StoreProduct FakeStore::package(const std::string& suffix, double price) {
  return {std::string(testbed::CFakePaymentServer::kProductPrefix) + suffix, "礼包 " + suffix, "", price, ""};
}

std::vector<StoreProduct> FakeStore::packages() {
  return {package("one", 12), package("two", 30), package("three", 50),
          package("four", 98), package("five", 198), package("six", 488)};
}

}  // namespace qv::testing
