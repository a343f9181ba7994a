/*
 * Loads the named service keys from a JSON file once and answers lookups by name. `load` either
 * returns an empty set, with one log line, or every string entry under the top-level "keys"
 * object. `keyNamed` returns a copy of the value, or logs the first miss for each name.
 */
#include "client/services/QVServiceKeys.h"

#include <mutex>
#include <set>

#include <nlohmann/json.hpp>

#include "client/platform/AtomicFile.h"
#include "client/platform/Log.h"

namespace qv {

QVServiceKeys QVServiceKeys::load(const std::filesystem::path& file) {
  const std::optional<std::string> bytes = readWholeFile(file);
  if (!bytes) {
    Log("service keys: %s cannot be read; signed requests are not sent", file.c_str());
    return {};
  }
  // The parse is asked not to throw, so bad JSON yields a discarded value whose `is_object()` is
  // false, and it takes the same "no keys" path as a file without "keys".
  const nlohmann::json document = nlohmann::json::parse(*bytes, nullptr, false);
  // `find` is called only on an object; otherwise `end()` stands in as the not-found mark that the
  // test below checks.
  const auto keys = document.is_object() ? document.find("keys") : document.end();
  if (!document.is_object() || keys == document.end() || !keys->is_object()) {
    Log("service keys: %s holds no \"keys\" object; signed requests are not sent", file.c_str());
    return {};
  }
  std::map<std::string, std::string, std::less<>> values;
  for (const auto& [name, value] : keys->items()) {
    // Numbers, arrays and other non-string entries are skipped quietly, so a lookup of such a name
    // later reports it as missing.
    if (value.is_string()) values.emplace(name, value.get<std::string>());
  }
  return QVServiceKeys(std::move(values));
}

std::optional<std::string> QVServiceKeys::keyNamed(std::string_view name) const {
  const auto found = mKeys.find(name);
  if (found != mKeys.end()) return found->second;
  // The lock and set are function statics shared by every instance. `insert(...).second` is true
  // only the first time a name misses, so each missing name is logged once per process.
  static std::mutex lock;
  static std::set<std::string, std::less<>> reported;
  std::lock_guard guard(lock);
  if (reported.insert(std::string(name)).second) {
    Log("service keys: no key \"%.*s\"; the requests it signs are not sent",
        static_cast<int>(name.size()), name.data());
  }
  return std::nullopt;
}

}  // namespace qv
