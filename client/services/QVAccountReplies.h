#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace qv {

// The answers of the account web services, read from their texts (already
// decoded to UTF-8). Each reader takes whatever the peer sent and returns a
// value; nothing half-read reaches the account manager.

// The answer of a login through another account (microblog token or QQ):
// either an account to log in with, or the service's refusal.
struct QVOtherLoginAnswer {
  bool accepted = false;
  std::string userName;  // "user_id", a number or a text
  std::string password;  // "user_pwd"
  std::int32_t code = 0;  // a refusal's "code"
  std::string reason;     // a refusal's "reason"
};

// The microblog token login: an account only when "result" is "succ".
QVOtherLoginAnswer chirrupTokenLoginAnswer(std::string_view text);
// The QQ login: a refusal only when "result" is "fail".
QVOtherLoginAnswer qqLoginAnswer(std::string_view text);

// The feedback service took the text: its JSON answer's "type" is 1.
bool feedbackAccepted(std::string_view text);

// One page of purchase records: the JSON list; nothing when the answer is
// no list.
std::optional<std::vector<nlohmann::json>> purchaseRecordPage(std::string_view text);

// The QR-code login service's JSON answer; nothing when it is no JSON.
std::optional<nlohmann::json> qrLoginAnswer(std::string_view text);

// The photo-upload answer: the stored file "<user>_<number>.png" gives the
// new photo number (result 1); "num=5" says the picture is too large
// (result 5); anything else is a failure (0), a file name without a number
// between its "_" and ".png" too.
struct QVPhotoUploadResult {
  std::int32_t result = 0;
  std::optional<std::int32_t> photoNumber;  // result 1 only
};
QVPhotoUploadResult photoUploadResult(std::string_view text);

// The number an uploaded photo gets: the next one while the user's photos
// stay in the uploaded range, else the range's first.
std::int32_t nextUploadPhotoNumber(std::int32_t current);

// Whether `url` is an https address on one of `hosts` (each
// "https://host[:port]"): the same scheme, host and port, then a path or a
// query, and no fragment, space or control character anywhere.
bool isAddressOnHosts(std::string_view url, const std::vector<std::string>& hosts);

}  // namespace qv
