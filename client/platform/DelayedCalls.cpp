/*
 * Keeps pending calls in one map keyed by due time and then a sequence number taken on each add,
 * so its first entry is always the next to run; the cancels erase by owner, or by owner and key.
 */
#include "client/platform/DelayedCalls.h"

namespace qv {

void DelayedCalls::add(const void* owner, std::string key, MonotonicTime due, IMainLoop::Task task) {
  mCalls.emplace(Order{due, mNextSequence++}, Call{owner, std::move(key), std::move(task)});
}

void DelayedCalls::cancel(const void* owner, std::string_view key) {
  std::erase_if(mCalls, [&](const auto& entry) {
    return entry.second.owner == owner && entry.second.key == key;
  });
}

void DelayedCalls::cancelAll(const void* owner) {
  std::erase_if(mCalls, [&](const auto& entry) { return entry.second.owner == owner; });
}

std::optional<MonotonicTime> DelayedCalls::nextDue() const {
  if (mCalls.empty()) return std::nullopt;
  return mCalls.begin()->first.first;
}

std::optional<IMainLoop::Task> DelayedCalls::takeDue(MonotonicTime now) {
  // Hands out at most one call each time, the earliest; a call not yet due stays where it is.
  if (mCalls.empty() || mCalls.begin()->first.first > now) return std::nullopt;
  IMainLoop::Task task = std::move(mCalls.begin()->second.task);
  mCalls.erase(mCalls.begin());
  return task;
}

}  // namespace qv
