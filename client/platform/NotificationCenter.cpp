/*
 * Delivers named notifications to handlers kept in a registry that the centre owns and each token
 * refers to only weakly, so a token may outlive the centre. addObserver appends an entry with a
 * fresh id under the registry's lock and returns a token for that id; the token's reset and the
 * two removeObserver calls erase entries by id, or by owner and name. post dispatches at once on
 * the main thread, while postOnMainLoop hands the main loop a task holding a weak reference, so a
 * centre destroyed before the task runs delivers nothing.
 */
#include "client/platform/NotificationCenter.h"

#include <algorithm>
#include <cassert>
#include <mutex>
#include <utility>
#include <vector>

#include "client/platform/MainLoop.h"

namespace qv {

struct ObserverToken::Registry {
  using Handler = std::function<void(const Notification&)>;
  struct Entry {
    std::uint64_t id;
    std::string name;
    const void* owner;
    // Held by shared pointer so that dispatch's copy keeps a handler alive while it runs, even if
    // its entry is erased during the call.
    std::shared_ptr<Handler> handler;
  };

  // Tokens may die on any thread, so the list is locked; handlers run
  // outside the lock, so they may add and remove observers.
  std::mutex lock;
  std::vector<Entry> entries;  // guarded by lock; in the order added
  // Ids start at 1 because a token whose id is 0 counts as holding no observer.
  std::uint64_t nextId = 1;    // guarded by lock

  void removeIf(const std::function<bool(const Entry&)>& match) {
    std::lock_guard guard(lock);
    std::erase_if(entries, match);
  }

  bool contains(std::uint64_t id) {
    std::lock_guard guard(lock);
    return std::ranges::any_of(entries, [id](const Entry& entry) { return entry.id == id; });
  }

  void dispatch(const Notification& notification) {
    std::vector<std::pair<std::uint64_t, std::shared_ptr<Handler>>> matching;
    {
      std::lock_guard guard(lock);
      for (const Entry& entry : entries) {
        if (entry.name == notification.name) matching.emplace_back(entry.id, entry.handler);
      }
    }
    for (const auto& [id, handler] : matching) {
      // Each handler is looked up again just before its call. An observer removed by an earlier
      // handler of this post is skipped, and one added meanwhile is not in the snapshot, so it
      // waits for the next post.
      if (contains(id)) (*handler)(notification);
    }
  }
};

ObserverToken::ObserverToken(ObserverToken&& other) noexcept
    : mRegistry(std::move(other.mRegistry)), mId(std::exchange(other.mId, 0)) {}

ObserverToken& ObserverToken::operator=(ObserverToken&& other) noexcept {
  if (this != &other) {
    // The observer this token already held is removed before it takes over the other's, so that
    // observer is not left registered with no token.
    reset();
    mRegistry = std::move(other.mRegistry);
    mId = std::exchange(other.mId, 0);
  }
  return *this;
}

void ObserverToken::reset() {
  if (mId == 0) return;
  // When the registry has gone, its centre is destroyed and there is nothing left to remove.
  if (std::shared_ptr<Registry> registry = mRegistry.lock()) {
    const std::uint64_t id = mId;
    registry->removeIf([id](const Registry::Entry& entry) { return entry.id == id; });
  }
  mRegistry.reset();
  mId = 0;
}

NotificationCenter::NotificationCenter(IMainLoop& loop)
    : mLoop(loop), mRegistry(std::make_shared<ObserverToken::Registry>()) {}

NotificationCenter::~NotificationCenter() = default;

ObserverToken NotificationCenter::addObserver(std::string name, Handler handler, const void* owner) {
  assert(mLoop.isMainThread() && "observers are added on the main thread");
  std::lock_guard guard(mRegistry->lock);
  const std::uint64_t id = mRegistry->nextId++;
  mRegistry->entries.push_back(
      {id, std::move(name), owner, std::make_shared<Handler>(std::move(handler))});
  return ObserverToken(mRegistry, id);
}

void NotificationCenter::removeObserver(const void* owner, std::string_view name) {
  // With a null owner this matches every observer of that name added without an owner.
  mRegistry->removeIf([&](const ObserverToken::Registry::Entry& entry) {
    return entry.owner == owner && entry.name == name;
  });
}

void NotificationCenter::removeObserver(const void* owner) {
  mRegistry->removeIf(
      [&](const ObserverToken::Registry::Entry& entry) { return entry.owner == owner; });
}

void NotificationCenter::post(std::string_view name, std::any object) {
  assert(mLoop.isMainThread() && "notifications are posted on the main thread");
  mRegistry->dispatch(Notification{std::string(name), std::move(object)});
}

void NotificationCenter::postOnMainLoop(std::string name, std::any object) {
  // The centre may be gone by the time the loop runs the task.
  std::weak_ptr<ObserverToken::Registry> registry = mRegistry;
  // The notification is copied into the task, so the caller's name and object may go at once.
  mLoop.post([registry, notification = Notification{std::move(name), std::move(object)}] {
    if (std::shared_ptr<ObserverToken::Registry> alive = registry.lock()) {
      alive->dispatch(notification);
    }
  });
}

NotificationCenter& defaultNotificationCenter() {
  static NotificationCenter center(defaultMainLoop());
  return center;
}

}  // namespace qv
