#include "client/model/QVUserDefaults.h"

#include <array>
#include <cassert>
#include <cmath>

#include "client/platform/AtomicFile.h"
#include "client/platform/Log.h"
#include "client/platform/SecretStore.h"

namespace qv {

namespace {

using nlohmann::json;

// The settings keys that hold passwords.
constexpr std::array<std::string_view, 2> kSecretKeys = {"Password", "chirrupPassword"};

constexpr const char* kValues = "values";
constexpr const char* kDate = "date";

bool isDate(const json& value) {
  return value.is_object() && value.size() == 1 && value.contains(kDate) &&
         value[kDate].is_number();
}

}  // namespace

QVUserDefaults::QVUserDefaults(std::filesystem::path file, ISecretStore& secrets,
                               std::chrono::milliseconds settle)
    : mFile(std::move(file)), mSecrets(secrets), mWriter(mFile, settle) {
  load();
}

bool QVUserDefaults::isSecretKey(std::string_view key) {
  for (std::string_view secret : kSecretKeys) {
    if (key == secret) return true;
  }
  return false;
}

void QVUserDefaults::load() {
  if (!mFile.is_absolute()) {
    Log("settings file %s has no absolute path; settings will not be saved", mFile.c_str());
    mWritable = false;
    return;
  }
  std::error_code error;
  const bool exists = std::filesystem::exists(std::filesystem::symlink_status(mFile, error));
  if (!exists) return;
  const std::optional<std::string> bytes = readWholeFile(mFile);
  if (bytes) {
    json root = json::parse(*bytes, nullptr, false);
    if (!root.is_discarded() && root.is_object() && root.contains(kValues) &&
        root[kValues].is_object()) {
      mValues = std::move(root[kValues]);
      return;
    }
  }
  // Keep the file for a person to look at, and start afresh beside it.
  const char* what = bytes ? "damaged" : "unreadable";
  const KeptAside kept = moveAsideDamagedFile(mFile);
  if (!kept) {
    Log("settings file %s is %s and %s; settings will not be saved this run", mFile.c_str(), what,
        kept.why.c_str());
    mWritable = false;
    return;
  }
  Log("settings file %s is %s; starting with empty settings (old file kept as %s)", mFile.c_str(), what,
      kept.path.c_str());
}

std::optional<json> QVUserDefaults::valueLocked(std::string_view key) const {
  const auto found = mValues.find(key);
  if (found == mValues.end()) return std::nullopt;
  return *found;
}

bool QVUserDefaults::contains(std::string_view key) const {
  if (isSecretKey(key)) return mSecrets.lookupSecret(key).has_value();
  std::lock_guard lock(mLock);
  return mValues.contains(key);
}

bool QVUserDefaults::boolForKey(std::string_view key) const {
  std::lock_guard lock(mLock);
  const std::optional<json> value = valueLocked(key);
  if (!value) return false;
  if (value->is_boolean()) return value->get<bool>();
  if (value->is_number()) return value->get<double>() != 0;
  return false;
}

std::optional<std::int64_t> QVUserDefaults::integerForKey(std::string_view key) const {
  std::lock_guard lock(mLock);
  const std::optional<json> value = valueLocked(key);
  if (!value) return std::nullopt;
  if (value->is_boolean()) return value->get<bool>() ? 1 : 0;
  if (value->is_number_integer()) return value->get<std::int64_t>();
  if (value->is_number_float()) {
    const double real = value->get<double>();
    // Out of range or not a number: no sensible integer.
    if (!std::isfinite(real) || std::fabs(real) >= 9.2e18) return std::nullopt;
    return static_cast<std::int64_t>(real);
  }
  return std::nullopt;
}

std::optional<double> QVUserDefaults::doubleForKey(std::string_view key) const {
  std::lock_guard lock(mLock);
  const std::optional<json> value = valueLocked(key);
  if (!value) return std::nullopt;
  if (value->is_boolean()) return value->get<bool>() ? 1.0 : 0.0;
  if (value->is_number()) return value->get<double>();
  return std::nullopt;
}

std::optional<std::string> QVUserDefaults::stringForKey(std::string_view key) const {
  if (isSecretKey(key)) return mSecrets.lookupSecret(key);
  std::lock_guard lock(mLock);
  const std::optional<json> value = valueLocked(key);
  if (!value || !value->is_string()) return std::nullopt;
  return value->get<std::string>();
}

std::optional<WallTime> QVUserDefaults::dateForKey(std::string_view key) const {
  std::lock_guard lock(mLock);
  const std::optional<json> value = valueLocked(key);
  if (!value || !isDate(*value)) return std::nullopt;
  const double seconds = (*value)[kDate].get<double>();
  // A stored date is outside input: anything the clock's own tick count
  // cannot hold (about ±292 years around 1970 in nanoseconds) reads as absent
  // rather than overflowing in the conversion.
  static const double kMaxSeconds =
      std::chrono::duration<double>(WallTime::duration::max()).count() / 2;
  if (!std::isfinite(seconds) || std::fabs(seconds) > kMaxSeconds) return std::nullopt;
  return WallTime(std::chrono::duration_cast<WallTime::duration>(std::chrono::duration<double>(seconds)));
}

std::optional<json> QVUserDefaults::objectForKey(std::string_view key) const {
  if (isSecretKey(key)) return std::nullopt;
  std::lock_guard lock(mLock);
  return valueLocked(key);
}

bool QVUserDefaults::setBool(std::string_view key, bool value) { return setObject(key, value); }

bool QVUserDefaults::setInteger(std::string_view key, std::int64_t value) {
  return setObject(key, value);
}

bool QVUserDefaults::setDouble(std::string_view key, double value) { return setObject(key, value); }

bool QVUserDefaults::setString(std::string_view key, std::string_view value) {
  if (isSecretKey(key)) return mSecrets.storeSecret(key, value);
  return setObject(key, std::string(value));
}

bool QVUserDefaults::setDate(std::string_view key, WallTime value) {
  const double seconds = std::chrono::duration<double>(value.time_since_epoch()).count();
  return setObject(key, json{{kDate, seconds}});
}

bool QVUserDefaults::setObject(std::string_view key, const json& value) {
  if (isSecretKey(key)) {
    assert(false && "a password key holds only a text, kept in the secret store");
    return false;
  }
  std::lock_guard lock(mLock);
  return storeLocked(key, value);
}

bool QVUserDefaults::removeObjectForKey(std::string_view key) {
  if (isSecretKey(key)) return mSecrets.removeSecret(key);
  std::lock_guard lock(mLock);
  if (!mValues.contains(key)) return true;
  mValues.erase(std::string(key));
  return persistLocked();
}

bool QVUserDefaults::synchronize() {
  std::lock_guard lock(mLock);
  if (!mWriter.failed()) return mWritable;
  persistLocked();
  return false;
}

bool QVUserDefaults::flush() {
  // The file first: the keyring may take its time (up to its limit), and a
  // quit that is ended by force meanwhile must find the settings on disk.
  const bool written = flushFile();
  // The passwords too: the keyring may hear of them behind the caller.
  mSecrets.flush();
  return written;
}

// (mWritable is set once, by the constructor.)
bool QVUserDefaults::flushFile() { return mWriter.flush() && mWritable; }

bool QVUserDefaults::storeLocked(std::string_view key, json value) {
  mValues[std::string(key)] = std::move(value);
  return persistLocked();
}

bool QVUserDefaults::persistLocked() {
  if (!mWritable) return false;
  // Formatted when written, from the values as they are then: a burst of
  // changes (entering a room makes several) is formatted once, off the
  // caller's thread.
  mWriter.replaceLater([this] {
    std::lock_guard lock(mLock);
    const json root = {{kValues, mValues}};
    // Invalid UTF-8 in a value is written replaced rather than failing the
    // whole file.
    return root.dump(1, ' ', false, json::error_handler_t::replace);
  });
  return true;
}

}  // namespace qv
