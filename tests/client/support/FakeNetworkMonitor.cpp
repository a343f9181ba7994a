/*
 * Fakes the network monitor: flags and listener sit under one lock, and report() plays a change by
 * storing flags and calling the listener on the caller's thread.
 */
#include "tests/client/support/FakeNetworkMonitor.h"

#include <utility>

namespace qv::testing {

std::optional<ReachabilityFlags> FakeNetworkMonitor::readFlags() {
  std::lock_guard guard(mLock);
  // Counts every read, including those answering nullopt.
  ++mReads;
  return mFlags;
}

bool FakeNetworkMonitor::start(Listener listener) {
  std::lock_guard guard(mLock);
  // A second start fails while a listener is set, as does any start after setCanWatch(false).
  if (!mCanWatch || mListener) return false;
  mListener = std::move(listener);
  return true;
}

void FakeNetworkMonitor::stop() {
  std::lock_guard guard(mLock);
  mListener = nullptr;
}

void FakeNetworkMonitor::setFlags(std::optional<ReachabilityFlags> flags) {
  std::lock_guard guard(mLock);
  mFlags = flags;
}

bool FakeNetworkMonitor::report(ReachabilityFlags flags) {
  Listener listener;
  {
    std::lock_guard guard(mLock);
    // The flags are stored even when no one is watching.
    mFlags = flags;
    listener = mListener;
  }
  if (!listener) return false;
  // The listener is called outside the lock, so it may call readFlags or stop.
  listener(flags);
  return true;
}

void FakeNetworkMonitor::setCanWatch(bool canWatch) {
  std::lock_guard guard(mLock);
  mCanWatch = canWatch;
}

bool FakeNetworkMonitor::watching() const {
  std::lock_guard guard(mLock);
  return static_cast<bool>(mListener);
}

int FakeNetworkMonitor::readCount() const {
  std::lock_guard guard(mLock);
  return mReads;
}

}  // namespace qv::testing
