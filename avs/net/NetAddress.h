#pragma once

#include <netinet/in.h>

#include <cstdint>
#include <string>

namespace avs {

class INameResolver;

// A text made only of digits and dots that reads as a dotted IPv4 address:
// true with the address in network byte order.
bool ParseDottedIPv4(const char* apText, std::uint32_t* apAddress);

// The IPv4 address of a host text, network byte order. A text made only of
// digits and dots is read as a dotted address and never looked up; any
// other text goes to `aResolver`, whose first address is used. False when
// the text is null, not a valid dotted address, or has no address.
bool ResolveIPv4(INameResolver& aResolver, const char* apHost, std::uint32_t* apAddress);

// As ResolveIPv4, for an address to bind: a null or empty text means any
// address.
bool ResolveLocalIPv4(INameResolver& aResolver, const char* apHost, std::uint32_t* apAddress);

// The system's form of an IPv4 address (network byte order) and a port
// (host order).
sockaddr_in MakeSocketAddress(std::uint32_t auiAddress, std::uint16_t ausPort);

// Dotted form of an address in network byte order.
std::string DottedIPv4(std::uint32_t auiAddress);

}  // namespace avs
