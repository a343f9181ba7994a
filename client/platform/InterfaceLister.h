#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace qv {

// One address of a network interface, as the system lists them: an interface
// appears once for its hardware address and once per IPv4 address (aliases
// carry their label, "eth0:1").
struct InterfaceAddress {
  std::string name;
  bool up = false;
  bool loopback = false;
  // The IPv4 address as it sits in a socket address (network byte order).
  std::optional<std::uint32_t> ipv4NetworkOrder;
  std::optional<std::array<std::uint8_t, 6>> hardware;
};

// The machine's network interfaces, injectable so that the device id and the
// address list can be tested with made-up machines.
class IInterfaceLister {
 public:
  virtual ~IInterfaceLister() = default;
  // In the system's order.
  virtual std::vector<InterfaceAddress> addresses() = 0;
  // The interface of the IPv4 default route, if there is one.
  virtual std::optional<std::string> defaultRouteInterface() = 0;
};

// getifaddrs(3) and /proc/net/route.
IInterfaceLister& systemInterfaceLister();

}  // namespace qv
