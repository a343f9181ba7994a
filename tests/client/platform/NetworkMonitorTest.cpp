#include "client/platform/NetworkMonitor.h"

#include <gtest/gtest.h>
#include <linux/rtnetlink.h>
#include <net/if.h>
#include <poll.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "testbed/LoopbackUdp.h"
#include "tests/client/support/TempDir.h"

namespace qv {
namespace {

constexpr unsigned kUpRunning = IFF_UP | IFF_RUNNING;

Link link(unsigned index, unsigned flags) { return Link{"if" + std::to_string(index), index, flags}; }

Route defaultRoute(int family, unsigned interfaceIndex) { return Route{family, interfaceIndex, 0}; }

// Reachable means a default route through a link that is up and running.
TEST(NetworkStateTest, ReachableOnlyThroughADefaultRouteOverALinkThatIsUp) {
  struct Case {
    const char* what;
    std::vector<Link> links;
    std::vector<Route> routes;
    ReachabilityFlags expected;
  };
  const Link loopback = link(1, kUpRunning | IFF_LOOPBACK);
  const Link uplink = link(2, kUpRunning);
  const Link uplinkGone = link(2, IFF_UP);  // cable out, Wi-Fi lost: up, not running
  const Link bridge = link(3, kUpRunning);  // docker0, virbr0
  const std::vector<Case> cases = {
      {"IPv4 default route through the uplink", {loopback, uplink}, {defaultRoute(AF_INET, 2)},
       kReachabilityReachable},
      {"IPv6 default route through the uplink", {loopback, uplink}, {defaultRoute(AF_INET6, 2)},
       kReachabilityReachable},
      {"a default route over several links, one of them up", {uplink}, {defaultRoute(AF_INET, 0)},
       kReachabilityReachable},
      {"the uplink's default route beside a bridge's network", {loopback, uplink, bridge},
       {{AF_INET, 3, 16}, defaultRoute(AF_INET, 2)}, kReachabilityReachable},
      {"a bridge with its network, the uplink gone with its default route",
       {loopback, uplinkGone, bridge}, {{AF_INET, 3, 16}, {AF_INET6, 3, 64}, defaultRoute(AF_INET, 2)}, 0},
      {"a bridge with its network, the uplink's default route gone", {loopback, bridge},
       {{AF_INET, 3, 16}, {AF_INET6, 3, 64}}, 0},
      {"only the fe80::/64 route every IPv6 link has", {uplink}, {{AF_INET6, 2, 64}}, 0},
      {"an address and its network's route, no default route", {uplink}, {{AF_INET, 2, 24}}, 0},
      {"a host route", {uplink}, {{AF_INET, 2, 32}}, 0},
      {"a default route through a link that is down", {link(2, IFF_RUNNING)}, {defaultRoute(AF_INET, 2)}, 0},
      {"a default route through the loopback", {loopback}, {defaultRoute(AF_INET, 1)}, 0},
      {"a default route through a link that is not listed", {uplink}, {defaultRoute(AF_INET, 9)}, 0},
      {"a default route over several links, none up", {uplinkGone}, {defaultRoute(AF_INET6, 0)}, 0},
      {"nothing at all", {}, {}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(flagsFromNetworkState(c.links, c.routes), c.expected);
  }
}

// Without a default route (an intranet), a route the kernel chose for a
// server's address counts; a network's own route leads only inside it, so a
// server outside has no route at all.
TEST(NetworkStateTest, AServersRouteCountsWhereNoDefaultRouteIs) {
  struct Case {
    const char* what;
    std::vector<Link> links;
    std::vector<Route> serverRoutes;
    ReachabilityFlags expected;
  };
  const Link loopback = link(1, kUpRunning | IFF_LOOPBACK);
  const Link uplink = link(2, kUpRunning);
  const Link uplinkGone = link(2, IFF_UP);
  const std::vector<Case> cases = {
      {"the server through the uplink", {loopback, uplink}, {{AF_INET, 2, 32}}, kReachabilityReachable},
      {"the server over several links", {uplink}, {{AF_INET6, 0, 128}}, kReachabilityReachable},
      {"the server on this machine", {loopback}, {{AF_INET, 1, 32, true}}, kReachabilityReachable},
      {"one of two servers", {uplink}, {{AF_INET, 9, 32}, {AF_INET, 2, 32}}, kReachabilityReachable},
      {"the server through a link that lost its carrier", {uplinkGone}, {{AF_INET, 2, 32}}, 0},
      {"the server through the loopback, yet not this machine", {loopback}, {{AF_INET, 1, 32}}, 0},
      {"no route to the server", {loopback, uplink}, {}, 0},
  };
  const std::vector<Route> ownNetworks = {{AF_INET, 2, 24}, {AF_INET6, 2, 64}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(flagsFromNetworkState(c.links, ownNetworks, c.serverRoutes), c.expected);
  }
}

TEST(NetworkStateTest, TheHostOfEachFormOfAddress) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"http://list.quaver.example", "list.quaver.example"},
      {"http://mlist.quaver.example:18010/", "mlist.quaver.example"},
      {"http://user:p@ss@proxy.corp:3128/", "proxy.corp"},
      {"https://host.example/a@b", "host.example"},
      {"socks5h://[fd00::1]:1080", "fd00::1"},
      {"10.1.2.3:8007", "10.1.2.3"},
      {"acs1.quaver.example", "acs1.quaver.example"},
      {"::1", "::1"},
      {"[::1]:80", "::1"},
      {"", ""},
  };
  for (const auto& [address, host] : cases) EXPECT_EQ(hostOfAddress(address), host) << address;
}

// clang-format off
// The kernel's answer to one route query (sequence 7): 198.51.100.7/32
// through interface 3.
const std::vector<std::uint8_t> kRouteAnswer = {
    0x24, 0x00, 0x00, 0x00,  // length 36
    0x18, 0x00,              // RTM_NEWROUTE
    0x00, 0x00,              // flags
    0x07, 0x00, 0x00, 0x00,  // sequence 7
    0x00, 0x00, 0x00, 0x00,  // port id
    0x02,                    // AF_INET
    0x20,                    // destination bits 32
    0x00, 0x00,              // source bits, tos
    0xFE,                    // RT_TABLE_MAIN
    0x00,                    // protocol
    0x00,                    // RT_SCOPE_UNIVERSE
    0x01,                    // RTN_UNICAST
    0x00, 0x02, 0x00, 0x00,  // RTM_F_CLONED
    0x08, 0x00, 0x04, 0x00,  // RTA_OIF
    0x03, 0x00, 0x00, 0x00,  //   3
};
// clang-format on

TEST(RouteDumpTest, TheAnswerToARouteQueryNamesTheRouteOrNone) {
  const std::optional<Route> route = parseRouteAnswer(kRouteAnswer, 7);
  ASSERT_TRUE(route.has_value());
  EXPECT_EQ(route->family, AF_INET);
  EXPECT_EQ(route->interfaceIndex, 3u);
  EXPECT_EQ(route->destinationBits, 32u);
  EXPECT_FALSE(route->local);

  std::vector<std::uint8_t> local = kRouteAnswer;
  local[23] = RTN_LOCAL;
  ASSERT_TRUE(parseRouteAnswer(local, 7).has_value());
  EXPECT_TRUE(parseRouteAnswer(local, 7)->local);

  struct Case {
    const char* what;
    std::size_t offset;
    std::uint8_t value;
  };
  const std::vector<Case> none = {
      {"an unreachable route", 23, RTN_UNREACHABLE},
      {"a blackhole route", 23, RTN_BLACKHOLE},
      {"the kernel answered an error", 4, NLMSG_ERROR},
      {"the answer to another query", 8, 6},
      {"message length beyond the bytes", 0, 0x40},
      {"attribute length beyond its message", 28, 0x10},
  };
  for (const Case& c : none) {
    SCOPED_TRACE(c.what);
    std::vector<std::uint8_t> changed = kRouteAnswer;
    changed[c.offset] = c.value;
    EXPECT_FALSE(parseRouteAnswer(changed, 7).has_value());
  }
  // An earlier query's late answer is passed over.
  std::vector<std::uint8_t> twoAnswers = kRouteAnswer;
  twoAnswers[8] = 6;
  twoAnswers.insert(twoAnswers.end(), kRouteAnswer.begin(), kRouteAnswer.end());
  EXPECT_TRUE(parseRouteAnswer(twoAnswers, 7).has_value());
  for (std::size_t size = 0; size < kRouteAnswer.size(); ++size) {
    EXPECT_FALSE(parseRouteAnswer(std::span(kRouteAnswer).first(size), 7).has_value()) << size;
  }
}

// clang-format off
// A route dump as the kernel sends it (host byte order: little-endian here).
const std::vector<std::uint8_t> kRouteDump = {
    // RTM_NEWROUTE: 0.0.0.0/0 through interface 2, main table
    0x2C, 0x00, 0x00, 0x00,  // length 44
    0x18, 0x00,              // RTM_NEWROUTE
    0x02, 0x00,              // NLM_F_MULTI
    0x01, 0x00, 0x00, 0x00,  // sequence
    0x00, 0x00, 0x00, 0x00,  // port id
    0x02,                    // AF_INET
    0x00,                    // destination bits 0
    0x00, 0x00,              // source bits, tos
    0xFE,                    // RT_TABLE_MAIN
    0x04,                    // RTPROT_STATIC
    0x00,                    // RT_SCOPE_UNIVERSE
    0x01,                    // RTN_UNICAST
    0x00, 0x00, 0x00, 0x00,  // flags
    0x08, 0x00, 0x0F, 0x00,  // RTA_TABLE
    0xFE, 0x00, 0x00, 0x00,  //   254
    0x08, 0x00, 0x04, 0x00,  // RTA_OIF
    0x02, 0x00, 0x00, 0x00,  //   2
    // RTM_NEWROUTE: a /24 of the same interface, not a default route
    0x24, 0x00, 0x00, 0x00,  // length 36
    0x18, 0x00, 0x02, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x02, 0x18, 0x00, 0x00, 0xFE, 0x02, 0xFD, 0x01, 0x00, 0x00, 0x00, 0x00,
    0x08, 0x00, 0x04, 0x00, 0x02, 0x00, 0x00, 0x00,
    // RTM_NEWROUTE: ::/0 in the local table (table 255), not the main one
    0x1C, 0x00, 0x00, 0x00,  // length 28
    0x18, 0x00, 0x02, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x0A, 0x00, 0x00, 0x00, 0xFF, 0x02, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00,
    // RTM_NEWROUTE: ::/0 without an interface, table named only by its
    // attribute (rtm_table says RT_TABLE_COMPAT)
    0x24, 0x00, 0x00, 0x00,  // length 36
    0x18, 0x00, 0x02, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x0A, 0x00, 0x00, 0x00, 0xFC, 0x03, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00,
    0x08, 0x00, 0x0F, 0x00, 0xFE, 0x00, 0x00, 0x00,
    // NLMSG_DONE
    0x14, 0x00, 0x00, 0x00,  // length 20
    0x03, 0x00, 0x02, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x00,
};
// clang-format on

TEST(RouteDumpTest, FindsTheUnicastRoutesOfEveryTable) {
  RouteDumpState state = RouteDumpState::kMore;
  const std::vector<Route> routes = parseRoutes(kRouteDump, &state);
  EXPECT_EQ(state, RouteDumpState::kDone);
  ASSERT_EQ(routes.size(), 4u);
  EXPECT_EQ(routes[0].family, AF_INET);
  EXPECT_EQ(routes[0].interfaceIndex, 2u);
  EXPECT_EQ(routes[0].destinationBits, 0u);
  EXPECT_EQ(routes[1].family, AF_INET);
  EXPECT_EQ(routes[1].interfaceIndex, 2u);
  EXPECT_EQ(routes[1].destinationBits, 24u);
  EXPECT_EQ(routes[2].family, AF_INET6) << "the local table's too";
  EXPECT_EQ(routes[2].interfaceIndex, 0u);
  EXPECT_EQ(routes[2].destinationBits, 0u);
  EXPECT_EQ(routes[3].family, AF_INET6);
  EXPECT_EQ(routes[3].interfaceIndex, 0u);
}

TEST(RouteDumpTest, ACutBatchNeverEndsTheDumpNorReadsPastItsBytes) {
  for (std::size_t size = 0; size < kRouteDump.size(); ++size) {
    SCOPED_TRACE(size);
    RouteDumpState state = RouteDumpState::kDone;
    const std::vector<std::uint8_t> cut(kRouteDump.begin(), kRouteDump.begin() + size);
    const std::vector<Route> routes = parseRoutes(cut, &state);
    EXPECT_NE(state, RouteDumpState::kDone);
    EXPECT_LE(routes.size(), 4u);
  }
}

TEST(RouteDumpTest, DamagedMessagesFailTheDump) {
  struct Case {
    const char* what;
    std::size_t offset;
    std::uint8_t value;
  };
  const std::vector<Case> cases = {
      {"message length below its header", 0, 0x08},
      {"message length beyond the batch", 1, 0x10},
      {"attribute length below its header", 28, 0x02},
      {"attribute length beyond its message", 36, 0x40},
      {"route message too short for its route", 0, 0x14},
      {"the kernel answered an error", 4, 0x02},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::uint8_t> damaged = kRouteDump;
    damaged[c.offset] = c.value;
    RouteDumpState state = RouteDumpState::kMore;
    parseRoutes(damaged, &state);
    EXPECT_EQ(state, RouteDumpState::kFailed);
  }
}

// Readings the monitor's thread reported, for the test's thread to wait on.
class Readings {
 public:
  void add(ReachabilityFlags flags) {
    std::lock_guard guard(mLock);
    mReadings.push_back(flags);
    mChanged.notify_all();
  }
  std::optional<ReachabilityFlags> next(std::chrono::seconds timeout = std::chrono::seconds(20)) {
    std::unique_lock lock(mLock);
    if (!mChanged.wait_for(lock, timeout, [&] { return !mReadings.empty(); })) return std::nullopt;
    const ReachabilityFlags flags = mReadings.front();
    mReadings.pop_front();
    return flags;
  }

 private:
  std::mutex mLock;
  std::condition_variable mChanged;
  std::deque<ReachabilityFlags> mReadings;
};

TEST(LinuxNetworkMonitorTest, ReadsThisMachineAndReportsTheFirstReadingOnce) {
  const std::unique_ptr<INetworkMonitor> monitor = makeLinuxNetworkMonitor();
  const std::optional<ReachabilityFlags> now = monitor->readFlags();
  ASSERT_TRUE(now.has_value());

  Readings readings;
  ASSERT_TRUE(monitor->start([&](ReachabilityFlags flags) { readings.add(flags); }));
  EXPECT_FALSE(monitor->start([](ReachabilityFlags) {}));
  const std::optional<ReachabilityFlags> first = readings.next();
  ASSERT_TRUE(first.has_value());
  monitor->stop();
  monitor->stop();

  // Watching again starts over with a first reading.
  ASSERT_TRUE(monitor->start([&](ReachabilityFlags flags) { readings.add(flags); }));
  EXPECT_TRUE(readings.next().has_value());
}

// Runs `command` in the calling thread's network namespace.
bool run(const std::string& command) {
  return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
}

// Whether `name` came to run (or to stop running, as asked) within a few
// seconds. A veth end's carrier follows its peer a moment later (the kernel's
// link watch runs apart), so a reading right after the peer's change could
// still see the old state.
bool linkComesTo(const char* name, bool running) {
  const int probe = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (probe < 0) return false;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  bool arrived = false;
  for (;;) {
    ifreq request{};
    std::strncpy(request.ifr_name, name, IFNAMSIZ - 1);
    arrived = ::ioctl(probe, SIOCGIFFLAGS, &request) == 0 && ((request.ifr_flags & IFF_RUNNING) != 0) == running;
    if (arrived || std::chrono::steady_clock::now() > deadline) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ::close(probe);
  return arrived;
}

// Sets qv0's peer up or down and waits until qv0 follows.
bool setPeer(bool up) {
  return run(up ? "ip link set qv1 up" : "ip link set qv1 down") && linkComesTo("qv0", up);
}

// Runs `scenario` in a thread of its own, in a network namespace of its own,
// so that the host's network is never touched; the reason when it cannot.
std::string inNetworkNamespace(const std::function<void(std::string& skipped)>& scenario) {
  std::string skipped;
  std::thread thread([&] {
    if (::unshare(CLONE_NEWNET) != 0) {
      skipped = "no network namespace can be made here";
      return;
    }
    scenario(skipped);
  });
  thread.join();
  return skipped;
}

// A pair of links that lead nowhere but into each other inside the
// namespace, with an address of a documentation range on qv0; false when the
// ip tool cannot make them.
bool makeLinkPair() {
  return run("ip link add qv0 type veth peer name qv1") && run("ip link set qv1 up") &&
         run("ip addr add 192.0.2.1/24 dev qv0") && run("ip link set qv0 up");
}

// In a network namespace of its own: a link that comes up with an address, its
// network's route and the IPv6 link-local route is no way out (a bridge);
// a default route through it is, in the main table or another one (a VPN's
// policy routing), until the link loses its carrier.
TEST(LinuxNetworkMonitorTest, ReportsADefaultRouteComingAndItsLinkGoingDownInANamespaceOfItsOwn) {
  const std::string unsupported = inNetworkNamespace([](std::string& skipped) {
    const std::unique_ptr<INetworkMonitor> monitor = makeLinuxNetworkMonitor();
    EXPECT_EQ(monitor->readFlags(), std::optional<ReachabilityFlags>(0));
    Readings readings;
    ASSERT_TRUE(monitor->start([&](ReachabilityFlags flags) { readings.add(flags); }));
    EXPECT_EQ(readings.next(), std::optional<ReachabilityFlags>(0));

    if (!makeLinkPair()) {
      skipped = "the ip tool cannot make a link pair here";
      monitor->stop();
      return;
    }
    EXPECT_TRUE(run("ip -6 route show dev qv0 | grep -q fe80::/64")) << "the link-local route came";
    EXPECT_EQ(monitor->readFlags(), std::optional<ReachabilityFlags>(0)) << "only its own network";
    ASSERT_TRUE(run("ip route add default via 192.0.2.254 dev qv0"));
    std::optional<ReachabilityFlags> flags;
    do {
      flags = readings.next();
    } while (flags == std::optional<ReachabilityFlags>(0));
    EXPECT_EQ(flags, std::optional<ReachabilityFlags>(kReachabilityReachable));
    // The far end goes: the link is up but no longer running, and its
    // default route stays behind.
    ASSERT_TRUE(run("ip link set qv1 down"));
    EXPECT_EQ(readings.next(), std::optional<ReachabilityFlags>(0));
    EXPECT_TRUE(run("ip route show default | grep -q qv0")) << "the route is still listed";
    monitor->stop();

    ASSERT_TRUE(setPeer(true));
    ASSERT_TRUE(run("ip route del default"));
    EXPECT_EQ(monitor->readFlags(), std::optional<ReachabilityFlags>(0));
    const auto readsAfter = [&](const std::string& command, ReachabilityFlags expected) {
      EXPECT_TRUE(run(command)) << command;
      EXPECT_EQ(monitor->readFlags(), std::optional<ReachabilityFlags>(expected)) << command;
    };
    readsAfter("ip route add 198.51.100.0/24 dev qv0", 0);
    readsAfter("ip route add default dev qv0 table 100", kReachabilityReachable);
    ASSERT_TRUE(setPeer(false));
    EXPECT_EQ(monitor->readFlags(), std::optional<ReachabilityFlags>(0)) << "its link down";
  });
  if (!unsupported.empty()) GTEST_SKIP() << unsupported;
}

// An intranet: no default route, but a route to the servers (or their
// proxy). The servers' route counts while its link runs; a route to other
// networks does not; a server inside the link's own network is reached
// through it. Names are looked up by the watch, which reports the change.
TEST(LinuxNetworkMonitorTest, ARouteToTheServersCountsWithoutADefaultRouteInANamespaceOfItsOwn) {
  const std::string unsupported = inNetworkNamespace([](std::string& skipped) {
    if (!makeLinkPair()) {
      skipped = "the ip tool cannot make a link pair here";
      return;
    }
    ASSERT_TRUE(linkComesTo("qv0", true));
    const std::unique_ptr<INetworkMonitor> monitor = makeLinuxNetworkMonitor();
    monitor->setServerHosts({"http://198.51.100.7:8080", "http://user:pw@203.0.113.9:3128/"});
    const auto readsAfter = [&](const std::string& command, ReachabilityFlags expected) {
      EXPECT_TRUE(run(command)) << command;
      EXPECT_EQ(monitor->readFlags(), std::optional<ReachabilityFlags>(expected)) << command;
    };
    readsAfter("true", 0);  // only the link's own network
    readsAfter("ip route add 192.0.2.128/25 dev qv0", 0);
    readsAfter("ip route add 198.51.100.0/24 via 192.0.2.254", kReachabilityReachable);
    const auto readsAfterPeer = [&](bool up, ReachabilityFlags expected) {
      ASSERT_TRUE(setPeer(up));
      EXPECT_EQ(monitor->readFlags(), std::optional<ReachabilityFlags>(expected)) << "peer up: " << up;
    };
    readsAfterPeer(false, 0);
    readsAfterPeer(true, kReachabilityReachable);
    readsAfter("ip route del 198.51.100.0/24", 0);
    readsAfter("ip route add 203.0.113.9/32 via 192.0.2.254", kReachabilityReachable);
    readsAfter("ip route del 203.0.113.9/32", 0);

    monitor->setServerHosts({"192.0.2.77"});
    EXPECT_EQ(monitor->readFlags(), std::optional<ReachabilityFlags>(kReachabilityReachable));

    // A service on this machine, by name: the loopback of a new namespace is
    // down until it is brought up.
    monitor->setServerHosts({"http://localhost:8080"});
    Readings readings;
    ASSERT_TRUE(monitor->start([&](ReachabilityFlags flags) { readings.add(flags); }));
    EXPECT_EQ(readings.next(), std::optional<ReachabilityFlags>(0));
    ASSERT_TRUE(run("ip link set lo up"));
    EXPECT_EQ(readings.next(), std::optional<ReachabilityFlags>(kReachabilityReachable));
    monitor->stop();
  });
  if (!unsupported.empty()) GTEST_SKIP() << unsupported;
}

// Points the resolver of this thread (and of the threads it starts) at
// `nameServer` alone, through files in `dir` mounted over the system's in a
// mount namespace of its own, so the host's files stay as they are. The
// resolver waits `timeoutSeconds` for an answer, asking once. False when no
// mount namespace can be made.
bool useOnlyNameServer(const std::filesystem::path& dir, const char* nameServer, int timeoutSeconds) {
  if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return false;
  const std::filesystem::path resolvConf = dir / "resolv.conf";
  std::ofstream(resolvConf) << "nameserver " << nameServer << "\noptions timeout:" << timeoutSeconds
                            << " attempts:1\n";
  // Hosts looked up only in the hosts file and through that name server,
  // whatever else the system asks (a local resolver daemon).
  const std::filesystem::path nsswitchConf = dir / "nsswitch.conf";
  std::ofstream(nsswitchConf) << "hosts: files dns\n";
  return ::mount(resolvConf.c_str(), "/etc/resolv.conf", nullptr, MS_BIND, nullptr) == 0 &&
         ::mount(nsswitchConf.c_str(), "/etc/nsswitch.conf", nullptr, MS_BIND, nullptr) == 0;
}

// A name server that reads every query and never answers, on port 53 (the
// only one a resolver's configuration can name) of a loopback address.
class SilentNameServer {
 public:
  explicit SilentNameServer(const char* address) {
    std::uint16_t port = 0;
    mFd = testbed::BindLoopbackUdp(address, 53, &port);
  }
  ~SilentNameServer() {
    if (mFd >= 0) ::close(mFd);
  }
  SilentNameServer(const SilentNameServer&) = delete;
  SilentNameServer& operator=(const SilentNameServer&) = delete;

  bool bound() const { return mFd >= 0; }
  // Whether a query for a name that holds `label` arrives within a time
  // a busy machine keeps to.
  bool asked(const std::string& label) {
    const std::string wanted = static_cast<char>(label.size()) + label;  // as a query spells it
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    std::array<char, 512> query;
    for (;;) {
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      pollfd readable{mFd, POLLIN, 0};
      if (left.count() <= 0 || ::poll(&readable, 1, static_cast<int>(left.count())) <= 0) return false;
      const ssize_t received = ::recv(mFd, query.data(), query.size(), 0);
      if (received > 0 && std::string_view(query.data(), static_cast<std::size_t>(received)).find(wanted) !=
                              std::string_view::npos) {
        return true;
      }
    }
  }

 private:
  int mFd = -1;
};

// At quit, stop() leaves the lookups of the server names behind: a name
// server that never answers holds each name for the resolver's time-out
// (half a minute here), and the quit as a whole keeps to a few seconds.
// Several lookups pending at once, of the names after the first and of a
// watch started again, are all left behind.
TEST(LinuxNetworkMonitorTest, StopNeverWaitsOnANameServerThatNeverAnswersInANamespaceOfItsOwn) {
  using namespace std::chrono_literals;
  constexpr auto kQuitBound = 5s;
  constexpr int kResolverTimeoutSeconds = 30;
  const std::string unsupported = inNetworkNamespace([&](std::string& skipped) {
    const testing::TempDir dir;
    if (!useOnlyNameServer(dir.path(), "127.0.0.2", kResolverTimeoutSeconds)) {
      skipped = "no mount namespace can be made here";
      return;
    }
    ASSERT_TRUE(run("ip link set lo up"));
    SilentNameServer nameServer("127.0.0.2");
    ASSERT_TRUE(nameServer.bound());
    const std::unique_ptr<INetworkMonitor> monitor = makeLinuxNetworkMonitor();
    const auto stopTakes = [&] {
      const auto start = std::chrono::steady_clock::now();
      monitor->stop();
      return std::chrono::steady_clock::now() - start;
    };

    monitor->setServerHosts({"http://one.quaver.test/", "two.quaver.test:8080"});
    ASSERT_TRUE(monitor->start([](ReachabilityFlags) {}));
    ASSERT_TRUE(nameServer.asked("one")) << "the watch looks the first name up";
    EXPECT_LT(stopTakes(), kQuitBound);

    monitor->setServerHosts({"three.quaver.test"});
    ASSERT_TRUE(monitor->start([](ReachabilityFlags) {}));
    ASSERT_TRUE(nameServer.asked("three")) << "the watch started again looks up again";
    EXPECT_LT(stopTakes(), kQuitBound);
  });
  if (!unsupported.empty()) GTEST_SKIP() << unsupported;
}

}  // namespace
}  // namespace qv
