/*
 * Drives the room kernel from set-up to leaving. Construction wires in the session, the
 * web-service manager, a lazy kernel source and a factory for a serial message-processing queue;
 * createRoomObject then fetches the kernel and its interfaces after each account login. Entry runs
 * loginRoom (address lookup) → enterRoom (password gate) → enterRoomPart2 (network check) →
 * enterRoomPart3 (old connection dropped, time-out scheduled, kernel LoginRoom), and the kernel
 * answers through OnLoginSuccWithToken or OnLoginFailed. mIsSuc marks an entered room and decides
 * between retrying an entry and reconnecting. mAlive and mSessionGeneration make posted work drop
 * once the manager is destroyed or LogOutRoom starts a new session.
 */
#include "client/services/room/QVRoomWebClientManager.h"

#include <cassert>
#include <utility>

#include "RoomKernel/IBaseKernel.h"
#include "RoomKernel/IMediaKernel.h"
#include "RoomKernel/IMpsKernel.h"
#include "RoomKernel/ISdkKernel.h"
#include "RoomKernel/IValueAddedKernel.h"
#include "RoomKernel/KernelIds.h"
#include "client/model/QVBaseMPSItem.h"
#include "client/model/QVCurrentRoomItem.h"
#include "client/model/QVCurrentUserItem.h"
#include "client/model/QVPublicNoticeMessageItem.h"
#include "client/model/QVRoomItem.h"
#include "client/model/QVSession.h"
#include "client/model/QVUitily.h"
#include "client/platform/Log.h"
#include "client/platform/NotificationCenter.h"
#include "client/platform/TextCodec.h"
#include "client/platform/WorkQueue.h"
#include "client/services/QVCheckIllegalManager.h"
#include "client/services/QVOMGWebClientDelegate.h"
#include "client/services/QVOMGWebClientManager.h"
#include "client/services/QVWebClientManager.h"
#include "client/services/QVWebHosts.h"
#include "client/services/room/QVRoomMediaPeer.h"
#include "client/services/room/QVRoomWebClientDelegate.h"

namespace qv {
namespace {

// Keys of delayed calls on the main loop: cancelDelayed drops one by key, while roomLogOut's
// cancelAllDelayed drops every call this manager scheduled.
constexpr char kLoginTimeOutKey[] = "loginRoomOutTime";
constexpr char kReconnectKey[] = "reConnectionRoom";
constexpr char kGiftListKey[] = "GiftList";
constexpr char kDataProcessQueueName[] = "roomData";
// The type OnExceptionInfo gets for a lost room connection; the window tells it apart by this
// value.
constexpr std::int32_t kLostConnectionType = 0;

// GB18030 bytes for the kernel; text that is no UTF-8 goes as nothing.
std::string kernelText(std::string_view text) { return QVUitilyText::exchangeC(text).value_or(""); }

}  // namespace

// The poster's generation was fixed when it was made. If it was made in generation 3 and
// LogOutRoom has since raised the manager's to 4, the call is silently dropped.
void QVRoomSessionPoster::post(std::function<void(QVRoomWebClientManager&)> call) const {
  mLoop->post([alive = mAlive, generation = mGeneration, call = std::move(call)] {
    // The lock fails once the destructor has reset mAlive, so no call reaches a destroyed manager.
    const std::shared_ptr<QVRoomWebClientManager*> manager = alive.lock();
    // A result of a room that was left meanwhile belongs to no window now.
    if (!manager || (*manager)->sessionGeneration() != generation) return;
    call(**manager);
  });
}

// mSession and mWeb dereference the environment's pointers, so both must be set.
// mMakeDataProcessQueue is declared before mDataProcessQueue, which lets the latter's initialiser
// call it.
QVRoomWebClientManager::QVRoomWebClientManager(Environment environment)
    : mSession(*environment.session),
      mWeb(*environment.web),
      mKernelSource(std::move(environment.kernel)),
      mAccountDelegate(std::move(environment.accountDelegate)),
      mMakeDataProcessQueue(environment.dataProcessQueue
                                ? std::move(environment.dataProcessQueue)
                                : [] {
                                    // Serial, so operations run one at a time in the order queued.
                                    auto queue = std::make_unique<ThreadWorkQueue>(kDataProcessQueueName,
                                                                                   ThreadWorkQueue::kSerial);
                                    // Made as a room session starts, so the
                                    // room's first line finds it running,
                                    // with the chat's converters open.
                                    queue->prestart();
                                    // Queued as the first task of a serial queue, so both
                                    // conversions are prepared before any operation queued later
                                    // runs.
                                    queue->async([] {
                                      prepareTextConversion(kEncodingUTF8, kEncodingGB18030);
                                      prepareTextConversion(kEncodingGB18030, kEncodingUTF8);
                                    });
                                    return std::unique_ptr<IWorkQueue>(std::move(queue));
                                  }),
      mIllegal(environment.illegal),
      mGiftHost(std::move(environment.giftHost)),
      mDataProcessQueue(mMakeDataProcessQueue()),
      mAlive(std::make_shared<QVRoomWebClientManager*>(this)) {
  // Trips when an injected factory returns null.
  assert(mDataProcessQueue && "the room manager needs a message-processing queue");
}

QVRoomWebClientManager::~QVRoomWebClientManager() {
  // Notify stops first; the kernel runs its callbacks only when asked to.
  if (mKernel != nullptr) mKernel->SetProcess(nullptr);
  // Operations still running finish next: they may reach this manager.
  mDataProcessQueue->cancelAll();
  // The queue is destroyed only after cancelAll. mAlive goes next, so lambdas still waiting on the
  // main loop find the manager gone.
  mDataProcessQueue.reset();
  mAlive.reset();
  // Drops every delayed call owned by this manager, whatever its key.
  mSession.loop().cancelAllDelayed(this);
  // The web engine forgets this manager, which is the HTTP delegate of the gift requests.
  mWeb.engine().forgetClient(this);
  // The session's room delegate is cleared only while it is still this manager's, so a delegate
  // installed elsewhere stays.
  if (mDelegate != nullptr && mSession.roomDelegate() == mDelegate) mSession.setRoomDelegate(nullptr);
}

// A function-local static is initialised once, even with concurrent first callers, and the object
// made by new is never deleted.
QVRoomWebClientManager& QVRoomWebClientManager::defaultWebClient() {
  // Never destroyed: the process-wide kernel holds its process objects until
  // the process ends.
  static QVRoomWebClientManager* const manager = [] {
    Environment environment;
    environment.session = &QVSession::defaultSession();
    environment.web = &QVWebClientManager::defaultWebClient();
    // Called lazily at the first createRoomObject; the kernel stays null if GetSDKKernel leaves
    // the pointer unset.
    environment.kernel = [] {
      ISdkKernel* kernel = nullptr;
      GetSDKKernel(&kernel);
      return kernel;
    };
    // Asked for only when a result is reported, long after both managers
    // were made (the account manager makes this one).
    environment.accountDelegate = [] { return QVOMGWebClientManager::defaultWebClient().delegate(); };
    environment.illegal = &QVCheckIllegalManager::checkIllegalManager();
    environment.giftHost = webHostAddress(QVWebHost::kGift);
    return new QVRoomWebClientManager(std::move(environment));
  }();
  return *manager;
}

// Mirrored to the session so the room-state calls (the QVRoomStateDelegate part) reach the same
// window.
void QVRoomWebClientManager::setDelegate(QVRoomWebClientDelegate* delegate) {
  mDelegate = delegate;
  mSession.setRoomDelegate(delegate);
}

std::shared_ptr<QVCurrentUserItem> QVRoomWebClientManager::currentUser() const { return mSession.currentUserItem(); }

std::shared_ptr<QVCurrentRoomItem> QVRoomWebClientManager::currentRoom() const { return mSession.currentRoomItem(); }

bool QVRoomWebClientManager::networkIsDown() const {
  return mSession.uitily().examineNetWorkStatus() == kNetworkNotReachable;
}

// Guarded only by lifetime: unlike the session poster, a call posted before LogOutRoom still runs
// after it.
void QVRoomWebClientManager::post(std::function<void(QVRoomWebClientManager&)> call) {
  std::weak_ptr<QVRoomWebClientManager*> alive = mAlive;
  mSession.loop().post([alive, call = std::move(call)] {
    if (const std::shared_ptr<QVRoomWebClientManager*> manager = alive.lock()) call(**manager);
  });
}

// Owned by this manager under `key`, so cancelDelayed with that key, or cancelAllDelayed, removes
// it before it runs.
void QVRoomWebClientManager::postDelayed(std::string key, Duration delay,
                                         std::function<void(QVRoomWebClientManager&)> call) {
  std::weak_ptr<QVRoomWebClientManager*> alive = mAlive;
  mSession.loop().postDelayed(this, std::move(key), delay, [alive, call = std::move(call)] {
    if (const std::shared_ptr<QVRoomWebClientManager*> manager = alive.lock()) call(**manager);
  });
}

// Captures the current generation: a poster taken before clearData is stale afterwards.
QVRoomSessionPoster QVRoomWebClientManager::sessionPoster() {
  return QVRoomSessionPoster(mSession.loop(), mAlive, mSessionGeneration);
}

// Set-up.

void QVRoomWebClientManager::createRoomObject() {
  // The kernel is asked for once; later set-ups reuse it, and an empty source leaves it null.
  if (mKernel == nullptr && mKernelSource) {
    mKernel = mKernelSource();
    Log("room kernel %p", static_cast<void*>(mKernel));
  }
  if (mKernel == nullptr) return;
  // The adapter is installed again and the four interfaces are queried again at each set-up.
  mKernel->SetProcess(&mProcess);
  // QueryKernel writes the interface through `found`; a false answer yields null.
  const auto face = [this](int id) -> void* {
    void* found = nullptr;
    return mKernel->QueryKernel(id, &found) ? found : nullptr;
  };
  mBaseKernel = static_cast<IBaseKernel*>(face(roomkernel::kBaseKernelId));
  mMediaKernel = static_cast<IMediaKernel*>(face(roomkernel::kMediaKernelId));
  mValueAddedKernel = static_cast<IValueAddedKernel*>(face(roomkernel::kValueAddedKernelId));
  mMpsKernel = static_cast<IMpsKernel*>(face(roomkernel::kMpsKernelId));
  if (mBaseKernel != nullptr) {
    const std::string version = kernelText(kClientVersion);
    mBaseKernel->SetClientInfo(version.c_str(), kClientFlag, kClientType);
  }
  // Runs last so the kernel knows the signed-in user before any room login.
  setUserInfo();
}

// Does nothing without a kernel or a user. Texts that are not UTF-8 go as empty strings, the ID is
// reinterpreted as unsigned and the phone number is cut to 16 bits.
void QVRoomWebClientManager::setUserInfo() {
  const std::shared_ptr<QVCurrentUserItem> user = currentUser();
  if (mKernel == nullptr || !user) return;
  const std::string name = kernelText(user->name());
  const std::string password = kernelText(user->password());
  mKernel->SetUserInfo(static_cast<std::uint64_t>(user->ID()), name.c_str(), password.c_str(),
                       static_cast<std::uint16_t>(user->phoneNum()));
}

// False only without a kernel. Any other type, or a missing base kernel, answers true with nothing
// sent; type 2, for example, returns true.
bool QVRoomWebClientManager::modifyUserInfoWithType(std::int32_t type, const std::string& value) {
  if (mKernel == nullptr) return false;
  if ((type != kInfoPhoto && type != kInfoName) || mBaseKernel == nullptr) return true;
  const std::string text = kernelText(value);
  // The item points into `text`, which lives past ChangeUserInfo; the 1 is the item count.
  const RKN_STRU_USER_INFO_ITEM item{static_cast<std::uint8_t>(type), text.c_str()};
  mBaseKernel->ChangeUserInfo(&item, 1);
  return true;
}

void QVRoomWebClientManager::ConnectMps() {
  if (mMpsKernel == nullptr) return;
  mMpsKernel->SetClientType(kClientType);
  // No host: the push server of the kernel's endpoints.
  mMpsKernel->ConnectMps(nullptr, 0);
}

void QVRoomWebClientManager::closeConnectMPS() {
  if (mMpsKernel != nullptr) mMpsKernel->CloseMps();
}

// The flag is cleared before RunTasks, so a frame queued while the tasks run posts a fresh run
// instead of being missed.
void QVRoomWebClientManager::switchTheard() {
  mSwitchPosted.store(false);
  if (mKernel != nullptr) mKernel->RunTasks();
}

// exchange returns the previous value: of three frames arriving before the run starts, only the
// first posts.
void QVRoomWebClientManager::postSwitchTheard() {
  // One run takes everything queued by then, so a burst of frames needs one
  // post, not one each.
  if (mSwitchPosted.exchange(true)) return;
  post([](QVRoomWebClientManager& manager) { manager.switchTheard(); });
}

// Entry.

bool QVRoomWebClientManager::loginRoom(const QVRoomItem& room) {
  // Checked first so that nothing changes without a network.
  if (networkIsDown()) return false;
  const std::shared_ptr<QVCurrentUserItem> user = currentUser();
  if (!user) {
    Log("room entry: no one is signed in");
    return false;
  }
  mGetRoomIDLimit = 0;
  // The lookup is requested before leaving the previous room; if it cannot start, that room stays
  // as it was.
  if (!mWeb.loginRoomWithID(room.ID())) return false;
  // Clears the delegate and starts a new session before the new room item is installed.
  LogOutRoom();
  mWillEnterRoom = QVRoomItem::initWithRoomItem(room);
  user->setUpCurrentRoomItemWithRoomItem(room);
  return true;
}

void QVRoomWebClientManager::enterRoom() {
  mLoginNumLimit = 0;
  const std::shared_ptr<QVCurrentRoomItem> room = currentRoom();
  if (!room) return;
  if (room->isLock()) {
    // Nothing goes to the room server until the user has typed a password.
    if (mDelegate != nullptr) mDelegate->OnNeedInputRoomPassword();
    // The hall is asked for at call time and may be null.
    if (QVOMGWebClientDelegate* hall = mAccountDelegate ? mAccountDelegate() : nullptr) {
      hall->OnNeedInputRoomPassword();
    }
    return;
  }
  enterRoomPart2();
}

void QVRoomWebClientManager::enterRoomWithPassword(const std::string& password) {
  const std::shared_ptr<QVCurrentRoomItem> room = currentRoom();
  if (!room) return;
  // Stored on the room item, where enterRoomPart3 reads it for the kernel login.
  room->setPassword(password);
  enterRoomPart2();
}

// With kMaxAddressRetries 3, failures at counts 0, 1 and 2 request the address again; the fourth
// reports kTimedOut with the lookup's reason. A re-request that cannot start reports kNoNetwork.
// The hall is told first.
void QVRoomWebClientManager::onGetRoomLoginInfoFailed(const std::string& reason) {
  const std::shared_ptr<QVCurrentRoomItem> room = currentRoom();
  if (!room) return;
  if (mGetRoomIDLimit < kMaxAddressRetries) {
    if (mWeb.loginRoomWithID(room->ID())) {
      ++mGetRoomIDLimit;
      return;
    }
    reportLoginRoomFailed(kNoNetwork, kNoNetworkText, true);
    return;
  }
  reportLoginRoomFailed(kTimedOut, reason, true);
}

void QVRoomWebClientManager::enterRoomPart2() {
  // An entered room ignores further entry attempts, including a reconnect that finds mIsSuc
  // already set.
  if (mIsSuc) return;
  if (networkIsDown()) {
    reportLoginRoomFailed(kNoNetwork, kNoNetworkText, false);
    return;
  }
  enterRoomPart3();
}

void QVRoomWebClientManager::enterRoomPart3() {
  const std::shared_ptr<QVCurrentRoomItem> room = currentRoom();
  if (!room) return;
  // Ends any prior connection and cancels all delayed calls, including an earlier time-out. The
  // new time-out is scheduled after that, so exactly one is pending.
  roomLogOut();
  postDelayed(kLoginTimeOutKey, kLoginTimeOut, [](QVRoomWebClientManager& manager) { manager.loginRoomOutTime(); });
  mIsSuc = false;
  // The time-out is already scheduled, so even without a base kernel the retries and the final
  // failure report still follow.
  if (mBaseKernel == nullptr) {
    Log("room entry: no room kernel to log in with");
    return;
  }
  const std::string address = kernelText(room->ipString());
  const std::string password = kernelText(room->password());
  // Without a device identifier an empty string is sent.
  const std::string device = kernelText(mSession.uitily().uniqueGlobalDeviceIdentifier().value_or(""));
  Log("room entry: room %lld at %s:%d, attempt %d", static_cast<long long>(room->ID()), address.c_str(),
      room->port(), mLoginNumLimit + 1);
  // The room ID is cut to 32 bits and the port to 16.
  mBaseKernel->LoginRoom(static_cast<std::int32_t>(room->ID()), address.c_str(),
                         static_cast<std::uint16_t>(room->port()), password.c_str(), device.c_str());
}

// With kMaxLoginRetries 3, enterRoom sets the count to 0 and each time-out raises it: 0→1, 1→2,
// 2→3, each followed by a new attempt. The time-out at 3 gives up, so there are four LoginRoom
// calls about 3 s apart. Going offline earlier reports kNoNetwork instead.
void QVRoomWebClientManager::loginRoomOutTime() {
  mSession.loop().cancelDelayed(this, kLoginTimeOutKey);
  if (mIsSuc) return;
  const bool giveUp = mLoginNumLimit >= kMaxLoginRetries;
  if (!giveUp && !networkIsDown()) {
    ++mLoginNumLimit;
    enterRoomPart2();
    return;
  }
  // The kernel leaves the room too, so that a late answer cannot enter a
  // room whose entry the user was told had failed.
  roomLogOut();
  if (giveUp) {
    reportLoginRoomFailed(kTimedOut, kTimedOutText, false);
  } else {
    reportLoginRoomFailed(kNoNetwork, kNoNetworkText, false);
  }
}

// The references are used synchronously inside the lambdas, before this function returns.
void QVRoomWebClientManager::reportLoginRoomFailed(std::int32_t code, const std::optional<std::string>& text,
                                                   bool hallFirst) {
  const auto toRoom = [&] {
    if (mDelegate != nullptr) mDelegate->OnLoginRoomFailed(code, text);
  };
  const auto toHall = [&] {
    if (QVOMGWebClientDelegate* hall = mAccountDelegate ? mAccountDelegate() : nullptr) {
      hall->OnLoginRoomFailed(code, text);
    }
  };
  if (hallFirst) {
    toHall();
    toRoom();
  } else {
    toRoom();
    toHall();
  }
}

// The pending time-out is cancelled first, so it cannot retry a room that answered. mIsSuc is set
// before the delegates hear of success, and the token and state are cast to 32-bit signed.
void QVRoomWebClientManager::OnLoginSuccWithToken(std::uint32_t token, std::uint32_t roomState,
                                                  std::uint32_t roomProperty, const std::string& topic,
                                                  const std::string& salutatory, const std::string& roomPsw) {
  mSession.loop().cancelDelayed(this, kLoginTimeOutKey);
  if (mIsSuc) {
    Log("room login: a second answer for the same entry; ignored");
    return;
  }
  const std::shared_ptr<QVCurrentRoomItem> room = currentRoom();
  if (!room) return;
  mSession.uitily().setUserSwitchViedoIndex(true);
  mWeb.promotionManager().start();
  mIsSuc = true;
  room->setValusWithToken(static_cast<std::int32_t>(token), static_cast<std::int32_t>(roomState), roomProperty,
                          topic, salutatory);
  room->setPassword(roomPsw);
  if (const std::shared_ptr<QVCurrentUserItem> user = currentUser()) user->addRecentRoom(room->ID(), room->name());
  OnLoginRoomSucc();
  // Goes through the session poster, so the media is not opened if the room is left before the
  // call runs.
  sessionPoster().post([](QVRoomWebClientManager& manager) {
    if (manager.mMedia != nullptr) manager.mMedia->openAvsMedia();
  });
  // The hall opens the room window on OnLoginRoomSucc, which is the delegate
  // by now.
  if (!salutatory.empty() && mIsSuc && mDelegate != nullptr) {
    mDelegate->OnPublicChatNotify(QVPublicNoticeMessageItem::initWithManagerID(
        0, 0, QVPublicNoticeMessageItem::kPlainText, salutatory, &mSession));
  }
}

void QVRoomWebClientManager::OnLoginRoomSucc() {
  // The gift catalogue is fetched kGiftListDelay (2 s) after entry; roomLogOut cancels the fetch
  // if the room is left first.
  postDelayed(kGiftListKey, kGiftListDelay, [](QVRoomWebClientManager& manager) { manager.GiftList(); });
  if (mDelegate != nullptr) mDelegate->OnLoginRoomSucc();
  if (QVOMGWebClientDelegate* hall = mAccountDelegate ? mAccountDelegate() : nullptr) hall->OnLoginRoomSucc();
}

// After entry, a login failure is handled as a lost connection and leads to reconnection.
// Otherwise a full room gets this manager's own text, any other code the server's text, and the
// room window is told first.
void QVRoomWebClientManager::OnLoginFailed(std::uint8_t code, const std::optional<std::string>& errorString) {
  mSession.loop().cancelDelayed(this, kLoginTimeOutKey);
  if (mIsSuc) {
    // The room was entered already: it is entered again.
    reConnectionRoom(kReconnectDelay);
    return;
  }
  // The kernel leaves the refused room, and nothing more is tried.
  roomLogOut();
  const std::optional<std::string> text = code == kRoomFull ? std::optional<std::string>(kRoomFullText) : errorString;
  reportLoginRoomFailed(code, text, false);
}

void QVRoomWebClientManager::OnConnetAborted() {
  Log("OnConnetAborted");
  // While entering, the entry's own time-out tries again.
  if (!mIsSuc) return;
  mSession.loop().cancelDelayed(this, kLoginTimeOutKey);
  reConnectionRoom(kReconnectDelay);
}

// Leave and reconnection.

void QVRoomWebClientManager::roomLogOut() {
  mIsSuc = false;
  mIsOnMic = false;
  mIsApplyMic = false;
  mSession.loop().cancelAllDelayed(this);
  // The cool-down's end was among the calls dropped: flowers must not stay
  // refused in the next room, nor after a reconnection.
  mCanSendFlower = true;
  if (mMedia != nullptr) mMedia->closeAvsMedia();
  mWeb.promotionManager().stop();
  const std::shared_ptr<QVCurrentRoomItem> room = currentRoom();
  if (room && mBaseKernel != nullptr) mBaseKernel->LogoutRoom(static_cast<std::int32_t>(room->ID()));
}

void QVRoomWebClientManager::LogOutRoom() {
  roomLogOut();
  clearData();
}

void QVRoomWebClientManager::clearData() {
  // Also clears the session's room delegate.
  setDelegate(nullptr);
  mWillEnterRoom.reset();
  mIsSuc = false;
  // A new room session: what the old one's operations still post is
  // dropped, and operations not started never run.
  mDataProcessQueue->cancelAll();
  // A fresh queue from the same factory, with the text conversions prepared again.
  mDataProcessQueue = mMakeDataProcessQueue();
  ++mSessionGeneration;
  mCanSendFlower = true;
  mLoginNumLimit = 0;
  mGetRoomIDLimit = 0;
  mIsOnMic = false;
  mIsApplyMic = false;
  if (const std::shared_ptr<QVCurrentUserItem> user = currentUser()) {
    // The signed-in user is listed in its own room, which it holds: the
    // lists go first, or the two would keep each other alive.
    if (const std::shared_ptr<QVCurrentRoomItem> room = user->currentRoomItem()) room->clearUserData();
    user->clearData();
  }
}

void QVRoomWebClientManager::reConnectionRoom(Duration delay) { reconnect(delay, true); }

void QVRoomWebClientManager::reConnectionRoom1(Duration delay) { reconnect(delay, false); }

// roomLogOut clears mIsSuc, so the later enterRoomPart2 passes its guard. Only a lost connection
// shows a tip and posts the notification. The user list is cleared at once, and the window's
// refresh goes through the session poster.
void QVRoomWebClientManager::reconnect(Duration delay, bool lostConnection) {
  roomLogOut();
  const std::shared_ptr<QVCurrentRoomItem> room = currentRoom();
  if (!room) return;
  if (lostConnection) {
    if (mDelegate != nullptr) mDelegate->OnExceptionInfo(kConnectionLostText, kLostConnectionType);
    room->sendPrivateTipMessage(kConnectionLostText);
  }
  room->clearUserData();
  sessionPoster().post([](QVRoomWebClientManager& manager) {
    if (manager.mDelegate != nullptr) manager.mDelegate->OnUserListRefresh();
    manager.postUserNumChange();
  });
  // While offline the retry schedules itself again with the same delay (every 5 s for
  // kReconnectDelay) without limit; once online, it enters again with the usual time-outs.
  postDelayed(kReconnectKey, delay, [delay, lostConnection](QVRoomWebClientManager& manager) {
    if (manager.networkIsDown()) {
      manager.reconnect(delay, lostConnection);
    } else {
      manager.enterRoomPart2();
    }
  });
  if (lostConnection) mSession.notifications().postOnMainLoop(kRoomLostReConnectionNotification);
}

// The message-processing queue.

void QVRoomWebClientManager::addDataProcessOperation(std::function<void(const QVRoomSessionPoster&)> operation) {
  // The poster is taken when the operation is queued, so its results belong to the session current
  // at that moment.
  mDataProcessQueue->async([operation = std::move(operation), poster = sessionPoster()] { operation(poster); });
}

// The account manager's answers.

void QVRoomWebClientManager::OnUserInfo(std::int64_t userID) {
  if (mDelegate != nullptr) mDelegate->OnUserInfo(userID);
}

void QVRoomWebClientManager::OnStoreRoom(std::int32_t roomID, std::uint8_t type, bool isSuc) {
  if (mDelegate != nullptr) mDelegate->OnStoreRoom(roomID, type, isSuc);
}

// The push server.

void QVRoomWebClientManager::OnMpsNotifyWithData(const std::optional<std::string>& text) {
  // No text means the data could not be decoded. Only balance-gain notices are acted on; every
  // other well-formed notice is ignored without a log. The window is told, then the hall.
  if (!text) {
    Log("push message: not readable in its encoding; dropped");
    return;
  }
  const std::shared_ptr<QVBaseMPSItem> notice = QVBaseMPSItem::noticeWithData(*text);
  if (!notice) {
    Log("push message: no well-formed notice; dropped");
    return;
  }
  if (notice->mpsType() != QVBaseMPSItem::kBalanceGain) return;
  if (const std::shared_ptr<QVCurrentUserItem> user = currentUser()) {
    user->addBalanceValue(notice->values(), notice->userID());
  }
  OnBalanceNotify();
  if (QVOMGWebClientDelegate* hall = mAccountDelegate ? mAccountDelegate() : nullptr) hall->OnOMGUserBalance();
}

void QVRoomWebClientManager::OnBalanceNotify() {
  // The user item posts "BalanceChange" itself when its balance changes.
  if (mDelegate != nullptr) mDelegate->OnBalanceNotify();
}

}  // namespace qv
