/*
 * Keeps the saved login accounts. Their non-secret fields go in a JSON file keyed by login name,
 * and their passwords go in the secret store under a key derived from that name. Each call that
 * reads or changes the list holds mLock around readLocked, which loads the file once and caches it
 * in mEntries. Changes go through writeLocked, which updates the cache and hands the bytes to the
 * writer; flush pushes them out. A read failure, or a damaged file that cannot be moved aside,
 * makes calls fail without writing anything.
 */
#include "client/model/QVSavedAccounts.h"

#include <algorithm>

#include "client/model/QVArchive.h"
#include "client/platform/AtomicFile.h"
#include "client/platform/Log.h"
#include "client/platform/SecretStore.h"

namespace qv {

namespace {

using nlohmann::json;

template <typename T>
T field(const json& object, const char* name, T fallback) {
  const auto found = object.find(name);
  if (found == object.end()) return fallback;
  if constexpr (std::is_same_v<T, std::string>) {
    return found->is_string() ? found->template get<std::string>() : fallback;
  } else if constexpr (std::is_same_v<T, bool>) {
    return found->is_boolean() ? found->template get<bool>() : fallback;
  } else {
    return found->is_number_integer() ? found->template get<T>() : fallback;
  }
}

}  // namespace

QVSavedAccounts::QVSavedAccounts(std::filesystem::path file, ISecretStore& secrets)
    : mFile(std::move(file)), mSecrets(secrets), mWriter(mFile) {}

bool QVSavedAccounts::flush() { return mWriter.flush(); }

// The login name "alice" is stored under the key "account:alice".
std::string QVSavedAccounts::secretKey(std::string_view loginName) {
  return "account:" + std::string(loginName);
}

std::optional<std::map<std::string, QVSavedAccounts::Entry>> QVSavedAccounts::readLocked() const {
  // Returns a copy of the cached list. Callers edit that copy and store it with writeLocked.
  if (mEntries) return *mEntries;
  std::error_code error;
  // Without a resolved folder there is no file of ours to read.
  if (!mFile.is_absolute() ||
      std::filesystem::symlink_status(mFile, error).type() == std::filesystem::file_type::not_found) {
    // A missing file, or a relative path, is cached as an empty list, so later calls do not look
    // for the file again.
    return mEntries.emplace();
  }
  const std::optional<std::string> bytes = readWholeFile(mFile);
  if (!bytes) {
    // The failure may pass (a disk or a file-handle shortage): nothing is
    // moved, kept or written, and the next use reads again.
    if (!mToldUnwritable) Log("saved accounts %s cannot be read; the list is not written", mFile.c_str());
    // The message is logged once per object, while every failing read still returns nothing.
    mToldUnwritable = true;
    return std::nullopt;
  }
  // Parsing without exceptions yields a discarded value for bad JSON. That value is not an object,
  // so it takes the path below, as does valid JSON of another shape, such as an array.
  const json list = json::parse(*bytes, nullptr, false);
  if (!list.is_object()) {
    // The user's accounts may be in there: never written over. Kept aside
    // for a person to look at, the list starts afresh; when even that fails
    // nothing is written, and the next use reads again.
    const KeptAside kept = moveAsideDamagedFile(mFile);
    if (!kept) {
      if (!mToldUnwritable) {
        Log("saved accounts %s are damaged and %s; the list is not written", mFile.c_str(), kept.why.c_str());
      }
      mToldUnwritable = true;
      return std::nullopt;
    }
    Log("saved accounts %s are damaged; starting an empty list (old file kept as %s)", mFile.c_str(),
        kept.path.c_str());
    return mEntries.emplace();
  }
  // The cache is filled in place, and entries refers into it, so the parsed accounts land directly
  // in mEntries.
  std::map<std::string, Entry>& entries = mEntries.emplace();
  for (const auto& [name, value] : list.items()) {
    // Members that are not objects are skipped. The login name is taken from the key; any "UDID"
    // stored inside is not read.
    if (!value.is_object()) continue;
    Entry entry;
    entry.account.UDID = name;
    entry.account.Name = field<std::string>(value, "Name", "");
    entry.account.chirrup = field<bool>(value, "chirrup", false);
    entry.account.photoNum = field<std::int32_t>(value, "photoNum", 0);
    entry.account.UserID = field<std::int64_t>(value, "UserID", 0);
    // An entry without lastUsed reads as 0, which puts it among the first to be evicted.
    entry.lastUsed = field<std::uint64_t>(value, "lastUsed", 0);
    entries.emplace(name, std::move(entry));
  }
  return entries;
}

bool QVSavedAccounts::writeLocked(const std::map<std::string, Entry>& entries) {
  json list = json::object();
  for (const auto& [name, entry] : entries) {
    list[name] = {{"UDID", entry.account.UDID},       {"Name", entry.account.Name},
                  {"chirrup", entry.account.chirrup}, {"photoNum", entry.account.photoNum},
                  {"UserID", entry.account.UserID},   {"lastUsed", entry.lastUsed}};
  }
  // The cache takes the new list even when nothing is written, so this object sees the change
  // either way.
  mEntries = entries;
  // Without a resolved folder nothing is written anywhere (the path would
  // be relative to wherever the process runs).
  if (!mFile.is_absolute()) return false;
  mWriter.replace(archiveBytes(list));
  return true;
}

std::map<std::string, QVSavedAccount> QVSavedAccounts::accounts() const {
  std::map<std::string, QVSavedAccount> result;
  std::lock_guard lock(mLock);
  std::optional<std::map<std::string, Entry>> entries = readLocked();
  if (!entries) return result;
  for (auto& [name, entry] : *entries) {
    // Passwords are never in the file. Each comes from the secret store, and is empty when none is
    // stored.
    entry.account.Password = mSecrets.lookupSecret(secretKey(name)).value_or("");
    result.emplace(name, std::move(entry.account));
  }
  return result;
}

std::optional<QVSavedAccount> QVSavedAccounts::account(std::string_view loginName) const {
  // Builds the whole list, secrets included, to return a single account.
  std::map<std::string, QVSavedAccount> all = accounts();
  const auto found = all.find(std::string(loginName));
  if (found == all.end()) return std::nullopt;
  return found->second;
}

bool QVSavedAccounts::saveAccount(const QVSavedAccount& account) {
  std::lock_guard lock(mLock);
  std::optional<std::map<std::string, Entry>> read = readLocked();
  if (!read) return false;
  std::map<std::string, Entry>& entries = *read;
  std::uint64_t newest = 0;
  // newest is the highest lastUsed in the list, or 0 when the list is empty.
  for (const auto& [name, entry] : entries) newest = std::max(newest, entry.lastUsed);

  // An account is evicted only when the name is new and the list is full. Saving a known name
  // again never drops another account.
  if (!entries.contains(account.UDID) && entries.size() >= kCapacity) {
    const auto oldest = std::ranges::min_element(
        entries, {}, [](const auto& named) { return named.second.lastUsed; });
    mSecrets.removeSecret(secretKey(oldest->first));
    entries.erase(oldest);
  }
  Entry& entry = entries[account.UDID];
  entry.account = account;
  // The copy written to the file never carries the password.
  entry.account.Password.clear();
  // Makes this account the most recent: with lastUsed values of 3 and 7, it gets 8.
  entry.lastUsed = newest + 1;
  if (!writeLocked(entries)) return false;

  // The secret changes only after the list has been written. An empty password removes any stored
  // one.
  if (account.Password.empty()) {
    mSecrets.removeSecret(secretKey(account.UDID));
  } else {
    mSecrets.storeSecret(secretKey(account.UDID), account.Password);
  }
  return true;
}

bool QVSavedAccounts::blankPassword(std::string_view loginName) {
  std::lock_guard lock(mLock);
  const std::optional<std::map<std::string, Entry>> entries = readLocked();
  if (!entries) return false;
  // An unknown name already has no stored password, so the call succeeds. For a known name, the
  // file entry is left as it is; only the secret goes.
  if (!entries->contains(std::string(loginName))) return true;
  return mSecrets.removeSecret(secretKey(loginName));
}

bool QVSavedAccounts::removeAccount(std::string_view loginName) {
  std::lock_guard lock(mLock);
  std::optional<std::map<std::string, Entry>> entries = readLocked();
  if (!entries) return false;
  // Nothing removed means nothing to write, and the call succeeds.
  if (entries->erase(std::string(loginName)) == 0) return true;
  // The password is removed before the list is written.
  mSecrets.removeSecret(secretKey(loginName));
  return writeLocked(*entries);
}

std::optional<std::vector<QVSavedAccount>> QVSavedAccounts::sortedAccounts(
    std::int64_t currentUserID) const {
  std::vector<QVSavedAccount> sorted;
  for (auto& [name, account] : accounts()) sorted.push_back(std::move(account));
  // An empty list and a list that could not be read both give nothing.
  if (sorted.empty()) return std::nullopt;
  // stable_sort keeps accounts with equal UserIDs in login-name order, the order the map yields
  // them in.
  std::ranges::stable_sort(sorted, [currentUserID](const QVSavedAccount& a, const QVSavedAccount& b) {
    return sortAccount(a, b, currentUserID) < 0;
  });
  return sorted;
}

int QVSavedAccounts::sortAccount(const QVSavedAccount& a, const QVSavedAccount& b,
                                 std::int64_t currentUserID) {
  // Accounts of the current user come first, then the rest by ascending UserID. For example, with
  // current user 5, the IDs 9, 5 and 2 sort as 5, 2, 9.
  if (a.UserID == currentUserID && b.UserID != currentUserID) return -1;
  if (b.UserID == currentUserID && a.UserID != currentUserID) return 1;
  if (a.UserID > b.UserID) return 1;
  if (a.UserID < b.UserID) return -1;
  return 0;
}

}  // namespace qv
