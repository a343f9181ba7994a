#pragma once

#include <cstdint>

// Turns a server's host name into an IPv4 address. The socket asks it for
// every host text that is not a dotted address; tests pass a stub that maps
// the account servers' names onto loopback addresses.
class IONameResolver {
 public:
  virtual ~IONameResolver() = default;
  // The first IPv4 address of `apHost`, in host order. False when there is
  // none. May block while the system looks the name up.
  virtual bool ResolveIPv4(const char* apHost, std::uint32_t* apHostOrder) = 0;
};

// The system's resolver (getaddrinfo, IPv4 only). Safe on any thread.
class COSystemResolver final : public IONameResolver {
 public:
  bool ResolveIPv4(const char* apHost, std::uint32_t* apHostOrder) override;
};
