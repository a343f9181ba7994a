#pragma once

#include <mutex>
#include <utility>
#include <vector>

namespace qv {

// A list that several threads read and change: every access holds the list's
// own plain lock, and readers get a copy, never the live list. Entries that
// leave the list are handed back to the caller, so that they are released
// after the lock (a user or mic may be the last owner of other objects).
//
// The lock is not recursive: the functions given to with() and read() must
// not reach this list again, and should take no lock of another list either.
template <typename T>
class QVLockedList {
 public:
  using List = std::vector<T>;

  List snapshot() const {
    std::lock_guard lock(mLock);
    return mItems;
  }
  // Runs `change` on the live list under its lock; returns what it returns.
  template <typename F>
  decltype(auto) with(F&& change) {
    std::lock_guard lock(mLock);
    return std::forward<F>(change)(mItems);
  }
  template <typename F>
  decltype(auto) read(F&& look) const {
    std::lock_guard lock(mLock);
    return std::forward<F>(look)(static_cast<const List&>(mItems));
  }
  // Puts `items` in place of the list; the old entries come back.
  [[nodiscard]] List replace(List items) {
    std::lock_guard lock(mLock);
    mItems.swap(items);
    return items;
  }
  // Empties the list; the old entries come back.
  [[nodiscard]] List take() { return replace({}); }

 private:
  mutable std::mutex mLock;
  List mItems;  // guarded by mLock
};

}  // namespace qv
