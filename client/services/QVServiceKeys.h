#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace qv {

// The keys and salts the service's requests are signed with, read from one
// setting: the application's resource "serviceKeys" of type "json",
// {"keys": {name: text}}. They are the service's values, kept out of the code
// so that they can change without a rebuild. A key's value never reaches a
// log line, a window or a file the client writes; reports name the key only.
class QVServiceKeys {
 public:
  QVServiceKeys() = default;
  explicit QVServiceKeys(std::map<std::string, std::string, std::less<>> keys) : mKeys(std::move(keys)) {}

  // The keys of `file`; none, with a log line, when it cannot be read or is
  // not of that form. Entries that are not texts are left out.
  static QVServiceKeys load(const std::filesystem::path& file);

  // The value of `name`; nothing, with a log line once per name, when the
  // setting has none (the request that needs it is then not sent).
  std::optional<std::string> keyNamed(std::string_view name) const;

 private:
  std::map<std::string, std::string, std::less<>> mKeys;
};

// The names of the keys.
namespace servicekeys {
// Appended to the online-time report's values before they are digested.
inline constexpr char kStatisticsSalt[] = "statistics.salt";
// The account services: a salt word (lower-case letters) behind the
// microblog account login and the photo upload; the microblog token login's
// and the QQ login's salts; the QQ key id; the password change's key; the
// purchase records' salt.
inline constexpr char kAccountSalt[] = "account.salt";
inline constexpr char kChirrupSalt[] = "chirrup.salt";
inline constexpr char kQQSalt[] = "qq.salt";
inline constexpr char kQQKeyID[] = "qq.keyid";
inline constexpr char kPasswordKey[] = "password.key";
inline constexpr char kRecordSalt[] = "record.salt";
// Appended to the signed values of every payment-server request.
inline constexpr char kPaymentKey[] = "payment.key";
}  // namespace servicekeys

}  // namespace qv
