#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace qv {

class IInterfaceLister;

// One up IPv4 interface of the machine.
struct QVInterfaceEntry {
  std::string name;         // cut at its first ":" (aliases give their interface)
  std::string addressText;  // dotted decimal
  std::uint32_t address;    // network byte order
};

// The machine's up IPv4 interfaces in the system's order, at most
// kMaxInterfaces; an interface that follows a record of the same name
// (another address of it, an alias) is left out. Built afresh at every call.
inline constexpr std::size_t kMaxInterfaces = 32;
std::vector<QVInterfaceEntry> FillInterfaceList(IInterfaceLister& lister);

// The device id: the hardware address of the default route's interface, else
// of the first interface by name that is not a loopback and has one, as
// "%02X:%02X:%02X:%02X:%02X:%02X". Nothing when no interface has one.
std::optional<std::string> deviceHardwareAddress(IInterfaceLister& lister);

}  // namespace qv
