/*
 * Lists the machine's interfaces through IInterfaceLister. One reader keeps up IPv4 entries,
 * skipping a record that follows one of the same base name. The other picks a hardware address for
 * the device id: the default route's interface first, else the first non-loopback interface by
 * name.
 */
#include "client/model/QVInterfaceList.h"

#include <arpa/inet.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <map>

#include "client/platform/InterfaceLister.h"
#include "client/platform/Log.h"

namespace qv {

std::vector<QVInterfaceEntry> FillInterfaceList(IInterfaceLister& lister) {
  std::vector<QVInterfaceEntry> entries;
  std::optional<std::string> previousName;
  for (const InterfaceAddress& address : lister.addresses()) {
    // Records without an IPv4 address are skipped before the name check, so they never count as
    // the previous name.
    if (!address.ipv4NetworkOrder) continue;
    // "en0:1" becomes "en0". A name without ":" makes find return npos, which keeps the whole
    // name.
    const std::string name = address.name.substr(0, address.name.find(':'));
    // Only adjacent records are compared, so the same name appearing later, after another name, is
    // listed again.
    if (previousName == name) continue;
    // The name is remembered before the up check, so a down record also hides an up record of the
    // same name right after it.
    previousName = name;
    if (!address.up) continue;
    // The loop stops once 32 entries are kept.
    if (entries.size() == kMaxInterfaces) break;
    char text[INET_ADDRSTRLEN] = {};
    in_addr raw{};
    // The address stays in network order, which is what inet_ntop expects.
    raw.s_addr = *address.ipv4NetworkOrder;
    ::inet_ntop(AF_INET, &raw, text, sizeof(text));
    entries.push_back({name, text, *address.ipv4NetworkOrder});
  }
  return entries;
}

std::optional<std::string> deviceHardwareAddress(IInterfaceLister& lister) {
  // By name, so the choice does not depend on the order the system lists
  // interfaces in; an all-zero address names no device.
  std::map<std::string, std::array<std::uint8_t, 6>> candidates;
  std::map<std::string, std::array<std::uint8_t, 6>> all;
  for (const InterfaceAddress& address : lister.addresses()) {
    if (!address.hardware) continue;
    if (std::ranges::all_of(*address.hardware, [](std::uint8_t b) { return b == 0; })) continue;
    // emplace keeps the first address seen for each name.
    all.emplace(address.name, *address.hardware);
    if (!address.loopback) candidates.emplace(address.name, *address.hardware);
  }
  std::optional<std::array<std::uint8_t, 6>> chosen;
  // The default route's interface wins even when it is a loopback, since all includes loopbacks.
  if (const std::optional<std::string> route = lister.defaultRouteInterface()) {
    if (const auto found = all.find(*route); found != all.end()) chosen = found->second;
  }
  // The map is ordered by name, so begin gives the lowest name among non-loopback interfaces.
  if (!chosen && !candidates.empty()) chosen = candidates.begin()->second;
  if (!chosen) {
    Log("no network interface has a hardware address: no device id");
    return std::nullopt;
  }
  const auto& b = *chosen;
  // Six two-digit groups and five colons make 17 characters, plus the terminator.
  char text[18];
  std::snprintf(text, sizeof(text), "%02X:%02X:%02X:%02X:%02X:%02X", b[0], b[1], b[2], b[3], b[4], b[5]);
  return text;
}

}  // namespace qv
