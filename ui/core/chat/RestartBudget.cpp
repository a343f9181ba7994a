#include "ui/core/chat/RestartBudget.h"

namespace qv::ui {

bool RestartBudget::take(std::int64_t nowMs) {
  if (mSpent) return false;
  while (!mTaken.empty() && nowMs - mTaken.front() >= mWindowMs) mTaken.pop_front();
  if (mTaken.size() >= mRestarts) {
    mSpent = true;
    return false;
  }
  mTaken.push_back(nowMs);
  return true;
}

}  // namespace qv::ui
