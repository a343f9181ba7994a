/*
 * Keeps the times of recent restarts: take() first drops those at least windowMs old, then admits
 * a restart only while fewer than the budget remain, and nextAt() reports when the oldest counted
 * one expires.
 */
#include "ui/core/chat/RestartBudget.h"

#include <algorithm>
#include <cassert>

namespace qv::ui {

RestartBudget::RestartBudget(std::size_t restarts, std::int64_t windowMs) : mRestarts(restarts), mWindowMs(windowMs) {
  assert(restarts > 0 && "a budget of no restarts never allows the next one");
}

bool RestartBudget::take(std::int64_t nowMs) {
  while (!mTaken.empty() && nowMs - mTaken.front() >= mWindowMs) mTaken.pop_front();
  if (mTaken.size() >= mRestarts) return false;
  mTaken.push_back(nowMs);
  return true;
}

std::int64_t RestartBudget::nextAt(std::int64_t nowMs) const {
  if (mTaken.size() < mRestarts) return nowMs;
  return std::max(nowMs, mTaken.front() + mWindowMs);
}

}  // namespace qv::ui
