/*
 * Works out the base address of each web-service host and collects every host the client reaches.
 * A fixed table pairs each host with its endpoints key and a built-in address. webHostAddress
 * tries the host's own key, then the shared kWebAll key, and checks each value with
 * isWebHostAddress. A value that fails the check is logged once and skipped; if neither key gives
 * a good value, the table's address is used. serviceHosts runs every table row through that
 * lookup, then appends the account servers, the push host and any proxy variables that are set.
 */
#include "client/services/QVWebHosts.h"

#include <array>
#include <mutex>
#include <set>
#include <string_view>
#include <utility>

#include "RoomKernel/base/Endpoints.h"
#include "RoomKernel/base/KernelConfig.h"
#include "client/platform/Log.h"
#include "omgSDK/RoomKernel/OMGKernel.h"

namespace qv {
namespace {

// One table row: the host, the endpoints key that can override it, and the address used when
// nothing overrides it.
struct HostEntry {
  QVWebHost host;
  const char* key;
  // The product's host. Placeholders under .example until the service's own
  // names are set.
  const char* product;
};

// serviceHosts lists the web hosts in this order. entryOf returns the first row that matches, so a
// host listed twice would use only its first row.
constexpr std::array kHosts = {
    HostEntry{QVWebHost::kList, endpoints::kWebList, "http://list.quaver.example"},
    HostEntry{QVWebHost::kMobileList, endpoints::kWebMobileList, "http://mlist.quaver.example"},
    HostEntry{QVWebHost::kHallInfo, endpoints::kWebHallInfo, "http://mlist.quaver.example:18010"},
    HostEntry{QVWebHost::kProduct, endpoints::kWebProduct, "http://www.quaver.example"},
    HostEntry{QVWebHost::kUpdate, endpoints::kWebUpdate, "http://update.quaver.example"},
    HostEntry{QVWebHost::kOperator, endpoints::kWebOperator, "http://isp.quaver.example"},
    HostEntry{QVWebHost::kChat, endpoints::kWebChat, "http://chat.quaver.example"},
    HostEntry{QVWebHost::kStatistics, endpoints::kWebStatistics, "http://stat.quaver.example"},
    // The account hosts carry passwords, card numbers and tokens: https only.
    HostEntry{QVWebHost::kPassport, endpoints::kWebPassport, "https://passport.quaver.example"},
    HostEntry{QVWebHost::kLogin, endpoints::kWebLogin, "https://login.quaver.example"},
    HostEntry{QVWebHost::kAccountCentre, endpoints::kWebAccountCentre,
              "https://account.quaver.example"},
    HostEntry{QVWebHost::kClient, endpoints::kWebClient, "https://client.quaver.example"},
    HostEntry{QVWebHost::kPayment, endpoints::kWebPayment, "https://pay.quaver.example"},
    HostEntry{QVWebHost::kRecharge, endpoints::kWebRecharge, "http://pay.quaver.example"},
    HostEntry{QVWebHost::kImage, endpoints::kWebImage, "http://image.quaver.example"},
    HostEntry{QVWebHost::kStockImage, endpoints::kWebStockImage, "http://image.quaver.example"},
    HostEntry{QVWebHost::kActivityImage, endpoints::kWebActivityImage,
              "http://image.quaver.example"},
    HostEntry{QVWebHost::kGift, endpoints::kWebGift, "http://gift.quaver.example"},
    HostEntry{QVWebHost::kSecurityTool, endpoints::kWebSecurityTool, "https://guanjia.security.example"},
    HostEntry{QVWebHost::kVip, endpoints::kWebVip, "http://vip.quaver.example"},
    HostEntry{QVWebHost::kProblemReport, endpoints::kWebProblemReport, "http://bug.quaver.example"},
    HostEntry{QVWebHost::kCustomerService, endpoints::kWebCustomerService, "http://kefu.quaver.example"},
    HostEntry{QVWebHost::kReport, endpoints::kWebReport, "http://report.quaver.example:9898"},
};

// A linear scan over the table that returns the first row whose host matches.
const HostEntry& entryOf(QVWebHost host) {
  for (const HostEntry& entry : kHosts) {
    if (entry.host == host) return entry;
  }
  return kHosts.front();  // every host has an entry
}

// Each bad value is reported once per run, however often it is asked for.
void reportBadValue(const std::string& source, std::string_view key, const std::string& value) {
  // Function-local statics are built once, even when threads race, and the mutex then guards the
  // set for every caller.
  static std::mutex lock;
  static std::set<std::string, std::less<>> reported;
  std::lock_guard guard(lock);
  // The set holds only the key. Once a key has been reported, a different bad value under the same
  // key is not logged again.
  if (!reported.insert(std::string(key)).second) return;
  Log("endpoints: %s: %s = %s is no http or https address of a host; not used", source.c_str(),
      std::string(key).c_str(), value.c_str());
}

// Drops a single trailing slash. Values reach this only after isWebHostAddress, which rejects any
// '/' other than a final one, so the result has no slash at the end.
std::string withoutEndSlash(std::string value) {
  if (value.ends_with('/')) value.pop_back();
  return value;
}

}  // namespace

bool isWebHostAddress(const std::string& value) {
  std::string_view rest = value;
  if (rest.starts_with("http://")) {
    rest.remove_prefix(7);
  } else if (rest.starts_with("https://")) {
    rest.remove_prefix(8);
  } else {
    return false;
  }
  if (rest.ends_with('/')) rest.remove_suffix(1);
  if (rest.empty()) return false;
  for (const char c : rest) {
    const bool allowed = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                         (c >= '0' && c <= '9') || c == '.' || c == '-' || c == ':' || c == '[' ||
                         c == ']';
    if (!allowed) return false;
  }
  return true;
}

std::string webHostAddress(QVWebHost host, const CEndpoints& endpoints) {
  const HostEntry& entry = entryOf(host);
  // A key that is present but holds a bad value is reported, and the loop then goes on to kWebAll
  // rather than stopping.
  for (const char* key : {entry.key, endpoints::kWebAll}) {
    if (const std::optional<std::string> value = endpoints.Find(key)) {
      if (isWebHostAddress(*value)) return withoutEndSlash(*value);
      reportBadValue(endpoints.Source(), key, *value);
    }
  }
  // The table's addresses already have no trailing slash, so they are returned as they are.
  return entry.product;
}

std::string webHostAddress(QVWebHost host) { return webHostAddress(host, ProcessEndpoints()); }

// Example order: 23 web addresses, then the primary and two alternate account servers, then the
// push host, then each proxy variable that is set. Duplicates are kept, so the three image hosts
// can all yield the same address.
std::vector<std::string> serviceHosts(const CEndpoints& endpoints, const std::function<const char*(const char*)>& variable) {
  std::vector<std::string> hosts;
  for (const HostEntry& entry : kHosts) hosts.push_back(webHostAddress(entry.host, endpoints));
  const STRU_OSERVER_HOSTS account = ServerHostsFrom(endpoints);
  hosts.insert(hosts.end(), {account.mstrPrimary, account.mstrFirstAlternate, account.mstrSecondAlternate});
  // The push host is read under kPushHost, with roomkernel::kPushServerHost passed to Get as the
  // default.
  hosts.push_back(endpoints.Get(endpoints::kPushHost, roomkernel::kPushServerHost));
  // curl leaves "HTTP_PROXY" alone: a web server's CGI sets it from a request's header.
  for (const char* name : {"http_proxy", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"}) {
    // Unset or empty variables are skipped. The others are added as they are, without the address
    // check the web hosts get.
    if (const char* proxy = variable(name); proxy != nullptr && *proxy != '\0') hosts.emplace_back(proxy);
  }
  return hosts;
}

}  // namespace qv
