#include "client/console/LocalNetwork.h"

#include <arpa/inet.h>

#include <array>
#include <string>
#include <string_view>

namespace qv::console {
namespace {

// The host of "host", "host:port" or "scheme://host:port/path" ("[::1]" for
// an IPv6 address).
std::string hostOf(std::string_view address) {
  if (const std::size_t scheme = address.find("://"); scheme != std::string_view::npos) {
    address.remove_prefix(scheme + 3);
  }
  if (address.starts_with('[')) {
    const std::size_t end = address.find(']');
    return std::string(address.substr(1, end == std::string_view::npos ? std::string_view::npos : end - 1));
  }
  return std::string(address.substr(0, address.find_first_of(":/")));
}

bool isLoopbackHost(const std::string& host) {
  if (host == "localhost") return true;
  in_addr v4{};
  if (inet_pton(AF_INET, host.c_str(), &v4) == 1) return (ntohl(v4.s_addr) >> 24) == 127;
  in6_addr v6{};
  return inet_pton(AF_INET6, host.c_str(), &v6) == 1 && IN6_IS_ADDR_LOOPBACK(&v6);
}

constexpr std::array kWebHosts = {
    endpoints::kWebList,        endpoints::kWebMobileList,    endpoints::kWebHallInfo,
    endpoints::kWebProduct,     endpoints::kWebUpdate,        endpoints::kWebOperator,
    endpoints::kWebChat,        endpoints::kWebStatistics,    endpoints::kWebPassport,
    endpoints::kWebLogin,       endpoints::kWebAccountCentre, endpoints::kWebClient,
    endpoints::kWebPayment,     endpoints::kWebRecharge,      endpoints::kWebImage,
    endpoints::kWebStockImage,  endpoints::kWebActivityImage, endpoints::kWebGift,
    endpoints::kWebSecurityTool, endpoints::kWebVip,          endpoints::kWebProblemReport,
    endpoints::kWebCustomerService, endpoints::kWebReport};

}  // namespace

bool isLocalService(const CEndpoints& endpoints) {
  for (const char* key : {endpoints::kAccountPrimary, endpoints::kPushHost, endpoints::kWebAll}) {
    const std::optional<std::string> value = endpoints.Find(key);
    if (!value || !isLoopbackHost(hostOf(*value))) return false;
  }
  for (const char* key : {endpoints::kAccountFirstAlternate, endpoints::kAccountSecondAlternate}) {
    const std::optional<std::string> value = endpoints.Find(key);
    if (value && !isLoopbackHost(hostOf(*value))) return false;
  }
  for (const char* key : kWebHosts) {
    const std::optional<std::string> value = endpoints.Find(key);
    if (value && !isLoopbackHost(hostOf(*value))) return false;
  }
  return true;
}

LoopbackNetworkMonitor::~LoopbackNetworkMonitor() { stop(); }

std::optional<ReachabilityFlags> LoopbackNetworkMonitor::readFlags() { return kReachabilityReachable; }

bool LoopbackNetworkMonitor::start(Listener listener) {
  std::lock_guard lock(mLock);
  if (mStarted) return false;
  mStarted = true;
  mThread = std::thread([listener = std::move(listener)] { listener(kReachabilityReachable); });
  return true;
}

void LoopbackNetworkMonitor::stop() {
  std::lock_guard lock(mLock);
  if (mThread.joinable()) mThread.join();
}

}  // namespace qv::console
