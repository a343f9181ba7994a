/*
 * Decides whether a run's endpoints put the whole service on loopback, and supplies a network
 * monitor that always reports the network reachable. isLocalService reduces each endpoint's
 * address to its host and tests it with isLoopbackHost. LoopbackNetworkMonitor answers readFlags
 * at once and, on start, hands one reading to the listener on a thread of its own, which stop
 * joins.
 */
#include "client/console/LocalNetwork.h"

#include <arpa/inet.h>

#include <array>
#include <string>
#include <string_view>

namespace qv::console {
namespace {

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
  // These three must be present and on loopback; a missing one makes the whole answer false.
  for (const char* key : {endpoints::kAccountPrimary, endpoints::kPushHost, endpoints::kWebAll}) {
    const std::optional<std::string> value = endpoints.Find(key);
    if (!value || !isLoopbackHost(hostOfAddress(*value))) return false;
  }
  // The alternates may be absent; only one that is present and off loopback makes the answer
  // false.
  for (const char* key : {endpoints::kAccountFirstAlternate, endpoints::kAccountSecondAlternate}) {
    const std::optional<std::string> value = endpoints.Find(key);
    if (value && !isLoopbackHost(hostOfAddress(*value))) return false;
  }
  // Each web host named on its own is checked like the alternates, so one off loopback overrides a
  // loopback "web.all".
  for (const char* key : kWebHosts) {
    const std::optional<std::string> value = endpoints.Find(key);
    if (value && !isLoopbackHost(hostOfAddress(*value))) return false;
  }
  return true;
}

// Joining here keeps a still joinable thread from being destroyed, which would end the process.
LoopbackNetworkMonitor::~LoopbackNetworkMonitor() { stop(); }

std::optional<ReachabilityFlags> LoopbackNetworkMonitor::readFlags() { return kReachabilityReachable; }

// mStarted is never cleared, so only the first start delivers a reading; any later start returns
// false, even after stop.
bool LoopbackNetworkMonitor::start(Listener listener) {
  std::lock_guard lock(mLock);
  if (mStarted) return false;
  mStarted = true;
  // The listener is moved into the thread and called once there with the reachable flags.
  mThread = std::thread([listener = std::move(listener)] { listener(kReachabilityReachable); });
  return true;
}

void LoopbackNetworkMonitor::stop() {
  std::lock_guard lock(mLock);
  // After the join the listener no longer runs; a second stop finds nothing joinable and returns
  // at once.
  if (mThread.joinable()) mThread.join();
}

}  // namespace qv::console
