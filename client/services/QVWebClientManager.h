#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "RoomKernel/base/CBlowfish.h"
#include "client/model/QVSession.h"
#include "client/model/QVUitilyDelegate.h"
#include "client/model/QVUitilyReachability.h"
#include "client/services/QVPromotionManager.h"
#include "client/services/QVServiceKeys.h"
#include "client/services/QVWebClientEngine.h"

class CEndpoints;

namespace qv {

class QVCurrentUserItem;
class QVFlowNumItem;
class QVHTTPClient;
class QVWebClientPeers;

// The running version, as the update check and the statistics name it.
inline constexpr char kQuaverShortVersion[] = "1.0.0";

// What the window in front hears from the web-service manager: the network
// status and the hall's lists too, so that one delegate hears it all. Every
// method is optional.
class QVWebClientDelegate : public QVNetworkStatusDelegate, public QVHallDelegate {
 public:
  virtual void OnStoreRoomListRefresh() {}
  virtual void OnRecentRoomListRefresh() {}
  // A newer version exists: its description, download address and kind of
  // prompt. The address comes from the service as it is: whoever opens it
  // checks it first.
  virtual void OnVersionUpdate(const std::string& /*content*/, const std::string& /*address*/,
                               int /*type*/) {}
};

// What an update-check answer says.
struct QVVersionAnswer {
  std::string version;  // "update_ver"
  std::string content;  // "wnd_detail"
  std::string address;  // "file_path"
  int type = 0;         // "update_type"
};

// The key=value lines of an update-check answer; nothing when they name no
// version (an error page, an empty answer).
std::optional<QVVersionAnswer> versionAnswerFromText(std::string_view text);
// The operator code of an operator-query answer: the value of the character
// after "isp_nu=" (a digit, else 0); nothing when no character follows one.
std::optional<int> operatorCodeFromAnswer(std::string_view text);

// The process-wide manager of the web services on the hall's side and of the
// client's launch and quit duties. It hosts the web-request engine and the
// statistics reports, keeps the traffic counters, asks which network
// operator the machine is on, checks for a newer version and fetches the
// forbidden-word file. The signed-in user lives in the session it works on.
// Main thread.
class QVWebClientManager : public QVWebClientHTTPDelegate, public QVUitilyDelegate {
 public:
  static constexpr char kOperatorQueryPath[] = "/cgi-bin/query_isp.fcgi";
  static constexpr char kUpdatePath[] = "/cgi-bin/get_update_info.fcgi";
  static constexpr char kWordFilePath[] = "/zell_interface/down_policy/Word_410.zlw";
  // Shown when a newer version comes without a description.
  static constexpr char kNewVersionText[] = "已有新版本，请尽快升级！";

  struct Environment {
    QVSession* session = nullptr;            // must outlive the manager
    QVHTTPClient* http = nullptr;            // must outlive the manager
    const CEndpoints* endpoints = nullptr;   // the web hosts; must outlive the manager
    QVServiceKeys keys;
    std::string currentVersion = kQuaverShortVersion;
    std::chrono::milliseconds requestTimeOut = QVWebClientEngine::kRequestTimeOut;
    std::chrono::milliseconds quitReportBudget = QVPromotionManager::kQuitReportBudget;
  };

  // Records whether this version runs for the first time, and restores the
  // traffic counters (starting a new day or month when due).
  explicit QVWebClientManager(Environment environment);
  ~QVWebClientManager() override;
  QVWebClientManager(const QVWebClientManager&) = delete;
  QVWebClientManager& operator=(const QVWebClientManager&) = delete;

  // The process's manager, on the process's session, endpoints and service
  // keys; made on first use and never destroyed.
  static QVWebClientManager& defaultWebClient();

  QVWebClientEngine& engine() { return mEngine; }
  QVPromotionManager& promotionManager() { return mPromotion; }

  // Not owned; the window in front. Also becomes the network watch's status
  // delegate and the session's hall delegate.
  void setDelegate(QVWebClientDelegate* delegate);
  QVWebClientDelegate* delegate() const { return mDelegate; }
  // Not owned; the other managers the duties reach. May be null.
  void setPeers(QVWebClientPeers* peers) { mPeers = peers; }

  std::shared_ptr<QVCurrentUserItem> currentUserItem() const;
  void setCurrentUserItem(std::shared_ptr<QVCurrentUserItem> user);

  // Launch and quit.
  void didFinishLaunching();
  void applicationWillTerminate();
  // The account manager's logout; no one is signed in afterwards.
  void logOutQuaver();

  // The services. Each goes out only with a network; the answers arrive on
  // the main loop.
  // The operator query, once per run after its first answer: false when the
  // operator is known already.
  bool getNetWorkType();
  void getQuaverVersionIsCheckNetWork(bool checkNetwork);
  // A valid word file replaces ResourceImages/"Word_410.zlw"; anything else
  // leaves the one there.
  void getIllegalWordZLW();
  // The application's own word file placed as ResourceImages/"Word_410.zlw";
  // false when it carries none or one is there.
  bool moveIllegalWordZlw();

  const std::string& currentVersion() const { return mCurrentVersion; }
  const std::string& nnewVersion() const { return mNewVersion; }
  const std::optional<std::string>& updateContent() const { return mUpdateContent; }
  const std::string& upgradeAddress() const { return mUpgradeAddress; }
  bool hasNewVersion() const { return mCurrentVersion != mNewVersion; }
  // Whether the running version differs from the one last recorded; records it.
  bool isNewVersionWithLocal();
  bool isFirstLanuch() const { return mIsFirstLaunch; }
  int networkType() const { return mNetworkType; }
  std::optional<WallTime> getNetWorkTypeDate() const { return mNetworkTypeDate; }
  // "联通" for codes 4 and 5, else "电信".
  std::string networkTypeString() const;
  const std::shared_ptr<QVFlowNumItem>& flowNumItem() const { return mFlowNumItem; }

  std::optional<std::string> getDeviceToken();
  void saveDeviceToken(const std::optional<std::string>& token);
  // Forgets the remembered password of `loginName`; keeps its entry.
  void removeSaveUserItemPassword(std::string_view loginName);
  // Forgets the signed-in account (its entry and password) and logs out.
  void logOutCurrentUser();
  // Tell the delegate, later on the main loop.
  void OnStoreRoomListRefresh();
  void OnRecentRoomListRefresh();
  void clearData();
  // "father,son" of the channel ids, each "" when missing.
  std::string getChannelId();

  void receiveData(const Notification& notification) override;
  void receiveErro(const Notification& notification) override;

  // QVUitilyDelegate.
  void saveCurrentUserLogIn() override;
  std::int64_t currentUserID() const override;

 private:
  void send(const std::string& address);
  // Calls `method` of the delegate set at that time, later on the main loop.
  void postToDelegate(void (QVWebClientDelegate::*method)());
  void OnVersionUpdate(std::string_view text);
  void storeWordFile(const QVFormRequest& answer);
  void OnNetworkOperator(std::string_view text);

  QVSession& mSession;
  const std::string mCurrentVersion;
  const std::string mOperatorHost;
  const std::string mUpdateHost;
  const std::string mChatHost;
  const QVServiceKeys mKeys;
  // Keyed like the word filter's own, to check a word file before it is kept.
  const CBlowfish mWordFileCipher;
  QVWebClientEngine mEngine;
  QVPromotionManager mPromotion;

  QVWebClientDelegate* mDelegate = nullptr;
  QVWebClientPeers* mPeers = nullptr;
  std::string mNewVersion;
  std::optional<std::string> mUpdateContent;
  std::string mUpgradeAddress;
  bool mIsFirstLaunch = false;
  int mNetworkType = 0;
  std::optional<WallTime> mNetworkTypeDate;
  std::shared_ptr<QVFlowNumItem> mFlowNumItem;
  // Posted calls run only while this lives.
  std::shared_ptr<QVWebClientManager*> mAlive;
};

}  // namespace qv
