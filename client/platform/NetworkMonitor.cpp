#include "client/platform/NetworkMonitor.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <net/if.h>
#include <netdb.h>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <set>
#include <system_error>
#include <thread>
#include <tuple>
#include <utility>

#include "client/platform/Log.h"

namespace qv {
namespace {

// A dump of a few hundred routes fits; a larger one arrives in several reads.
constexpr std::size_t kReceiveBufferBytes = 32 * 1024;
// The kernel answers a dump at once; this only keeps a stuck socket from
// stalling a caller that is about to send a request.
constexpr int kDumpTimeoutMs = 1000;
// Server addresses asked about in one reading: the first few of each name
// say whether a route leads to the service at all.
constexpr std::size_t kMostServerAddresses = 32;
constexpr std::size_t kAddressesPerName = 4;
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
std::optional<Route> routeOf(std::span<const std::uint8_t> payload, bool* malformed, bool takeLocal = false) {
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
  if (route.rtm_family != AF_INET && route.rtm_family != AF_INET6) return std::nullopt;
  const bool local = takeLocal && route.rtm_type == RTN_LOCAL;
  if (route.rtm_type != RTN_UNICAST && !local) return std::nullopt;
  return Route{route.rtm_family, outInterface, route.rtm_dst_len, local};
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

// One server address, as a route query names it.
struct Destination {
  int family = AF_INET;
  std::array<std::uint8_t, 16> bytes{};
  std::size_t size = 4;
  bool operator<(const Destination& other) const {
    return std::tie(family, bytes) < std::tie(other.family, other.bytes);
  }
};

std::optional<Destination> literalAddress(const std::string& host) {
  Destination destination;
  if (::inet_pton(AF_INET, host.c_str(), destination.bytes.data()) == 1) return destination;
  destination.family = AF_INET6;
  destination.size = 16;
  if (::inet_pton(AF_INET6, host.c_str(), destination.bytes.data()) == 1) return destination;
  return std::nullopt;
}

// Blocks for as long as the system's name servers take.
std::vector<Destination> lookUp(const std::string& name) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  std::vector<Destination> addresses;
  if (::getaddrinfo(name.c_str(), nullptr, &hints, &found) != 0) return addresses;
  for (const addrinfo* entry = found; entry != nullptr && addresses.size() < kAddressesPerName;
       entry = entry->ai_next) {
    Destination destination;
    destination.family = entry->ai_family;
    if (entry->ai_family == AF_INET && entry->ai_addrlen >= sizeof(sockaddr_in)) {
      sockaddr_in address{};
      std::memcpy(&address, entry->ai_addr, sizeof(address));
      std::memcpy(destination.bytes.data(), &address.sin_addr, 4);
    } else if (entry->ai_family == AF_INET6 && entry->ai_addrlen >= sizeof(sockaddr_in6)) {
      sockaddr_in6 address{};
      std::memcpy(&address, entry->ai_addr, sizeof(address));
      std::memcpy(destination.bytes.data(), &address.sin6_addr, 16);
      destination.size = 16;
    } else {
      continue;
    }
    addresses.push_back(destination);
  }
  ::freeaddrinfo(found);
  return addresses;
}

// One round of lookups of the server names, made on a thread of its own: a
// name server that never answers holds getaddrinfo for the resolver's
// time-outs, nothing can interrupt it, and the watch must still stop at
// once. Shared by the watch and that thread, which may outlive the monitor
// and so touches nothing else.
struct NameLookup {
  const Fd done{::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)};  // readable once `found` is
  std::atomic<bool> abandoned{false};  // the watch no longer waits: the names left are not asked
  std::mutex lock;
  std::vector<Destination> found;  // guarded by lock

  void run(const std::vector<std::string>& names) {
    ::pthread_setname_np(::pthread_self(), "qv-lookup");
    std::set<Destination> addresses;
    for (const std::string& name : names) {
      if (abandoned.load()) return;
      for (const Destination& address : lookUp(name)) addresses.insert(address);
      if (addresses.size() >= kMostServerAddresses) break;
    }
    {
      std::lock_guard guard(lock);
      found.assign(addresses.begin(), addresses.end());
    }
    const std::uint64_t one = 1;
    (void)!::write(done.get(), &one, sizeof(one));
  }
};

// The routes the kernel would take to `destinations`, those it has.
std::vector<Route> routesTo(const std::vector<Destination>& destinations) {
  std::vector<Route> routes;
  if (destinations.empty()) return routes;
  const Fd socket(::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE));
  if (!socket) {
    Log("network: cannot open a route socket: %s", std::strerror(errno));
    return routes;
  }
  const timeval timeout{0, kDumpTimeoutMs * 1000};
  ::setsockopt(socket.get(), SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof(timeout));
  sockaddr_nl kernel{};
  kernel.nl_family = AF_NETLINK;
  std::vector<std::uint8_t> answer(kReceiveBufferBytes);
  std::uint32_t sequence = 0;
  for (const Destination& destination : destinations) {
    // nlmsghdr, rtmsg, then RTA_DST with the address.
    nlmsghdr header{};
    rtmsg route{};
    rtattr attribute{};
    constexpr std::size_t kRouteAt = NLMSG_HDRLEN;
    constexpr std::size_t kAttributeAt = NLMSG_HDRLEN + NLMSG_ALIGN(sizeof(rtmsg));
    std::array<std::uint8_t, kAttributeAt + RTA_SPACE(16)> request{};
    attribute.rta_type = RTA_DST;
    attribute.rta_len = static_cast<unsigned short>(RTA_LENGTH(destination.size));
    header.nlmsg_len = static_cast<std::uint32_t>(kAttributeAt + RTA_ALIGN(attribute.rta_len));
    header.nlmsg_type = RTM_GETROUTE;
    header.nlmsg_flags = NLM_F_REQUEST;
    header.nlmsg_seq = ++sequence;
    route.rtm_family = static_cast<unsigned char>(destination.family);
    route.rtm_dst_len = static_cast<unsigned char>(destination.size * 8);
    std::memcpy(request.data(), &header, sizeof(header));
    std::memcpy(request.data() + kRouteAt, &route, sizeof(route));
    std::memcpy(request.data() + kAttributeAt, &attribute, sizeof(attribute));
    std::memcpy(request.data() + kAttributeAt + RTA_LENGTH(0), destination.bytes.data(), destination.size);
    if (::sendto(socket.get(), request.data(), header.nlmsg_len, 0, reinterpret_cast<const sockaddr*>(&kernel),
                 sizeof(kernel)) < 0) {
      Log("network: cannot ask for a route: %s", std::strerror(errno));
      return routes;
    }
    ssize_t received = -1;
    do {
      received = ::recv(socket.get(), answer.data(), answer.size(), 0);
    } while (received < 0 && errno == EINTR);
    if (received <= 0) {
      Log("network: no answer to a route query: %s", received < 0 ? std::strerror(errno) : "socket closed");
      return routes;
    }
    const std::optional<Route> chosen = parseRouteAnswer(
        std::span<const std::uint8_t>(answer.data(), static_cast<std::size_t>(received)), sequence);
    if (chosen) routes.push_back(*chosen);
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
    if (const ReachabilityFlags flags = flagsFromNetworkState(*links, *routes); flags != 0) return flags;
    return flagsFromNetworkState(*links, *routes, routesTo(serverAddresses()));
  }

  void setServerHosts(const std::vector<std::string>& hosts) override {
    std::set<Destination> literals;
    std::set<std::string> names;
    for (const std::string& address : hosts) {
      const std::string host = hostOfAddress(address);
      if (host.empty()) continue;
      if (const std::optional<Destination> literal = literalAddress(host)) {
        literals.insert(*literal);
      } else {
        names.insert(host);
      }
    }
    std::lock_guard guard(mHostsLock);
    mLiterals.assign(literals.begin(), literals.end());
    mNames.assign(names.begin(), names.end());
    mLookedUp.clear();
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
        std::optional<ReachabilityFlags> flags = readFlags();
        // Names are looked up here, never in readFlags(), which any thread
        // calls before each request: a network without a way out may still
        // lead to the servers, and the answers may differ from the last
        // network's.
        if (flags == std::optional<ReachabilityFlags>(0)) {
          const Looked looked = lookUpNames(wakeFd);
          if (looked == Looked::kStopped) return;
          if (looked == Looked::kDone) flags = readFlags();
        }
        if (flags && flags != last) {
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

  // The addresses to ask routes for: the literal ones and those the names
  // had when last looked up.
  std::vector<Destination> serverAddresses() {
    std::lock_guard guard(mHostsLock);
    std::vector<Destination> addresses = mLiterals;
    addresses.insert(addresses.end(), mLookedUp.begin(), mLookedUp.end());
    if (addresses.size() > kMostServerAddresses) addresses.resize(kMostServerAddresses);
    return addresses;
  }

  enum class Looked {
    kNone,     // no names, or no thread to look them up on
    kDone,
    kStopped,  // stop() came first; the lookups go on unwaited and their answer is dropped
  };

  // Looks the server names up afresh and waits for their addresses or for
  // stop(), whichever comes first (the watch's thread only).
  Looked lookUpNames(int wakeFd) {
    std::vector<std::string> names;
    {
      std::lock_guard guard(mHostsLock);
      names = mNames;
    }
    if (names.empty()) return Looked::kNone;
    const auto lookup = std::make_shared<NameLookup>();
    if (!lookup->done) {
      Log("network: cannot look the server names up: %s", std::strerror(errno));
      return Looked::kNone;
    }
    try {
      std::thread([lookup, names = std::move(names)] { lookup->run(names); }).detach();
    } catch (const std::system_error& error) {
      Log("network: cannot look the server names up: %s", error.what());
      return Looked::kNone;
    }
    std::array<pollfd, 2> fds{pollfd{wakeFd, POLLIN, 0}, pollfd{lookup->done.get(), POLLIN, 0}};
    int ready = -1;
    do {
      ready = ::poll(fds.data(), fds.size(), -1);
    } while (ready < 0 && errno == EINTR);
    if (ready < 0) Log("network: watching stopped: %s", std::strerror(errno));
    if (ready < 0 || fds[0].revents != 0) {
      lookup->abandoned.store(true);
      return Looked::kStopped;
    }
    std::scoped_lock guard(lookup->lock, mHostsLock);
    mLookedUp = std::move(lookup->found);
    return Looked::kDone;
  }

  std::mutex mLock;  // start and stop
  std::thread mThread;
  Fd mEvents;  // the thread's, while it runs
  Fd mWake;
  std::mutex mHostsLock;
  std::vector<Destination> mLiterals;  // guarded by mHostsLock
  std::vector<std::string> mNames;     // guarded by mHostsLock
  std::vector<Destination> mLookedUp;  // guarded by mHostsLock
};

}  // namespace

ReachabilityFlags flagsFromNetworkState(std::span<const Link> links, std::span<const Route> routes,
                                        std::span<const Route> serverRoutes) {
  const auto usableIndex = [&](unsigned index) {
    return std::ranges::any_of(
        links, [&](const Link& link) { return usableInterface(link) && (index == 0 || link.index == index); });
  };
  for (const Route& route : routes) {
    if (route.destinationBits == 0 && usableIndex(route.interfaceIndex)) return kReachabilityReachable;
  }
  for (const Route& route : serverRoutes) {
    if (route.local || usableIndex(route.interfaceIndex)) return kReachabilityReachable;
  }
  return 0;
}

std::optional<Route> parseRouteAnswer(std::span<const std::uint8_t> bytes, std::uint32_t sequence) {
  std::size_t at = 0;
  while (bytes.size() - at >= sizeof(nlmsghdr)) {
    nlmsghdr header{};
    readStruct(bytes, at, &header);
    if (header.nlmsg_len < NLMSG_HDRLEN || header.nlmsg_len > bytes.size() - at) return std::nullopt;
    if (header.nlmsg_seq == sequence) {
      if (header.nlmsg_type != RTM_NEWROUTE) return std::nullopt;
      bool malformed = false;
      const std::optional<Route> route =
          routeOf(bytes.subspan(at + NLMSG_HDRLEN, header.nlmsg_len - NLMSG_HDRLEN), &malformed, true);
      return malformed ? std::nullopt : route;
    }
    at += std::min<std::size_t>(NLMSG_ALIGN(header.nlmsg_len), bytes.size() - at);
  }
  return std::nullopt;
}

std::string hostOfAddress(std::string_view address) {
  if (const std::size_t scheme = address.find("://"); scheme != std::string_view::npos) {
    address.remove_prefix(scheme + 3);
    address = address.substr(0, address.find_first_of("/?#"));
    // A proxy's address may name its user (and password) first.
    if (const std::size_t user = address.rfind('@'); user != std::string_view::npos) address.remove_prefix(user + 1);
  }
  if (address.starts_with('[')) {
    const std::size_t end = address.find(']');
    return std::string(address.substr(1, end == std::string_view::npos ? std::string_view::npos : end - 1));
  }
  // A bare IPv6 address has colons of its own.
  if (std::ranges::count(address, ':') > 1) return std::string(address);
  return std::string(address.substr(0, address.find_first_of(":/")));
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
