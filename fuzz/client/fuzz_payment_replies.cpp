// The payment server's replies as the purchase manager reads them (pre-check,
// packages on sale, receipt upload), and the stored purchases as they are
// read back: no crash, no hang, and nothing read that the bytes do not hold.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include <nlohmann/json.hpp>

#include "client/model/QVInAppPurchaseTransactionItem.h"
#include "client/services/purchase/QVPaymentReplies.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  if (const auto reply = qv::preCheckReplyFromBytes(bytes)) {
    if (reply->reasonContent && reply->reasonContent->size() > size) std::abort();
  }
  if (const auto onSale = qv::payStateReplyFromBytes(bytes)) {
    if (onSale->size() > size) std::abort();
  }
  if (const auto reply = qv::uploadReplyFromBytes(bytes)) {
    if (reply->transactionID && reply->transactionID->size() > size) std::abort();
  }
  const nlohmann::json archive = nlohmann::json::parse(bytes, nullptr, false);
  for (const auto& [id, item] : qv::transactionListFromArchive(archive)) {
    if (id != item.transactionID || id.empty()) std::abort();
  }
  return 0;
}
