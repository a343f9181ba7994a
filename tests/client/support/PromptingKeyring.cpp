/*
 * Test keyring that blocks every store, lookup and remove on a shared Prompt until the test sets
 * `answered`, or, when it honours cancel, until cancel() sets `cancelled`. ask() raises `asking`
 * so a test in waitFor can see a call is stuck, and lowers it once released.
 */
#include "tests/client/support/PromptingKeyring.h"

namespace qv::testing {

bool Prompt::waitFor(const std::function<bool()>& condition) {
  std::unique_lock lock(mutex);
  // The predicate form returns the predicate's value, so this is false if the condition still
  // fails after 20 s.
  return changed.wait_for(lock, std::chrono::seconds(20), condition);
}

void Prompt::set(bool Prompt::*flag) {
  std::lock_guard lock(mutex);
  this->*flag = true;
  changed.notify_all();
}

bool Prompt::get(bool Prompt::*flag) {
  std::lock_guard lock(mutex);
  return this->*flag;
}

PromptingKeyring::PromptingKeyring(std::shared_ptr<Prompt> prompt, bool honoursCancel,
                                   std::function<void()> atCancel)
    : mPrompt(std::move(prompt)), mHonoursCancel(honoursCancel), mAtCancel(std::move(atCancel)) {}

PromptingKeyring::~PromptingKeyring() { mPrompt->set(&Prompt::gone); }

bool PromptingKeyring::storeSecret(std::string_view key, std::string_view secret) {
  // Short-circuits: when ask() fails, the memory store is left untouched and false comes back.
  return ask() && mKept.storeSecret(key, secret);
}

std::optional<std::string> PromptingKeyring::lookupSecret(std::string_view key) {
  if (!ask()) return std::nullopt;
  return mKept.lookupSecret(key);
}

bool PromptingKeyring::removeSecret(std::string_view key) { return ask() && mKept.removeSecret(key); }

void PromptingKeyring::cancel() {
  // Runs before `cancelled` is set, so the hook still sees the blocked call waiting.
  if (mAtCancel) mAtCancel();
  mPrompt->set(&Prompt::cancelled);
}

bool PromptingKeyring::ask() {
  std::unique_lock lock(mPrompt->mutex);
  mPrompt->asking = true;
  mPrompt->changed.notify_all();
  // One that does not honour cancel keeps waiting past cancel(), until `answered`.
  mPrompt->changed.wait(lock, [&] { return mPrompt->answered || (mHonoursCancel && mPrompt->cancelled); });
  mPrompt->asking = false;
  mPrompt->changed.notify_all();
  // If both flags are set, `answered` wins and the call goes through.
  return mPrompt->answered;
}

}  // namespace qv::testing
