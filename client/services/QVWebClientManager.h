#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "RoomKernel/base/CBlowfish.h"
#include "client/model/QVSession.h"
#include "client/model/QVUitilyDelegate.h"
#include "client/model/QVUitilyReachability.h"
#include "client/model/QVXmlDocument.h"
#include "client/platform/MainLoop.h"
#include "client/services/QVPromotionManager.h"
#include "client/services/QVServiceKeys.h"
#include "client/services/QVWebClientEngine.h"

class CEndpoints;

namespace qv {

class QVCurrentUserItem;
class QVFlowNumItem;
class QVHTTPClient;
class QVRecommentAppItem;
class QVRoomItem;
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

  // The hall's lists. Room names and anchor texts are as the service sent
  // them: whoever writes them into HTML escapes them.
  using RoomList = std::vector<std::shared_ptr<QVRoomItem>>;
  // The popular anchors (a JSON array of dictionaries).
  virtual void OnPopularityAnchorList(const nlohmann::json& /*anchors*/) {}
  // A search or the top list ended: the rooms found; none when nothing was
  // found or the request failed.
  virtual void OnSearchNameResult(const RoomList& /*rooms*/) {}
  virtual void OnSearchIDResult(const RoomList& /*rooms*/) {}
  virtual void OnRoomTopCountList(const RoomList& /*rooms*/) {}
  // The entered room's recommended rooms arrived.
  virtual void OnMediaRecommentRoomList() {}
  // The current user's recommended rooms arrived.
  virtual void OnRecommentRoomList() {}
  virtual void OnRecommentAppList(const std::vector<std::shared_ptr<QVRecommentAppItem>>& /*apps*/) {}
  // The event list arrived (true) or could not be had (false).
  virtual void OnActivityList(bool /*arrived*/) {}
  // A room's hall information, as key=value pairs.
  virtual void OnGetRoomInfo(const std::map<std::string, std::string>& /*info*/) {}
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
  // keys, with the process's managers as its peers (QVProcessPeers); made on
  // first use and never destroyed.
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

  // The hall's list services (QVWebClientManagerHall.cpp). Texts the user
  // typed go into the address as one escaped value each.
  static constexpr char kPopularAnchorPath[] = "/fcgi_bin/get_hot_anchors.fcgi";
  static constexpr char kHallInfoPath[] = "/fcgi_bin/get_hall_info.fcgi";
  static constexpr char kRecommentAppPath[] = "/xml/iphone_recommend_app.xml";
  // Asked again no sooner than this after the last request; a retry after a
  // failure or an empty answer goes 5 s later all the same.
  static constexpr std::chrono::seconds kListThrottle{60};
  static constexpr std::chrono::seconds kListRetryDelay{5};
  static constexpr char kRoomAddressFailedText[] = "房间请求失败";

  // The theme tree; the themes go to the current user.
  void getRoomThemeList();
  // The rooms of a theme (its id in decimal), then their live figures.
  void getRoomListWithTID(const std::string& themeID);
  void getroomDynamicInfoList(const std::string& themeID);
  void searchRoomListAccordeName(const std::string& name);
  void searchRoomListAccordeID(std::int64_t roomID);
  // The room server's address of the room being entered, for the entered
  // room and then the room manager. False without a network (nothing is
  // asked); the request goes out later on the main loop.
  bool loginRoomWithID(std::int64_t roomID);
  // Rooms recommended while `roomID` is entered, for the entered room.
  void getMediaRecommentList(std::int64_t roomID);
  void getRoomTopCountList(int count);
  void getPopularityAnchorList();
  const nlohmann::json& popularityAntorList() const { return mPopularityAntorList; }
  void getRecommentAppList();
  const std::vector<std::shared_ptr<QVRecommentAppItem>>& appList() const { return mAppList; }
  void sortRecommentAppList();
  // While the current user has no recommended rooms.
  void getRecommentRoomList();
  void getActivityList();
  // The event list (highest id first) and the one before it.
  const std::optional<nlohmann::json>& activityList() const { return mActivityList; }
  const std::optional<nlohmann::json>& periousActivityList() const { return mPeriousActivityList; }
  // Whether the event list names an event the list before it did not.
  bool hasNewActivity() const;
  void newActivityIsRead() { mPeriousActivityList = mActivityList; }
  void getRoomInfo(std::int64_t roomID);
  // A push payload: "aps" with "type" 1 asks for the update check.
  void receiveRemoteNotification(const nlohmann::json& payload);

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

  // The hall's answers and failures; false when the name is none of theirs.
  bool receiveHallData(const std::string& name, const QVFormRequest& answer);
  bool receiveHallErro(const std::string& name);
  void getNewTLSInfoResulta(const std::string& name, const std::string& body);
  void getNewTLSInfoResultaFail(const std::string& name);
  void sendListRequest(std::string_view query);
  void sendRoomThemeList();
  void sendPopularityAnchorList();
  void reGetRoomThemeList();
  void reGetPopularityAnthorList();
  void searchRoomWithNameResult(const std::vector<QVXmlElement>& halls);
  void searchRoomWithIDResult(const std::vector<QVXmlElement>& halls);
  void RoomTopCountList(const std::vector<QVXmlElement>& halls);
  void MediaRecomentRoomList(const std::vector<QVXmlElement>& halls);
  void OnNEWSearchRoomIP(const std::string& name, const std::string& body);
  // Whether the room-address request `name` is for the room being entered.
  bool isForEnteredRoom(const std::string& name) const;
  void OnPopularityAnchorList(const std::optional<std::string>& text);
  void OnRecommentAppList(const std::string& body);
  void RecommentRoomList(const std::optional<std::string>& text);
  void ActivityList(const std::optional<std::string>& text);
  void OnGetRoomInfo(const std::string& body);
  // Runs `call` later on the main loop while the manager lives.
  void postLater(std::function<void(QVWebClientManager&)> call);
  void postLaterDelayed(const char* key, Duration delay, std::function<void(QVWebClientManager&)> call);

  QVSession& mSession;
  const std::string mCurrentVersion;
  const std::string mOperatorHost;
  const std::string mUpdateHost;
  const std::string mChatHost;
  const std::string mListHost;
  const std::string mMobileListHost;
  const std::string mHallInfoHost;
  const std::string mProductHost;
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
  std::optional<MonotonicTime> mGetRoomThemeListDate;
  std::optional<MonotonicTime> mGetPopularityListDate;
  nlohmann::json mPopularityAntorList = nlohmann::json::array();
  std::vector<std::shared_ptr<QVRecommentAppItem>> mAppList;
  std::optional<nlohmann::json> mActivityList;
  std::optional<nlohmann::json> mPeriousActivityList;
  // Posted calls run only while this lives.
  std::shared_ptr<QVWebClientManager*> mAlive;
};

}  // namespace qv
