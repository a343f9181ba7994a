/*
 * Keeps secrets in a map under one mutex. While the store is marked unavailable, every keyring
 * call fails or finds nothing. The stored secrets stay and come back once it is available again.
 */
#include "tests/client/support/MemorySecretStore.h"

namespace qv::testing {

bool MemorySecretStore::isAvailable() {
  std::lock_guard lock(mLock);
  return mAvailable;
}

bool MemorySecretStore::storeSecret(std::string_view key, std::string_view secret) {
  std::lock_guard lock(mLock);
  if (!mAvailable) return false;
  // Storing under an existing key replaces its secret.
  mSecrets[std::string(key)] = std::string(secret);
  return true;
}

std::optional<std::string> MemorySecretStore::lookupSecret(std::string_view key) {
  std::lock_guard lock(mLock);
  if (!mAvailable) return std::nullopt;
  const auto found = mSecrets.find(std::string(key));
  if (found == mSecrets.end()) return std::nullopt;
  return found->second;
}

bool MemorySecretStore::removeSecret(std::string_view key) {
  std::lock_guard lock(mLock);
  if (!mAvailable) return false;
  // Removing an absent key still reports success.
  mSecrets.erase(std::string(key));
  return true;
}

void MemorySecretStore::setAvailable(bool available) {
  std::lock_guard lock(mLock);
  mAvailable = available;
}

std::map<std::string, std::string> MemorySecretStore::secrets() const {
  std::lock_guard lock(mLock);
  // Returns a copy taken under the lock.
  return mSecrets;
}

}  // namespace qv::testing
