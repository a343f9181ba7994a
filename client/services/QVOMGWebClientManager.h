#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "client/platform/MainLoop.h"
#include "client/services/QVOMGProcess.h"
#include "client/services/QVServiceKeys.h"
#include "client/services/QVWebClientEngine.h"

class CEndpoints;
class IOBaseKernel;
class IOMGKernel;
struct STRU_OCHG_INFO_ITEM;

namespace qv {

class QVCheckIllegalManager;
class QVCurrentUserItem;
class QVHTTPClient;
class QVOMGRoomPeer;
class QVOMGWebClientDelegate;
class QVSession;
class QVWebClientManager;

// The process-wide manager of the account login. It drives the account
// kernel: sets it up before each login, logs in as a member or a guest under
// a time-out, builds the signed-in user from a successful answer and starts
// what follows a login (the room kernel's set-up and the push server through
// the room manager, the remembered login, the push token, and half a second
// later the store rooms, the user values and the own profile); it asks for
// any user's profile under a time-out per user, changes the own profile and
// online status, keeps the store rooms and logs out. It also runs the account
// web services (other logins, registration, password, recharge, purchase
// records, feedback, push token, photo upload).
//
// The kernel's answers reach it through its process objects on the main
// thread; results go to one delegate, the window in front. Main thread, but
// for the process object's Notify.
class QVOMGWebClientManager : public QVWebClientHTTPDelegate {
 public:
  // Answers given at once.
  static constexpr std::int32_t kRequestSent = 1;
  static constexpr std::int32_t kStoreRoomsFull = 2;
  static constexpr std::int32_t kNotLoggedIn = 4;
  static constexpr std::int32_t kEmptyField = 100;
  static constexpr std::int32_t kLoginSent = 101;
  static constexpr std::int32_t kNoPassword = 102;
  static constexpr std::int32_t kNoNetwork = 1001;
  static constexpr std::int32_t kForbiddenWord = 1002;
  // A QR-code login address that is not an account host's: nothing is sent.
  static constexpr std::int32_t kRefusedAddress = 0;
  // Login results besides the server's.
  static constexpr std::int32_t kLoginSucceeded = 1;
  static constexpr std::int32_t kLoginTimedOut = 1000;
  static constexpr std::int32_t kChirrupLoginFailed = 102;
  static constexpr std::int32_t kChirrupTokenLoginFailed = 105;
  static constexpr std::int32_t kQQLoginFailed = 107;

  static constexpr int kProductID = 34;
  static constexpr Duration kLoginTimeOut = std::chrono::seconds(25);
  static constexpr Duration kUserInfoTimeOut = std::chrono::seconds(5);
  static constexpr Duration kGuestRetryDelay = std::chrono::seconds(60);
  static constexpr Duration kAfterLoginFetchDelay = std::chrono::milliseconds(500);
  static constexpr Duration kRoomReconnectDelay = std::chrono::seconds(1);
  static constexpr std::size_t kStoreRooms = 10;
  static constexpr std::size_t kStoreRoomsOfVip = 20;
  static constexpr std::size_t kMaxStoreRoomNameBytes = 40;

  static constexpr char kLoginTimeOutText[] = "连接服务器超时，请您稍后重新尝试！";
  static constexpr char kProfileSavedText[] = "用户信息保存成功！";
  static constexpr char kProfileNotSavedText[] = "用户信息保存失败，请您重新尝试！";
  static constexpr char kGuestName[] = "游客";
  static constexpr char kSqueezedOutNotification[] = "OnUserSequeezeLogOut";

  // The account web services' paths.
  static constexpr char kRegisterPath[] = "/ios_reg_2.php";
  static constexpr char kChirrupLoginPath[] = "/chirrup/clientsso.php";
  static constexpr char kChirrupTokenLoginPath[] = "/chirrup/IosApi.php";
  static constexpr char kQQLoginPath[] = "/qqApp/mInterface.php";
  static constexpr char kChangePasswordPath[] = "/api/chkpwd.php";
  static constexpr char kRechargePath[] = "/phonepay.php";
  static constexpr char kPurchaseRecordPath[] = "/wireRegList.php";
  static constexpr char kFeedbackPath[] = "/show/response.api.php";
  static constexpr char kPushTokenPath[] = "/sendzpoint/www/interface/token.api.php";
  static constexpr char kPhotoUploadPath[] = "/FlashImageCropper/upload.php";
  // A page of purchase records holds this many unless it is the last.
  static constexpr std::size_t kPurchaseRecordPage = 10;

  // Profile item types.
  static constexpr std::int32_t kItemPhoto = 1;
  static constexpr std::int32_t kItemName = 2;
  static constexpr std::int32_t kItemSex = 3;
  static constexpr std::int32_t kItemBirthday = 5;
  static constexpr std::int32_t kItemCountry = 8;
  static constexpr std::int32_t kItemProvince = 9;
  static constexpr std::int32_t kItemCity = 10;
  static constexpr std::int32_t kItemIntroduction = 11;
  static constexpr std::int32_t kItemMood = 12;
  static constexpr std::int32_t kItemBloodType = 13;
  // The pending change of a combined profile change, and of none.
  static constexpr std::int32_t kCombinedChange = 0;
  static constexpr std::int32_t kNoChange = -1;

  struct Environment {
    QVSession* session = nullptr;        // must outlive the manager
    QVWebClientManager* web = nullptr;   // its engine, version and store-room view; must outlive the manager
    // The account kernel, or null when there is none. Set up with this
    // manager's process objects at the first login: it must be destroyed,
    // or given another process object, before the manager is.
    IOMGKernel* kernel = nullptr;
    QVHTTPClient* http = nullptr;        // the photo upload's; must outlive the manager
    const CEndpoints* endpoints = nullptr;  // the account hosts; read here
    QVServiceKeys keys;
    // The word filter, asked for at each use: it is made with the word file
    // of that time.
    std::function<const QVCheckIllegalManager&()> wordFilter;
    std::chrono::milliseconds photoUploadTimeOut = QVWebClientEngine::kRequestTimeOut;
  };

  explicit QVOMGWebClientManager(Environment environment);
  // Scheduled calls and answers on their way are dropped.
  ~QVOMGWebClientManager() override;
  QVOMGWebClientManager(const QVOMGWebClientManager&) = delete;
  QVOMGWebClientManager& operator=(const QVOMGWebClientManager&) = delete;

  // The process's manager, over the process's kernel, session, web-service
  // manager, endpoints and service keys; made on first use and never
  // destroyed.
  static QVOMGWebClientManager& defaultWebClient();

  // Not owned; the window in front.
  void setDelegate(QVOMGWebClientDelegate* delegate) { mDelegate = delegate; }
  QVOMGWebClientDelegate* delegate() const { return mDelegate; }
  // Not owned; the room manager, once there is one. May be null.
  void setRoomPeer(QVOMGRoomPeer* room) { mRoom = room; }

  // Kernel set-up and hand-off.
  void createOMGObject();
  // Runs the kernel's received answers; their callbacks run inside.
  void switchTheard();
  // Any thread (the kernel's network thread): switchTheard runs soon on the
  // main loop.
  void postSwitchTheard();

  // Login and logout. Each answers at once with a code above; the login's
  // result comes later through the delegate.
  std::int32_t loginWithUserName(const std::string& name, const std::string& password);
  // `type` 1: a login through a microblog or QQ account.
  std::int32_t loginWithUserName(const std::string& name, const std::string& password, std::int32_t type);
  // Without a network, tries again every minute until a logout or another
  // login.
  std::int32_t loginWithGuest();
  std::int32_t login();
  std::int32_t loginWithSaveUser();
  std::int32_t loginWithGuestPart();
  void switchAccountWithUserName(const std::string& name, const std::string& password);
  void logOut();
  void logOutPart2();
  void logOutPart3();
  void cancelLogin();
  void logOutOfSwitchAccount();
  void cancelTimer();
  void cancelAllPerformRequest();

  // Online status.
  void changeUserState(std::uint8_t oldState, std::uint8_t newState);
  void changeUserStateSuc();

  // User data; each only while logged in.
  void GetUserInfo(std::int64_t userID);
  void cancelGetUserInfoLogOut(std::int64_t userID);
  void GetCurrentUserInfo();
  void GetUserValue();
  void GetRoomList();

  // Own profile: 1 sent, 1001 no network, 1002 a forbidden word, 4 not
  // logged in.
  std::int32_t changeUserInfoWithType(std::int32_t type, const std::string& value);
  std::int32_t changeUserInfoWithNickName(const std::string& nickName, const std::string& moodContent,
                                          std::int32_t photoNum, const std::string& sex,
                                          const std::string& areCity, const std::string& areProince,
                                          const std::string& birthday);

  // Store rooms: 1 sent, 2 the list is full, 1001 no network, 4 not logged in.
  std::int32_t switchSaveRoom(bool add, std::int64_t roomID, const std::string& roomName);

  // The kernel's answers, as the process objects hand them over.
  void OnLoginRetWithResult(std::int32_t result, std::int64_t userID, const std::string& failReason,
                            bool isNew, bool isOMG);
  void OnUserInfoWithUserID(const QVOMGUserInfo& info);
  void OnChgUserInfoWithResult(std::uint8_t result, std::uint8_t option);
  void OnRoomID(std::int32_t roomID, const std::string& roomName);
  void OnStoreRoomList(std::int32_t count);
  void OnUserValueWithUserid(std::int64_t userID, std::uint32_t valueSum);
  void OnUserValueWithUserid(std::int64_t userID, std::uint8_t serviceType, std::uint8_t userLevel,
                             std::int32_t growValue);
  void OnOMGUserValueOfUserLevel(std::int64_t userID);
  void OnStoreRoom(std::int64_t userID, std::int32_t roomID, std::uint8_t type, const std::string& roomName);
  void OnStatusChg(std::int64_t userID, std::uint8_t type);

  // The account web services. Each answers at once; results come later
  // through the delegate, on the main loop.
  // 1 sent, 1001 no network, 1002 a forbidden word in the nickname.
  std::int32_t userRegisterWithName(const std::string& name, const std::string& password,
                                    const std::string& nickName);
  // 101 sent, 1001 no network.
  std::int32_t logInWithChirrupUserName(const std::string& name, const std::string& password);
  std::int32_t submitHaldenchirrupLogin(const std::string& userID, const std::string& accessToken);
  std::int32_t logInWithQQOpenID(const std::string& openID, const std::string& accessToken);
  // Sends the signed-in user's id and password to the QR-code login address
  // `url`, which must be an https address on one of the account hosts: 1
  // sent, 1001 no network, 0 refused (nothing sent).
  std::int32_t submitQRLogin(const std::string& url);
  // Nothing is sent without a network.
  void changePassword(const std::string& newPassword, const std::string& oldPassword);
  void rechargeCardNum(const std::string& cardNumber, const std::string& cardPassword, const std::string& amount);
  // `restart` starts again from the first page. False when nothing was sent.
  bool getPurchaseRecordList(bool restart);
  bool sendFeedBackContent(const std::string& content);
  bool submitPushDeviceToken();
  // Blocks until the answer is there, then tells the delegate.
  void uploadPhotoImageWithData(const std::string& image);
  void qqLogin() {}
  void haldenchirrupLogin() { haldenchirrupLogOut(); }
  void haldenchirrupLogOut() {}

  // The web answers, routed by the request's address.
  void receiveData(const Notification& notification) override;
  void receiveErro(const Notification& notification) override;

  // Fields.
  std::int32_t userLoginType() const { return mUserLoginType; }
  const std::string& currentUserName() const { return mCurrentUserName; }
  const std::string& currentPassword() const { return mCurrentPassword; }
  const std::string& currentChirrupUserName() const { return mCurrentChirrupUserName; }
  const std::string& currentChirrupPassword() const { return mCurrentChirrupPassword; }
  bool isGuest() const { return mIsGuest; }
  bool isLogin() const { return mIsLogin; }
  bool isOutTime() const { return mIsOutTime; }
  bool isSwitchAccount() const { return mIsSwitchAccount; }
  bool dataIsLoad() const { return mDataIsLoad; }
  void setDataIsLoad(bool loaded) { mDataIsLoad = loaded; }
  bool hasLoginTimer() const { return mTimerArmed; }
  std::int32_t changeUserInfoType() const { return mChangeUserInfoType; }
  const std::string& changeUserInfoValue() const { return mChangeUserInfoValue; }
  const std::optional<std::string>& QRLoginUrl() const { return mQRLoginUrl; }

 private:
  // The values of a pending combined profile change.
  struct CombinedChange {
    std::string nickName;
    std::string mood;
    std::string sex;
    std::string birthday;
    std::string city;
    std::string province;
    std::int32_t photoNum = 0;
  };

  std::shared_ptr<QVCurrentUserItem> currentUser() const;
  bool networkIsDown() const;
  bool holdsForbiddenWord(std::string_view text) const;
  // Runs `call` on the main loop later, while this manager lives.
  void post(std::function<void(QVOMGWebClientManager&)> call);
  void postDelayed(std::string key, Duration delay, std::function<void(QVOMGWebClientManager&)> call);
  void getUserInfoPart(std::int64_t userID);
  void getUserInfoLogOutTime(std::int64_t userID);
  void OnLoginOutTime();
  void OnLoginSucceeded(std::int64_t userID, bool isNew);
  void sendProfileChange(const std::vector<std::pair<std::int32_t, std::string>>& items);
  void applyProfileChange(QVCurrentUserItem& user);

  // Web services.
  void send(const std::string& address, std::optional<QVFormFields> form = std::nullopt);
  // Sends the fields made with `signature` to `base`, in the query or as a
  // form; without a signature (a key is missing) fails as if the service had
  // not answered.
  void sendSigned(const std::string& base, const std::optional<std::string>& signature, bool asForm,
                  const std::function<QVFormFields(const std::string&)>& fields);
  void failLater(const std::string& address);
  // The MD5 digest of `before`, the key named `keyName` and `after`; nothing
  // when the setting lacks the key.
  std::optional<std::string> signature(std::string_view keyName, std::string_view before,
                                       std::string_view after) const;
  std::string idText() const;
  void OnRecharge(const std::string& text);
  void OnChangePassword(const std::string& text);
  void feedBackResult(const std::optional<std::string>& text, bool isSuc);
  void OnGetPurchaseList(const std::optional<std::string>& text);
  void registerResult(const std::string& text);
  void getChirrupInfoResult(const std::string& bytes);
  void getChirrupSSOInfoResult(const std::optional<std::string>& text);
  void getQQLoginInfoResult(const std::optional<std::string>& text);
  void OnSubmitQRLoginResult(const std::string& text);
  void reportLogin(std::int32_t result, std::int64_t userID, const std::string& reason);

  QVSession& mSession;
  QVWebClientManager& mWeb;
  QVWebClientEngine& mEngine;
  IOMGKernel* const mKernelObject;
  QVHTTPClient& mHttp;
  const QVServiceKeys mKeys;
  const std::function<const QVCheckIllegalManager&()> mWordFilter;
  const std::chrono::milliseconds mPhotoUploadTimeOut;
  // "scheme://host[:port]" of the four account hosts.
  const std::string mPassportHost;
  const std::string mLoginHost;
  const std::string mAccountCentreHost;
  const std::string mClientHost;
  OPOMGProcess mProcess{*this};

  QVOMGWebClientDelegate* mDelegate = nullptr;
  QVOMGRoomPeer* mRoom = nullptr;
  IOMGKernel* mKernel = nullptr;       // set by createOMGObject
  IOBaseKernel* mBaseKernel = nullptr;  // set by createOMGObject

  std::int32_t mUserLoginType = 0;
  std::string mCurrentPassword;
  std::string mCurrentUserName;
  std::string mCurrentChirrupUserName;
  std::string mCurrentChirrupPassword;
  CombinedChange mCombined;
  bool mIsGuest = false;
  bool mIsLogin = false;
  bool mIsOutTime = false;
  bool mIsSwitchAccount = false;
  bool mDataIsLoad = false;
  bool mTimerArmed = false;
  std::int32_t mChangeUserInfoType = kNoChange;
  std::string mChangeUserInfoValue;
  std::optional<std::string> mQRLoginUrl;

  // Whether a run of the kernel's answers is posted and has not started.
  std::atomic<bool> mSwitchPosted{false};
  // Posted and scheduled calls run only while this lives.
  std::shared_ptr<QVOMGWebClientManager*> mAlive;
};

}  // namespace qv
