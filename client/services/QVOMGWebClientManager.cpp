/*
 * Drives the account server session through the account kernel: login as a named user or a guest,
 * logout, status, profile reads and changes, store rooms, and the kernel's answers, which
 * OPOMGProcess delivers on the main loop. Requests go out through mBaseKernel only while mIsLogin
 * is set. Answers update the session's current user item and then tell the room peer (mRoom) and
 * the window's delegate (mDelegate), both of which may be null. Delayed work is keyed by this
 * object, so cancelAllPerformRequest drops all of it, except the login timeout, which is keyed by
 * &mTimerArmed so it can be cancelled on its own.
 */
#include "client/services/QVOMGWebClientManager.h"

#include <cassert>
#include <utility>

#include "RoomKernel/base/Endpoints.h"
#include "client/model/QVCurrentRoomItem.h"
#include "client/model/QVCurrentUserItem.h"
#include "client/model/QVSession.h"
#include "client/model/QVSettingsKeys.h"
#include "client/model/QVStringCategory.h"
#include "client/model/QVUitily.h"
#include "client/platform/Log.h"
#include "client/platform/NotificationCenter.h"
#include "client/services/QVCheckIllegalManager.h"
#include "client/services/QVOMGRoomPeer.h"
#include "client/services/QVOMGWebClientDelegate.h"
#include "client/services/QVWebClientManager.h"
#include "client/services/QVWebHosts.h"
#include "client/services/room/QVRoomWebClientManager.h"
#include "omgSDK/RoomKernel/IOMGKernel.h"
#include "omgSDK/RoomKernel/OClientTypes.h"

namespace qv {
namespace {

// Keys of delayed calls for the login timeout, the guest retry and the after-login fetch.
constexpr char kLoginTimerKey[] = "OnLoginOutTime";
constexpr char kGuestRetryKey[] = "loginWithGuest";
constexpr char kAfterLoginKey[] = "afterLogin";
constexpr char kUserInfoTimeOutKey[] = "getUserInfoLogOutTime:";
// U+2006 SIX-PER-EM SPACE, which the text fields leave in pasted text.
constexpr std::string_view kSixPerEmSpace = "\xE2\x80\x86";
// Status values passed to ChgStatus and read back in OnStatusChg, where offline for the own user
// means the account signed in elsewhere.
constexpr std::uint8_t kStatusOffline = 0;
constexpr std::uint8_t kStatusOnline = 1;
// Operations sent with StoreRoomId. The kernel answers with its own types 11 and 12 for a
// completed add or remove, and any other type counts as a failure.
constexpr std::int32_t kStoreAdd = 1;
constexpr std::int32_t kStoreRemove = 2;
constexpr std::uint8_t kStoreAdded = 11;
constexpr std::uint8_t kStoreRemoved = 12;
// Item types taken by the room peer's modifyUserInfoWithType.
constexpr std::int32_t kRoomItemPhoto = 0;
constexpr std::int32_t kRoomItemName = 1;

// GB18030 bytes for the kernel; text that is no UTF-8 goes as nothing.
std::string kernelText(std::string_view text) { return QVUitilyText::exchangeC(text).value_or(""); }

// Drops every U+2006 from profile text before the text is compared, stored and sent.
std::string withoutSixPerEmSpaces(std::string_view text) {
  return QVStringCategory::replaceAllString(text, kSixPerEmSpace, "");
}

// One key per user, such as "getUserInfoLogOutTime:42" for user 42, so each pending profile
// request times out and is cancelled on its own.
std::string userInfoTimeOutKey(std::int64_t userID) { return kUserInfoTimeOutKey + std::to_string(userID); }

}  // namespace

// Every environment pointer except the kernel is dereferenced here and must be set. The kernel may
// be null, and then no Login is ever sent. The four hosts are resolved once from the endpoints.
QVOMGWebClientManager::QVOMGWebClientManager(Environment environment)
    : mSession(*environment.session),
      mWeb(*environment.web),
      mEngine(environment.web->engine()),
      mKernelObject(environment.kernel),
      mHttp(*environment.http),
      mKeys(std::move(environment.keys)),
      mWordFilter(std::move(environment.wordFilter)),
      mPhotoUploadTimeOut(environment.photoUploadTimeOut),
      mPassportHost(webHostAddress(QVWebHost::kPassport, *environment.endpoints)),
      mLoginHost(webHostAddress(QVWebHost::kLogin, *environment.endpoints)),
      mAccountCentreHost(webHostAddress(QVWebHost::kAccountCentre, *environment.endpoints)),
      mClientHost(webHostAddress(QVWebHost::kClient, *environment.endpoints)),
      mAlive(std::make_shared<QVOMGWebClientManager*>(this)) {
  assert(mWordFilter && "the account manager needs the word filter");
}

// Cancels every delayed call and the login timeout so that none fires into a freed object, and
// detaches mProcess from the kernel.
QVOMGWebClientManager::~QVOMGWebClientManager() {
  IMainLoop& loop = mSession.loop();
  loop.cancelAllDelayed(this);
  loop.cancelAllDelayed(&mTimerArmed);
  mEngine.forgetClient(this);
  // Notify stops; the kernel runs its callbacks only when asked to.
  if (mKernel != nullptr) mKernel->SetProcess(nullptr);
}

QVOMGWebClientManager& QVOMGWebClientManager::defaultWebClient() {
  // Never destroyed: the process-wide kernel holds its process objects until
  // the process ends.
  static QVOMGWebClientManager* const manager = [] {
    // Built once, on first use, from the process-wide services; the word filter is passed as a
    // getter, so the checker is fetched each time it is used.
    QVWebClientManager& web = QVWebClientManager::defaultWebClient();
    IOMGKernel* kernel = nullptr;
    GetOMGKernel(&kernel);
    Environment environment;
    environment.session = &QVSession::defaultSession();
    environment.web = &web;
    environment.kernel = kernel;
    environment.http = &web.engine().http();
    environment.endpoints = &ProcessEndpoints();
    environment.keys = QVServiceKeys::load(defaultPaths().bundleResource("serviceKeys", "json"));
    environment.wordFilter = []() -> const QVCheckIllegalManager& {
      return QVCheckIllegalManager::checkIllegalManager();
    };
    auto* made = new QVOMGWebClientManager(std::move(environment));
    // Made here, so that it is there for the first login's kernel set-up.
    made->setRoomPeer(&QVRoomWebClientManager::defaultWebClient());
    return made;
  }();
  return *manager;
}

std::shared_ptr<QVCurrentUserItem> QVOMGWebClientManager::currentUser() const {
  return mSession.currentUserItem();
}

bool QVOMGWebClientManager::networkIsDown() const {
  return mSession.uitily().examineNetWorkStatus() == kNetworkNotReachable;
}

bool QVOMGWebClientManager::holdsForbiddenWord(std::string_view text) const {
  return mWordFilter().checkIllegalWordWithString(text);
}

// Runs `call` on the main loop later; if the manager is destroyed first, the weak pointer to
// mAlive fails to lock and the call is skipped.
void QVOMGWebClientManager::post(std::function<void(QVOMGWebClientManager&)> call) {
  std::weak_ptr<QVOMGWebClientManager*> alive = mAlive;
  mSession.loop().post([alive, call = std::move(call)] {
    if (const std::shared_ptr<QVOMGWebClientManager*> manager = alive.lock()) call(**manager);
  });
}

// Keyed by this object and `key`, so cancelDelayed(this, key) drops one call and
// cancelAllPerformRequest drops them all.
void QVOMGWebClientManager::postDelayed(std::string key, Duration delay,
                                        std::function<void(QVOMGWebClientManager&)> call) {
  std::weak_ptr<QVOMGWebClientManager*> alive = mAlive;
  mSession.loop().postDelayed(this, std::move(key), delay, [alive, call = std::move(call)] {
    if (const std::shared_ptr<QVOMGWebClientManager*> manager = alive.lock()) call(**manager);
  });
}

// Kernel set-up and hand-off.

void QVOMGWebClientManager::createOMGObject() {
  Log("createOMGObject");
  // The kernel comes from the environment, and the base kernel is queried again on every login. A
  // failed query leaves it null, so the login sends nothing and only the timeout answers.
  mKernel = mKernelObject;
  if (mKernel == nullptr) return;
  mKernel->SetProcess(&mProcess);
  void* base = nullptr;
  mBaseKernel = mKernel->QueryKernel(IOMGKernel::kBaseId, &base) ? static_cast<IOBaseKernel*>(base) : nullptr;
}

void QVOMGWebClientManager::switchTheard() {
  // The flag is cleared before the run, so a Notify that arrives while RunTasks is working posts a
  // new run instead of being lost.
  mSwitchPosted.store(false);
  if (mKernel != nullptr) mKernel->RunTasks();
}

// Called from the kernel's network thread; exchange makes the check and the set one atomic step,
// so two threads cannot both post.
void QVOMGWebClientManager::postSwitchTheard() {
  // One run takes every answer queued by then, so a burst of datagrams
  // needs one post, not one each.
  if (mSwitchPosted.exchange(true)) return;
  post([](QVOMGWebClientManager& manager) { manager.switchTheard(); });
}

// Login and logout.

std::int32_t QVOMGWebClientManager::loginWithUserName(const std::string& name, const std::string& password) {
  return loginWithUserName(name, password, 0);
}

std::int32_t QVOMGWebClientManager::loginWithUserName(const std::string& name, const std::string& password,
                                                      std::int32_t type) {
  // An empty name or password sends nothing and changes no state; a login of type 1 reports the
  // missing password, and any other type reports the empty field.
  if (name.empty() || password.empty()) return type == 1 ? kNoPassword : kEmptyField;
  mUserLoginType = type;
  mIsGuest = false;
  mCurrentPassword = password;
  mCurrentUserName = name;
  return login();
}

std::int32_t QVOMGWebClientManager::loginWithGuest() {
  // A guest login uses the guest name that OnLoginSucceeded stored after the last guest login, or
  // "" the first time.
  if (networkIsDown()) {
    // One retry waits at a time, however often the guest button is pressed.
    mSession.loop().cancelDelayed(this, kGuestRetryKey);
    postDelayed(kGuestRetryKey, kGuestRetryDelay, [](QVOMGWebClientManager& manager) { manager.loginWithGuest(); });
    return kNoNetwork;
  }
  mUserLoginType = 0;
  mIsGuest = true;
  mCurrentPassword.clear();
  mCurrentUserName = mSession.uitily().userDefaults().stringForKey(keys::kGuestUserName).value_or("");
  mCurrentChirrupUserName.clear();
  mCurrentChirrupPassword.clear();
  return login();
}

// Every login first ends the previous session. Because mIsLogin is cleared before logOutPart2, no
// offline status change is sent, but the kernel still gets Logout when a base kernel exists from
// an earlier login.
std::int32_t QVOMGWebClientManager::login() {
  if (networkIsDown()) return kNoNetwork;
  mIsLogin = false;
  logOutPart2();
  createOMGObject();
  if (mBaseKernel != nullptr) {
    const std::string name = kernelText(mCurrentUserName);
    const std::string password = kernelText(mCurrentPassword);
    const std::string version = kernelText(mWeb.currentVersion());
    const std::string device = kernelText(mSession.uitily().uniqueGlobalDeviceIdentifier().value_or(""));
    const std::string channel = kernelText(mWeb.getChannelId());
    mBaseKernel->Login(name.c_str(), password.c_str(), version.c_str(), device.c_str(), channel.c_str(),
                       kProductID);
  }
  // The timeout is armed even when no Login went out, so every attempt ends in a report: either
  // the answer cancels the timeout or OnLoginOutTime reports kLoginTimedOut.
  mIsOutTime = false;
  cancelTimer();
  mTimerArmed = true;
  std::weak_ptr<QVOMGWebClientManager*> alive = mAlive;
  // Keyed by &mTimerArmed rather than this, so cancelAllPerformRequest leaves it in place and
  // cancelTimer drops only it.
  mSession.loop().postDelayed(&mTimerArmed, kLoginTimerKey, kLoginTimeOut, [alive] {
    if (const std::shared_ptr<QVOMGWebClientManager*> manager = alive.lock()) (*manager)->OnLoginOutTime();
  });
  return kLoginSent;
}

// A saved account name needs its saved password, or the result is kNoPassword; with no saved name
// the user becomes a guest.
std::int32_t QVOMGWebClientManager::loginWithSaveUser() {
  QVUserDefaults& defaults = mSession.uitily().userDefaults();
  const std::optional<std::string> name = defaults.stringForKey(keys::kUDID);
  const std::optional<std::string> password = defaults.stringForKey(keys::kPassword);
  if (name && !name->empty()) {
    if (!password || password->empty()) return kNoPassword;
    return loginWithUserName(*name, *password);
  }
  // When the network is up, loginWithGuest sends a guest login, and loginWithGuestPart then
  // reports a successful guest login at once with user ID 0, which cancels the timeout. The
  // kernel's own answer later finds mIsLogin set and returns early.
  loginWithGuest();
  return loginWithGuestPart();
}

std::int32_t QVOMGWebClientManager::loginWithGuestPart() {
  if (networkIsDown()) return kNoNetwork;
  mUserLoginType = 0;
  mIsGuest = true;
  mCurrentUserName.clear();
  mCurrentPassword.clear();
  mCurrentChirrupUserName.clear();
  mCurrentChirrupPassword.clear();
  OnLoginRetWithResult(kLoginSucceeded, 0, "", true, true);
  return kLoginSent;
}

// Closes the session locally without a kernel Logout. When the name and password are given and the
// network is up, login() then runs logOutPart2, which sends the Logout before the new Login.
void QVOMGWebClientManager::switchAccountWithUserName(const std::string& name, const std::string& password) {
  mIsSwitchAccount = true;
  mIsGuest = false;
  mWeb.promotionManager().sendPromotion(false);
  logOutPart3();
  loginWithUserName(name, password);
}

// Runs haldenchirrupLogOut, makes the room peer leave and forget the room, then ends the kernel
// session and drops all delayed calls.
void QVOMGWebClientManager::logOut() {
  haldenchirrupLogOut();
  if (mRoom != nullptr) mRoom->LogOutRoom();
  logOutPart2();
}

// Without a base kernel, only the delayed calls are dropped and mIsLogin is left as it is.
void QVOMGWebClientManager::logOutPart2() {
  cancelAllPerformRequest();
  if (mBaseKernel == nullptr) return;
  logOutPart3();
  mBaseKernel->Logout();
}

// The offline status goes out before mIsLogin is cleared, because changeUserState sends nothing
// once the flag is false. Without a base kernel, neither the promotion call nor the status change
// is made.
void QVOMGWebClientManager::logOutPart3() {
  cancelAllPerformRequest();
  cancelTimer();
  if (mBaseKernel != nullptr) {
    mWeb.promotionManager().sendPromotion(false);
    changeUserState(kStatusOnline, kStatusOffline);
  }
  mIsLogin = false;
}

void QVOMGWebClientManager::cancelLogin() {
  cancelTimer();
  logOutPart3();
}

void QVOMGWebClientManager::logOutOfSwitchAccount() {
  mWeb.promotionManager().sendPromotion(false);
  if (mRoom != nullptr) mRoom->roomLogOut();
  logOutPart3();
}

// The flag tells whether a timeout is pending; OnLoginOutTime clears it when the timeout fires.
void QVOMGWebClientManager::cancelTimer() {
  if (!mTimerArmed) return;
  mSession.loop().cancelAllDelayed(&mTimerArmed);
  mTimerArmed = false;
}

void QVOMGWebClientManager::cancelAllPerformRequest() { mSession.loop().cancelAllDelayed(this); }

// The delegate hears of the timeout before the session is torn down; mIsOutTime stays set until
// login() clears it again.
void QVOMGWebClientManager::OnLoginOutTime() {
  mTimerArmed = false;
  reportLogin(kLoginTimedOut, 0, kLoginTimeOutText);
  logOut();
  mIsOutTime = true;
}

void QVOMGWebClientManager::reportLogin(std::int32_t result, std::int64_t userID, const std::string& reason) {
  if (mDelegate != nullptr) mDelegate->OnLoginWithType(result, userID, reason);
}

// Status.

void QVOMGWebClientManager::changeUserState(std::uint8_t oldState, std::uint8_t newState) {
  // Status changes are sent only during a login with a base kernel; at any other time they are
  // dropped without a report.
  if (mIsLogin && mBaseKernel != nullptr) mBaseKernel->ChgStatus(oldState, newState);
}

void QVOMGWebClientManager::changeUserStateSuc() { changeUserState(kStatusOffline, kStatusOnline); }

// User data.

void QVOMGWebClientManager::GetUserInfo(std::int64_t userID) {
  if (!mIsLogin) return;
  post([userID](QVOMGWebClientManager& manager) { manager.getUserInfoPart(userID); });
}

void QVOMGWebClientManager::getUserInfoPart(std::int64_t userID) {
  if (!mIsLogin || mBaseKernel == nullptr) return;
  mBaseKernel->GetUserInfo(userID);
  // OnUserInfoWithUserID cancels this timeout when the answer arrives; if no answer comes within
  // kUserInfoTimeOut, the delegate hears OnUserInfoFail.
  postDelayed(userInfoTimeOutKey(userID), kUserInfoTimeOut,
              [userID](QVOMGWebClientManager& manager) { manager.getUserInfoLogOutTime(userID); });
}

void QVOMGWebClientManager::getUserInfoLogOutTime(std::int64_t userID) {
  if (mDelegate != nullptr) mDelegate->OnUserInfoFail(userID);
}

void QVOMGWebClientManager::cancelGetUserInfoLogOut(std::int64_t userID) {
  mSession.loop().cancelDelayed(this, userInfoTimeOutKey(userID));
}

void QVOMGWebClientManager::GetCurrentUserInfo() {
  if (!mIsLogin) return;
  GetUserInfo(mSession.currentUserID());
}

void QVOMGWebClientManager::GetUserValue() {
  // Guests have no account values, so nothing is asked for them.
  if (!mIsLogin || mIsGuest || mBaseKernel == nullptr) return;
  mBaseKernel->GetUserValueInfo(mSession.currentUserID());
}

void QVOMGWebClientManager::GetRoomList() {
  if (mIsLogin && mBaseKernel != nullptr) mBaseKernel->DownHallRoom();
}

// Profile.

void QVOMGWebClientManager::sendProfileChange(const std::vector<std::pair<std::int32_t, std::string>>& items) {
  // The texts stay here while the kernel copies them.
  std::vector<std::string> texts;
  // Reserving keeps texts from reallocating inside the loop, so the c_str pointers stored in list
  // stay valid until ChgSelfInfo has run. The caller must already have checked mBaseKernel.
  texts.reserve(items.size());
  std::vector<STRU_OCHG_INFO_ITEM> list;
  list.reserve(items.size());
  for (const auto& [type, value] : items) {
    texts.push_back(kernelText(value));
    list.push_back(STRU_OCHG_INFO_ITEM{type, texts.back().c_str()});
  }
  const STRU_OCHG_INFO_LIST change{static_cast<int>(list.size()), list.data()};
  mBaseKernel->ChgSelfInfo(&change);
}

// The checks run in this order: network, forbidden words, then login. Only a request that is
// actually sent stores its type and value for the answer. For example, a province change sends the
// province and an empty city.
std::int32_t QVOMGWebClientManager::changeUserInfoWithType(std::int32_t type, const std::string& value) {
  if (networkIsDown()) return kNoNetwork;
  if (holdsForbiddenWord(value)) return kForbiddenWord;
  const std::string cleaned = withoutSixPerEmSpaces(value);
  std::vector<std::pair<std::int32_t, std::string>> items = {{type, cleaned}};
  // The city belongs to the province it was chosen in.
  if (type == kItemProvince) items.emplace_back(kItemCity, "");
  if (!mIsLogin || mBaseKernel == nullptr) return kNotLoggedIn;
  mChangeUserInfoType = type;
  mChangeUserInfoValue = cleaned;
  sendProfileChange(items);
  return kRequestSent;
}

std::int32_t QVOMGWebClientManager::changeUserInfoWithNickName(const std::string& nickName,
                                                               const std::string& moodContent,
                                                               std::int32_t photoNum, const std::string& sex,
                                                               const std::string& areCity,
                                                               const std::string& areProince,
                                                               const std::string& birthday) {
  // The type is set to kCombinedChange before any check, and mCombined is stored before the login
  // check, so the next answer is treated as a combined change even when this request is refused.
  mChangeUserInfoType = kCombinedChange;
  if (networkIsDown()) return kNoNetwork;
  if (holdsForbiddenWord(nickName) || holdsForbiddenWord(moodContent)) return kForbiddenWord;
  mCombined = CombinedChange{withoutSixPerEmSpaces(nickName),
                             withoutSixPerEmSpaces(moodContent),
                             sex,
                             birthday,
                             areCity,
                             areProince,
                             photoNum};
  const std::shared_ptr<QVCurrentUserItem> user = currentUser();
  if (!mIsLogin || mBaseKernel == nullptr || !user) return kNotLoggedIn;
  std::vector<std::pair<std::int32_t, std::string>> items;
  // Name, mood, sex, birthday and photo are sent only when they differ from the current user,
  // while city and province are always sent. Changing only the name therefore sends three items:
  // name, city and province.
  if (mCombined.nickName != user->name()) items.emplace_back(kItemName, mCombined.nickName);
  if (mCombined.mood != user->moodContent()) items.emplace_back(kItemMood, mCombined.mood);
  if (mCombined.sex != user->sexString()) items.emplace_back(kItemSex, mCombined.sex);
  if (mCombined.birthday != user->brithdayString()) items.emplace_back(kItemBirthday, mCombined.birthday);
  items.emplace_back(kItemCity, mCombined.city);
  items.emplace_back(kItemProvince, mCombined.province);
  if (photoNum != user->phoneNum()) items.emplace_back(kItemPhoto, std::to_string(photoNum));
  sendProfileChange(items);
  return kRequestSent;
}

// Store rooms.

std::int32_t QVOMGWebClientManager::switchSaveRoom(bool add, std::int64_t roomID, const std::string& roomName) {
  // The full check comes first and is skipped when there is no user item. A VIP or peer level
  // above 0 gives kStoreRoomsOfVip slots and otherwise kStoreRooms; a removal is never refused for
  // fullness.
  if (add) {
    if (const std::shared_ptr<QVCurrentUserItem> user = currentUser()) {
      const std::size_t limit = user->vipLevel() > 0 || user->peerLevel() > 0 ? kStoreRoomsOfVip : kStoreRooms;
      if (user->saveRoomList().size() >= limit) return kStoreRoomsFull;
    }
  }
  if (networkIsDown()) return kNoNetwork;
  if (!mIsLogin || mBaseKernel == nullptr) return kNotLoggedIn;
  // The room name is converted with a limit of kMaxStoreRoomNameBytes bytes, and the room ID is
  // narrowed to int for the kernel.
  const std::string name = QVUitilyText::exchangeC(roomName, kMaxStoreRoomNameBytes).value_or("");
  mBaseKernel->StoreRoomId(add ? kStoreAdd : kStoreRemove, static_cast<int>(roomID), name.c_str());
  return kRequestSent;
}

// The kernel's answers.

void QVOMGWebClientManager::OnLoginRetWithResult(std::int32_t result, std::int64_t userID,
                                                 const std::string& failReason, bool isNew, bool /*isOMG*/) {
  // The timeout is cancelled for every answer, even one that is then ignored.
  cancelTimer();
  (void)mWordFilter();
  // The kernel logs in again by itself after a failover; the login stands.
  if (mIsLogin) return;
  // On a failure while a room is entered, the room is left in a posted call. Every answer that
  // gets this far is reported, with the session's current user ID rather than the ID in the
  // answer.
  if (result == kLoginSucceeded) {
    OnLoginSucceeded(userID, isNew);
  } else if (mRoom != nullptr && mRoom->isSuc()) {
    post([](QVOMGWebClientManager& manager) {
      if (manager.mRoom != nullptr) manager.mRoom->LogOutRoom();
    });
  }
  reportLogin(result, mSession.currentUserID(), failReason);
}

void QVOMGWebClientManager::OnLoginSucceeded(std::int64_t userID, bool isNew) {
  mIsLogin = true;
  QVUserDefaults& defaults = mSession.uitily().userDefaults();
  defaults.setBool(keys::kIsLogOut, false);

  // A fresh user item replaces the session's, carrying over whatever takeOverFrom copies from the
  // previous one, before any room call is posted, so those calls see the new user.
  auto user = std::make_shared<QVCurrentUserItem>(mSession);
  user->setID(userID);
  user->setUserName(mCurrentUserName);
  user->setPassword(mCurrentPassword);
  user->setChirrupUserName(mCurrentChirrupUserName);
  user->setChirrupPassword(mCurrentChirrupPassword);
  user->setUserLoginType(mUserLoginType);
  user->setIsGuest(mIsGuest);
  user->setIsNew(isNew);
  if (mIsGuest) {
    user->setName(kGuestName);
    // The next guest login asks for the same guest.
    defaults.setString(keys::kGuestUserName, std::to_string(userID));
  }
  if (const std::shared_ptr<QVCurrentUserItem> previous = currentUser()) user->takeOverFrom(*previous);
  mWeb.setCurrentUserItem(user);

  // Room calls are posted, so they run after reportLogin has told the delegate. The room kernel is
  // set up after every login, guests included, and an entered room is reconnected after
  // kRoomReconnectDelay.
  post([](QVOMGWebClientManager& manager) {
    if (manager.mRoom != nullptr) manager.mRoom->createRoomObject();
  });
  if (mRoom != nullptr && mRoom->isSuc()) {
    post([](QVOMGWebClientManager& manager) {
      if (manager.mRoom != nullptr) manager.mRoom->reConnectionRoom1(kRoomReconnectDelay);
    });
  }
  // Guests stop here: there is no push server, saved login, status change, push token or
  // after-login fetch for them.
  if (mIsGuest) return;

  post([](QVOMGWebClientManager& manager) {
    if (manager.mRoom != nullptr) manager.mRoom->ConnectMps();
  });
  user->saveCurrentUserLogIn();
  if (mUserLoginType == 1) user->saveCurrentUserChirrupLogIn();
  post([](QVOMGWebClientManager& manager) { manager.changeUserStateSuc(); });
  submitPushDeviceToken();
  // The fetch waits kAfterLoginFetchDelay and is keyed by this object, so a logout before then
  // drops it.
  postDelayed(kAfterLoginKey, kAfterLoginFetchDelay, [](QVOMGWebClientManager& manager) {
    manager.GetRoomList();
    manager.GetUserValue();
    manager.GetCurrentUserInfo();
  });
}

// The answer first cancels its own timeout. The own profile goes to the current user; any other
// profile is applied only to that user in the current room, and is dropped without a delegate call
// when there is no room or no such member.
void QVOMGWebClientManager::OnUserInfoWithUserID(const QVOMGUserInfo& info) {
  const std::shared_ptr<QVCurrentUserItem> user = currentUser();
  if (user) user->saveCurrentUserLogIn();
  cancelGetUserInfoLogOut(info.userID);

  std::shared_ptr<QVUserItem> target;
  const bool own = user && info.userID == user->ID();
  if (own) {
    // The room hears of a new name or photo number by comparing against the stored values before
    // they are overwritten.
    if (info.name != user->name()) {
      if (mRoom != nullptr) mRoom->modifyUserInfoWithType(kRoomItemName, info.name);
      user->setName(info.name);
    }
    if (info.photoNumber != user->storedPhoneNum() && mRoom != nullptr) {
      mRoom->modifyUserInfoWithType(kRoomItemPhoto, std::to_string(info.photoNumber));
    }
    target = user;
  } else {
    const std::shared_ptr<QVCurrentRoomItem> room = mSession.currentRoomItem();
    if (!room) return;
    target = room->userItemWithId(info.userID);
    if (!target) return;
  }

  target->setPhoneNum(info.photoNumber);
  target->setSexType(info.sex ? 1 : 0);
  target->setMoodContent(info.userEmotion);
  target->setUserIntro(info.userIntro);
  target->setTotalOnlineTime(info.totalOnlineTime);
  target->setBirthDay(info.birthdayDay);
  target->setBirthMonth(info.birthdayMonth);
  target->setBirthYear(info.birthdayYear);
  target->setCountry(info.country);
  // There is no zero padding: year 1990, month 5, day 3 gives "1990-5-3".
  target->setBrithdayString(std::to_string(info.birthdayYear) + "-" + std::to_string(info.birthdayMonth) + "-" +
                            std::to_string(info.birthdayDay));
  target->setProvince(info.province);
  target->setCity(info.city);
  target->setBloodType(info.userBloodType);
  // Only a signed-in account's own profile is archived as the prior user's data.
  if (own && !mIsGuest) {
    mSession.uitily().recodeListAtApplicationResource(target->encodeWithCoder(), archives::kPriorUserInfo);
  }

  // The room kernel gets the current data first; then the delegate and the room window hear of the
  // user.
  if (mRoom != nullptr) mRoom->setUserInfo();
  if (mDelegate != nullptr) mDelegate->OnUserInfo(info.userID);
  if (mRoom != nullptr) mRoom->OnUserInfo(info.userID);
}

void QVOMGWebClientManager::OnChgUserInfoWithResult(std::uint8_t result, std::uint8_t /*option*/) {
  const std::shared_ptr<QVCurrentUserItem> user = currentUser();
  // Only result 1 counts as saved. The change applied is the one stored when the request went out,
  // so a second request sent before this answer replaces what gets applied.
  const bool saved = result == 1;
  if (saved && user) {
    applyProfileChange(*user);
    if (mRoom != nullptr) mRoom->setUserInfo();
  }
  if (mDelegate != nullptr) {
    mDelegate->OnChgUserInfo(saved, saved ? kProfileSavedText : kProfileNotSavedText, mChangeUserInfoType);
  }
}

void QVOMGWebClientManager::applyProfileChange(QVCurrentUserItem& user) {
  const std::string& value = mChangeUserInfoValue;
  // The default branch takes kCombinedChange and any other type without its own case, and applies
  // every field of mCombined.
  switch (mChangeUserInfoType) {
    case kNoChange:
      // Nothing was asked for: there is nothing to apply.
      return;
    case kItemPhoto:
      user.setPhoneNum(QVStringCategory::intValue(value));
      if (mRoom != nullptr) mRoom->modifyUserInfoWithType(kRoomItemPhoto, value);
      return;
    case kItemName:
      user.setName(value);
      if (mRoom != nullptr) mRoom->modifyUserInfoWithType(kRoomItemName, value);
      return;
    case kItemSex:
      // Any non-zero number in the text gives 1, so "2" gives 1 just as "1" does.
      user.setSexType(QVStringCategory::intValue(value) != 0 ? 1 : 0);
      return;
    case kItemBirthday:
      user.setBrithdayString(value);
      return;
    case kItemCountry:
      user.setCountry(QVStringCategory::intValue(value));
      return;
    case kItemProvince:
      user.setProvince(value);
      return;
    case kItemCity:
      user.setCity(value);
      return;
    case kItemIntroduction:
      user.setUserIntro(value);
      return;
    case kItemMood:
      user.setMoodContent(value);
      return;
    case kItemBloodType:
      user.setBloodType(value);
      return;
    default:
      user.setPhoneNum(mCombined.photoNum);
      user.setName(mCombined.nickName);
      user.setProvince(mCombined.province);
      user.setCity(mCombined.city);
      user.setBrithdayString(mCombined.birthday);
      user.setMoodContent(mCombined.mood);
      user.setSexType(QVStringCategory::intValue(mCombined.sex) != 0 ? 1 : 0);
      return;
  }
}

// Called once per entry of the store-room list, before OnStoreRoomList; each room is added to the
// current user, if there is one.
void QVOMGWebClientManager::OnRoomID(std::int32_t roomID, const std::string& roomName) {
  if (const std::shared_ptr<QVCurrentUserItem> user = currentUser()) user->addStoreRoom(roomID, roomName);
}

void QVOMGWebClientManager::OnStoreRoomList(std::int32_t /*count*/) { mWeb.OnStoreRoomListRefresh(); }

void QVOMGWebClientManager::OnUserValueWithUserid(std::int64_t userID, std::uint32_t valueSum) {
  const std::shared_ptr<QVCurrentUserItem> user = currentUser();
  // Applied only to the current user, with the unsigned sum converted to int32_t; the delegate
  // hears of the balance whichever user it was for.
  if (user && user->ID() == userID) user->setValuesWithBalanceValue(static_cast<std::int32_t>(valueSum));
  if (mDelegate != nullptr) mDelegate->OnOMGUserBalance();
}

void QVOMGWebClientManager::OnUserValueWithUserid(std::int64_t userID, std::uint8_t serviceType,
                                                  std::uint8_t userLevel, std::int32_t /*growValue*/) {
  const std::shared_ptr<QVCurrentUserItem> user = currentUser();
  // Levels for any user other than the current one are dropped.
  if (user && user->ID() == userID) user->setValuesWithServiceType(serviceType, userLevel);
}

void QVOMGWebClientManager::OnOMGUserValueOfUserLevel(std::int64_t userID) {
  if (mDelegate != nullptr) mDelegate->OnOMGUserValueOfUserLevel(userID);
}

void QVOMGWebClientManager::OnStoreRoom(std::int64_t userID, std::int32_t roomID, std::uint8_t type,
                                        const std::string& roomName) {
  const std::shared_ptr<QVCurrentUserItem> user = currentUser();
  if (user && user->ID() == userID) {
    // Types 11 and 12 are the kernel's completed add and remove; any other type leaves the list
    // alone and is reported with isSuc false. The room window is told only when the answer
    // concerns the room currently entered.
    if (type == kStoreRemoved) user->removeStoreRoom(roomID);
    if (type == kStoreAdded) user->addStoreRoom(roomID, roomName);
  }
  const bool isSuc = type == kStoreAdded || type == kStoreRemoved;
  if (mDelegate != nullptr) mDelegate->OnStoreRoom(roomID, type, isSuc);
  const std::shared_ptr<QVCurrentRoomItem> room = mSession.currentRoomItem();
  if (mRoom != nullptr && room && room->ID() == roomID) mRoom->OnStoreRoom(roomID, type, isSuc);
}

void QVOMGWebClientManager::OnStatusChg(std::int64_t userID, std::uint8_t type) {
  const std::shared_ptr<QVCurrentUserItem> user = currentUser();
  // Only the own user going offline matters here: it means this login was pushed out, so the
  // delegate hears of it first, then the session is logged out and the notification is posted.
  if (type != kStatusOffline || !user || userID != user->ID()) return;
  if (mDelegate != nullptr) mDelegate->OnUserSequeezeLogOut(userID);
  logOut();
  mSession.notifications().post(kSqueezedOutNotification);
}

}  // namespace qv
