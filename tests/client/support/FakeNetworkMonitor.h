#pragma once

#include <mutex>
#include <optional>

#include "client/platform/NetworkMonitor.h"

namespace qv::testing {

// A network the test switches: readFlags() answers what setFlags() said
// (nullopt plays a system that cannot be asked), and report() plays the
// monitor's thread telling the listener of a change, on the calling thread.
class FakeNetworkMonitor final : public INetworkMonitor {
 public:
  // Starts with a reachable network, so that code under test may send.
  FakeNetworkMonitor() = default;

  std::optional<ReachabilityFlags> readFlags() override;
  bool start(Listener listener) override;
  void stop() override;

  void setFlags(std::optional<ReachabilityFlags> flags);
  // Calls the listener with `flags` when watching; false when not.
  bool report(ReachabilityFlags flags);
  // When false, start() fails.
  void setCanWatch(bool canWatch);
  bool watching() const;
  int readCount() const;

 private:
  mutable std::mutex mLock;
  std::optional<ReachabilityFlags> mFlags = kReachabilityReachable;  // guarded by mLock
  Listener mListener;                                                 // guarded by mLock
  bool mCanWatch = true;                                              // guarded by mLock
  int mReads = 0;                                                     // guarded by mLock
};

}  // namespace qv::testing
