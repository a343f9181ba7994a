#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

#include "client/platform/SecretStore.h"
#include "tests/client/support/MemorySecretStore.h"

namespace qv::testing {

// What a test sees of a PromptingKeyring, shared with it (the keyring may
// outlive its store on a thread of its own).
struct Prompt {
  // Waits (20 s at most) until `condition` holds, with the lock held.
  bool waitFor(const std::function<bool()>& condition);
  void set(bool Prompt::*flag);
  bool get(bool Prompt::*flag);

  std::mutex mutex;
  std::condition_variable changed;
  bool asking = false;     // a call is waiting for the user
  bool answered = false;   // the test let every call go
  bool cancelled = false;  // cancel() came
  bool gone = false;       // the keyring was destroyed
};

// A keyring that waits for the user (an unlock prompt nobody answers):
// whether a keyring answers is known at once, but every other call blocks
// until the test sets `answered`, or, for one that honours it as libsecret
// does, until it is cancelled. What it keeps, it keeps in memory. `atCancel`
// runs first thing in cancel(), on the thread that cancels.
class PromptingKeyring final : public ISecretStore {
 public:
  PromptingKeyring(std::shared_ptr<Prompt> prompt, bool honoursCancel, std::function<void()> atCancel = {});
  ~PromptingKeyring() override;

  bool isAvailable() override { return true; }
  bool storeSecret(std::string_view key, std::string_view secret) override;
  std::optional<std::string> lookupSecret(std::string_view key) override;
  bool removeSecret(std::string_view key) override;
  void cancel() override;

 private:
  // False when the call was cancelled.
  bool ask();

  const std::shared_ptr<Prompt> mPrompt;
  const bool mHonoursCancel;
  const std::function<void()> mAtCancel;
  MemorySecretStore mKept;
};

}  // namespace qv::testing
