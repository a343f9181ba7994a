// One batch of a route dump, or the answer to one route query, as the
// network monitor reads it from the kernel: whatever the bytes, the walk
// stays inside them and ends, and every route it finds is a route of a known
// family.
#include <sys/socket.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "client/platform/NetworkMonitor.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  qv::RouteDumpState state = qv::RouteDumpState::kMore;
  for (const qv::Route& route : qv::parseRoutes(std::span<const std::uint8_t>(data, size), &state)) {
    if (route.family != AF_INET && route.family != AF_INET6) std::abort();
  }
  if (const auto route = qv::parseRouteAnswer(std::span<const std::uint8_t>(data, size), 1);
      route && route->family != AF_INET && route->family != AF_INET6) {
    std::abort();
  }
  return 0;
}
