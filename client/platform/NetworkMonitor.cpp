#include "client/platform/NetworkMonitor.h"

#include <ifaddrs.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <net/if.h>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <thread>
#include <utility>

#include "client/platform/Log.h"

namespace qv {
namespace {

// A dump of a few hundred routes fits; a larger one arrives in several reads.
constexpr std::size_t kReceiveBufferBytes = 32 * 1024;
// The kernel answers a dump at once; this only keeps a stuck socket from
// stalling a caller that is about to send a request.
constexpr int kDumpTimeoutMs = 1000;
constexpr std::uint32_t kWatchedGroups = RTMGRP_LINK | RTMGRP_IPV4_IFADDR | RTMGRP_IPV6_IFADDR |
                                         RTMGRP_IPV4_ROUTE | RTMGRP_IPV6_ROUTE;

// A descriptor closed when it goes out of scope.
class Fd {
 public:
  explicit Fd(int fd = -1) : mFd(fd) {}
  ~Fd() {
    if (mFd >= 0) ::close(mFd);
  }
  Fd(Fd&& other) noexcept : mFd(std::exchange(other.mFd, -1)) {}
  Fd& operator=(Fd&& other) noexcept {
    if (this != &other) {
      if (mFd >= 0) ::close(mFd);
      mFd = std::exchange(other.mFd, -1);
    }
    return *this;
  }
  int get() const { return mFd; }
  explicit operator bool() const { return mFd >= 0; }

 private:
  int mFd;
};

template <typename T>
bool readStruct(std::span<const std::uint8_t> bytes, std::size_t offset, T* out) {
  if (offset > bytes.size() || bytes.size() - offset < sizeof(T)) return false;
  std::memcpy(out, bytes.data() + offset, sizeof(T));
  return true;
}

// One route message's payload (an rtmsg and its attributes): the unicast
// route it names, if it names one.
std::optional<Route> routeOf(std::span<const std::uint8_t> payload, bool* malformed) {
  rtmsg route{};
  if (!readStruct(payload, 0, &route)) {
    *malformed = true;
    return std::nullopt;
  }
  std::uint32_t outInterface = 0;
  for (std::size_t at = NLMSG_ALIGN(sizeof(rtmsg)); at < payload.size();) {
    rtattr attribute{};
    if (!readStruct(payload, at, &attribute) || attribute.rta_len < sizeof(rtattr) ||
        attribute.rta_len > payload.size() - at) {
      *malformed = true;
      return std::nullopt;
    }
    const std::span<const std::uint8_t> value =
        payload.subspan(at + RTA_LENGTH(0), attribute.rta_len - RTA_LENGTH(0));
    if (attribute.rta_type == RTA_OIF) readStruct(value, 0, &outInterface);
    at += std::min<std::size_t>(RTA_ALIGN(attribute.rta_len), payload.size() - at);
  }
  if ((route.rtm_family != AF_INET && route.rtm_family != AF_INET6) || route.rtm_type != RTN_UNICAST) {
    return std::nullopt;
  }
  return Route{route.rtm_family, outInterface, route.rtm_dst_len};
}

bool usableInterface(const Link& link) {
  return (link.flags & IFF_UP) != 0 && (link.flags & IFF_RUNNING) != 0 && (link.flags & IFF_LOOPBACK) == 0;
}

std::optional<std::vector<Link>> readInterfaces() {
  ifaddrs* list = nullptr;
  if (::getifaddrs(&list) != 0) {
    Log("network: cannot list the interfaces: %s", std::strerror(errno));
    return std::nullopt;
  }
  std::vector<Link> links;
  for (const ifaddrs* entry = list; entry != nullptr; entry = entry->ifa_next) {
    Link link;
    link.name = entry->ifa_name != nullptr ? entry->ifa_name : "";
    link.index = ::if_nametoindex(link.name.c_str());
    link.flags = entry->ifa_flags;
    links.push_back(std::move(link));
  }
  ::freeifaddrs(list);
  return links;
}

std::optional<std::vector<Route>> readRoutes() {
  const Fd socket(::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE));
  if (!socket) {
    Log("network: cannot open a route socket: %s", std::strerror(errno));
    return std::nullopt;
  }
  const timeval timeout{0, kDumpTimeoutMs * 1000};
  ::setsockopt(socket.get(), SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof(timeout));

  struct {
    nlmsghdr header;
    rtmsg route;
  } request{};
  request.header.nlmsg_len = NLMSG_LENGTH(sizeof(rtmsg));
  request.header.nlmsg_type = RTM_GETROUTE;
  request.header.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
  request.header.nlmsg_seq = 1;
  request.route.rtm_family = AF_UNSPEC;
  sockaddr_nl kernel{};
  kernel.nl_family = AF_NETLINK;
  if (::sendto(socket.get(), &request, request.header.nlmsg_len, 0,
               reinterpret_cast<const sockaddr*>(&kernel), sizeof(kernel)) < 0) {
    Log("network: cannot ask for the routes: %s", std::strerror(errno));
    return std::nullopt;
  }

  std::vector<Route> routes;
  std::vector<std::uint8_t> buffer(kReceiveBufferBytes);
  RouteDumpState state = RouteDumpState::kMore;
  while (state == RouteDumpState::kMore) {
    const ssize_t received = ::recv(socket.get(), buffer.data(), buffer.size(), 0);
    if (received < 0 && errno == EINTR) continue;
    if (received <= 0) {
      Log("network: the route list ended early: %s",
          received < 0 ? std::strerror(errno) : "socket closed");
      return std::nullopt;
    }
    const std::vector<Route> batch = parseRoutes(
        std::span<const std::uint8_t>(buffer.data(), static_cast<std::size_t>(received)), &state);
    routes.insert(routes.end(), batch.begin(), batch.end());
  }
  if (state == RouteDumpState::kFailed) {
    Log("network: the kernel's route list could not be read");
    return std::nullopt;
  }
  return routes;
}

class LinuxNetworkMonitor final : public INetworkMonitor {
 public:
  ~LinuxNetworkMonitor() override { stop(); }

  std::optional<ReachabilityFlags> readFlags() override {
    const auto links = readInterfaces();
    if (!links) return std::nullopt;
    const auto routes = readRoutes();
    if (!routes) return std::nullopt;
    return flagsFromNetworkState(*links, *routes);
  }

  bool start(Listener listener) override {
    std::lock_guard guard(mLock);
    if (mThread.joinable()) return false;
    Fd events(::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC | SOCK_NONBLOCK, NETLINK_ROUTE));
    sockaddr_nl groups{};
    groups.nl_family = AF_NETLINK;
    groups.nl_groups = kWatchedGroups;
    if (!events || ::bind(events.get(), reinterpret_cast<const sockaddr*>(&groups),
                          sizeof(groups)) != 0) {
      Log("network: cannot watch network changes: %s", std::strerror(errno));
      return false;
    }
    Fd wake(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC));
    if (!wake) {
      Log("network: cannot watch network changes: %s", std::strerror(errno));
      return false;
    }
    mEvents = std::move(events);
    mWake = std::move(wake);
    mThread = std::thread([this, eventFd = mEvents.get(), wakeFd = mWake.get(),
                           listener = std::move(listener)] { watch(eventFd, wakeFd, listener); });
    return true;
  }

  void stop() override {
    std::lock_guard guard(mLock);
    if (!mThread.joinable()) return;
    const std::uint64_t one = 1;
    (void)!::write(mWake.get(), &one, sizeof(one));
    mThread.join();
    mEvents = Fd();
    mWake = Fd();
  }

 private:
  void watch(int eventFd, int wakeFd, const Listener& listener) {
    ::pthread_setname_np(::pthread_self(), "qv-network");
    std::optional<ReachabilityFlags> last;
    bool changed = true;  // the first reading is always reported
    for (;;) {
      if (changed) {
        // A reading that fails keeps the last one: a change that cannot be
        // read is no change the client can act on.
        if (const auto flags = readFlags(); flags && flags != last) {
          last = flags;
          listener(*flags);
        }
      }
      std::array<pollfd, 2> fds{pollfd{wakeFd, POLLIN, 0}, pollfd{eventFd, POLLIN, 0}};
      if (::poll(fds.data(), fds.size(), -1) < 0) {
        if (errno == EINTR) continue;
        Log("network: watching stopped: %s", std::strerror(errno));
        return;
      }
      if (fds[0].revents != 0) return;
      changed = drain(eventFd);
    }
  }

  // Reads every pending event; their content does not matter, only that the
  // state changed. True when anything was read (or some were lost).
  static bool drain(int eventFd) {
    std::array<std::uint8_t, kReceiveBufferBytes> buffer;
    bool any = false;
    for (;;) {
      const ssize_t received = ::recv(eventFd, buffer.data(), buffer.size(), MSG_DONTWAIT);
      if (received > 0) {
        any = true;
        continue;
      }
      if (received < 0 && errno == EINTR) continue;
      // ENOBUFS: events were lost while the thread was busy; read afresh.
      if (received < 0 && errno == ENOBUFS) {
        any = true;
        continue;
      }
      return any;
    }
  }

  std::mutex mLock;  // start and stop
  std::thread mThread;
  Fd mEvents;  // the thread's, while it runs
  Fd mWake;
};

}  // namespace

ReachabilityFlags flagsFromNetworkState(std::span<const Link> links, std::span<const Route> routes) {
  const auto usableIndex = [&](unsigned index) {
    return std::ranges::any_of(
        links, [&](const Link& link) { return usableInterface(link) && (index == 0 || link.index == index); });
  };
  for (const Route& route : routes) {
    if (route.destinationBits == 0 && usableIndex(route.interfaceIndex)) return kReachabilityReachable;
  }
  return 0;
}

std::vector<Route> parseRoutes(std::span<const std::uint8_t> bytes, RouteDumpState* state) {
  std::vector<Route> routes;
  *state = RouteDumpState::kMore;
  std::size_t at = 0;
  while (bytes.size() - at >= sizeof(nlmsghdr)) {
    nlmsghdr header{};
    readStruct(bytes, at, &header);
    if (header.nlmsg_len < NLMSG_HDRLEN || header.nlmsg_len > bytes.size() - at) {
      *state = RouteDumpState::kFailed;
      return routes;
    }
    if (header.nlmsg_type == NLMSG_DONE) {
      *state = RouteDumpState::kDone;
      return routes;
    }
    if (header.nlmsg_type == NLMSG_ERROR) {
      *state = RouteDumpState::kFailed;
      return routes;
    }
    if (header.nlmsg_type == RTM_NEWROUTE) {
      bool malformed = false;
      const auto route =
          routeOf(bytes.subspan(at + NLMSG_HDRLEN, header.nlmsg_len - NLMSG_HDRLEN),
                         &malformed);
      if (malformed) {
        *state = RouteDumpState::kFailed;
        return routes;
      }
      if (route) routes.push_back(*route);
    }
    at += std::min<std::size_t>(NLMSG_ALIGN(header.nlmsg_len), bytes.size() - at);
  }
  return routes;
}

std::unique_ptr<INetworkMonitor> makeLinuxNetworkMonitor() {
  return std::make_unique<LinuxNetworkMonitor>();
}

namespace {

std::mutex gDefaultMonitorLock;
std::unique_ptr<INetworkMonitor> gDefaultMonitor;  // guarded by gDefaultMonitorLock
bool gDefaultMonitorUsed = false;                  // guarded by gDefaultMonitorLock

}  // namespace

INetworkMonitor& defaultNetworkMonitor() {
  std::lock_guard lock(gDefaultMonitorLock);
  if (!gDefaultMonitor) gDefaultMonitor = makeLinuxNetworkMonitor();
  gDefaultMonitorUsed = true;
  return *gDefaultMonitor;
}

bool setDefaultNetworkMonitor(std::unique_ptr<INetworkMonitor> monitor) {
  std::lock_guard lock(gDefaultMonitorLock);
  if (gDefaultMonitorUsed || !monitor) return false;
  gDefaultMonitor = std::move(monitor);
  return true;
}

}  // namespace qv
