#include "client/platform/BackgroundSecretStore.h"

#include <pthread.h>

#include "client/platform/Log.h"

namespace qv {

BackgroundSecretStore::BackgroundSecretStore(std::unique_ptr<ISecretStore> blocking, Changed changed)
    : mBlocking(std::move(blocking)), mChanged(std::move(changed)) {
  {
    std::lock_guard lock(mLock);
    enqueueLocked([this](ISecretStore& keyring) {
      const bool available = keyring.isAvailable();
      {
        std::lock_guard lock(mLock);
        mAvailable = available;
      }
      tell();
    });
  }
  mThread = std::thread([this] { run(); });
}

BackgroundSecretStore::~BackgroundSecretStore() {
  {
    std::lock_guard lock(mLock);
    // What it would tell may be gone by now.
    mChanged = nullptr;
  }
  flush();
  {
    std::lock_guard lock(mLock);
    mStopping = true;
  }
  mWake.notify_all();
  mThread.join();
}

bool BackgroundSecretStore::isAvailable() {
  std::lock_guard lock(mLock);
  return mAvailable.value_or(true);
}

bool BackgroundSecretStore::storeSecret(std::string_view key, std::string_view secret) {
  std::lock_guard lock(mLock);
  if (mAvailable == false) return false;
  Known& known = mKnown[std::string(key)];
  known.secret = std::string(secret);
  known.settled = true;
  const std::uint64_t change = ++known.changes;
  enqueueLocked([this, key = std::string(key), secret = std::string(secret), change](ISecretStore& keyring) {
    if (keyring.storeSecret(key, secret)) return;
    Log("keyring: a password was not kept");
    {
      std::lock_guard lock(mLock);
      // Unless something newer came meanwhile, the keyring is asked afresh.
      if (Known& known = mKnown[key]; known.changes == change) known.settled = false;
    }
    tell();
  });
  return true;
}

std::optional<std::string> BackgroundSecretStore::lookupSecret(std::string_view key) {
  std::lock_guard lock(mLock);
  if (mAvailable == false) return std::nullopt;
  Known& known = mKnown[std::string(key)];
  if (known.settled) return known.secret;
  if (!known.asking) {
    known.asking = true;
    const std::uint64_t change = known.changes;
    enqueueLocked([this, key = std::string(key), change](ISecretStore& keyring) {
      std::optional<std::string> secret = keyring.lookupSecret(key);
      {
        std::lock_guard lock(mLock);
        Known& known = mKnown[key];
        known.asking = false;
        if (known.changes != change) return;  // stored or removed here since: that holds
        known.secret = std::move(secret);
        known.settled = true;
      }
      tell();
    });
  }
  return std::nullopt;
}

bool BackgroundSecretStore::removeSecret(std::string_view key) {
  std::lock_guard lock(mLock);
  if (mAvailable == false) return false;
  Known& known = mKnown[std::string(key)];
  known.secret.reset();
  known.settled = true;
  const std::uint64_t change = ++known.changes;
  enqueueLocked([this, key = std::string(key), change](ISecretStore& keyring) {
    if (keyring.removeSecret(key)) return;
    Log("keyring: a password could not be removed");
    {
      std::lock_guard lock(mLock);
      if (Known& known = mKnown[key]; known.changes == change) known.settled = false;
    }
    tell();
  });
  return true;
}

void BackgroundSecretStore::flush() {
  std::unique_lock lock(mLock);
  mWake.wait(lock, [&] { return mJobs.empty() && !mBusy; });
}

void BackgroundSecretStore::enqueueLocked(Job job) {
  mJobs.push_back(std::move(job));
  mWake.notify_all();
}

void BackgroundSecretStore::tell() {
  Changed changed;
  {
    std::lock_guard lock(mLock);
    changed = mChanged;
  }
  if (changed) changed();
}

void BackgroundSecretStore::run() {
  ::pthread_setname_np(::pthread_self(), "qv-keyring");
  std::unique_lock lock(mLock);
  for (;;) {
    mWake.wait(lock, [&] { return !mJobs.empty() || mStopping; });
    if (mJobs.empty()) return;
    Job job = std::move(mJobs.front());
    mJobs.pop_front();
    mBusy = true;
    lock.unlock();
    job(*mBlocking);
    lock.lock();
    mBusy = false;
    mWake.notify_all();
  }
}

}  // namespace qv
