#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace qv {

// What a reading of the network says, as bits. Only two matter to the client:
// whether the internet can be reached at all, and whether that needs a
// connection to be set up first (a dial-up or on-demand link).
using ReachabilityFlags = std::uint32_t;
inline constexpr ReachabilityFlags kReachabilityReachable = 1u << 1;
inline constexpr ReachabilityFlags kReachabilityConnectionRequired = 1u << 2;

// Watches whether this machine can reach the internet. Tests use a fake they
// drive; the process uses the Linux monitor below.
class INetworkMonitor {
 public:
  using Listener = std::function<void(ReachabilityFlags)>;

  virtual ~INetworkMonitor() = default;

  // Any thread, without a name lookup. The flags now; nullopt when the system
  // could not be asked.
  virtual std::optional<ReachabilityFlags> readFlags() = 0;

  // Starts watching: `listener` gets the first reading and then every reading
  // whose flags differ from the one before, on a thread of the monitor's own.
  // False when watching cannot start; the listener is then never called. A
  // monitor that is watching already keeps its first listener and says false.
  virtual bool start(Listener listener) = 0;
  // Stops watching, without waiting on a name server (the quit calls it).
  // Once it returns the listener is not called any more, so whatever it
  // refers to may go. Never called from inside the listener.
  virtual void stop() = 0;

  // The hosts the client talks to (the servers, a proxy), each a name, an
  // address or "scheme://[user@]host[:port]/...": the network is also there
  // when the system has a route to one of them, with no default route (an
  // intranet). Any thread; a monitor that cannot ask for routes ignores it.
  virtual void setServerHosts(const std::vector<std::string>& /*hosts*/) {}
};

// One interface, as the system lists it (once per address it holds). Unlike
// the interface lister's, which serves the device id and the IPv4 address
// list, it says whether the link is running.
struct Link {
  std::string name;
  unsigned index = 0;
  unsigned flags = 0;  // IFF_UP, IFF_RUNNING, IFF_LOOPBACK, ...
};

// A unicast route of any routing table (a VPN's policy routing keeps its
// default route outside the main one), by the interface it leaves through
// (0: several, or not said).
struct Route {
  int family = 0;  // AF_INET or AF_INET6
  unsigned interfaceIndex = 0;
  unsigned destinationBits = 0;  // the prefix length: 0 for a default route
  bool local = false;  // to an address of this machine (the kernel's local table)
};

// The network is there when a default route (IPv4 or IPv6) leaves through an
// interface that is up, running and not the loopback; a default route over
// several interfaces counts when one of them is such. An address alone, or a
// route to one network (a docker or libvirt bridge's, the fe80::/64 every
// IPv6 link has), reaches no further than that network. It is there too when
// one of `serverRoutes` (the routes the kernel chose for the servers'
// addresses) leaves through such an interface or ends on this machine: a
// network's route leads to a server inside it, and to no other. Nothing here
// ever needs a connection set up first.
ReachabilityFlags flagsFromNetworkState(std::span<const Link> links, std::span<const Route> routes,
                                        std::span<const Route> serverRoutes = {});

// Where a route dump stands after one batch of its messages.
enum class RouteDumpState {
  kMore,    // the end has not come yet
  kDone,    // the dump's end (NLMSG_DONE) was among the messages
  kFailed,  // the kernel said no, or a message was malformed
};

// The unicast routes among one batch of a route dump's messages
// (RTM_NEWROUTE, as the kernel answers RTM_GETROUTE), of every table. A
// malformed message ends the walk.
std::vector<Route> parseRoutes(std::span<const std::uint8_t> bytes, RouteDumpState* state);

// The kernel's answer to a route query for one address (RTM_GETROUTE with
// RTA_DST) made with `sequence`: the route it would take, or nullopt when it
// has none (an error answer, an unreachable, blackhole or prohibit route),
// when no answer to that query is among the bytes, or they are malformed.
std::optional<Route> parseRouteAnswer(std::span<const std::uint8_t> bytes, std::uint32_t sequence);

// The host of "host", "host:port", "[v6]:port" or
// "scheme://[user[:password]@]host[:port][/path]", without brackets.
std::string hostOfAddress(std::string_view address);

// Interface state from getifaddrs(3) and routes from a netlink route dump; changes of links, addresses and routes arrive as netlink events.
std::unique_ptr<INetworkMonitor> makeLinuxNetworkMonitor();

// The process's monitor: the one installed before, else the Linux monitor,
// built on first use.
INetworkMonitor& defaultNetworkMonitor();
// Installs the process's monitor (one that knows the whole service runs on
// this machine, say). Only before the first call of defaultNetworkMonitor();
// returns false, and keeps the old one, afterwards.
bool setDefaultNetworkMonitor(std::unique_ptr<INetworkMonitor> monitor);

}  // namespace qv
