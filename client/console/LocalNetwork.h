#pragma once

// A run against the local service: every server the client talks to is on
// this machine, so the network it needs is the loopback, which is there even
// on a machine with no route out.

#include <mutex>
#include <thread>

#include "RoomKernel/base/Endpoints.h"
#include "client/platform/NetworkMonitor.h"

namespace qv::console {

// Whether the endpoints put the whole service on loopback (127.0.0.0/8,
// ::1 or localhost): the account server, the push server and the web hosts
// ("web.all" and every web host named on its own).
bool isLocalService(const CEndpoints& endpoints);

// The network watch for such a run: the network is always there.
class LoopbackNetworkMonitor final : public INetworkMonitor {
 public:
  ~LoopbackNetworkMonitor() override;
  std::optional<ReachabilityFlags> readFlags() override;
  bool start(Listener listener) override;
  void stop() override;

 private:
  std::mutex mLock;
  bool mStarted = false;  // guarded by mLock
  std::thread mThread;    // tells the first reading
};

}  // namespace qv::console
