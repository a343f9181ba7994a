/*
 * Lists the machine's interface addresses through getifaddrs and finds the default route's
 * interface by reading /proc/net/route; the system lister is one static object shared by every
 * caller.
 */
#include "client/platform/InterfaceLister.h"

#include <ifaddrs.h>
#include <linux/if_packet.h>
#include <net/if.h>
#include <netinet/in.h>

#include <cstring>
#include <sstream>

#include "client/platform/AtomicFile.h"
#include "client/platform/Log.h"

namespace qv {

namespace {

class SystemInterfaceLister final : public IInterfaceLister {
 public:
  std::vector<InterfaceAddress> addresses() override {
    std::vector<InterfaceAddress> found;
    ifaddrs* list = nullptr;
    // On failure an empty list is returned after a log line, so callers see a machine without
    // interfaces.
    if (::getifaddrs(&list) != 0) {
      Log("cannot list the network interfaces: %s", std::strerror(errno));
      return found;
    }
    for (const ifaddrs* entry = list; entry != nullptr; entry = entry->ifa_next) {
      if (entry->ifa_addr == nullptr || entry->ifa_name == nullptr) continue;
      InterfaceAddress address;
      address.name = entry->ifa_name;
      address.up = (entry->ifa_flags & IFF_UP) != 0;
      address.loopback = (entry->ifa_flags & IFF_LOOPBACK) != 0;
      if (entry->ifa_addr->sa_family == AF_INET) {
        sockaddr_in ipv4{};
        // Copied into a sockaddr of its own type rather than cast, so the fields are read with
        // that type's layout and alignment.
        std::memcpy(&ipv4, entry->ifa_addr, sizeof(ipv4));
        address.ipv4NetworkOrder = ipv4.sin_addr.s_addr;
      } else if (entry->ifa_addr->sa_family == AF_PACKET) {
        sockaddr_ll link{};
        std::memcpy(&link, entry->ifa_addr, sizeof(link));
        // Only six-byte link addresses are kept; entries of other link types are skipped.
        if (link.sll_halen != 6) continue;
        std::array<std::uint8_t, 6> hardware{};
        std::memcpy(hardware.data(), link.sll_addr, hardware.size());
        address.hardware = hardware;
      } else {
        // Families other than IPv4 and packet, IPv6 among them, are left out of the list.
        continue;
      }
      found.push_back(std::move(address));
    }
    ::freeifaddrs(list);
    return found;
  }

  // The first line whose destination is 0.0.0.0 and that is up (flag 1).
  std::optional<std::string> defaultRouteInterface() override {
    // Not a stream of its own: those are not close-on-exec.
    std::istringstream routes(readWholeFile("/proc/net/route").value_or(""));
    std::string line;
    std::getline(routes, line);  // the heading
    while (std::getline(routes, line)) {
      std::istringstream fields(line);
      std::string name;
      std::string destination;
      std::string gateway;
      unsigned flags = 0;
      // The flags are read in hex, as the file writes them; a line that does not parse is skipped.
      if (!(fields >> name >> destination >> gateway >> std::hex >> flags)) continue;
      if (destination == "00000000" && (flags & 1u) != 0) return name;
    }
    return std::nullopt;
  }
};

}  // namespace

IInterfaceLister& systemInterfaceLister() {
  static SystemInterfaceLister lister;
  return lister;
}

}  // namespace qv
