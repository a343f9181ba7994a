#include "avs/base/NameResolver.h"

#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstring>
#include <memory>

namespace avs {
namespace {

class CSystemNameResolver final : public INameResolver {
 public:
  std::vector<std::uint32_t> ResolveIPv4(const char* apHost) override {
    std::vector<std::uint32_t> addresses;
    if (apHost == nullptr || *apHost == '\0') return addresses;
    addrinfo hints{};
    hints.ai_family = AF_INET;
    // One socket type, or every address comes back once per type.
    hints.ai_socktype = SOCK_DGRAM;
    addrinfo* result = nullptr;
    if (getaddrinfo(apHost, nullptr, &hints, &result) != 0) return addresses;
    const std::unique_ptr<addrinfo, decltype(&freeaddrinfo)> holder(result, &freeaddrinfo);
    for (const addrinfo* entry = result; entry != nullptr; entry = entry->ai_next) {
      if (entry->ai_family != AF_INET || entry->ai_addrlen < sizeof(sockaddr_in)) continue;
      sockaddr_in address{};
      // Copied out: the list's storage need not be aligned for sockaddr_in.
      std::memcpy(&address, entry->ai_addr, sizeof(address));
      addresses.push_back(address.sin_addr.s_addr);
    }
    return addresses;
  }
};

}  // namespace

INameResolver& SystemNameResolver() {
  // Never destroyed, like the other shared defaults of the engine.
  static CSystemNameResolver* const resolver = new CSystemNameResolver;
  return *resolver;
}

}  // namespace avs
