#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qv {

// The payment server's JSON replies, read from its bytes (UTF-8). A number
// may come as a number or as a numeric text. Each reader answers nothing for
// bytes that are no JSON object.

// The pre-check: {"reason_type": integer, "reason_content": text}.
struct QVPreCheckReply {
  std::optional<int> reasonType;  // nothing when the reply has none
  std::optional<std::string> reasonContent;
};
std::optional<QVPreCheckReply> preCheckReplyFromBytes(std::string_view bytes);

// The packages on sale: {"list": [product identifiers]}, in the server's
// order; entries that are no text are left out, and a reply without a list
// has none on sale.
std::optional<std::vector<std::string>> payStateReplyFromBytes(std::string_view bytes);

// The receipt upload: {"transaction_id": text, "result": "succ" or "fail",
// "reason": integer, "reason_content": text}.
struct QVUploadReply {
  std::optional<std::string> transactionID;
  std::optional<std::string> result;
  int reason = 0;  // 0 when the reply has none
  std::optional<std::string> reasonContent;
};
std::optional<QVUploadReply> uploadReplyFromBytes(std::string_view bytes);

}  // namespace qv
