/*
 * Turns the payment server's reply bytes into typed answers. objectFromBytes parses without
 * exceptions and keeps only a JSON object, so malformed bytes and any other top-level value
 * (array, number, text) give nothing. Each public reader then picks its own fields from that
 * object through the shared json helpers, so a missing field changes one value and never the whole
 * answer.
 */
#include "client/services/purchase/QVPaymentReplies.h"

#include <nlohmann/json.hpp>

#include "client/model/QVJsonValues.h"

namespace qv {
namespace {

std::optional<nlohmann::json> objectFromBytes(std::string_view bytes) {
  // With exceptions off, bad input yields a discarded value; is_object is false for it, so it
  // falls into the same nothing as a non-object reply.
  nlohmann::json reply = nlohmann::json::parse(bytes, nullptr, false);
  if (!reply.is_object()) return std::nullopt;
  return reply;
}

// Whether `key` holds a number, or a text that starts like one.
bool hasNumber(const nlohmann::json& reply, std::string_view key) {
  const auto found = reply.find(key);
  if (found == reply.end()) return false;
  if (found->is_number()) return true;
  if (!found->is_string()) return false;
  const std::string& text = found->get_ref<const std::string&>();
  // Spaces and signs are skipped before the first digit is looked for: " -12" gives true, "abc"
  // false, and "" or "  " false because nothing is left.
  const std::size_t at = text.find_first_not_of(" \t\n+-");
  return at != std::string::npos && text[at] >= '0' && text[at] <= '9';
}

}  // namespace

std::optional<QVPreCheckReply> preCheckReplyFromBytes(std::string_view bytes) {
  const std::optional<nlohmann::json> reply = objectFromBytes(bytes);
  if (!reply) return std::nullopt;
  QVPreCheckReply answer;
  // reason_type is read only when it looks numeric, so {"reason_type":"x"} leaves reasonType empty
  // instead of taking whatever jsonInt returns.
  if (hasNumber(*reply, "reason_type")) answer.reasonType = jsonInt(*reply, "reason_type");
  answer.reasonContent = jsonString(*reply, "reason_content");
  return answer;
}

std::optional<std::vector<std::string>> payStateReplyFromBytes(std::string_view bytes) {
  const std::optional<nlohmann::json> reply = objectFromBytes(bytes);
  if (!reply) return std::nullopt;
  std::vector<std::string> identifiers;
  const auto list = reply->find("list");
  // A reply without a usable list gives an empty vector, not nothing, so "none on sale" stays
  // distinct from "unreadable reply".
  if (list == reply->end() || !list->is_array()) return identifiers;
  for (const nlohmann::json& entry : *list) {
    if (entry.is_string()) identifiers.push_back(entry.get<std::string>());
  }
  return identifiers;
}

std::optional<QVUploadReply> uploadReplyFromBytes(std::string_view bytes) {
  const std::optional<nlohmann::json> reply = objectFromBytes(bytes);
  if (!reply) return std::nullopt;
  QVUploadReply answer;
  answer.transactionID = jsonText(*reply, "transaction_id");
  answer.result = jsonString(*reply, "result");
  answer.reason = jsonInt(*reply, "reason");
  answer.reasonContent = jsonString(*reply, "reason_content");
  return answer;
}

}  // namespace qv
