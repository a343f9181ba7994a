#pragma once

#include <optional>
#include <string>
#include <vector>

#include "client/platform/InterfaceLister.h"

namespace qv::testing {

// A made-up machine: the test lists its interfaces and its default route.
class FakeInterfaceLister final : public IInterfaceLister {
 public:
  std::vector<InterfaceAddress> addresses() override { return list; }
  std::optional<std::string> defaultRouteInterface() override { return defaultRoute; }

  // Adds an IPv4 address given as dotted text.
  FakeInterfaceLister& ipv4(std::string name, const char* dotted, bool up = true);
  FakeInterfaceLister& hardware(std::string name, std::array<std::uint8_t, 6> address,
                                bool loopback = false);

  std::vector<InterfaceAddress> list;
  std::optional<std::string> defaultRoute;
};

}  // namespace qv::testing
