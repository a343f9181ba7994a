#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "RoomKernel/SendResult.h"
#include "client/platform/MainLoop.h"
#include "client/services/QVOMGRoomPeer.h"
#include "client/services/QVWebClientEngine.h"
#include "client/services/room/CRoomProcess.h"
#include "client/services/room/QVRoomKernelCallbacks.h"

class IBaseKernel;
class IMediaKernel;
class IMpsKernel;
class ISdkKernel;
class IValueAddedKernel;

namespace qv {

class IWorkQueue;
class QVAVSInfoItem;
class QVCheckIllegalManager;
class QVGiftMessagetItem;
class QVCurrentRoomItem;
class QVCurrentUserItem;
class QVOMGWebClientDelegate;
class QVRoomItem;
class QVRoomMediaPeer;
class QVRoomWebClientDelegate;
class QVRoomWebClientManager;
class QVSession;
class QVUserItem;
class QVWebClientManager;

// How an operation of the room manager's message-processing queue hands its
// results back: to the main loop, and only while the room session that
// queued it lasts. Copyable; any thread.
class QVRoomSessionPoster {
 public:
  // `call` runs later on the main loop, unless the manager is gone or the
  // room was left (LogOutRoom) in between.
  void post(std::function<void(QVRoomWebClientManager&)> call) const;
  std::uint64_t generation() const { return mGeneration; }

 private:
  friend class QVRoomWebClientManager;
  QVRoomSessionPoster(IMainLoop& loop, std::weak_ptr<QVRoomWebClientManager*> alive, std::uint64_t generation)
      : mLoop(&loop), mAlive(std::move(alive)), mGeneration(generation) {}

  IMainLoop* mLoop;
  std::weak_ptr<QVRoomWebClientManager*> mAlive;
  std::uint64_t mGeneration;
};

// The process-wide room manager: it drives the chat-room kernel (set up
// after each account login), enters a room picked in the hall (address
// lookup, password, room login under a time-out with retries), keeps the
// entered room's state in the signed-in user's QVCurrentRoomItem, reconnects
// a lost room, leaves it, keeps the push-server connection and runs the
// room's message-processing queue. The kernel's callbacks reach it through
// its adapters (CRoomProcess) as the QVRoomKernelCallbacks methods; results
// go to one delegate, the room window, and the entry results also to the
// account manager's delegate, the hall. It also fetches the room's gift
// catalogue from the gift web service.
//
// Main thread, but for postSwitchTheard and the session poster.
class QVRoomWebClientManager : public QVOMGRoomPeer, public QVRoomKernelCallbacks, public QVWebClientHTTPDelegate {
 public:
  // Sent to the base and push kernels.
  static constexpr char kClientVersion[] = "2.41.390";
  static constexpr std::uint8_t kClientFlag = 1;
  static constexpr int kClientType = 34;
  // Entry.
  static constexpr Duration kLoginTimeOut = std::chrono::seconds(3);
  static constexpr std::int32_t kMaxLoginRetries = 3;
  static constexpr std::int32_t kMaxAddressRetries = 3;
  static constexpr Duration kReconnectDelay = std::chrono::seconds(5);
  static constexpr Duration kGiftListDelay = std::chrono::seconds(2);
  // Entry results besides the room server's codes.
  static constexpr std::int32_t kNoNetwork = 1001;
  static constexpr std::int32_t kTimedOut = 2;
  static constexpr std::int32_t kRoomFull = 3;
  static constexpr char kNoNetworkText[] = "无法连接网络，请配置您的网络重新尝试！";
  static constexpr char kTimedOutText[] = "连接服务器超时，请您稍后重新尝试！";
  static constexpr char kRoomFullText[] =
      "人数已满，无法进入该房间，开通QuaverStar或贵族可以优先进入房间！";
  static constexpr char kConnectionLostText[] = "与房间失去连接，稍后重连！";
  // Notifications.
  static constexpr char kUserNumChangeNotification[] = "userNumChange";
  static constexpr char kRoomLostReConnectionNotification[] = "RoomLostReConnection";
  static constexpr char kUserInfoChangedNotification[] = "UserInfoChanged";
  // The kinds of a user-enter batch and of a user-info change.
  static constexpr std::uint8_t kEnterList = 0;
  static constexpr std::uint8_t kEnterOne = 1;
  static constexpr std::uint8_t kEnterName = 3;
  static constexpr std::uint8_t kEnterPhoto = 4;
  static constexpr std::uint8_t kEnterState = 5;
  static constexpr std::uint8_t kEnterPower = 7;
  static constexpr std::int32_t kInfoPhoto = 0;
  static constexpr std::int32_t kInfoName = 1;
  // Notice types.
  static constexpr std::int32_t kUserLeftNotice = 14;
  static constexpr std::uint8_t kLeaveWithReason = 1;
  // Chat: SendChat's answers, in the order it checks, then the results of
  // the queued send (OnSendChatResult). A send the kernel did not take
  // reports kNoNetwork (no room connection) or kChatTooLong.
  static constexpr std::int32_t kChatEmpty = 4;
  static constexpr std::int32_t kChatGuest = 1003;
  static constexpr std::int32_t kChatMuted = 1;
  static constexpr std::int32_t kChatSelfHidden = 2;
  static constexpr std::int32_t kChatTargetHidden = 6;
  static constexpr std::int32_t kChatNoTarget = 3;
  static constexpr std::int32_t kChatQueued = 5;
  static constexpr std::int32_t kChatSent = -1;
  static constexpr std::int32_t kChatForbidden = 4;
  static constexpr std::int32_t kChatPublicClosed = 5;
  static constexpr std::int32_t kChatTooLong = 7;
  // Bytes of a chat text (mood, control or content) without its terminator.
  static constexpr std::size_t kChatTextBytes = 1024;
  // Mics: appleMic's answers besides kMicRequested and kNoNetwork; the state
  // switches answer kMicNoPower, kNoNetwork or kMicRequested;
  // sendSpeakerInfoWithIndex kSpeakerInfoSent, kSpeakerNoMic or kNoNetwork.
  static constexpr std::int32_t kMicRequested = -1;
  static constexpr std::int32_t kMicGuest = 1003;
  static constexpr std::int32_t kMicHidden = 1004;
  static constexpr std::int32_t kMicQueueFull = 11;
  static constexpr std::int32_t kMicNoKernel = 10;
  static constexpr std::int32_t kMicNoPower = 1;
  static constexpr std::int32_t kSpeakerInfoSent = 1;
  static constexpr std::int32_t kSpeakerNoMic = 2;
  static constexpr std::size_t kMaxMicQueue = 60;
  static constexpr std::int32_t kMicCount = 4;
  static constexpr std::uint8_t kMicStateAudio = 1;
  static constexpr std::uint8_t kMicStateVideo = 2;

  struct Environment {
    QVSession* session = nullptr;       // must outlive the manager
    QVWebClientManager* web = nullptr;  // the address lookup and the statistics; must outlive the manager
    // The room kernel, asked for at the first set-up; null when there is
    // none. What it answers must outlive the manager.
    std::function<ISdkKernel*()> kernel;
    // The account manager's delegate (the hall) at the time of asking; may
    // answer null.
    std::function<QVOMGWebClientDelegate*()> accountDelegate;
    // A new message-processing queue, one per room session.
    std::function<std::unique_ptr<IWorkQueue>()> dataProcessQueue;
    // The forbidden-word filter of chat, loudspeakers and broadcasts; must
    // outlive the manager. Null: no text is held to hold a forbidden word.
    const QVCheckIllegalManager* illegal = nullptr;
    // The gift web service's base address ("http://host[:port]").
    std::string giftHost;
  };

  explicit QVRoomWebClientManager(Environment environment);
  // Scheduled calls and results on their way are dropped, and the kernel
  // stops calling in.
  ~QVRoomWebClientManager() override;
  QVRoomWebClientManager(const QVRoomWebClientManager&) = delete;
  QVRoomWebClientManager& operator=(const QVRoomWebClientManager&) = delete;

  // The process's manager, over the process's kernel (obtained at the first
  // login), session and web-service manager; made on first use and never
  // destroyed. It never reaches the account manager while it is made.
  static QVRoomWebClientManager& defaultWebClient();

  // Not owned; the room window while one is open. Also the session's room
  // delegate. Every LogOutRoom clears it.
  void setDelegate(QVRoomWebClientDelegate* delegate);
  QVRoomWebClientDelegate* delegate() const { return mDelegate; }
  // Not owned; the media manager, once there is one. May be null.
  void setMediaPeer(QVRoomMediaPeer* media) { mMedia = media; }

  // Fields.
  std::shared_ptr<QVRoomItem> willEnterRoom() const { return mWillEnterRoom; }
  bool isSuc() const override { return mIsSuc; }
  bool canSendFlower() const { return mCanSendFlower; }
  std::int32_t loginNumLimit() const { return mLoginNumLimit; }
  std::int32_t getRoomIDLimit() const { return mGetRoomIDLimit; }
  bool isOnMic() const { return mIsOnMic; }
  bool isApplyMic() const { return mIsApplyMic; }
  // Any thread: the media manager marks a joined media server.
  bool isQueryAvsSuc() const { return mIsQueryAvsSuc.load(); }
  void setIsQueryAvsSuc(bool joined) { mIsQueryAvsSuc.store(joined); }

  // Set-up, after each account login.
  void createRoomObject() override;
  void setUserInfo() override;
  // Type 0 (photo number) or 1 (name) goes to the room; false without a
  // kernel.
  bool modifyUserInfoWithType(std::int32_t type, const std::string& value) override;
  // The push server of the kernel's endpoints.
  void ConnectMps() override;
  void closeConnectMPS();
  // Runs the kernel's queued work; its callbacks run inside.
  void switchTheard();
  void postSwitchTheard() override;

  // Entry and leave, from the hall.
  // False at once without a network (nothing changes); else the previous
  // room is left, `room` becomes the entered room and its address is asked
  // for.
  bool loginRoom(const QVRoomItem& room);
  // The address lookup's answer is in the entered room.
  void enterRoom();
  // The password the user typed for a locked room.
  void enterRoomWithPassword(const std::string& password);
  void onGetRoomLoginInfoFailed(const std::string& reason);
  // Leaves the room and forgets it (a new room session starts).
  void LogOutRoom() override;
  // Leaves the room, keeping it.
  void roomLogOut() override;
  // Enters the room again after `delay`, repeating while offline: after a
  // lost connection (with a tip), and after an account re-login (without).
  void reConnectionRoom(Duration delay);
  void reConnectionRoom1(Duration delay) override;

  // The message-processing queue: `operation` runs off the main thread, one
  // after the other in the order queued; what it posts reaches the main loop
  // only while this room session lasts.
  void addDataProcessOperation(std::function<void(const QVRoomSessionPoster&)> operation);
  // Changes at every LogOutRoom.
  std::uint64_t sessionGeneration() const { return mSessionGeneration; }

  // Chat. Answers at once (kChatEmpty ... kChatQueued); a queued send
  // reports later through OnSendChatResult. `chatType` 0 public, 2 private
  // to `ID`, 4 passed through raw; `isPublic`: a message to `ID` that the
  // room sees too. A text longer than the room takes (kChatTextBytes in its
  // encoding) is cut, and shown to its sender as it goes out.
  std::int32_t SendChat(std::int64_t chatType, std::int64_t ID, const std::string& content, bool isPublic);
  // `text` (UTF-8) as far as the room takes it: cut on a character's end to
  // kChatTextBytes in the room's encoding. Text that is no UTF-8 is returned
  // as it is.
  static std::string fittedChatText(std::string_view text);
  // The anti-advertising test of received chat, and its digit rule.
  bool isHasWrongInfo(std::string_view text) const;
  static bool isExistChar(std::string_view text);

  // Mics and media servers.
  std::int32_t appleMic();
  bool manageMicWithUserID(std::int64_t userID, std::int32_t type, std::int32_t index);
  bool stopSpeak();
  // Any thread: the media manager announces the user's streams on a mic.
  std::int32_t sendSpeakerInfoWithIndex(std::int32_t index);
  // Switches the mic's audio (kMicStateAudio) or video on or off; the second
  // form does it for every mic.
  std::int32_t ManageMicState(std::uint8_t type, std::int32_t index, bool value);
  std::int32_t ManageMicState(std::uint8_t type, bool value);
  // Any thread (a media-engine thread): tells the room which media server
  // the user joined; false when nothing was sent.
  bool ChangeAvsNodify();
  void getAllAvsNetDelay();
  // Any thread: the media manager's measurements, for the room window.
  void OnCalcTRR(std::shared_ptr<QVAVSInfoItem> server);
  void OnNetworkLostRateWithMicIndex(std::int32_t micIndex);

  // The gift catalogue of the entered room. Virtual: the tests count the
  // requests.
  // Flowers, gifts, loudspeakers and broadcasts
  // (QVRoomWebClientManagerGifts.cpp). Each answers at once: 1 sent (-1 for
  // a broadcast), kNoNetwork when there is no network or the room
  // connection took nothing, kNotSent when the kernel refused the record,
  // or the request's own refusal.
  static constexpr std::int32_t kSent = 1;
  static constexpr std::int32_t kNotSent = 1006;
  static constexpr std::int32_t kForbiddenWord = 1002;
  static constexpr std::int32_t kGuest = 1003;
  static constexpr std::int32_t kHidden = 1004;
  static constexpr Duration kFlowerCoolDown = std::chrono::seconds(5);
  static constexpr Duration kGiftListRetryDelay = std::chrono::seconds(30);
  static constexpr Duration kGiftNoticeHold = std::chrono::seconds(3);
  static constexpr char kGiftListPath[] = "/interface/getgiftlist.php";
  // Flowers for `toID`: 2 the room allows none, 3 the user may send none, 4
  // the cool-down after the last flowers runs. The user sees them at once.
  std::int32_t SendFlowerWithToID(std::int64_t toID, std::int32_t flowerIndex);
  // The same with a random one of the 41 flowers.
  std::int32_t SendFlowerWithToID(std::int64_t toID);
  // `useCount` of a gift for `toID`: 2 the user is hidden, 4 the receiver is
  // not in the room, 5 the gift is for other professions, 3 the receiver is
  // hidden.
  std::int32_t SendGift(std::int64_t toID, std::int64_t giftID, const std::string& giftName, std::int32_t useCount);
  // A small (4) or big (5) loudspeaker with `content`, its faces as face
  // codes; the control string is written here, `control` is not used.
  std::int32_t SendLoudSpeaker(std::int32_t type, const std::optional<std::string>& control,
                               const std::string& content);
  // A manager's broadcast to the room: 3 power below 6, 1 hidden, 2 a
  // forbidden word; -1 sent.
  std::int32_t sendBroadCast(const std::string& text);
  // The gift catalogue of the entered room, later on the main loop.
  // Virtual: the tests count the requests.
  virtual void GiftList();
  // The gift service's answers.
  void receiveData(const Notification& notification) override;
  void receiveErro(const Notification& notification) override;

  // User management and room settings (QVRoomWebClientManagerManagement.cpp).
  // A user of power 6 and above hides or shows; false when nothing was sent.
  bool changeHermitState(bool hermit);
  // Type `type` on `target`: 3 the target is the user, 1 not enough power, 2
  // the target's power is not below the user's; -1 sent.
  std::int32_t manageUserWithUserID(const QVUserItem& target, std::int32_t type, std::int32_t otherParam,
                                    const std::string& text);
  // Switches the room's flowers (0) or public chat (1): 1 not enough power;
  // -1 sent.
  std::int32_t modifyRoomStateRQ(std::int32_t kind, bool enable);
  // The room's lock, password, topic and welcome text: 1 not enough power;
  // -1 sent.
  std::int32_t modifyRoomProperty(bool locked, const std::string& password, const std::string& topic,
                                  const std::string& salutatory);

  // The account manager's answers the room window shows too.
  void OnUserInfo(std::int64_t userID) override;
  void OnStoreRoom(std::int32_t roomID, std::uint8_t type, bool isSuc) override;

  // The kernel's callbacks (QVRoomKernelCallbacks).
  void OnConnetAborted() override;
  void OnLoginSuccWithToken(std::uint32_t token, std::uint32_t roomState, std::uint32_t roomProperty,
                            const std::string& topic, const std::string& salutatory,
                            const std::string& roomPsw) override;
  void OnLoginFailed(std::uint8_t code, const std::optional<std::string>& errorString) override;
  void OnVisitorUserInfo(std::int64_t userID, const std::string& nickName, std::uint16_t photoNum) override;
  void OnUserLeave(std::int64_t userID, std::uint8_t type, const std::string& reason) override;
  void OnFlowerFrom(std::int64_t fromID, std::int64_t toID, std::uint32_t flowerIndex) override;
  void OnChatMessage(std::uint8_t chatType, std::int64_t fromID, std::int64_t toID, const std::string& mood,
                     const std::string& control, const std::string& content) override;
  void OnBroadCast(std::int64_t fromID, const std::string& castContent) override;
  void OnChatVerifyCode(const std::string& address) override;
  void OnUserBeOperatedNotify(std::int64_t managerID, std::int64_t userID, std::uint8_t opType,
                              const std::string& describe) override;
  void OnRoomPropertyChangedNotify(std::int64_t operatorID, const std::string& topic, const std::string& salutatory,
                                   const std::optional<std::string>& extPassword, bool extLocked,
                                   bool extEnabled) override;
  void OnRoomStateChangedNotify(std::int64_t operatorID, std::uint16_t propType, bool value) override;
  void OnUserHermitStateChanged(std::int64_t userID, bool hermitState) override;
  void OnUserInfoChanged(std::int64_t userID, std::uint8_t type, const std::string& value) override;
  void OnUserGeneralInfo(std::int64_t userID, std::uint16_t type) override;
  void OnPeerNotify(std::int64_t userID, std::uint32_t peerLevel, bool isNewUser) override;
  void OnSellerNotify(std::int64_t userID, bool isNewUser) override;
  void OnManageUserResult(std::int64_t userID, std::uint32_t type, std::uint32_t result,
                          const std::string& description) override;
  void OnUserDataEx(const QVUserDataEx& data) override;
  void OnUserEnter(std::int64_t userID, const std::string& nickName, std::uint16_t photoNum, std::uint8_t power,
                   std::uint32_t userState, std::uint8_t voiceState, std::uint8_t flag, bool isLast) override;
  void OnMicOrderList(const std::vector<std::int64_t>& userIDs) override;
  void OnMicItem(std::uint8_t index, std::uint8_t supportVideo, std::uint16_t micState, std::uint16_t timeLen,
                 std::int64_t managerUserID, std::uint32_t speakTime, const RKN_STRU_AUDIO_CONFIG& audioConfig,
                 const RKN_STRU_VIDEO_CONFIG& videoConfig) override;
  void OnMicCount() override;
  void OnDstUserID(std::int64_t dstUserID, std::int64_t speakerID, std::uint8_t micIndex,
                   const RKN_STRU_VIDEO_INFO& videoInfo, const RKN_STRU_AUDIO_INFO& audioInfo) override;
  void OnSpeakerList() override;
  void OnApplyMicRs(std::uint8_t result) override;
  void OnBeginSpeak(std::uint8_t micIndex) override;
  void OnGiveMic(std::int64_t firstUserID, std::int64_t secondUserID) override;
  void OnMicTimeChanged(std::int64_t operatorID, std::uint8_t index, std::uint32_t minute) override;
  void OnManageMicStateNotify(std::int64_t operatorID, std::uint8_t index, std::uint8_t type, bool state) override;
  void OnAVSChangedType(std::uint32_t type, const std::vector<QVAvsEntry>& avsList) override;
  void OnSendGiftResult(std::uint8_t result, std::int64_t userID, std::int64_t giftID, const std::string& giftName,
                        std::uint32_t count) override;
  void OnGiftNotifyWithFromId(const QVGiftNotice& notice) override;
  void OnBalanceNotify(std::uint32_t balance) override;
  void OnLoudSpeakerResult(std::uint8_t result, const std::optional<std::string>& reason) override;
  void OnLoudSpeakerNotify(const QVLoudSpeakerNotice& notice) override;
  void OnLoudSpeaker2011Notify(const QVLoudSpeakerNotice& notice) override;
  void OnAwardBIGsurprise(const QVBigAward& award) override;
  void OnAwardPropInfo(std::int64_t userID, const std::string& userName, std::int64_t giftID, std::uint32_t maxTimes,
                       std::int32_t multiple, std::int32_t times) override;
  void OnAwardPropList(const std::vector<QVAwardProp>& list, std::uint32_t packMark, std::int64_t giftID) override;
  void OnFireWorksNotify(std::int64_t userID, const std::string& userName, std::int64_t giftID,
                         std::uint32_t useCount, std::int64_t gainPoint) override;
  void OnMpsNotifyWithData(const std::optional<std::string>& text) override;

 private:
  std::shared_ptr<QVCurrentUserItem> currentUser() const;
  std::shared_ptr<QVCurrentRoomItem> currentRoom() const;
  bool networkIsDown() const;
  // Runs `call` on the main loop later (after `delay`), while this manager
  // lives; LogOutRoom and roomLogOut cancel the delayed ones.
  void post(std::function<void(QVRoomWebClientManager&)> call);
  void postDelayed(std::string key, Duration delay, std::function<void(QVRoomWebClientManager&)> call);
  QVRoomSessionPoster sessionPoster();

  // The entry road.
  void enterRoomPart2();
  void enterRoomPart3();
  void loginRoomOutTime();
  void OnLoginRoomSucc();
  // Tells the failure to the room delegate and the hall, in that order or
  // the other.
  void reportLoginRoomFailed(std::int32_t code, const std::optional<std::string>& text, bool hallFirst);
  void reconnect(Duration delay, bool lostConnection);
  void clearData();
  void OnBalanceNotify();

  // Gifts and flowers.
  void openSendFlower();
  void addFlowerMessageItemWithFromID(std::int64_t fromID, std::int64_t toID, std::int32_t flowerIndex);
  void GiftListPart2();
  // The gift-list address of the entered room; none without a room.
  std::optional<std::string> giftListAddress() const;
  void getGiftListResult(const std::string& body);
  void retryGiftList();
  void delayGiftMessageItem(std::shared_ptr<QVGiftMessagetItem> message);
  // What a request whose record the kernel did not queue answers.
  static std::int32_t notSentResult(roomkernel::ESendResult sendResult);
  bool forbiddenWord(std::string_view text) const;

  // The user lists.
  void postUserNumChange();
  void addPeerMessageItem(std::int64_t userID, bool isNew);

  // Mics: whether the user still holds a mic and speaks on `micIndex` as the
  // media manager knows it (which keeps its mic after speaking stops).
  bool mediaSpeaksOn(std::int32_t micIndex) const;
  // Runs `call` on the media manager later on the main loop, while this room
  // session lasts.
  void postToMedia(std::function<void(QVRoomMediaPeer&)> call);

  QVSession& mSession;
  QVWebClientManager& mWeb;
  const std::function<ISdkKernel*()> mKernelSource;
  const std::function<QVOMGWebClientDelegate*()> mAccountDelegate;
  const std::function<std::unique_ptr<IWorkQueue>()> mMakeDataProcessQueue;
  const QVCheckIllegalManager* const mIllegal;
  const std::string mGiftHost;
  CRoomProcess mProcess{*this};

  QVRoomWebClientDelegate* mDelegate = nullptr;
  QVRoomMediaPeer* mMedia = nullptr;
  // Obtained at the first set-up; they never change afterwards.
  ISdkKernel* mKernel = nullptr;
  IBaseKernel* mBaseKernel = nullptr;
  // Read by media-engine threads too.
  std::atomic<IMediaKernel*> mMediaKernel{nullptr};
  IValueAddedKernel* mValueAddedKernel = nullptr;
  IMpsKernel* mMpsKernel = nullptr;

  std::shared_ptr<QVRoomItem> mWillEnterRoom;
  bool mIsSuc = false;
  bool mCanSendFlower = true;
  std::int32_t mLoginNumLimit = 0;
  std::int32_t mGetRoomIDLimit = 0;
  bool mIsOnMic = false;
  bool mIsApplyMic = false;
  std::atomic<bool> mIsQueryAvsSuc{false};
  std::unique_ptr<IWorkQueue> mDataProcessQueue;
  std::uint64_t mSessionGeneration = 0;

  // Whether a run of the kernel's work is posted and has not started.
  std::atomic<bool> mSwitchPosted{false};
  // Posted and scheduled calls run only while this lives.
  std::shared_ptr<QVRoomWebClientManager*> mAlive;
};

}  // namespace qv
