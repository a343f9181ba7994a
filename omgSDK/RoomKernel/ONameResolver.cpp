/*
 * Looks a host name up through getaddrinfo, limited to IPv4 datagram results, and hands back the
 * first IPv4 address it finds in host byte order.
 */
#include "omgSDK/RoomKernel/ONameResolver.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstring>

bool COSystemResolver::ResolveIPv4(const char* apHost, std::uint32_t* apHostOrder) {
  if (apHost == nullptr || *apHost == '\0' || apHostOrder == nullptr) {
    return false;
  }
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_DGRAM;
  addrinfo* results = nullptr;
  if (getaddrinfo(apHost, nullptr, &hints, &results) != 0 || results == nullptr) {
    return false;
  }
  bool bFound = false;
  for (const addrinfo* p = results; p != nullptr; p = p->ai_next) {
    // The length check keeps the copy below from reading past a shorter address record.
    if (p->ai_family == AF_INET && p->ai_addrlen >= sizeof(sockaddr_in)) {
      sockaddr_in address;
      std::memcpy(&address, p->ai_addr, sizeof(address));
      *apHostOrder = ntohl(address.sin_addr.s_addr);
      bFound = true;
      break;
    }
  }
  freeaddrinfo(results);
  return bFound;
}
