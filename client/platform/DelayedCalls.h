#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "client/platform/MainLoop.h"

namespace qv {

// The pending delayed calls of one main loop, ordered by due time and then by
// the order they were made. Not locked: the loop that holds it guards it.
class DelayedCalls {
 public:
  void add(const void* owner, std::string key, MonotonicTime due, IMainLoop::Task task);
  void cancel(const void* owner, std::string_view key);
  void cancelAll(const void* owner);

  // The due time of the first call, if any.
  std::optional<MonotonicTime> nextDue() const;
  // Takes out the first call when it is due at `now`.
  std::optional<IMainLoop::Task> takeDue(MonotonicTime now);
  bool empty() const { return mCalls.empty(); }

 private:
  struct Call {
    const void* owner;
    std::string key;
    IMainLoop::Task task;
  };
  using Order = std::pair<MonotonicTime, std::uint64_t>;

  std::map<Order, Call> mCalls;
  std::uint64_t mNextSequence = 0;
};

}  // namespace qv
