#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

// Where the client finds the service: host names and ports by key. The
// product's endpoints are compiled in, each beside the code that uses it; an
// endpoints file overrides any of them without a rebuild, to point the client
// at the local testbed or a staging service.
//
// The file is plain text, one "key = value" per line; blank lines and lines
// whose first non-blank character is "#" are skipped, and a "#" after a blank
// starts a comment. A key is made of letters, digits, ".", "_" and "-"; a
// value is one word of printable characters. A key ending in ".port" must
// give a port (1 to 65535).
// Keys the kernels do not know are kept for whoever asks for them, so later
// parts of the client only add keys.
class CEndpoints {
 public:
  // Receives one report line (without its line end).
  using LineSink = std::function<void(std::string_view)>;

  // No overrides: every key answers with the caller's default.
  CEndpoints() = default;

  // Reads the text of an endpoints file; `astrSource` names it in reports.
  // Each malformed line is reported through `aReport` as
  // "endpoints: SOURCE:LINE: why" and ignored; the rest still counts.
  static CEndpoints Parse(std::string_view aText, std::string astrSource, const LineSink& aReport);
  // Parse over a file's bytes; nullopt (reported) when it cannot be read.
  static std::optional<CEndpoints> ReadFile(const std::string& astrPath, const LineSink& aReport);

  // Whether any key is overridden.
  bool HasOverrides() const { return !mValues.empty(); }
  // The file the overrides came from ("" for none).
  const std::string& Source() const { return mstrSource; }

  // The file's value for `aKey`, if it gives one.
  std::optional<std::string> Find(std::string_view aKey) const;
  // The file's value for `aKey`, else `aDefault`.
  std::string Get(std::string_view aKey, std::string_view aDefault) const;
  // The file's port for `aKey` (a key ending in ".port"), else `ausDefault`.
  std::uint16_t GetPort(std::string_view aKey, std::uint16_t ausDefault) const;

 private:
  std::string mstrSource;
  std::map<std::string, std::string, std::less<>> mValues;
};

// The keys the kernels read. The client adds its own (web services, media).
namespace endpoints {

// The account servers: a primary and two alternates on one port. An
// alternate the file leaves out follows an overridden primary, so a run
// against another service never fails over to the product's servers.
inline constexpr char kAccountPrimary[] = "account.primary";
inline constexpr char kAccountFirstAlternate[] = "account.alternate1";
inline constexpr char kAccountSecondAlternate[] = "account.alternate2";
inline constexpr char kAccountPort[] = "account.port";
// The push server.
inline constexpr char kPushHost[] = "push.host";
inline constexpr char kPushPort[] = "push.port";

// The web services, each the base address of its host ("http://host:port",
// or https). "web.all" stands for every web host the file does not name on
// its own, so one line points them all at the testbed.
inline constexpr char kWebAll[] = "web.all";
inline constexpr char kWebList[] = "web.list";                    // room lists and search
inline constexpr char kWebMobileList[] = "web.mobilelist";        // popular anchors
inline constexpr char kWebHallInfo[] = "web.hallinfo";            // hall information
inline constexpr char kWebProduct[] = "web.product";              // recommendations, events
inline constexpr char kWebUpdate[] = "web.update";                // update check
inline constexpr char kWebOperator[] = "web.operator";            // network-operator query
inline constexpr char kWebChat[] = "web.chat";                    // word file, uploaded photos
inline constexpr char kWebStatistics[] = "web.statistics";        // install and online-time reports
inline constexpr char kWebPassport[] = "web.passport";            // registration, other logins
inline constexpr char kWebLogin[] = "web.login";                  // password change
inline constexpr char kWebAccountCentre[] = "web.accountcentre";  // recharge, purchase records
inline constexpr char kWebClient[] = "web.client";                // feedback, push token, photo
inline constexpr char kWebPayment[] = "web.payment";              // in-app purchase receipts
inline constexpr char kWebRecharge[] = "web.recharge";            // mobile recharge page
inline constexpr char kWebImage[] = "web.image";                  // stock photos
inline constexpr char kWebStockImage[] = "web.stockimage";        // theme icons
inline constexpr char kWebActivityImage[] = "web.activityimage";  // room pictures
inline constexpr char kWebGift[] = "web.gift";                    // a room's gift list
inline constexpr char kWebSecurityTool[] = "web.securitytool";    // the outside security tool's page
inline constexpr char kWebVip[] = "web.vip";                      // the agents' pages
inline constexpr char kWebProblemReport[] = "web.problemreport";  // room problem reports
inline constexpr char kWebCustomerService[] = "web.customerservice";  // customer service
inline constexpr char kWebReport[] = "web.report";                // reports of abuse

// Names the endpoints file of a process.
inline constexpr char kFileVariable[] = "QUAVER_ENDPOINTS";

}  // namespace endpoints

// The process's endpoints setting, which the process-wide kernels read when
// they are built. Read once, on first use, from the file that the environment
// variable QUAVER_ENDPOINTS names (none: the product's endpoints), unless
// UseEndpointsFile chose a file before. When the file overrides anything,
// "endpoints: overrides active from FILE" goes to standard error once. Any
// thread; the setting never changes afterwards.
const CEndpoints& ProcessEndpoints();

// Makes `astrPath` the process's endpoints file (the console's
// "--endpoints FILE"), before any kernel is built. False, with a line on
// standard error, when the file cannot be read or the setting is already in
// use; the setting is then unchanged.
bool UseEndpointsFile(const std::string& astrPath);
