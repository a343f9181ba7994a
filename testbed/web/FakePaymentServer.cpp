/*
 * Fakes the payment service's three form endpoints on a FakeWebServer and keeps a record of what
 * they received. Each handler parses the form and checks clientid and an MD5 "sign" over fixed
 * fields plus the key outside the lock. It then records the request and chooses its answer under
 * mLock, so the test-side setters and readers see consistent state. An upload decodes a base64
 * JSON receipt to find the product of its transaction, picks a default answer, and lets a
 * per-transaction script override that answer. It credits the ledger only when the default checks
 * pass and the transaction is new.
 */
#include "testbed/web/FakePaymentServer.h"

#include <openssl/evp.h>

#include <array>
#include <charconv>
#include <utility>

#include <nlohmann/json.hpp>

#include "testbed/web/FakeLaunchServices.h"

namespace testbed {
namespace {

struct PackagePrice {
  const char* mpSuffix;
  std::int64_t miYuan;
};
// Prices are in yuan, and this order is the order of Packages(). For example, the "three" package
// gives 50 × 700 = 35000 points.
constexpr std::array<PackagePrice, 6> kPackages = {{
    {"one", 12}, {"two", 30}, {"three", 50}, {"four", 98}, {"five", 198}, {"six", 488}}};
constexpr std::int64_t kPointsPerYuan = 700;
constexpr char kClientID[] = "34";
constexpr char kPayType[] = "card";

WebReply Json(const nlohmann::json& aBody) { return WebReply::Ok(aBody.dump()); }

std::optional<std::string> DecodeBase64(std::string_view aText) {
  // Only padded base64 is accepted, so the length must be a multiple of 4.
  if (aText.size() % 4 != 0) return std::nullopt;
  std::string bytes(aText.size() / 4 * 3, '\0');
  const int iWritten = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(bytes.data()),
                                       reinterpret_cast<const unsigned char*>(aText.data()),
                                       static_cast<int>(aText.size()));
  if (iWritten < 0) return std::nullopt;
  // EVP_DecodeBlock writes 3 bytes for every 4 characters and counts padding as zero bytes. The
  // trailing '=' characters (at most 2) are therefore taken off. For example, 8 characters ending
  // "==" give 6 written bytes, of which 4 are kept.
  std::size_t uiPadding = 0;
  while (uiPadding < 2 && uiPadding < aText.size() && aText[aText.size() - 1 - uiPadding] == '=') ++uiPadding;
  bytes.resize(static_cast<std::size_t>(iWritten) - uiPadding);
  return bytes;
}

// The product the receipt lists for the transaction; "" when it lists none.
std::string ProductInReceipt(std::string_view aBase64, const std::string& astrTransactionID) {
  const std::optional<std::string> bytes = DecodeBase64(aBase64);
  if (!bytes) return {};
  // With exceptions off, malformed JSON gives a discarded value that is not an object, so the
  // function returns "".
  const nlohmann::json receipt = nlohmann::json::parse(*bytes, nullptr, false);
  if (!receipt.is_object() || !receipt.contains("in_app") || !receipt["in_app"].is_array()) return {};
  for (const nlohmann::json& entry : receipt["in_app"]) {
    // The first entry with a matching transaction wins, and a missing product_id gives "".
    if (entry.is_object() && entry.value("transaction_id", "") == astrTransactionID) {
      return entry.value("product_id", "");
    }
  }
  return {};
}

std::optional<std::int64_t> UserID(const std::string& astrText) {
  std::int64_t llID = 0;
  // from_chars takes an optional '-' but no '+' and no whitespace. The whole text must be
  // consumed, so "12x" and "" give no id.
  const auto [end, error] = std::from_chars(astrText.data(), astrText.data() + astrText.size(), llID);
  if (error != std::errc() || end != astrText.data() + astrText.size()) return std::nullopt;
  return llID;
}

}  // namespace

std::string CFakePaymentServer::Request::Value(std::string_view aKey) const {
  for (const auto& [key, value] : mFields) {
    // The first field with the name wins, and later duplicates are ignored.
    if (key == aKey) return value;
  }
  return {};
}

std::string CFakePaymentServer::Receipt(const std::vector<Purchase>& aPurchases) {
  nlohmann::json inApp = nlohmann::json::array();
  for (const Purchase& purchase : aPurchases) {
    inApp.push_back({{"transaction_id", purchase.mstrTransactionID}, {"product_id", purchase.mstrProductID}});
  }
  return nlohmann::json{{"in_app", inApp}}.dump();
}

std::int64_t CFakePaymentServer::PointsOf(std::string_view aProductID) {
  for (const PackagePrice& package : kPackages) {
    // The whole identifier must match exactly, so the prefix alone or an unknown suffix gives 0.
    if (aProductID == std::string(kProductPrefix) + package.mpSuffix) return package.miYuan * kPointsPerYuan;
  }
  return 0;
}

std::vector<std::string> CFakePaymentServer::Packages() {
  std::vector<std::string> ids;
  for (const PackagePrice& package : kPackages) ids.push_back(std::string(kProductPrefix) + package.mpSuffix);
  return ids;
}

CFakePaymentServer::CFakePaymentServer(FakeWebServer& aServer, std::string astrKey)
    : mServer(aServer), mstrKey(std::move(astrKey)), mOnSale(Packages()) {
  mServer.Handle(kPreCheckPath, [this](const WebRequest& aRequest) { return PreCheck(aRequest); });
  mServer.Handle(kPayStatePath, [this](const WebRequest& aRequest) { return PayState(aRequest); });
  mServer.Handle(kUploadPath, [this](const WebRequest& aRequest) { return Upload(aRequest); });
}

CFakePaymentServer::~CFakePaymentServer() {
  // The server runs handlers under its lock, as it replaces them: none of
  // ours runs once this returns.
  for (const char* path : {kPreCheckPath, kPayStatePath, kUploadPath}) mServer.Route(path, WebReply::Status(404));
}

std::string CFakePaymentServer::Sign(const std::string& aSigned) const {
  // The key is appended after the values, and the values are joined with no separators.
  return CFakeLaunchServices::Md5Hex(aSigned + mstrKey);
}

WebReply CFakePaymentServer::PreCheck(const WebRequest& aRequest) {
  // Every request is recorded, including invalid ones, with the result of its signature check.
  Request request{kPreCheckPath, aRequest.FormFields(), false};
  const std::string strProduct = request.Value("product_id");
  request.mbSignatureValid =
      request.Value("clientid") == kClientID &&
      request.Value("sign") == Sign(request.Value("user_id") + request.Value("mac") + kClientID + strProduct);
  std::lock_guard<std::mutex> lock(mLock);
  const bool bValid = request.mbSignatureValid;
  mRequests.push_back(std::move(request));
  // A bad signature is refused before any SetPreCheckAnswer reply for the product is considered.
  if (!bValid) return Json({{"reason_type", kReasonBadSign}, {"reason_content", "签名错误"}});
  if (const auto found = mPreCheckAnswers.find(strProduct); found != mPreCheckAnswers.end()) return found->second;
  return Json({{"reason_type", 0}, {"reason_content", ""}});
}

WebReply CFakePaymentServer::PayState(const WebRequest& aRequest) {
  Request request{kPayStatePath, aRequest.FormFields(), false};
  request.mbSignatureValid = request.Value("clientid") == kClientID &&
                             request.Value("sign") == Sign(request.Value("user_id") + request.Value("mac") + kClientID);
  std::lock_guard<std::mutex> lock(mLock);
  const bool bValid = request.mbSignatureValid;
  mRequests.push_back(std::move(request));
  // An invalid signature gets an empty list rather than an error.
  return Json({{"list", bValid ? mOnSale : std::vector<std::string>()}});
}

WebReply CFakePaymentServer::Upload(const WebRequest& aRequest) {
  Request request{kUploadPath, aRequest.FormFields(), false};
  const std::string strUser = request.Value("userid");
  const std::string strTransaction = request.Value("transaction_id");
  request.mbSignatureValid = request.Value("clientid") == kClientID && request.Value("paytype") == kPayType &&
                             request.Value("sign") == Sign(strUser + kClientID + kPayType);
  const std::string strProduct = ProductInReceipt(request.Value("receipt"), strTransaction);
  const std::optional<std::int64_t> user = UserID(strUser);

  std::lock_guard<std::mutex> lock(mLock);
  const bool bValid = request.mbSignatureValid;
  mRequests.push_back(std::move(request));
  const bool bCredited = mCredited.contains(strTransaction);
  // A default-constructed answer is kSucc, so an upload that passes all three checks succeeds.
  UploadAnswer answer;
  if (!bValid) {
    answer = UploadAnswer::Fail(kReasonBadSign, "签名错误");
  } else if (PointsOf(strProduct) == 0 || !user) {
    answer = UploadAnswer::Fail(kReasonBadReceipt, "无效的收据");
  } else if (bCredited) {
    answer = UploadAnswer::Fail(kReasonAlreadyCredited, "订单已处理");
  }
  // A scripted answer replaces the default even for a bad signature. Each upload consumes one
  // scripted answer, and an emptied script leaves the defaults in force.
  if (auto script = mUploadScripts.find(strTransaction); script != mUploadScripts.end() && !script->second.empty()) {
    answer = std::move(script->second.front());
    script->second.pop_front();
  }
  switch (answer.meKind) {
    case UploadAnswer::Kind::kReply:
      return answer.mReply;
    case UploadAnswer::Kind::kFail:
      return Json({{"transaction_id", strTransaction}, {"result", "fail"}, {"reason", answer.miReason},
                   {"reason_content", answer.mstrContent}});
    case UploadAnswer::Kind::kSucc:
      break;
  }
  // Crediting rechecks the default conditions on its own terms. A scripted "succ" for a bad
  // receipt therefore credits nothing, and a scripted fail or reply returns earlier without
  // crediting. For example, a valid first upload of the "two" package for user 5 adds 21000 to
  // mLedger[5].
  if (bValid && user && PointsOf(strProduct) > 0 && !bCredited) {
    mCredited.insert(strTransaction);
    mLedger[*user] += PointsOf(strProduct);
  }
  return Json({{"transaction_id", strTransaction}, {"result", "succ"}, {"reason", 0}, {"reason_content", ""}});
}

void CFakePaymentServer::SetOnSale(std::vector<std::string> aProductIDs) {
  std::lock_guard<std::mutex> lock(mLock);
  mOnSale = std::move(aProductIDs);
}

void CFakePaymentServer::SetPreCheckAnswer(const std::string& aProductID, WebReply aReply) {
  std::lock_guard<std::mutex> lock(mLock);
  mPreCheckAnswers[aProductID] = std::move(aReply);
}

void CFakePaymentServer::ScriptUpload(const std::string& aTransactionID, std::vector<UploadAnswer> aAnswers) {
  std::lock_guard<std::mutex> lock(mLock);
  std::deque<UploadAnswer>& script = mUploadScripts[aTransactionID];
  // New answers are appended after any that remain; they do not replace them.
  for (UploadAnswer& answer : aAnswers) script.push_back(std::move(answer));
}

std::vector<CFakePaymentServer::Request> CFakePaymentServer::Requests() const {
  std::lock_guard<std::mutex> lock(mLock);
  return mRequests;
}

std::vector<CFakePaymentServer::Request> CFakePaymentServer::RequestsTo(std::string_view aPath) const {
  std::lock_guard<std::mutex> lock(mLock);
  std::vector<Request> requests;
  for (const Request& request : mRequests) {
    if (request.mstrPath == aPath) requests.push_back(request);
  }
  return requests;
}

std::map<std::int64_t, std::int64_t> CFakePaymentServer::Ledger() const {
  std::lock_guard<std::mutex> lock(mLock);
  return mLedger;
}

std::set<std::string> CFakePaymentServer::CreditedTransactions() const {
  std::lock_guard<std::mutex> lock(mLock);
  return mCredited;
}

}  // namespace testbed
