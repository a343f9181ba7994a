/*
 * Builds a fake interface list by chaining calls, each adding one entry to `list`.
 */
#include "tests/client/support/FakeInterfaceLister.h"

#include <arpa/inet.h>

namespace qv::testing {

FakeInterfaceLister& FakeInterfaceLister::ipv4(std::string name, const char* dotted, bool up) {
  in_addr parsed{};
  ::inet_pton(AF_INET, dotted, &parsed);
  InterfaceAddress address;
  address.name = std::move(name);
  address.up = up;
  // Only an interface named "lo" counts as loopback for IPv4 entries.
  address.loopback = address.name == "lo";
  address.ipv4NetworkOrder = parsed.s_addr;
  list.push_back(std::move(address));
  return *this;
}

FakeInterfaceLister& FakeInterfaceLister::hardware(std::string name, std::array<std::uint8_t, 6> hardware,
                                                   bool loopback) {
  InterfaceAddress address;
  address.name = std::move(name);
  // Hardware entries are always up.
  address.up = true;
  address.loopback = loopback;
  address.hardware = hardware;
  list.push_back(std::move(address));
  return *this;
}

}  // namespace qv::testing
