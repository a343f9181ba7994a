#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "client/platform/MainLoop.h"
#include "client/services/QVWebClientEngine.h"

namespace qv {

class QVHTTPClient;
class QVServiceKeys;
class QVSession;

// The two statistics reports: the install report, owed from the first launch
// until the service acknowledges it, and the online-time report, the time a
// new account spent in rooms, sent at logout and at quit and signed with an
// MD5 digest over its values and the statistics salt.
//
// Online time that could not be reported (no network, a request that got no
// answer, a quit report that ran out of time) is owed to its user: it is
// kept in the settings ("PROMOTION_ONLINETIME") and goes with the next report,
// in this run or the next. A report that got any answer, even one that is no
// success, is never sent again: the service may have counted it already.
// Main thread.
class QVPromotionManager : public QVWebClientHTTPDelegate {
 public:
  static constexpr char kInstallReportPath[] = "/interface/clientlog/e.gig";
  static constexpr char kOnlineTimePath[] = "/extend.php";
  // The service's id of this client's install reports.
  static constexpr char kInstallReportID[] = "3400000000000001033";
  // The report at quit blocks the main thread: it ends after this long, over
  // all of its attempts, and after kQuitReportAttempts attempts per user.
  static constexpr std::chrono::milliseconds kQuitReportBudget{6'000};
  static constexpr int kQuitReportAttempts = 3;

  struct Environment {
    QVSession* session = nullptr;        // must outlive the manager
    QVWebClientEngine* engine = nullptr;  // must outlive the manager
    QVHTTPClient* http = nullptr;        // must outlive the manager; the quit report's
    const QVServiceKeys* keys = nullptr;  // must outlive the manager
    std::string statisticsHost;          // "scheme://host[:port]"
    std::string currentVersion;
    std::chrono::milliseconds quitReportBudget = kQuitReportBudget;
  };

  // Reads the install date and the owed online time from the settings.
  explicit QVPromotionManager(const Environment& environment);
  // Answers still on their way are dropped.
  ~QVPromotionManager() override;
  QVPromotionManager(const QVPromotionManager&) = delete;
  QVPromotionManager& operator=(const QVPromotionManager&) = delete;

  // The process's manager: the web-service manager's.
  static QVPromotionManager& defaultManager();

  // First launch: the install date is now, and an install report is owed.
  void setup();
  // Every launch: sends the install report while one is owed.
  void sendSetuptime();
  // A room login succeeded: a new account's room time starts counting.
  void start();
  // The room is left: the time since start() is counted (for a new account).
  void stop();
  // Logout (asynchronously) and quit (synchronously, bounded by the quit
  // budget): stop(), then the online time counted so far, and any owed from
  // before, is reported, one report per user it belongs to.
  void sendPromotion(bool synchronous);

  // "yyyy-MM-dd HH:mm:ss" of the install date, "" without one.
  std::string setupDateString() const;
  std::optional<WallTime> setupDate() const { return mSetupDate; }
  // Seconds counted and not yet handed to a report.
  double validTime() const { return mValidTime; }
  // Seconds owed to `userID`: handed to a report that has not been
  // acknowledged.
  double owedOnlineTime(std::int64_t userID) const;

  void receiveData(const Notification& notification) override;
  void receiveErro(const Notification& notification) override;

 private:
  struct InFlight {
    std::int64_t userID;
    double seconds;
  };

  // The signed address of one online-time report; nothing without the salt.
  std::optional<std::string> onlineTimeAddress(std::int64_t userID, double seconds);
  void sendAsynchronously(const std::string& address, std::int64_t userID, double seconds);
  // True when the service answered (whatever it said).
  bool sendSynchronously(const std::string& address, std::chrono::steady_clock::time_point deadline);
  // The service has `seconds` of `userID`'s time.
  void settle(std::int64_t userID, double seconds);
  bool isNewAccount() const;
  void loadOwed();
  void storeOwed();

  QVSession& mSession;
  QVWebClientEngine& mEngine;
  QVHTTPClient& mHttp;
  const QVServiceKeys& mKeys;
  const std::string mStatisticsHost;
  const std::string mCurrentVersion;
  const std::chrono::milliseconds mQuitReportBudget;

  std::optional<WallTime> mSetupDate;
  std::optional<MonotonicTime> mStartDate;
  double mValidTime = 0;
  std::map<std::int64_t, double> mOwed;              // by user id
  std::map<std::string, InFlight, std::less<>> mInFlight;  // by report address
};

}  // namespace qv
