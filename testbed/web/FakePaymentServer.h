#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "testbed/web/FakeWebServer.h"

namespace testbed {

// The payment server, as routes of a FakeWebServer: the pre-check
// ("/getPayReady.php"), the packages on sale ("/getPayState.php") and the
// receipt upload ("/iospayMac1.php"). It reads each form with its own code,
// checks its "sign" (OpenSSL's MD5 over the signed values and the key it was
// given), answers from a script, and keeps a ledger: the points of each
// accepted purchase go to the user the upload names, once per transaction.
//
// The store receipt it reads is the fake store's: JSON
// {"in_app": [{"transaction_id": id, "product_id": package}]}, which
// Receipt() writes.
class CFakePaymentServer {
 public:
  static constexpr char kPreCheckPath[] = "/getPayReady.php";
  static constexpr char kPayStatePath[] = "/getPayState.php";
  static constexpr char kUploadPath[] = "/iospayMac1.php";
  static constexpr char kProductPrefix[] = "com.QuaverMac.InAppPurchase.";
  // Refusals of its own, unless a script says otherwise.
  static constexpr int kReasonBadSign = 1;
  static constexpr int kReasonBadReceipt = 3;
  static constexpr int kReasonAlreadyCredited = 8;

  struct Purchase {
    std::string mstrTransactionID;
    std::string mstrProductID;
  };
  static std::string Receipt(const std::vector<Purchase>& aPurchases);
  // The points a package gives: 700 per yuan; 0 for anything else.
  static std::int64_t PointsOf(std::string_view aProductID);
  // The six packages' identifiers, cheapest first.
  static std::vector<std::string> Packages();

  // One request as the server read it.
  struct Request {
    std::string mstrPath;
    WebFields mFields;
    bool mbSignatureValid = false;
    // The first value under `aKey`; "" when there is none.
    std::string Value(std::string_view aKey) const;
  };

  // One scripted answer to an upload.
  struct UploadAnswer {
    enum class Kind { kSucc, kFail, kReply };
    Kind meKind = Kind::kSucc;
    int miReason = 0;
    std::string mstrContent;
    WebReply mReply;  // kReply: sent as it is

    static UploadAnswer Succ() { return {}; }
    static UploadAnswer Fail(int aiReason, std::string astrContent = {}) {
      return {Kind::kFail, aiReason, std::move(astrContent), {}};
    }
    static UploadAnswer Reply(WebReply aReply) { return {Kind::kReply, 0, {}, std::move(aReply)}; }
  };

  // Routes the three paths on `aServer`, which must outlive this object.
  // Defaults: every package on sale, every pre-check allowed, and an upload
  // accepted when its receipt lists its transaction (refused with reason 1
  // for a bad signature, 3 for a receipt without it, 8 when it was credited
  // already).
  CFakePaymentServer(FakeWebServer& aServer, std::string astrKey);
  // The three paths answer 404 afterwards.
  ~CFakePaymentServer();
  CFakePaymentServer(const CFakePaymentServer&) = delete;
  CFakePaymentServer& operator=(const CFakePaymentServer&) = delete;

  void SetOnSale(std::vector<std::string> aProductIDs);
  void SetPreCheckAnswer(const std::string& aProductID, WebReply aReply);
  // The next uploads of `aTransactionID` get these answers in turn; the
  // defaults follow. A scripted "succ" credits only what the default would.
  void ScriptUpload(const std::string& aTransactionID, std::vector<UploadAnswer> aAnswers);

  std::vector<Request> Requests() const;
  std::vector<Request> RequestsTo(std::string_view aPath) const;
  // Points credited per user id.
  std::map<std::int64_t, std::int64_t> Ledger() const;
  std::set<std::string> CreditedTransactions() const;

 private:
  WebReply PreCheck(const WebRequest& aRequest);
  WebReply PayState(const WebRequest& aRequest);
  WebReply Upload(const WebRequest& aRequest);
  // The signature of `aSigned` values under the key.
  std::string Sign(const std::string& aSigned) const;

  FakeWebServer& mServer;
  const std::string mstrKey;
  mutable std::mutex mLock;
  std::vector<std::string> mOnSale;                               // guarded by mLock
  std::map<std::string, WebReply> mPreCheckAnswers;               // guarded by mLock
  std::map<std::string, std::deque<UploadAnswer>> mUploadScripts;  // guarded by mLock
  std::vector<Request> mRequests;                                 // guarded by mLock
  std::map<std::int64_t, std::int64_t> mLedger;                   // guarded by mLock
  std::set<std::string> mCredited;                                // guarded by mLock
};

}  // namespace testbed
