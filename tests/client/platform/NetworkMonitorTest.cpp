#include "client/platform/NetworkMonitor.h"

#include <gtest/gtest.h>
#include <net/if.h>
#include <sched.h>
#include <sys/socket.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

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

// In a network namespace of its own (made for this thread, so the host's
// network is never touched): a link that comes up with an address, its
// network's route and the IPv6 link-local route is no way out (a bridge);
// a default route through it is, in the main table or another one (a VPN's
// policy routing), until the link loses its carrier.
TEST(LinuxNetworkMonitorTest, ReportsADefaultRouteComingAndItsLinkGoingDownInANamespaceOfItsOwn) {
  std::string skipped;
  std::thread scenario([&] {
    if (::unshare(CLONE_NEWNET) != 0) {
      skipped = "no network namespace can be made here";
      return;
    }
    const std::unique_ptr<INetworkMonitor> monitor = makeLinuxNetworkMonitor();
    EXPECT_EQ(monitor->readFlags(), std::optional<ReachabilityFlags>(0));
    Readings readings;
    ASSERT_TRUE(monitor->start([&](ReachabilityFlags flags) { readings.add(flags); }));
    EXPECT_EQ(readings.next(), std::optional<ReachabilityFlags>(0));

    // A pair of links that lead nowhere but into each other inside this
    // namespace.
    if (!run("ip link add qv0 type veth peer name qv1") || !run("ip link set qv1 up")) {
      skipped = "the ip tool cannot make a link pair here";
      monitor->stop();
      return;
    }
    // Addresses of the documentation ranges.
    ASSERT_TRUE(run("ip addr add 192.0.2.1/24 dev qv0"));
    ASSERT_TRUE(run("ip link set qv0 up"));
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

    ASSERT_TRUE(run("ip link set qv1 up"));
    ASSERT_TRUE(run("ip route del default"));
    EXPECT_EQ(monitor->readFlags(), std::optional<ReachabilityFlags>(0));
    const auto readsAfter = [&](const std::string& command, ReachabilityFlags expected) {
      EXPECT_TRUE(run(command)) << command;
      EXPECT_EQ(monitor->readFlags(), std::optional<ReachabilityFlags>(expected)) << command;
    };
    readsAfter("ip route add 198.51.100.0/24 dev qv0", 0);
    readsAfter("ip route add default dev qv0 table 100", kReachabilityReachable);
    readsAfter("ip link set qv1 down", 0);
  });
  scenario.join();
  if (!skipped.empty()) GTEST_SKIP() << skipped;
}

}  // namespace
}  // namespace qv
