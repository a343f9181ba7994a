#pragma once

#include <cstdint>
#include <vector>

namespace avs {

// Turns a host name into its IPv4 addresses. The sockets ask it for every
// host text that is not a dotted address, and the transport for the
// machine's own name; tests pass a table so that nothing reaches a real
// name server.
class INameResolver {
 public:
  virtual ~INameResolver() = default;
  // Every IPv4 address of `apHost`, network byte order, in the order the
  // lookup gave them; empty when there is none. May block.
  virtual std::vector<std::uint32_t> ResolveIPv4(const char* apHost) = 0;
};

// The system's resolver (getaddrinfo, IPv4 only). Stateless and safe on any
// thread; shared by every engine.
INameResolver& SystemNameResolver();

}  // namespace avs
