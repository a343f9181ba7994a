/*
 * Tests QVInAppPurchaseManager against a scripted FakeStore and a fake payment server registered
 * on a loopback web server. PurchaseFixture builds the manager on the session fixture's manual
 * loop, network flags and scratch folders, and records every delegate call as one text line. Tests
 * load products, run signed pre-checks and buy packages. They advance the loop through retry and
 * time-out timers, then compare the delegate lines, the fields the payment server received and
 * credited, and what the manager keeps in memory and on disk. restartClient stands in for the next
 * run on the same folders and store, which is how per-run counters and persisted purchases are
 * checked.
 */
#include "client/services/purchase/QVInAppPurchaseManager.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "client/model/QVBase64.h"
#include "client/model/QVCurrentUserItem.h"
#include "client/model/QVRoomItem.h"
#include "client/model/QVStringCategory.h"
#include "client/platform/AtomicFile.h"
#include "client/services/QVHTTPClient.h"
#include "testbed/web/FakePaymentServer.h"
#include "testbed/web/FakeWebServer.h"
#include "tests/client/support/FakeStore.h"
#include "tests/client/support/SessionFixture.h"

namespace qv {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;
using testbed::CFakePaymentServer;
using testbed::WebReply;
using testing::FakeStore;
using Answer = CFakePaymentServer::UploadAnswer;
using Manager = QVInAppPurchaseManager;
using Ledger = std::map<std::int64_t, std::int64_t>;

// The payment key handed to the manager and to the fake payment server, which checks signatures
// with it; one test also requires it never to appear in the log or in any file.
constexpr char kKey[] = "T3STKEY7-PAYMENT-0NLY5-F0RTESTS9";
// Must equal the hardware address the fixture gives "eth0", since the manager sends the default
// route's address as "mac".
constexpr char kMac[] = "02:1C:42:0A:0B:0C";
// Product identifiers built from the fake server's prefix; the delegate lines shorten them to the
// part after the last dot.
const std::string kOne = std::string(CFakePaymentServer::kProductPrefix) + "one";
const std::string kTwo = std::string(CFakePaymentServer::kProductPrefix) + "two";
const std::string kThree = std::string(CFakePaymentServer::kProductPrefix) + "three";
// The store's first transaction ids.
constexpr char kFirst[] = "1000000001";
constexpr char kSecond[] = "1000000002";

// Builds key settings holding only the payment key.
QVServiceKeys paymentKeys(const std::string& key) {
  return QVServiceKeys(std::map<std::string, std::string, std::less<>>{{servicekeys::kPaymentKey, key}});
}

// Absent values print as "nil" in the delegate lines.
std::string text(const std::optional<std::string>& value) { return value ? *value : "nil"; }

// One line per call, in order.
struct RecordingPurchaseDelegate final : QVInAppPurchaseWebClientDelegate {
  // Writes "effective" followed by each product's short name, or " nil" when the list is absent,
  // so "effective" alone means an empty list.
  void OnEffectiveProducts(const std::optional<std::vector<StoreProduct>>& products) override {
    std::string line = "effective";
    if (!products) line += " nil";
    for (const StoreProduct& product : products.value_or(std::vector<StoreProduct>())) {
      line += ' ';
      // If an identifier has no dot, rfind gives npos, and npos + 1 wraps to 0, so the whole
      // identifier is kept.
      line += product.productIdentifier.substr(product.productIdentifier.rfind('.') + 1);
    }
    calls.push_back(line);
  }
  void OnResultCanRechangeWithProduct(bool allowed, const std::string& reason, const std::string& productID) override {
    calls.push_back(std::string(allowed ? "yes " : "no ") + reason + " " + productID);
  }
  void OnSucTransaction(const std::string& productID) override { calls.push_back("suc " + productID); }
  void OnFailedTransaction(const std::optional<std::string>& identifier, int result,
                           const std::optional<std::string>& reasonContent) override {
    // For example "failed 1000000001 100 nil": identifier, result code, then the reason text or
    // "nil".
    calls.push_back("failed " + text(identifier) + " " + std::to_string(result) + " " + text(reasonContent));
  }
  std::vector<std::string> calls;
};

// The purchase manager of a client on the test's main loop and scratch
// folders, with a scripted store that sells the six packages and the fake
// payment server on loopback.
class PurchaseFixture : public testing::SessionFixture {
 protected:
  PurchaseFixture() {
    // The default-route interface carries the address in kMac, so every signed request's "mac"
    // field is predictable.
    interfaces.hardware("eth0", {0x02, 0x1C, 0x42, 0x0A, 0x0B, 0x0C});
    interfaces.defaultRoute = "eth0";
    // The store sells the six packages the manager asks for.
    store.setProducts(FakeStore::packages());
    makeManager();
  }
  ~PurchaseFixture() override { manager.reset(); }

  // No `key`: the setting has none.
  void makeManager(std::string host = "", std::optional<std::string> key = kKey) {
    manager.reset();
    Manager::Environment environment;
    environment.session = session.get();
    environment.http = &http;
    environment.store = &store;
    // An empty host means the fixture's own server; tests pass other hosts to check which payment
    // hosts are accepted.
    environment.paymentHost = host.empty() ? server.BaseUrl() : host;
    environment.requestTimeOut = requestTimeOut;
    // With no key the setting holds no payment key at all, rather than an empty one.
    if (key) environment.keys = paymentKeys(*key);
    manager = std::make_unique<Manager>(std::move(environment));
    manager->setDelegate(&delegate);
    // The observer is registered immediately, so transactions the store delivers or replays reach
    // this manager.
    manager->addTransactionObserver();
  }
  // The next run of the program on the same folders, with the same store.
  void restartClient() {
    // The old manager goes first, then the session is restarted on the same folders, so the new
    // manager loads what the old one wrote.
    manager.reset();
    restartSession();
    delegate.calls.clear();
    makeManager();
  }

  std::shared_ptr<QVCurrentUserItem> signIn(std::int64_t id, bool guest = false) {
    auto user = std::make_shared<QVCurrentUserItem>(*session);
    user->setID(id);
    user->setIsGuest(guest);
    session->setCurrentUserItem(user);
    return user;
  }
  // Runs the loop until at least `count` delegate lines exist; the result tells whether that
  // happened.
  bool heard(std::size_t count) {
    return loop.runUntil([&] { return delegate.calls.size() >= count; });
  }
  // The store's products and the packages on sale are known.
  bool loadProducts() {
    // A refused start gives false at once, without running the loop.
    if (manager->getProductListInfo() != Manager::kRequestStarted) return false;
    const std::size_t before = delegate.calls.size();
    // Loading is done when one more delegate line, the effective list, has arrived.
    return heard(before + 1);
  }
  // Runs the loop until `count` uploads have ended (whatever answered them).
  bool uploadsEnded(std::size_t count) {
    return loop.runUntil([&] {
      // Enough uploads must have reached the server and the manager must no longer be loading, so
      // an answered upload is fully processed before the test checks anything.
      return server.RequestsTo(CFakePaymentServer::kUploadPath).size() >= count && !manager->islLoading();
    });
  }
  std::vector<CFakePaymentServer::Request> uploads() const {
    // Read from the payment server's record, which holds parsed fields and a signature verdict.
    return payment.RequestsTo(CFakePaymentServer::kUploadPath);
  }
  // `user` buys `productID`; the store completes it at once.
  void buy(std::int64_t user, const std::string& productID) {
    signIn(user);
    ASSERT_EQ(manager->addOnePurchase(productID), Manager::kRequestStarted);
  }
  // Runs the loop until the client's log shows `needle`.
  bool logShows(std::string_view needle) {
    // Stderr is captured afresh on each loop turn and the pieces are appended to `seen`, so a
    // needle logged in any turn is found; the last GetCapturedStderr ends the capture.
    std::string seen;
    ::testing::internal::CaptureStderr();
    const bool found = loop.runUntil([&] {
      seen += ::testing::internal::GetCapturedStderr();
      ::testing::internal::CaptureStderr();
      return seen.find(needle) != std::string::npos;
    });
    ::testing::internal::GetCapturedStderr();
    return found;
  }
  bool stored(const std::string& transactionID) const {
    return manager->transactionSaveList().contains(transactionID);
  }

  // Changing this only takes effect through a later makeManager.
  std::chrono::milliseconds requestTimeOut = Manager::kRequestTimeOut;
  RecordingPurchaseDelegate delegate;
  QVHTTPClient http{loop};
  testbed::FakeWebServer server;
  // The payment server registers its routes on `server` and verifies signatures with kKey.
  CFakePaymentServer payment{server, kKey};
  FakeStore store{loop};
  std::unique_ptr<Manager> manager;
};

class QVInAppPurchaseManagerTest : public PurchaseFixture {};

TEST_F(QVInAppPurchaseManagerTest, AStoreThatKnowsNoProductsIsAskedAgainEveryFiveSeconds) {
  store.setProducts({});
  EXPECT_EQ(manager->getProductListInfo(), Manager::kRequestStarted);
  // A second call while the first store request is still outstanding joins it, as the count of one
  // shows.
  EXPECT_EQ(manager->getProductListInfo(), Manager::kRequestStarted) << "one request serves both";
  loop.runPending();
  ASSERT_EQ(store.productRequests(), 1);
  // The store is asked for all six packages in this order.
  EXPECT_EQ(store.askedIdentifiers()[0],
            (std::vector<std::string>{kOne, kTwo, kThree, std::string(CFakePaymentServer::kProductPrefix) + "four",
                                      std::string(CFakePaymentServer::kProductPrefix) + "five",
                                      std::string(CFakePaymentServer::kProductPrefix) + "six"}));

  // The retry fires exactly at kProductsRetry: 1 ms early there is still one request, and at the
  // boundary there are two.
  loop.advance(Manager::kProductsRetry - milliseconds(1));
  EXPECT_EQ(store.productRequests(), 1);
  loop.advance(milliseconds(1));
  EXPECT_EQ(store.productRequests(), 2);
  loop.advance(Manager::kProductsRetry);
  EXPECT_EQ(store.productRequests(), 3);
  // An empty answer from the store is never reported to the delegate; the manager just keeps
  // asking.
  EXPECT_TRUE(delegate.calls.empty());

  store.setProducts(FakeStore::packages());
  // The fourth request finds the products, and they are reported once.
  loop.advance(Manager::kProductsRetry);
  ASSERT_TRUE(heard(1));
  EXPECT_EQ(delegate.calls[0], "effective one two three four five six");
  loop.advance(Manager::kProductsRetry * 3);
  // Three more retry periods pass without a fifth request.
  EXPECT_EQ(store.productRequests(), 4) << "no more asking once the store knows them";
}

TEST_F(QVInAppPurchaseManagerTest, ProductsGoByTheirPriceAndThePackagesOnSaleInTheServersOrder) {
  // Prices 30.9, 12 and 30.1 have integer parts 30, 12 and 30, so the order is one, then two and
  // three in the order they came, two first.
  store.setProducts({FakeStore::package("two", 30.9), FakeStore::package("one", 12),
                     FakeStore::package("three", 30.1)});
  signIn(4711);
  payment.SetOnSale({kThree, "com.other.app.gold", kOne});
  ASSERT_TRUE(loadProducts());
  std::vector<std::string> order;
  for (const StoreProduct& product : manager->productList()) order.push_back(product.productIdentifier);
  EXPECT_EQ(order, (std::vector<std::string>{kOne, kTwo, kThree})) << "by the integer part, ties as they came";
  // The on-sale list keeps the server's order and drops the identifier the store does not sell,
  // giving "three one".
  EXPECT_EQ(delegate.calls.back(), "effective three one");

  const std::vector<CFakePaymentServer::Request> asked = payment.RequestsTo(CFakePaymentServer::kPayStatePath);
  ASSERT_EQ(asked.size(), 1u);
  // The pay-state request is signed with the MD5 of user id, mac, client id "34" and the key,
  // concatenated in that order.
  EXPECT_EQ(asked[0].mFields, (testbed::WebFields{{"user_id", "4711"}, {"mac", kMac}, {"clientid", "34"},
                                                  {"sign", QVStringCategory::MD5(std::string("4711") + kMac + "34" + kKey)}}));
  EXPECT_TRUE(asked[0].mbSignatureValid);

  // Known products: only the server is asked again.
  payment.SetOnSale({kTwo});
  // With the products already known, loading again asks only the payment server, and the store
  // count stays at one.
  ASSERT_TRUE(loadProducts());
  EXPECT_EQ(delegate.calls.back(), "effective two");
  EXPECT_EQ(store.productRequests(), 1);

  // A failed request, or no network, gives nothing.
  server.Route(CFakePaymentServer::kPayStatePath, WebReply::Status(502));
  ASSERT_TRUE(loadProducts());
  // A failed pay-state request reports an absent list, shown as "effective nil".
  EXPECT_EQ(delegate.calls.back(), "effective nil");
  network.setFlags(ReachabilityFlags{0});
  // Without network the request is refused before anything is started.
  EXPECT_EQ(manager->getProductListInfo(), Manager::kNoNetwork);
}

TEST_F(QVInAppPurchaseManagerTest, OnePreCheckPerPackageIsInFlight) {
  signIn(12);
  // While a pre-check for a package is in flight, a second call for it does not send another
  // request; other packages still get their own.
  EXPECT_EQ(manager->getCanRechargeWithProductID(kOne), Manager::kPreCheckSent);
  EXPECT_TRUE(manager->isRequesting(kOne));
  EXPECT_EQ(manager->getCanRechargeWithProductID(kOne), Manager::kPreCheckSent);
  EXPECT_EQ(manager->getCanRechargeWithProductID(kTwo), Manager::kPreCheckSent);
  ASSERT_TRUE(heard(2));
  EXPECT_FALSE(manager->isRequesting(kOne));
  const std::vector<CFakePaymentServer::Request> asked = payment.RequestsTo(CFakePaymentServer::kPreCheckPath);
  ASSERT_EQ(asked.size(), 2u);
  const auto& first = asked[0].Value("product_id") == kOne ? asked[0] : asked[1];
  EXPECT_EQ(first.mFields, (testbed::WebFields{{"user_id", "12"}, {"mac", kMac}, {"clientid", "34"}, {"product_id", kOne},
                                               {"sign", QVStringCategory::MD5("12" + std::string(kMac) + "34" + kOne + kKey)}}));
  EXPECT_TRUE(asked[0].mbSignatureValid && asked[1].mbSignatureValid);

  // A later one goes again.
  EXPECT_EQ(manager->getCanRechargeWithProductID(kOne), Manager::kPreCheckSent);
  ASSERT_TRUE(heard(3));
  EXPECT_EQ(payment.RequestsTo(CFakePaymentServer::kPreCheckPath).size(), 3u);
}

TEST_F(QVInAppPurchaseManagerTest, PreCheckAnswers) {
  const std::string busy = Manager::kServerBusyText;
  const struct {
    WebReply reply;
    std::string expected;
  } cases[] = {
      {WebReply::Ok(R"({"reason_type": 0, "reason_content": "可以充值"})"), "yes " + busy},
      {WebReply::Ok(R"({"reason_type": "0"})"), "yes " + busy},
      {WebReply::Ok(R"({"reason_type": 2, "reason_content": "本月充值已达上限"})"), "no 本月充值已达上限"},
      {WebReply::Ok(R"({"reason_content": "维护中"})"), "no 维护中"},
      {WebReply::Ok(R"({"reason_type": 3})"), "no "},
      {WebReply::Ok("<html>busy</html>"), "no " + busy},
      {WebReply::Status(500, R"({"reason_type": 0})"), "no " + busy},
      {WebReply::Close(), "no " + busy},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.expected + " from " + row.reply.mstrBody);
    delegate.calls.clear();
    payment.SetPreCheckAnswer(kTwo, row.reply);
    ASSERT_EQ(manager->getCanRechargeWithProductID(kTwo), Manager::kPreCheckSent);
    ASSERT_TRUE(heard(1));
    EXPECT_EQ(delegate.calls, std::vector<std::string>{row.expected + " " + kTwo});
  }

  network.setFlags(ReachabilityFlags{0});
  const std::size_t sent = payment.Requests().size();
  // Without network the call is refused and no request is sent.
  EXPECT_EQ(manager->getCanRechargeWithProductID(kTwo), Manager::kNoNetwork);
  loop.runPending();
  EXPECT_EQ(payment.Requests().size(), sent);
}

TEST_F(QVInAppPurchaseManagerTest, WithoutTheKeyOrASafeHostNothingIsSent) {
  // Two setups that must send nothing: no key with the fixture's server, and a key with a
  // plain-http non-loopback host. Both pre-check and products must still answer the delegate.
  for (const auto& [host, key] : {std::pair<std::string, std::optional<std::string>>{"", std::nullopt},
                                  {"http://pay.quaver.example", kKey}}) {
    SCOPED_TRACE(host);
    makeManager(host, key);
    delegate.calls.clear();
    signIn(3);
    ASSERT_EQ(manager->getCanRechargeWithProductID(kOne), Manager::kPreCheckSent);
    ASSERT_TRUE(loadProducts());
    ASSERT_TRUE(heard(2));
    EXPECT_EQ(delegate.calls, (std::vector<std::string>{"no " + std::string(Manager::kServerBusyText) + " " + kOne,
                                                        "effective nil"}));
  }
  EXPECT_TRUE(payment.Requests().empty());

  const struct {
    const char* host;
    bool allowed;
  } hosts[] = {
      {"https://pay.quaver.example", true}, {"https://203.0.113.9:8443/", true},
      {"http://127.0.0.1:8080", true},      {"http://127.20.1.2", true},
      {"http://localhost:81", true},        {"http://[::1]:8080", true},
      {"http://pay.quaver.example", false}, {"http://128.0.0.1", false},
      {"http://127.0.0.1.example", false},  {"http://[::1]evil", false},
      {"ftp://127.0.0.1", false},           {"", false},
  };
  for (const auto& row : hosts) {
    EXPECT_EQ(Manager::isPaymentHostAddress(row.host), row.allowed) << row.host;
  }
}

TEST_F(QVInAppPurchaseManagerTest, APurchaseIsRefusedBeforeTheStoreIsAsked) {
  // The order of checks is known product, then signed-in non-guest buyer, then whether the store
  // can take payments, and the store gets no payment until all pass.
  EXPECT_EQ(manager->addOnePurchase(kOne), Manager::kUnknownProduct) << "products not loaded";
  ASSERT_TRUE(loadProducts());
  EXPECT_EQ(manager->addOnePurchase("com.QuaverMac.InAppPurchase.seven"), Manager::kUnknownProduct);
  EXPECT_EQ(manager->addOnePurchase(kOne), Manager::kNoBuyer) << "nobody signed in";
  signIn(77, true);
  EXPECT_EQ(manager->addOnePurchase(kOne), Manager::kNoBuyer) << "a guest";
  store.setCanMakePayments(false);
  signIn(77);
  EXPECT_EQ(manager->addOnePurchase(kOne), Manager::kPaymentsDisabled);
  EXPECT_TRUE(store.payments().empty());

  store.setCanMakePayments(true);
  EXPECT_EQ(manager->addOnePurchase(kOne), Manager::kRequestStarted);
  // The store payment carries the buyer's id, and the product-to-buyer map is saved both in memory
  // and through the utility.
  EXPECT_EQ(store.payments(), (std::vector<StorePayment>{{kOne, "77"}}));
  EXPECT_EQ(manager->productSaveList(), (std::map<std::string, std::string>{{kOne, "77"}}));
  EXPECT_EQ(uitily->localProductList().value_or(nullptr), nlohmann::json({{kOne, "77"}}));
}

TEST_F(QVInAppPurchaseManagerTest, StoreFailuresReachTheDelegateAsCodes) {
  ASSERT_TRUE(loadProducts());
  signIn(5);
  const struct {
    int storeError;
    int code;
  } cases[] = {
      {kStoreErrorPaymentCancelled, Manager::kStoreCancelled},
      {kStoreErrorClientInvalid, Manager::kStoreClientInvalid},
      {kStoreErrorPaymentInvalid, Manager::kStorePaymentInvalid},
      {kStoreErrorPaymentNotAllowed, Manager::kStoreNotAllowed},
      {kStoreErrorUnknown, Manager::kStoreFailed},
      {17, Manager::kStoreFailed},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.storeError);
    delegate.calls.clear();
    store.scriptPayments({{StoreTransactionState::kFailed, row.storeError}});
    ASSERT_EQ(manager->addOnePurchase(kThree), Manager::kRequestStarted);
    ASSERT_TRUE(heard(1));
    EXPECT_EQ(delegate.calls, std::vector<std::string>{"failed " + kThree + " " + std::to_string(row.code) + " nil"});
    // Every failed transaction is finished with the store.
    ASSERT_FALSE(store.finished().empty());
    EXPECT_EQ(store.finished().back().state, StoreTransactionState::kFailed);
  }
  EXPECT_TRUE(manager->transactionSaveList().empty());

  delegate.calls.clear();
  // An empty delivery is reported with no identifier and code 4, and nothing is uploaded.
  store.deliver({});
  ASSERT_TRUE(heard(1));
  EXPECT_EQ(delegate.calls, std::vector<std::string>{"failed nil 4 nil"});
  EXPECT_TRUE(uploads().empty());
}

// One upload answered as scripted.
struct UploadCase {
  const char* name;
  Answer answer;
  bool kept;
  std::vector<std::string> reports;  // after "suc"
  int refusals;                      // counted for the transaction
};

class UploadOutcomeTest : public PurchaseFixture, public ::testing::WithParamInterface<UploadCase> {};

TEST_P(UploadOutcomeTest, TheAnswerDecidesWhetherThePurchaseStaysStored) {
  const UploadCase& row = GetParam();
  ASSERT_TRUE(loadProducts());
  payment.ScriptUpload(kFirst, {row.answer});
  buy(31, kOne);
  ASSERT_TRUE(uploadsEnded(1));
  std::vector<std::string> expected = {"effective one two three four five six", "suc " + kOne};
  expected.insert(expected.end(), row.reports.begin(), row.reports.end());
  EXPECT_EQ(delegate.calls, expected);
  EXPECT_EQ(stored(kFirst), row.kept);
  // The on-disk transaction list must agree with the in-memory one.
  EXPECT_EQ(transactionListFromArchive(uitily->localTransactionList().value_or(nullptr)).contains(kFirst), row.kept);
  const auto count = manager->failList().find(kFirst);
  EXPECT_EQ(count == manager->failList().end() ? 0 : count->second, row.refusals);

  // Kept: it goes again 5 s later, and then it is accepted.
  loop.advance(Manager::kUploadRetry);
  ASSERT_TRUE(loop.runUntil([&] { return !manager->islLoading(); }));
  EXPECT_EQ(uploads().size(), row.kept ? 2u : 1u);
  EXPECT_FALSE(stored(kFirst));
  // A kept purchase is retried once the script is used up and is then credited; otherwise only a
  // first answer of "succ" credits it.
  const bool credited = row.kept || row.answer.meKind == Answer::Kind::kSucc;
  const Ledger expectedLedger = credited ? Ledger{{31, 8400}} : Ledger{};
  // 8400 is what the fake payment server credits for this purchase in its ledger.
  EXPECT_EQ(payment.Ledger(), expectedLedger) << "credited once, and only when accepted";
}

// A success for a different transaction id must not count for this one.
const std::string kMismatched = R"({"transaction_id": "1000000009", "result": "succ"})";
INSTANTIATE_TEST_SUITE_P(
    Outcomes, UploadOutcomeTest,
    ::testing::Values(
        UploadCase{"Succ", Answer::Succ(), false, {}, 0},
        UploadCase{"Fail4", Answer::Fail(4, "订单无效"), false, {}, 0},
        UploadCase{"Fail8", Answer::Fail(8, "订单已处理"), false, {}, 0},
        UploadCase{"Fail10", Answer::Fail(10, "账户异常"), false, {"failed 1000000001 20 账户异常"}, 0},
        UploadCase{"Fail3", Answer::Fail(3, "验证失败"), true, {}, 1},
        UploadCase{"Garbage", Answer::Reply(WebReply::Ok("<html>502</html>")), true, {"failed 1000000001 100 nil"}, 0},
        UploadCase{"OtherResult", Answer::Reply(WebReply::Ok(R"({"transaction_id": "1000000001", "result": "wait"})")),
                   true, {"failed 1000000001 100 nil"}, 0},
        UploadCase{"OtherTransaction", Answer::Reply(WebReply::Ok(kMismatched)), true, {"failed 1000000001 100 nil"}, 0},
        UploadCase{"Status500", Answer::Reply(WebReply::Status(500, R"({"transaction_id": "1000000001", "result": "succ"})")),
                   true, {}, 0}),
    [](const ::testing::TestParamInfo<UploadCase>& info) { return std::string(info.param.name); });

TEST_F(QVInAppPurchaseManagerTest, TheSixthRefusalInOneRunDropsAPurchase) {
  ASSERT_TRUE(loadProducts());
  // Every upload of the first transaction is refused with code 3, with more answers scripted than
  // uploads needed.
  payment.ScriptUpload(kFirst, std::vector<Answer>(14, Answer::Fail(3, "验证失败")));
  buy(40, kTwo);
  ASSERT_TRUE(uploadsEnded(1));
  loop.advance(Manager::kUploadRetry);
  ASSERT_TRUE(uploadsEnded(2));
  loop.advance(Manager::kUploadRetry);
  ASSERT_TRUE(uploadsEnded(3));
  // Three refusals in the first run, one per upload five seconds apart.
  EXPECT_EQ(manager->failList().at(kFirst), 3);

  // A new run counts from zero.
  restartClient();
  ASSERT_TRUE(stored(kFirst));
  ASSERT_TRUE(uploadsEnded(4));
  EXPECT_EQ(uploads()[3].Value("transaction_id"), kFirst);
  EXPECT_EQ(uploads()[3].Value("userid"), "40");
  // After the restart the stored purchase goes at once, is sent for buyer 40, and the count
  // restarts at 1.
  EXPECT_EQ(manager->failList().at(kFirst), 1);
  for (std::size_t upload = 5; upload <= 8; ++upload) {
    loop.advance(Manager::kUploadRetry);
    ASSERT_TRUE(uploadsEnded(upload));
  }
  // Uploads 5 to 8 bring the count to 5 with the purchase still kept and nothing reported.
  EXPECT_EQ(manager->failList().at(kFirst), 5);
  EXPECT_TRUE(stored(kFirst)) << "the fifth refusal keeps it";
  EXPECT_TRUE(delegate.calls.empty());

  loop.advance(Manager::kUploadRetry);
  ASSERT_TRUE(uploadsEnded(9));
  // The sixth refusal in this run drops the purchase, clears its count and reports code 100; no
  // further upload follows.
  EXPECT_FALSE(stored(kFirst));
  EXPECT_TRUE(manager->failList().empty());
  EXPECT_EQ(delegate.calls, std::vector<std::string>{"failed 1000000001 100 nil"});
  loop.advance(Manager::kUploadRetry * 2);
  EXPECT_EQ(uploads().size(), 9u);
}

TEST_F(QVInAppPurchaseManagerTest, EachPurchaseIsCreditedToItsBuyer) {
  ::testing::internal::CaptureStderr();
  ASSERT_TRUE(loadProducts());
  // A buys; the store completes it only after B signed in, in a room.
  store.scriptPayments({{StoreTransactionState::kPurchased, 0, true, true}});
  buy(501, kOne);
  loop.runPending();
  const std::shared_ptr<QVCurrentUserItem> b = signIn(502);
  b->setUpCurrentRoomItemWithRoomItem(*QVRoomItem::initWithRoomID(777, "room", session->imageHosts()));
  store.completeDeferred();
  ASSERT_TRUE(uploadsEnded(1));
  buy(502, kTwo);
  ASSERT_TRUE(uploadsEnded(2));

  // Each buyer is credited with their own purchase, even though 502 was signed in when 501's
  // purchase completed.
  EXPECT_EQ(payment.Ledger(), (Ledger{{501, 8400}, {502, 21000}}));
  EXPECT_TRUE(manager->transactionSaveList().empty());
  const CFakePaymentServer::Request first = uploads()[0];
  const std::string receipt = CFakePaymentServer::Receipt({{kFirst, kOne}});
  // The expected "hallid" is 777, the room of the user signed in when the purchase completed; the
  // signature is the MD5 of "501", "34", "card" and the key, concatenated.
  EXPECT_EQ(first.mFields, (testbed::WebFields{{"userid", "501"},
                                               {"transaction_id", kFirst},
                                               {"sign", QVStringCategory::MD5(std::string("50134card") + kKey)},
                                               {"clientid", "34"},
                                               {"paytype", "card"},
                                               {"hallid", "777"},
                                               {"receipt", base64Encode(receipt)},
                                               {"mac", kMac}}));
  EXPECT_TRUE(first.mbSignatureValid && uploads()[1].mbSignatureValid);
  EXPECT_EQ(uploads()[1].Value("transaction_id"), kSecond);
  EXPECT_EQ(delegate.calls, (std::vector<std::string>{"effective one two three four five six", "suc " + kOne,
                                                      "suc " + kTwo}));
  EXPECT_EQ(store.finished().size(), 2u);

  const std::string log = ::testing::internal::GetCapturedStderr();
  // The key appears neither in the log nor in any file under the scratch folders.
  EXPECT_EQ(log.find(kKey), std::string::npos);
  EXPECT_TRUE(dir.filesContaining(kKey).empty());
}

TEST_F(QVInAppPurchaseManagerTest, APurchaseWithoutABuyerIsHeldAndReportedNotCreditedToWhoeverIsSignedIn) {
  ASSERT_TRUE(loadProducts());
  delegate.calls.clear();
  signIn(600);
  // A restored transaction with an empty buyer is stored under user id 0 and reported with code
  // 100, not credited to user 600.
  store.deliver({{{kThree, ""}, std::string("2000000001"), StoreTransactionState::kRestored, 0}});
  ASSERT_TRUE(heard(2));
  EXPECT_EQ(delegate.calls, (std::vector<std::string>{"suc " + kThree, "failed 2000000001 100 nil"}));
  ASSERT_TRUE(stored("2000000001"));
  EXPECT_EQ(manager->transactionSaveList().at("2000000001").userID, 0);
  EXPECT_EQ(store.finished().size(), 1u) << "stored on disk, so finished";

  // A purchase of a buyer still goes, and the held one is not told again.
  buy(601, kOne);
  ASSERT_TRUE(uploadsEnded(1));
  EXPECT_EQ(uploads()[0].Value("transaction_id"), kFirst);
  // Setting the delegate again must not make the held purchase be reported a second time.
  manager->setDelegate(&delegate);
  loop.advance(Manager::kUploadRetry * 2);
  // The count of three is "suc three", the held report and "suc one".
  EXPECT_EQ(delegate.calls.size(), 3u);
  // Two more retry periods send nothing: the held purchase is never uploaded.
  EXPECT_EQ(uploads().size(), 1u);

  // The next run's window hears of it once.
  restartClient();
  ASSERT_TRUE(heard(1));
  // A new run reports the held purchase once, and it stays stored.
  EXPECT_EQ(delegate.calls, std::vector<std::string>{"failed 2000000001 100 nil"});
  EXPECT_TRUE(stored("2000000001"));
  EXPECT_EQ(payment.Ledger(), (Ledger{{601, 8400}}));
}

TEST_F(QVInAppPurchaseManagerTest, AStoredPurchaseOfNoPackageOnOfferDoesNotHoldUpTheOthers) {
  // A stored purchase of a package not on offer, next to one of "one" with hall id 5.
  QVInAppPurchaseTransactionItem seven{"receipt", "0001", 70, 0, "com.QuaverMac.InAppPurchase.seven"};
  QVInAppPurchaseTransactionItem one{CFakePaymentServer::Receipt({{"0002", kOne}}), "0002", 71, 5, kOne};
  ASSERT_TRUE(uitily->recodeTransactionListAtApplicationResource(
      archivedTransactionList({{"0001", seven}, {"0002", one}})));
  restartClient();
  ASSERT_TRUE(uploadsEnded(1));
  ASSERT_EQ(uploads().size(), 1u);
  // Only the offered package is uploaded, and its hall id comes from the stored item.
  EXPECT_EQ(uploads()[0].Value("transaction_id"), "0002");
  EXPECT_EQ(uploads()[0].Value("hallid"), "5");
  EXPECT_FALSE(stored("0002"));
  EXPECT_TRUE(stored("0001")) << "kept for a version that offers it";
  // A whole upload time-out later the other purchase has still not been sent, and nothing is
  // loading.
  loop.advance(Manager::kUploadTimeOut);
  EXPECT_FALSE(manager->islLoading());
  EXPECT_EQ(uploads().size(), 1u);
}

TEST_F(QVInAppPurchaseManagerTest, APurchaseWithoutAStoreIdentifierIsStoredUnderOneOfOurs) {
  ASSERT_TRUE(loadProducts());
  // A purchase the store delivers without a transaction identifier.
  store.scriptPayments({{StoreTransactionState::kPurchased, 0, false}});
  buy(8, kOne);
  ASSERT_TRUE(uploadsEnded(1));
  ASSERT_EQ(manager->transactionSaveList().size(), 1u);
  const std::string id = manager->transactionSaveList().begin()->first;
  // The manager makes an identifier of its own with the "local-" prefix and more than 20
  // characters, then uploads under it.
  EXPECT_TRUE(id.starts_with("local-")) << id;
  EXPECT_GT(id.size(), 20u);
  EXPECT_EQ(uploads()[0].Value("transaction_id"), id);
  EXPECT_EQ(manager->failList().at(id), 1) << "the fake receipt does not list it";
}

TEST_F(QVInAppPurchaseManagerTest, EveryUploadArmsItsOwnTimeOut) {
  // Requests that outlast the test: only the manager's own time-out ends them.
  requestTimeOut = std::chrono::minutes(5);
  makeManager();
  ASSERT_TRUE(loadProducts());
  server.Route(CFakePaymentServer::kUploadPath, WebReply::Hang());
  const std::size_t before = server.Requests().size();
  buy(9, kOne);
  loop.runPending();
  ASSERT_TRUE(server.WaitForRequests(before + 1, seconds(20)));
  // At kUploadTimeOut minus 1 ms the upload is still pending; at the boundary it is abandoned and
  // a new upload goes out, and again one period later.
  loop.advance(Manager::kUploadTimeOut - milliseconds(1));
  EXPECT_TRUE(manager->islLoading());
  loop.advance(milliseconds(1));
  ASSERT_TRUE(server.WaitForRequests(before + 2, seconds(20)));
  loop.advance(Manager::kUploadTimeOut);
  ASSERT_TRUE(server.WaitForRequests(before + 3, seconds(20)));
  EXPECT_EQ(server.RequestsTo(CFakePaymentServer::kUploadPath).size(), 3u);

  // The first upload's late answer changes nothing.
  ASSERT_TRUE(server.ReleaseHung(before, WebReply::Ok(R"({"transaction_id": "1000000001", "result": "succ"})")));
  // The late answer is only logged; the purchase stays stored and the current upload is still
  // pending.
  ASSERT_TRUE(logShows("a late answer for transaction 1000000001 dropped"));
  EXPECT_TRUE(stored(kFirst));
  EXPECT_TRUE(manager->islLoading());
}

TEST_F(QVInAppPurchaseManagerTest, WithoutANetworkAnUploadWaitsThirtySeconds) {
  ASSERT_TRUE(loadProducts());
  network.setFlags(ReachabilityFlags{0});
  buy(10, kOne);
  // The two lines are the effective list and "suc one": the purchase is stored and reported, but
  // no upload starts.
  ASSERT_TRUE(heard(2));
  EXPECT_TRUE(stored(kFirst));
  EXPECT_FALSE(manager->islLoading());
  network.setFlags(kReachabilityReachable);
  // The network is back, but the upload still waits the full no-network retry; 1 ms before it
  // nothing has gone.
  loop.advance(Manager::kNoNetworkRetry - milliseconds(1));
  loop.runPending();
  EXPECT_TRUE(uploads().empty());
  loop.advance(milliseconds(1));
  ASSERT_TRUE(uploadsEnded(1));
  EXPECT_FALSE(stored(kFirst));
}

TEST_F(QVInAppPurchaseManagerTest, AStoredPurchaseSurvivesInOwnerOnlyFilesAndIsFinishedOnlyOnceOnDisk) {
  ASSERT_TRUE(loadProducts());
  server.Route(CFakePaymentServer::kUploadPath, WebReply::Status(503));
  buy(11, kOne);
  ASSERT_TRUE(uploadsEnded(1));
  const QVTransactionList before = manager->transactionSaveList();
  // Both the transaction list and the product list are saved readable and writable by the owner
  // only, mode 0600.
  for (const std::string& file : {uitily->pathTransactionList(), uitily->pathProductList()}) {
    struct stat status {};
    ASSERT_EQ(::stat(file.c_str(), &status), 0) << file;
    EXPECT_EQ(status.st_mode & 0777, 0600u) << file;
  }
  restartClient();
  // After a restart both lists are read back unchanged.
  EXPECT_EQ(manager->transactionSaveList(), before);
  EXPECT_EQ(manager->productSaveList(), (std::map<std::string, std::string>{{kOne, "11"}}));

  // A purchase that cannot be written down stays with the store.
  std::filesystem::remove_all(dir.paths().resourceDir());
  ASSERT_TRUE(writeFileAtomically(dir.paths().resourceDir(), "in the way"));
  ASSERT_TRUE(loadProducts());
  buy(11, kTwo);
  ASSERT_TRUE(heard(2));
  EXPECT_EQ(delegate.calls.back(), "suc " + kTwo);
  // The unwritten purchase is reported as a success but not finished with the store, and it is
  // still held in memory.
  EXPECT_EQ(store.finished().size(), 1u) << "only the first purchase was finished";
  EXPECT_TRUE(stored(kSecond));
}

TEST_F(QVInAppPurchaseManagerTest, AComputerWithoutAStoreCannotPay) {
  // A store that is unavailable on this computer.
  UnavailableStore none;
  Manager::Environment environment;
  environment.session = session.get();
  environment.http = &http;
  environment.store = &none;
  environment.paymentHost = server.BaseUrl();
  environment.keys = paymentKeys(kKey);
  Manager unavailable(std::move(environment));
  signIn(1);
  // Both loading and buying are refused as payments disabled.
  EXPECT_EQ(unavailable.getProductListInfo(), Manager::kPaymentsDisabled);
  EXPECT_EQ(unavailable.addOnePurchase(kOne), Manager::kPaymentsDisabled);
  // The configured list of six packages does not depend on the store.
  EXPECT_EQ(unavailable.inAppPurchaseProductList().size(), 6u);
}

}  // namespace
}  // namespace qv
