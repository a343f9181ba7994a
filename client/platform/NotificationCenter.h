#pragma once

#include <any>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace qv {

class IMainLoop;

// A notification: a name ("BalanceChange", a web request's address) and an
// optional object whose type each name fixes (a number, a shared model
// object, a request).
struct Notification {
  std::string name;
  std::any object;
};

// Keeps one observer registered; destroying or resetting it removes the
// observer. May outlive its centre.
class ObserverToken {
 public:
  ObserverToken() = default;
  ~ObserverToken() { reset(); }
  ObserverToken(ObserverToken&& other) noexcept;
  ObserverToken& operator=(ObserverToken&& other) noexcept;
  ObserverToken(const ObserverToken&) = delete;
  ObserverToken& operator=(const ObserverToken&) = delete;

  void reset();
  explicit operator bool() const { return mId != 0; }

 private:
  friend class NotificationCenter;
  struct Registry;
  ObserverToken(std::weak_ptr<Registry> registry, std::uint64_t id)
      : mRegistry(std::move(registry)), mId(id) {}

  std::weak_ptr<Registry> mRegistry;
  std::uint64_t mId = 0;
};

// Observers by notification name, called on the main thread. An observer may
// also be filed under an owner so that it can be removed by owner and name
// without its token (the web-request bus removes whichever client is current
// when an answer arrives).
class NotificationCenter {
 public:
  using Handler = std::function<void(const Notification&)>;

  // `loop` carries the posts from other threads and must outlive the centre.
  explicit NotificationCenter(IMainLoop& loop);
  ~NotificationCenter();
  NotificationCenter(const NotificationCenter&) = delete;
  NotificationCenter& operator=(const NotificationCenter&) = delete;

  // Main thread.
  [[nodiscard]] ObserverToken addObserver(std::string name, Handler handler,
                                          const void* owner = nullptr);
  void removeObserver(const void* owner, std::string_view name);
  void removeObserver(const void* owner);

  // Main thread. Calls the observers of `name` now, in the order they were
  // added. An observer removed during the call is not called afterwards; one
  // added during it waits for the next post.
  void post(std::string_view name, std::any object = {});
  // Any thread. The same, later, on the main thread, without waiting.
  void postOnMainLoop(std::string name, std::any object = {});

 private:
  IMainLoop& mLoop;
  std::shared_ptr<ObserverToken::Registry> mRegistry;
};

// The process's centre, on defaultMainLoop(); built on first use.
NotificationCenter& defaultNotificationCenter();

}  // namespace qv
