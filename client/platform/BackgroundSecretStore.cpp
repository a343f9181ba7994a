#include "client/platform/BackgroundSecretStore.h"

#include <pthread.h>

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>

#include "client/platform/Log.h"

namespace qv {

struct BackgroundSecretStore::Core {
  struct Known {
    std::optional<std::string> secret;  // nullopt: the keyring has none
    bool asking = false;                // a lookup is on its way
    bool settled = false;               // `secret` is what the keyring holds
    std::uint64_t changes = 0;          // stores and removals made here
  };
  using Job = std::function<void(ISecretStore&)>;

  Core(std::unique_ptr<ISecretStore> blockingStore, Changed changedNews, std::chrono::milliseconds limit)
      : blocking(std::move(blockingStore)), flushLimit(limit), changed(std::move(changedNews)) {}

  void enqueueLocked(Job job) {
    // A keyring given up is asked nothing more.
    if (givenUp) return;
    jobs.push_back(std::move(job));
    wake.notify_all();
  }

  // Tells the owner that something was learnt. Under its own lock, so that
  // once the owner has cleared `changed` no news is being told.
  void tell() {
    std::lock_guard guard(tellLock);
    if (changed) changed();
  }

  void run() {
    ::pthread_setname_np(::pthread_self(), "qv-keyring");
    std::unique_lock guard(lock);
    for (;;) {
      wake.wait(guard, [&] { return !jobs.empty() || stopping; });
      if (jobs.empty()) return;
      Job job = std::move(jobs.front());
      jobs.pop_front();
      busy = true;
      guard.unlock();
      job(*blocking);
      guard.lock();
      busy = false;
      wake.notify_all();
    }
  }

  // Called only by the worker, but for cancel(), which may come from any
  // thread.
  const std::unique_ptr<ISecretStore> blocking;
  const std::chrono::milliseconds flushLimit;

  std::mutex tellLock;
  Changed changed;  // guarded by tellLock

  std::mutex lock;
  std::condition_variable wake;
  std::optional<bool> available;                    // guarded by lock
  std::map<std::string, Known, std::less<>> known;  // guarded by lock
  std::deque<Job> jobs;                             // guarded by lock
  bool busy = false;                                // guarded by lock: a job is running
  bool stopping = false;                            // guarded by lock
  bool givenUp = false;                             // guarded by lock: flush() ran out of time
};

BackgroundSecretStore::BackgroundSecretStore(std::unique_ptr<ISecretStore> blocking, Changed changed,
                                             std::chrono::milliseconds flushLimit)
    : mCore(std::make_shared<Core>(std::move(blocking), std::move(changed), flushLimit)) {
  Core* core = mCore.get();
  {
    std::lock_guard lock(core->lock);
    core->enqueueLocked([core](ISecretStore& keyring) {
      const bool available = keyring.isAvailable();
      {
        std::lock_guard lock(core->lock);
        core->available = available;
      }
      core->tell();
    });
  }
  // The thread holds the core: a keyring call that never returns keeps it
  // alive after this object is gone.
  mThread = std::thread([core = mCore] { core->run(); });
}

BackgroundSecretStore::~BackgroundSecretStore() {
  {
    std::lock_guard guard(mCore->tellLock);
    // What it would tell may be gone by now.
    mCore->changed = nullptr;
  }
  flush();
  bool stuck = false;
  {
    std::lock_guard lock(mCore->lock);
    mCore->stopping = true;
    // Only after flush() gave up can a call still be under way here.
    stuck = mCore->busy;
  }
  mCore->wake.notify_all();
  if (stuck) {
    mThread.detach();
  } else {
    mThread.join();
  }
}

bool BackgroundSecretStore::isAvailable() {
  std::lock_guard lock(mCore->lock);
  return mCore->available.value_or(true);
}

bool BackgroundSecretStore::storeSecret(std::string_view key, std::string_view secret) {
  Core* core = mCore.get();
  std::lock_guard lock(core->lock);
  if (core->available == false || core->givenUp) return false;
  Core::Known& known = core->known[std::string(key)];
  known.secret = std::string(secret);
  known.settled = true;
  const std::uint64_t change = ++known.changes;
  core->enqueueLocked([core, key = std::string(key), secret = std::string(secret), change](ISecretStore& keyring) {
    if (keyring.storeSecret(key, secret)) return;
    Log("keyring: a password was not kept");
    {
      std::lock_guard lock(core->lock);
      // Unless something newer came meanwhile, the keyring is asked afresh.
      if (Core::Known& known = core->known[key]; known.changes == change) known.settled = false;
    }
    core->tell();
  });
  return true;
}

std::optional<std::string> BackgroundSecretStore::lookupSecret(std::string_view key) {
  Core* core = mCore.get();
  std::lock_guard lock(core->lock);
  if (core->available == false) return std::nullopt;
  Core::Known& known = core->known[std::string(key)];
  if (known.settled) return known.secret;
  if (!known.asking && !core->givenUp) {
    known.asking = true;
    const std::uint64_t change = known.changes;
    core->enqueueLocked([core, key = std::string(key), change](ISecretStore& keyring) {
      std::optional<std::string> secret = keyring.lookupSecret(key);
      {
        std::lock_guard lock(core->lock);
        Core::Known& known = core->known[key];
        known.asking = false;
        if (known.changes != change) return;  // stored or removed here since: that holds
        known.secret = std::move(secret);
        known.settled = true;
      }
      core->tell();
    });
  }
  return std::nullopt;
}

bool BackgroundSecretStore::removeSecret(std::string_view key) {
  Core* core = mCore.get();
  std::lock_guard lock(core->lock);
  if (core->available == false || core->givenUp) return false;
  Core::Known& known = core->known[std::string(key)];
  known.secret.reset();
  known.settled = true;
  const std::uint64_t change = ++known.changes;
  core->enqueueLocked([core, key = std::string(key), change](ISecretStore& keyring) {
    if (keyring.removeSecret(key)) return;
    Log("keyring: a password could not be removed");
    {
      std::lock_guard lock(core->lock);
      if (Core::Known& known = core->known[key]; known.changes == change) known.settled = false;
    }
    core->tell();
  });
  return true;
}

bool BackgroundSecretStore::flush() {
  Core& core = *mCore;
  std::size_t dropped = 0;
  {
    std::unique_lock lock(core.lock);
    if (core.givenUp) return false;
    if (core.wake.wait_for(lock, core.flushLimit, [&] { return core.jobs.empty() && !core.busy; })) {
      return true;
    }
    core.givenUp = true;
    dropped = core.jobs.size();
    core.jobs.clear();
  }
  Log("keyring: no answer within %lld ms; going on without it (the call under way is cancelled, "
      "%zu more dropped)",
      static_cast<long long>(core.flushLimit.count()), dropped);
  core.blocking->cancel();
  return false;
}

}  // namespace qv
