/*
 * Turns host texts into IPv4 addresses in network byte order and back. Dotted texts are parsed
 * with inet_pton, other names go to the injected resolver, and an empty bind host becomes
 * INADDR_ANY. MakeSocketAddress then pairs such an address with a host-order port for the socket
 * calls.
 */
#include "avs/net/NetAddress.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <cstring>
#include <vector>

#include "avs/base/NameResolver.h"

namespace avs {

bool ParseDottedIPv4(const char* apText, std::uint32_t* apAddress) {
  if (apText == nullptr || *apText == '\0' ||
      std::strspn(apText, "0123456789.") != std::strlen(apText)) {
    return false;
  }
  in_addr address{};
  if (inet_pton(AF_INET, apText, &address) != 1) return false;
  *apAddress = address.s_addr;
  return true;
}

bool ResolveIPv4(INameResolver& aResolver, const char* apHost, std::uint32_t* apAddress) {
  if (apHost == nullptr || *apHost == '\0') return false;
  if (std::strspn(apHost, "0123456789.") == std::strlen(apHost)) {
    return ParseDottedIPv4(apHost, apAddress);
  }
  const std::vector<std::uint32_t> addresses = aResolver.ResolveIPv4(apHost);
  if (addresses.empty()) return false;
  *apAddress = addresses.front();
  return true;
}

bool ResolveLocalIPv4(INameResolver& aResolver, const char* apHost, std::uint32_t* apAddress) {
  if (apHost == nullptr || *apHost == '\0') {
    *apAddress = htonl(INADDR_ANY);
    return true;
  }
  return ResolveIPv4(aResolver, apHost, apAddress);
}

sockaddr_in MakeSocketAddress(std::uint32_t auiAddress, std::uint16_t ausPort) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = auiAddress;
  address.sin_port = htons(ausPort);
  return address;
}

std::string DottedIPv4(std::uint32_t auiAddress) {
  in_addr address{};
  address.s_addr = auiAddress;
  char text[INET_ADDRSTRLEN] = {};
  inet_ntop(AF_INET, &address, text, sizeof(text));
  return text;
}

}  // namespace avs
