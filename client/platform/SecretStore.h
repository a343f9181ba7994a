#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace qv {

// Where passwords go: the desktop's keyring, never the settings file or an
// archive. A secret is filed under a key text ("Password", "account:<name>").
// When no keyring answers, nothing is remembered and every call says so by
// its result.
class ISecretStore {
 public:
  virtual ~ISecretStore() = default;
  // Whether a keyring answers.
  virtual bool isAvailable() = 0;
  // Stores or replaces the secret under `key`. False when it was not stored.
  virtual bool storeSecret(std::string_view key, std::string_view secret) = 0;
  // The secret under `key`; nullopt when there is none or no keyring answers.
  virtual std::optional<std::string> lookupSecret(std::string_view key) = 0;
  // Removes the secret under `key`; true also when there was none.
  virtual bool removeSecret(std::string_view key) = 0;
};

// The Secret Service (GNOME Keyring, KWallet) through libsecret. Secrets are
// filed under the profile too (the config folder), so two profiles, or a test
// run, never read each other's passwords. Calls block while the keyring
// answers; whether it answers at all is asked once and then kept.
std::unique_ptr<ISecretStore> makeLibsecretStore(std::string profile);

// The process's store: libsecret under the default paths' config folder.
ISecretStore& defaultSecretStore();

}  // namespace qv
