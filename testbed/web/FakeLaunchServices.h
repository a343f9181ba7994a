#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "testbed/web/FakeWebServer.h"

namespace testbed {

// The web services a client reaches at launch and quit, as routes of a
// FakeWebServer: the network-operator query, the update check, the word-file
// download and the statistics service (install and online-time reports).
// Each answers a scripted reply; the statistics routes also read the reports
// with their own code and check the online-time signature with OpenSSL's MD5
// under the salt the service was given.
class CFakeLaunchServices {
 public:
  static constexpr char kOperatorPath[] = "/cgi-bin/query_isp.fcgi";
  static constexpr char kUpdatePath[] = "/cgi-bin/get_update_info.fcgi";
  static constexpr char kWordFilePath[] = "/zell_interface/down_policy/Word_410.zlw";
  static constexpr char kInstallPath[] = "/interface/clientlog/e.gig";
  static constexpr char kOnlineTimePath[] = "/extend.php";

  // The install report: the fields between "||" in its query, escapes
  // resolved one field at a time.
  struct InstallReport {
    std::vector<std::string> mFields;
  };
  // The online-time report: its query pairs in order, and whether "m" is the
  // MD5 of the pairs before it (joined as sent) and the salt.
  struct OnlineTimeReport {
    WebFields mFields;
    bool mbSignatureValid = false;
    // The first value under `aKey`; "" when there is none.
    std::string Value(std::string_view aKey) const;
  };

  // Routes the five paths on `aServer`, which must outlive this object.
  // Default answers: operator "isp_nu=1", an update check without entries, a
  // 404 for the word file, "1" to both reports.
  CFakeLaunchServices(FakeWebServer& aServer, std::string astrSalt);
  // The five paths answer 404 afterwards.
  ~CFakeLaunchServices();
  CFakeLaunchServices(const CFakeLaunchServices&) = delete;
  CFakeLaunchServices& operator=(const CFakeLaunchServices&) = delete;

  void SetOperatorAnswer(WebReply aReply);
  void SetUpdateAnswer(WebReply aReply);
  void SetWordFile(WebReply aReply);
  void SetInstallAnswer(WebReply aReply);
  void SetOnlineTimeAnswer(WebReply aReply);

  // Called with each online-time report as it comes, on the server's thread.
  void SetOnlineTimeObserver(std::function<void(const OnlineTimeReport&)> aObserver);

  std::vector<InstallReport> InstallReports() const;
  std::vector<OnlineTimeReport> OnlineTimeReports() const;

  // The lower-case MD5 of `aText`, by OpenSSL.
  static std::string Md5Hex(std::string_view aText);

 private:
  // Answers `apPath` with the reply in `apReply` at the time of each
  // request, so that the test may change it while the server runs.
  void RouteReply(const char* apPath, WebReply CFakeLaunchServices::*apReply);
  void SetReply(WebReply CFakeLaunchServices::*apReply, WebReply aReply);
  WebReply ReplyOf(WebReply CFakeLaunchServices::*apReply) const;

  FakeWebServer& mServer;
  const std::string mstrSalt;
  mutable std::mutex mLock;
  WebReply mOperator;                          // guarded by mLock
  WebReply mUpdate;                            // guarded by mLock
  WebReply mWordFile;                          // guarded by mLock
  WebReply mInstall;                           // guarded by mLock
  WebReply mOnlineTime;                        // guarded by mLock
  std::vector<InstallReport> mInstallReports;  // guarded by mLock
  std::vector<OnlineTimeReport> mOnlineTimeReports;  // guarded by mLock
  std::function<void(const OnlineTimeReport&)> mOnlineTimeObserver;  // guarded by mLock
};

}  // namespace testbed
