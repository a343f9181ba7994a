/*
 * Stores passwords in the desktop keyring through libsecret's synchronous calls, each filed under
 * the schema's two attributes: the profile given at construction and the key. Every call holds one
 * mutex and first probes whether a keyring answers; that answer is cached for the object's life,
 * except a probe that was cancelled. One GCancellable is shared by all calls, so cancel() ends
 * whichever call is blocked. The default store wraps this blocking one in a BackgroundSecretStore
 * whose change callback posts a notification to the main loop.
 */
#include <libsecret/secret.h>

#include <mutex>

#include "client/platform/BackgroundSecretStore.h"
#include "client/platform/Log.h"
#include "client/platform/NotificationCenter.h"
#include "client/platform/Paths.h"
#include "client/platform/SecretStore.h"

namespace qv {

namespace {

const SecretSchema* passwordSchema() {
  // The attribute list ends with a null name; the trailing zeros fill the schema's reserved
  // fields.
  static const SecretSchema schema = {
      "org.quaver.Client.Password",
      SECRET_SCHEMA_NONE,
      {
          {"profile", SECRET_SCHEMA_ATTRIBUTE_STRING},
          {"key", SECRET_SCHEMA_ATTRIBUTE_STRING},
          {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
      },
      0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
  };
  return &schema;
}

class LibsecretStore final : public ISecretStore {
 public:
  explicit LibsecretStore(std::string profile)
      : mProfile(std::move(profile)), mCancel(g_cancellable_new()) {}
  ~LibsecretStore() override { g_object_unref(mCancel); }
  LibsecretStore(const LibsecretStore&) = delete;
  LibsecretStore& operator=(const LibsecretStore&) = delete;

  // Takes no lock: the call it ends holds mLock. A prompt under way is
  // dismissed, and every later call fails at once.
  void cancel() override { g_cancellable_cancel(mCancel); }

  bool isAvailable() override {
    std::lock_guard lock(mLock);
    return probeLocked();
  }

  bool storeSecret(std::string_view key, std::string_view secret) override {
    std::lock_guard lock(mLock);
    if (!probeLocked()) return false;
    const std::string keyText(key);
    const std::string secretText(secret);
    // The label is what a keyring manager shows to the user; it names the key, never the secret.
    const std::string label = "Quaver password (" + keyText + ")";
    GError* error = nullptr;
    const gboolean stored = secret_password_store_sync(
        passwordSchema(), SECRET_COLLECTION_DEFAULT, label.c_str(), secretText.c_str(), mCancel,
        &error, "profile", mProfile.c_str(), "key", keyText.c_str(), nullptr);
    return report(stored != FALSE, error, "store");
  }

  std::optional<std::string> lookupSecret(std::string_view key) override {
    std::lock_guard lock(mLock);
    if (!probeLocked()) return std::nullopt;
    const std::string keyText(key);
    GError* error = nullptr;
    gchar* found = secret_password_lookup_sync(passwordSchema(), mCancel, &error, "profile",
                                               mProfile.c_str(), "key", keyText.c_str(), nullptr);
    // A key with no password answers nullopt without an error, just as a failed read does, so
    // callers cannot tell the two apart.
    if (!report(error == nullptr, error, "read") || found == nullptr) return std::nullopt;
    std::string secret(found);
    secret_password_free(found);  // wipes the copy libsecret made
    return secret;
  }

  bool removeSecret(std::string_view key) override {
    std::lock_guard lock(mLock);
    if (!probeLocked()) return false;
    const std::string keyText(key);
    GError* error = nullptr;
    // False without an error only means there was nothing to remove.
    secret_password_clear_sync(passwordSchema(), mCancel, &error, "profile", mProfile.c_str(),
                               "key", keyText.c_str(), nullptr);
    return report(error == nullptr, error, "remove");
  }

 private:
  // A lookup of a key nobody stores answers quickly when a keyring is there
  // and fails when none is.
  bool probeLocked() {
    if (mAvailable) return *mAvailable;
    GError* error = nullptr;
    gchar* found = secret_password_lookup_sync(passwordSchema(), mCancel, &error, "profile",
                                               mProfile.c_str(), "key", "", nullptr);
    if (found != nullptr) secret_password_free(found);
    // A cancelled probe leaves mAvailable unset, so a later call probes again; the shared
    // cancellable stays cancelled, so that probe fails the same way.
    if (g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED)) {
      // Cancelled at quit: that says nothing about the keyring.
      g_error_free(error);
      return false;
    }
    // Any other error marks the keyring missing for the rest of this object's life, and it is
    // logged only this once.
    mAvailable = error == nullptr;
    if (error != nullptr) {
      Log("passwords cannot be remembered: no keyring answered (%s)", error->message);
      g_error_free(error);
    }
    return *mAvailable;
  }

  // Logs a failure (the message names the operation, never the secret).
  static bool report(bool ok, GError* error, const char* what) {
    if (error != nullptr) {
      Log("keyring: cannot %s a password: %s", what, error->message);
      g_error_free(error);
      return false;
    }
    return ok;
  }

  const std::string mProfile;
  GCancellable* const mCancel;
  std::mutex mLock;
  std::optional<bool> mAvailable;  // guarded by mLock
};

}  // namespace

std::unique_ptr<ISecretStore> makeLibsecretStore(std::string profile) {
  return std::make_unique<LibsecretStore>(std::move(profile));
}

ISecretStore& defaultSecretStore() {
  // Built on first use and kept for the process; the profile attribute is the configuration
  // folder's path, so different folders keep passwords with the same key apart.
  static BackgroundSecretStore store(makeLibsecretStore(defaultPaths().configDir().string()), [] {
    defaultNotificationCenter().postOnMainLoop(kSecretsChangedNotification);
  });
  return store;
}

}  // namespace qv
