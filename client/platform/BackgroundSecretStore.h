#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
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
class BackgroundSecretStore final : public ISecretStore {
 public:
  using Changed = std::function<void()>;

  BackgroundSecretStore(std::unique_ptr<ISecretStore> blocking, Changed changed);
  // Lets the keyring hear of every change first (flush()).
  ~BackgroundSecretStore() override;
  BackgroundSecretStore(const BackgroundSecretStore&) = delete;
  BackgroundSecretStore& operator=(const BackgroundSecretStore&) = delete;

  bool isAvailable() override;
  bool storeSecret(std::string_view key, std::string_view secret) override;
  std::optional<std::string> lookupSecret(std::string_view key) override;
  bool removeSecret(std::string_view key) override;
  void flush() override;

 private:
  struct Known {
    std::optional<std::string> secret;  // nullopt: the keyring has none
    bool asking = false;                // a lookup is on its way
    bool settled = false;               // `secret` is what the keyring holds
    std::uint64_t changes = 0;          // stores and removals made here
  };
  using Job = std::function<void(ISecretStore&)>;

  void enqueueLocked(Job job);
  void run();
  void tell();

  std::unique_ptr<ISecretStore> mBlocking;
  std::mutex mLock;
  std::condition_variable mWake;
  Changed mChanged;                             // guarded by mLock
  std::optional<bool> mAvailable;               // guarded by mLock
  std::map<std::string, Known, std::less<>> mKnown;  // guarded by mLock
  std::deque<Job> mJobs;                        // guarded by mLock
  bool mBusy = false;                           // guarded by mLock: a job is running
  bool mStopping = false;                       // guarded by mLock
  std::thread mThread;
};

}  // namespace qv
