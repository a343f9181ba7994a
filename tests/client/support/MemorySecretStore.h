#pragma once

#include <map>
#include <mutex>
#include <string>

#include "client/platform/SecretStore.h"

namespace qv::testing {

// A keyring in memory. `setAvailable(false)` plays a desktop without one.
class MemorySecretStore final : public ISecretStore {
 public:
  bool isAvailable() override;
  bool storeSecret(std::string_view key, std::string_view secret) override;
  std::optional<std::string> lookupSecret(std::string_view key) override;
  bool removeSecret(std::string_view key) override;

  void setAvailable(bool available);
  std::map<std::string, std::string> secrets() const;

 private:
  mutable std::mutex mLock;
  bool mAvailable = true;                       // guarded by mLock
  std::map<std::string, std::string> mSecrets;  // guarded by mLock
};

}  // namespace qv::testing
