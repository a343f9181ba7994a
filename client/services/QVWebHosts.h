#pragma once

#include <functional>
#include <string>
#include <vector>

class CEndpoints;

namespace qv {

// The hosts of the web services.
enum class QVWebHost {
  kList,
  kMobileList,
  kHallInfo,
  kProduct,
  kUpdate,
  kOperator,
  kChat,
  kStatistics,
  kPassport,
  kLogin,
  kAccountCentre,
  kClient,
  kPayment,
  kRecharge,
  kImage,
  kStockImage,
  kActivityImage,
  kGift,
  kSecurityTool,
  kVip,
  kProblemReport,
  kCustomerService,
  kReport,
};

// The base address of a host, "scheme://host[:port]" without a "/" after it,
// ready for a path: the endpoints' own key for that host, else "web.all",
// else the product's. A value that is no http or https address of a host is
// reported once and passed over.
std::string webHostAddress(QVWebHost host, const CEndpoints& endpoints);
// The same from the process's endpoints setting.
std::string webHostAddress(QVWebHost host);

// Every host the client reaches at start, as addresses or names: the web
// hosts, the account servers, the push server, and the proxies the
// environment names for the web requests ("http_proxy", "https_proxy",
// "all_proxy" and their capitals but "HTTP_PROXY", as the HTTP client reads
// them). `variable` reads the environment; null when unset.
std::vector<std::string> serviceHosts(const CEndpoints& endpoints, const std::function<const char*(const char*)>& variable);

// Whether `value` is "http://" or "https://" and a host (with a port, maybe),
// and nothing after it but at most one "/".
bool isWebHostAddress(const std::string& value);

}  // namespace qv
