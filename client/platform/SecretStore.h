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
  // Waits until the keyring has heard of every store and removal made so far
  // (at quit: the process may end without running destructors). False when
  // some of them may never be heard of.
  virtual bool flush() { return true; }
  // Any thread, at quit: abandons the call under way, and every later call
  // fails at once. Nobody waits for the keyring any more.
  virtual void cancel() {}
};

// Posted on the main thread when the process's store learnt something it
// did not know (a password read from the keyring, whether a keyring
// answers): windows that show a saved password look again.
inline constexpr char kSecretsChangedNotification[] = "QVSecretsChanged";

// The Secret Service (GNOME Keyring, KWallet) through libsecret. Secrets are
// filed under the profile too (the config folder), so two profiles, or a test
// run, never read each other's passwords. Calls block while the keyring
// answers (an unlock prompt may take as long as the user likes: never call
// them on the main thread; cancel() ends the one under way); whether it
// answers at all is asked once and then kept.
std::unique_ptr<ISecretStore> makeLibsecretStore(std::string profile);

// The process's store: libsecret under the default paths' config folder,
// run in the background (BackgroundSecretStore); what it learns is posted as
// kSecretsChangedNotification on the default notification centre.
ISecretStore& defaultSecretStore();

}  // namespace qv
