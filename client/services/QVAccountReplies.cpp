/*
 * Turns the texts of the account web services into plain values without throwing. parsed() uses
 * nlohmann::json's non-throwing parse, which gives a discarded value for malformed text, and the
 * jsonText, jsonInt and jsonString helpers read fields from the result. The two login readers
 * choose between accountOf and refusalOf by the "result" field. The photo reader and the address
 * check work on the raw text, without JSON.
 */
#include "client/services/QVAccountReplies.h"

#include <algorithm>
#include <limits>

#include "client/model/QVJsonValues.h"

namespace qv {
namespace {

using nlohmann::json;

constexpr std::string_view kPhotoFileEnd = ".png";
constexpr std::string_view kPhotoTooLarge = "num=5";
constexpr std::int32_t kPhotoTooLargeResult = 5;
constexpr std::int32_t kFirstUploadedPhoto = 32000;
constexpr std::int32_t kLastRenumberedPhoto = 32768;

json parsed(std::string_view text) { return json::parse(text, nullptr, /*allow_exceptions=*/false); }

QVOtherLoginAnswer accountOf(const json& answer) {
  QVOtherLoginAnswer login;
  // Accepted whether or not the fields are present; any missing field becomes empty.
  login.accepted = true;
  login.userName = jsonText(answer, "user_id").value_or("");
  login.password = jsonText(answer, "user_pwd").value_or("");
  return login;
}

QVOtherLoginAnswer refusalOf(const json& answer) {
  QVOtherLoginAnswer refusal;
  refusal.code = jsonInt(answer, "code");
  refusal.reason = jsonText(answer, "reason").value_or("");
  return refusal;
}

bool isDecimal(std::string_view text) {
  return !text.empty() && std::ranges::all_of(text, [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

QVOtherLoginAnswer chirrupTokenLoginAnswer(std::string_view text) {
  const json answer = parsed(text);
  // Anything but "succ", an unparsable text included, becomes a refusal here.
  return jsonString(answer, "result") == "succ" ? accountOf(answer) : refusalOf(answer);
}

QVOtherLoginAnswer qqLoginAnswer(std::string_view text) {
  const json answer = parsed(text);
  // The opposite default to the reader above: anything but "fail", an unparsable text included,
  // becomes an account with whatever fields were found.
  return jsonString(answer, "result") == "fail" ? refusalOf(answer) : accountOf(answer);
}

bool feedbackAccepted(std::string_view text) { return jsonInt(parsed(text), "type") == 1; }

std::optional<std::vector<json>> purchaseRecordPage(std::string_view text) {
  json answer = parsed(text);
  // A discarded parse is not an array either, so malformed text also gives nothing.
  if (!answer.is_array()) return std::nullopt;
  return answer.get<std::vector<json>>();
}

std::optional<json> qrLoginAnswer(std::string_view text) {
  json answer = parsed(text);
  if (answer.is_discarded()) return std::nullopt;
  return answer;
}

QVPhotoUploadResult photoUploadResult(std::string_view text) {
  const std::size_t end = text.find(kPhotoFileEnd);
  if (end == std::string_view::npos) {
    // Without ".png", only the exact text "num=5" gives result 5; every other text gives 0 and no
    // number.
    return {text == kPhotoTooLarge ? kPhotoTooLargeResult : 0, std::nullopt};
  }
  // The number stands between the file name's first "_" and ".png"; a name
  // without one names no photo of this user.
  const std::size_t mark = text.find('_');
  // The "_" must come before ".png": "u_12.png" gives "12", while "u.png_3" gives a failure.
  if (mark == std::string_view::npos || mark > end) return {};
  const std::string_view number = text.substr(mark + 1, end - mark - 1);
  // digits10 for int32 is 9, so the number is at most 999999999 and stol cannot overflow. Leading
  // zeros pass: "u_0042.png" gives 42.
  constexpr std::size_t kMaxDigits = std::numeric_limits<std::int32_t>::digits10;
  if (!isDecimal(number) || number.size() > kMaxDigits) return {};
  return {1, static_cast<std::int32_t>(std::stol(std::string(number)))};
}

std::int32_t nextUploadPhotoNumber(std::int32_t current) {
  // 32000 gives 32001, 32768 gives 32769, and 31999 or 40000 give 32000.
  return current >= kFirstUploadedPhoto && current <= kLastRenumberedPhoto ? current + 1 : kFirstUploadedPhoto;
}

bool isAddressOnHosts(std::string_view url, const std::vector<std::string>& hosts) {
  constexpr std::string_view kSecure = "https://";
  if (!url.starts_with(kSecure)) return false;
  if (std::ranges::any_of(url, [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return byte <= ' ' || byte == 0x7F || c == '#';
      })) {
    return false;
  }
  const std::size_t hostEnd = url.find_first_of("/?", kSecure.size());
  const std::string_view origin = url.substr(0, hostEnd);
  return std::ranges::any_of(hosts, [&](const std::string& host) { return host == origin; });
}

}  // namespace qv
