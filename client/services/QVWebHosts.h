#pragma once

#include <string>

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

// Whether `value` is "http://" or "https://" and a host (with a port, maybe),
// and nothing after it but at most one "/".
bool isWebHostAddress(const std::string& value);

}  // namespace qv
