#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include <nlohmann/json_fwd.hpp>

namespace qv {

// A finished store purchase whose receipt the payment server has not yet
// accepted: what the upload sends. Archived with the other such purchases in
// "path_tansactionList" until the server answers for it.
struct QVInAppPurchaseTransactionItem {
  std::string transactionReciept;   // the store receipt at the time of the purchase (bytes)
  std::string transactionID;        // the store's transaction identifier
  std::int64_t userID = 0;          // the account that bought; 0 when none is known
  std::int64_t hallID = 0;          // the room the user was in; 0 outside a room
  std::string theproductIdentifier;  // the store product identifier

  bool operator==(const QVInAppPurchaseTransactionItem&) const = default;

  // {"paymentTransaction": receipt in Base64, "transactionID", "userID",
  //  "hallID", "productIdentifier"}.
  nlohmann::json encodeWithCoder() const;
  // Nothing (with a log line) for anything but such an object with a
  // transaction id and a Base64 receipt; a missing number reads as 0, a
  // missing product identifier as "".
  static std::optional<QVInAppPurchaseTransactionItem> initWithCoder(const nlohmann::json& archive);
};

// The stored purchases by transaction id, as archived: {id: item}. Entries
// that do not read back are left out, with a log line each; a damaged file
// reads as an empty list.
using QVTransactionList = std::map<std::string, QVInAppPurchaseTransactionItem>;
nlohmann::json archivedTransactionList(const QVTransactionList& list);
QVTransactionList transactionListFromArchive(const nlohmann::json& archive);

}  // namespace qv
