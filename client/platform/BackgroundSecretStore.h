#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "client/platform/SecretStore.h"

namespace qv {

// A keyring whose calls may block for as long as it likes (one that asks the
// user to unlock it, one that is slow to start) kept off the calling thread:
// every call of the blocking store runs on one thread of this object's own,
// in the order asked, and this object answers at once from what it knows.
//
// - A password not read yet answers nullopt and is asked for; when it
//   arrives, `changed` runs (on the worker thread: it should hand the news to
//   the main loop) and the next lookup has it.
// - A password stored or removed here is known at once; the keyring hears of
//   it in turn. A keyring that refuses it is logged, and the password is then
//   asked for again.
// - Whether a keyring answers is asked first; until it is known, the store
//   counts as available.
// - flush() waits for the keyring at most `flushLimit`; a keyring that has
//   not heard of everything by then is given up for the rest of the run (see
//   flush()), so that quitting never waits on an unlock prompt nobody
//   answers.
class BackgroundSecretStore final : public ISecretStore {
 public:
  using Changed = std::function<void()>;

  // A few seconds: a keyring that answers at all answers well within them.
  static constexpr std::chrono::milliseconds kFlushLimit{3000};

  BackgroundSecretStore(std::unique_ptr<ISecretStore> blocking, Changed changed,
                        std::chrono::milliseconds flushLimit = kFlushLimit);
  // Flushes (within the limit). A keyring call that then still has not
  // returned is left to end on its own: the worker thread is let go with
  // what it needs, so this never waits on it.
  ~BackgroundSecretStore() override;
  BackgroundSecretStore(const BackgroundSecretStore&) = delete;
  BackgroundSecretStore& operator=(const BackgroundSecretStore&) = delete;

  bool isAvailable() override;
  bool storeSecret(std::string_view key, std::string_view secret) override;
  std::optional<std::string> lookupSecret(std::string_view key) override;
  bool removeSecret(std::string_view key) override;
  // Waits until the keyring has heard of every store and removal made so
  // far, for at most the flush limit. Past it, the keyring is given up: the
  // changes it has not heard of are logged and dropped, the call under way
  // is cancelled (ISecretStore::cancel) and the keyring is asked nothing
  // more this run; lookups answer from what is known. False when something
  // was given up, now or before.
  bool flush() override;

 private:
  // Everything the worker thread uses; it outlives this object when a
  // keyring call never returns.
  struct Core;

  std::shared_ptr<Core> mCore;
  std::thread mThread;
};

}  // namespace qv
