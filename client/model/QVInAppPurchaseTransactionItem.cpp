/*
 * Converts unaccepted purchases to and from the archive. An item becomes an object with its
 * receipt in Base64, and a list becomes an object keyed by transaction id. Reading is strict on
 * the id and the receipt but lenient on the other fields. The list reader drops entries that fail,
 * or whose key differs from their id, so after reading each map key equals its item's
 * transactionID.
 */
#include "client/model/QVInAppPurchaseTransactionItem.h"

#include <nlohmann/json.hpp>

#include "client/model/QVBase64.h"
#include "client/platform/Log.h"

namespace qv {
namespace {

constexpr char kReceiptKey[] = "paymentTransaction";
constexpr char kTransactionIDKey[] = "transactionID";
constexpr char kUserIDKey[] = "userID";
constexpr char kHallIDKey[] = "hallID";
constexpr char kProductKey[] = "productIdentifier";

// A missing or non-integer value reads as 0, which matches "none known" and "outside a room".
std::int64_t archivedNumber(const nlohmann::json& archive, const char* key) {
  const auto found = archive.find(key);
  if (found == archive.end() || !found->is_number_integer()) return 0;
  return found->get<std::int64_t>();
}

}  // namespace

nlohmann::json QVInAppPurchaseTransactionItem::encodeWithCoder() const {
  return {{kReceiptKey, base64Encode(transactionReciept)},
          {kTransactionIDKey, transactionID},
          {kUserIDKey, userID},
          {kHallIDKey, hallID},
          {kProductKey, theproductIdentifier}};
}

std::optional<QVInAppPurchaseTransactionItem> QVInAppPurchaseTransactionItem::initWithCoder(
    const nlohmann::json& archive) {
  if (!archive.is_object()) return std::nullopt;
  const auto id = archive.find(kTransactionIDKey);
  const auto receipt = archive.find(kReceiptKey);
  // The id must be a non-empty text, since it is the list's key.
  if (id == archive.end() || !id->is_string() || id->get_ref<const std::string&>().empty()) {
    return std::nullopt;
  }
  QVInAppPurchaseTransactionItem item;
  item.transactionID = id->get<std::string>();
  // A missing receipt leaves the receipt empty. A receipt that is not text, or that base64Decode
  // gives nothing for, rejects the whole item.
  if (receipt != archive.end()) {
    const std::optional<std::string> bytes =
        receipt->is_string() ? base64Decode(receipt->get_ref<const std::string&>()) : std::nullopt;
    if (!bytes) return std::nullopt;
    item.transactionReciept = *bytes;
  }
  item.userID = archivedNumber(archive, kUserIDKey);
  item.hallID = archivedNumber(archive, kHallIDKey);
  // A missing or non-text product identifier stays empty.
  if (const auto product = archive.find(kProductKey); product != archive.end() && product->is_string()) {
    item.theproductIdentifier = product->get<std::string>();
  }
  return item;
}

nlohmann::json archivedTransactionList(const QVTransactionList& list) {
  nlohmann::json archive = nlohmann::json::object();
  // Each entry is keyed by its map key, which matches the item's id once read back.
  for (const auto& [id, item] : list) archive[id] = item.encodeWithCoder();
  return archive;
}

QVTransactionList transactionListFromArchive(const nlohmann::json& archive) {
  QVTransactionList list;
  if (!archive.is_object()) {
    // Null, meaning nothing stored, reads as empty without a log line; any other non-object is
    // logged.
    if (!archive.is_null()) Log("purchase: the stored purchases are no list; none read");
    return list;
  }
  for (const auto& [key, value] : archive.items()) {
    std::optional<QVInAppPurchaseTransactionItem> item = QVInAppPurchaseTransactionItem::initWithCoder(value);
    // An entry stored under another item's id is dropped, so a key never points at a different
    // purchase.
    if (!item || item->transactionID != key) {
      Log("purchase: a stored purchase under \"%s\" cannot be read; left out", key.c_str());
      continue;
    }
    list.emplace(key, std::move(*item));
  }
  return list;
}

}  // namespace qv
