#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "client/services/media/QVMediaWebclientManger.h"
#include "client/services/room/QVRoomWebClientDelegate.h"
#include "ui/core/QMBaseWindowController.h"
#include "ui/core/room/QMChatDocument.h"
#include "ui/core/video/QVShowVideoState.h"

namespace qv {
class Paths;
class QVAVSInfoItem;
class QVCurrentRoomItem;
class QVCurrentUserItem;
class QVMicInfoItem;
class QVSession;
}  // namespace qv

namespace qv::ui {

class IRoomInputServices;
class IRoomInputView;
class IRoomManagePanelView;
class IRoomManageServices;
class IRoomWindowServices;
class IUserListView;
class QMRoomManagePanels;
class QMUserListController;
class QMLoudSPeakExchangeItem;
class QVPrivateChatExchangeItem;
class QVPublicMessageExchangeItem;
class QVVideoFrameSlot;
class RoomInputController;
struct QMFaceContext;
struct YXTextContext;

// The three chat logs of the room window.
enum class ChatDocumentKind { kPublic, kPrivate, kLoudSpeak };

// The count of unread private lines while the room window is minimised,
// where the system shows such a count (the desktop's badge, or the
// window's title).
class IUnreadBadge {
 public:
  virtual ~IUnreadBadge() = default;
  // 0 while none is shown.
  virtual std::int64_t badgeCount() const = 0;
  // Nothing removes the badge.
  virtual void setBadgeCount(std::optional<std::int64_t> count) = 0;
};

// The manager buttons of one mic.
struct MicManagerButtons {
  bool take = false;
  bool back = false;
  bool close = false;
  friend bool operator==(const MicManagerButtons&, const MicManagerButtons&) = default;
};

// The room window's widgets as its controller drives them. Mics are 1, 2
// and 3. The Qt library implements it; tests record the calls. Main thread
// only, but for videoFrameSlot's slots.
class IRoomWindowView {
 public:
  virtual ~IRoomWindowView() = default;

  // Where mic `mic`'s video view takes its pictures; the slot outlives the
  // view.
  virtual std::shared_ptr<QVVideoFrameSlot> videoFrameSlot(int mic) = 0;
  // The one-mic layout: mic 1's controls take the places of mic 2's, and
  // the controls of mics 2 and 3 hide for good.
  virtual void useOneMicLayout() = 0;
  virtual void reInitVideoView(int mic, const std::shared_ptr<QVMicInfoItem>& item) = 0;
  virtual void setVideoViewMic(int mic, const std::shared_ptr<QVMicInfoItem>& item) = 0;
  virtual void updateShowVideoType(int mic) = 0;
  virtual void setSpeakerName(int mic, const std::string& name) = 0;
  virtual void setManagerButtons(int mic, const MicManagerButtons& enabled) = 0;
  virtual void setMicVideoImage(int mic, const std::string& image) = 0;
  virtual void setMicAudioImage(int mic, const std::string& image) = 0;
  // Mic 0 is the own line (networkStateButton).
  virtual void setNetworkImage(int mic, const std::string& image) = 0;
  // Counter 0 is recvTotalNum, 1 to 6 recvTotalNum1 to recvTotalNum6.
  virtual void setRecvTotalText(int counter, const std::string& text) = 0;

  virtual void setApplyMicImage(const std::string& image) = 0;
  // Volumes run from 0 to 1.
  virtual float playbackVolume() const = 0;
  virtual void setPlaybackVolume(float volume) = 0;
  virtual void setSoundMuteImage(const std::string& image) = 0;
  virtual float microphoneVolume() const = 0;
  virtual void setMicrophoneVolume(float volume) = 0;
  virtual void setMicrophoneMuteImage(const std::string& image) = 0;

  // Hidden, or shown with its image and title.
  virtual void setHermitButton(const std::optional<std::pair<std::string, std::string>>& imageAndTitle) = 0;
  virtual void showWindowTitle(const std::string& title) = 0;
  virtual void setMainSplitPosition(int position) = 0;
  // No control keeps the keyboard.
  virtual void clearFirstResponder() = 0;
  // The delegates the view's own widgets hold (the handle views, the web
  // views) are cleared, and the window closes.
  virtual void closeWindow() = 0;

  // The shared music window, a child of the room window ordered above it,
  // or closed and let go. Nothing while the music window does not exist.
  virtual void showMusicWindow() = 0;
  virtual void closeMusicWindow() = 0;

  // The chat input and room actions' widgets; none without them.
  virtual IRoomInputView* inputView() { return nullptr; }

  // The chat logs. A log is shown afresh as `emptyDocument` (its head and
  // tail), with the application's pictures folder as its base, and then
  // `fragments` after each other, oldest first. Each later line is added to
  // the shown log by appendChatFragment, the `cut` oldest fragments going
  // first, without loading the log again. Whenever lines were added the view
  // scrolls to its end.
  virtual void loadChatDocument(ChatDocumentKind kind, const std::string& emptyDocument,
                                const std::vector<std::string>& fragments) = 0;
  virtual void appendChatFragment(ChatDocumentKind kind, const std::string& fragment, std::size_t cut) = 0;
  virtual bool isMiniaturized() const = 0;
  // The recent-user pop-up: "大家" and the recent partners, entry
  // `selected` chosen.
  virtual void setRecentUsers(const std::vector<std::string>& titles, int selected) = 0;
};

// The media-server line window, once it exists.
class ISwitchAvsWindow {
 public:
  virtual ~ISwitchAvsWindow() = default;
  virtual void updateAvsInfoListContentWithAvsItem(const std::shared_ptr<QVAVSInfoItem>& server) = 0;
  virtual void updateAvsInfoListContent() = 0;
  virtual void OnConnMediaServerDone() = 0;
  // No media server could be joined: a switch under way has ended.
  virtual void OnConnMediaServerFailed() {}
  // A child window of the room window, ordered above it.
  virtual void showAboveRoomWindow() = 0;
  virtual void close() = 0;
};

// What the room window works with besides the base window's services.
struct RoomWindowEnvironment {
  QVSession* session = nullptr;                // the current user and room, the settings; must outlive it
  IRoomWindowServices* services = nullptr;     // must outlive the controller
  // Makes the line window on first use; empty while there is none to make.
  std::function<std::unique_ptr<ISwitchAvsWindow>()> makeSwitchAvsWindow;
  // The chat input and room actions (RoomInputController), when both are
  // given and the view has their widgets; must outlive the controller.
  IRoomInputServices* inputServices = nullptr;
  const QMFaceContext* faces = nullptr;
  // The hall's recharge window; empty while there is no hall.
  std::function<void()> showRecharge;
  // Runs the chat client's command line; false when it could not start.
  std::function<bool(const std::string& command)> runCommand;
  // The user list and the management panel, when all three are given; they
  // must outlive the controller.
  IRoomManageServices* manageServices = nullptr;
  IUserListView* userListView = nullptr;
  IRoomManagePanelView* managePanelView = nullptr;
  // Told of a user chosen in the list or on a mic once the user is the chat
  // target; may be empty.
  std::function<void(const std::shared_ptr<QVUserItem>&)> chatWith;
  // Enters another room from a room link of the chat documents: the hall's
  // loginRoomWithName:roomID: (an empty name, the room's id). Empty while
  // there is no hall.
  std::function<void(const std::string& name, std::int64_t roomID)> loginRoomWithName;
  // The chat logs' fonts, pictures and face server; must outlive the
  // controller.
  const YXTextContext* textContext = nullptr;
  // Where the chat style sheet is read; must outlive the controller.
  const Paths* paths = nullptr;
  // Where the count of unread private lines shows; may be null.
  IUnreadBadge* unreadBadge = nullptr;
  // After a notice: the room settings view reads its values again, and the
  // room's topic shows again. Either may be empty.
  std::function<void()> updateRoomSettings;
  std::function<void()> showRoomTopic;
};

// The window of the entered room: the mic area (one or three mics, each
// with its video, its receive switches and manager buttons), speaking
// (applying for a mic, the speaking mode, the music window), the playback
// and microphone volumes, the line-quality icons and receive counters. It is
// the room manager's and the media manager's delegate while it is open.
//
// Main thread, but for playMicVideo, which arrives on the engine's video
// thread: it reads only a snapshot of the room (mic count, current mic, the
// "switchVedio" setting) kept in atomics by the main thread, and copies the
// frame into the video view's slot.
class QMRoomWindowController : public QMBaseWindowController,
                               public QVRoomWebClientDelegate,
                               public QVMediaWebclientMangerDelegate {
 public:
  static constexpr int kMicCount = 3;
  // Manager buttons carry 999 plus their mic's index as their tag.
  static constexpr int kManagerButtonTagBase = 999;
  // Own power levels.
  static constexpr std::int32_t kManagerPower = 6;
  static constexpr std::int32_t kNoManagePower = 254;
  // Speaking modes (the pop-up's entries, in this order).
  static constexpr int kModeSing = 0;
  static constexpr int kModeChat = 1;
  static constexpr int kModePlayMusic = 2;
  static constexpr float kFirstLaunchVolume = 0.5F;
  static constexpr int kMainSplitPosition = 218;
  static constexpr char kMainSplitIdentifier[] = "mainSplit";

  static constexpr char kApplyImage[] = "Btn_apply_mic";
  static constexpr char kUnApplyImage[] = "Btn_unApply_mic";
  static constexpr char kVideoOpenImage[] = "Btn_home_video_open.png";
  static constexpr char kVideoCloseImage[] = "Btn_home_video_close.png";
  static constexpr char kAudioOpenImage[] = "Btn_home_volume";
  static constexpr char kAudioCloseImage[] = "Btn_home_volume_close";
  static constexpr char kSoundImage[] = "Btn_room_play_volume.png";
  static constexpr char kSoundMutedImage[] = "Btn_room_play_volume_close.png";
  static constexpr char kMicrophoneImage[] = "Btn_room_microphone_volume";
  static constexpr char kMicrophoneMutedImage[] = "Btn_room_microphone_volume_close";
  static constexpr char kHiddenImage[] = "Icon_room_himit";
  static constexpr char kShownImage[] = "Icon_room_unhimit";
  static constexpr char kShowTitle[] = "显身";
  static constexpr char kHideTitle[] = "隐身";

  static constexpr char kApplyFailedText[] = "排麦失败";
  static constexpr char kNoNetworkText[] = "网络不可用,请检查网络设置！";
  static constexpr char kNoPowerText[] = "你没有此权限！";
  static constexpr char kQueueFullText[] = "麦序列表已满，请稍候尝试";
  static constexpr char kGuestText[] = "您目前的身份是游客，注册后再次尝试";
  static constexpr char kHiddenText[] = "隐身中无法进行该操作";
  static constexpr char kNotSpeakingText[] = "请您先上麦再执行此操作！";
  static constexpr char kChatModeText[] = "当前上麦模式为聊天，请切换唱歌或放歌！";
  // Speaking without a device.
  static constexpr char kNoCameraText[] = "没有找到可用的摄像头，您在麦上只有声音。";
  static constexpr char kNoMicrophoneText[] = "没有找到可用的麦克风，无法在麦上发言。";
  static constexpr char kNoDevicesText[] = "没有找到可用的摄像头和麦克风，无法在麦上发言。";

  // `window` and `view` must outlive the controller.
  QMRoomWindowController(ISheetWindow& window, BaseWindowServices services, IRoomWindowView& view,
                         RoomWindowEnvironment environment);
  ~QMRoomWindowController() override;

  // Once the widgets exist, then once the window is loaded: the volumes, the
  // hermit button, the delegates, the title and the split.
  void awakeFromNib();
  void windowDidLoad();
  // Tears the window down: no callback of either manager reaches it
  // afterwards, and no frame once this returns.
  void closeRoomView();

  // The split-view limits of a divider; the proposed position is ignored.
  struct SplitLimits {
    int minimum;
    int maximum;
  };
  static SplitLimits splitLimits(const std::string& identifier);
  // The line-quality icon of a loss rate in percent.
  static std::string networkImage(float lossRate);
  // The manager buttons of mic `mic` for `me` and the mic's `speaker`.
  static MicManagerButtons managerButtons(int mic, const QVUserItem& me, const QVUserItem& speaker);

  // Actions of the window's controls. `mic` is 1 to 3 (the video switch
  // identifies its mic, the audio switch by its tag); `tag` 999 + N.
  void switchMicState(int mic);
  void switchMicAudioState(int mic);
  void takeMic(int tag);
  void backMic(int tag);
  void closeMic(int tag);
  void appleMic();
  void switchSpeakerType(int mode);
  void openLocalMusics();
  void closeLocalMusics();
  void switchVolume();
  void switchMuteSoundState();
  void switchMicrophoneVolume();
  void switchMicrophoneMuteSoundState();
  void setMicrophoneVolume(float volume) { mView.setMicrophoneVolume(volume); }
  void showAvsNetworkView();
  void backgroundClicked() { mView.clearFirstResponder(); }
  void windowDidDeminiaturize();

  // What the video views ask each time they update their show type.
  VideoSwitches videoSwitches();

  // The room manager's callbacks.
  void OnMicList(std::int32_t unused) override;
  void OnSpeakerList() override;
  void OnManageMicStateNotify(bool videoOpen) override;
  void OnApplyMicRs(std::uint8_t result) override;
  void OnBeginSpeak(std::uint8_t micIndex) override;
  void OnStopSpeak() override;
  void OnNetworkLostRateWithMicIndex(std::int32_t micIndex) override;
  void OnCalcTRR(const std::shared_ptr<QVAVSInfoItem>& server) override;
  void OnAVSChangedType() override;
  void OnUserListRefresh() override;
  void OnRecentUserListRefresh() override;
  void OnMicOrderList() override;
  void OnUserInfo(std::int64_t userID) override;
  void OnUserInfoRefresh(std::int64_t userID) override;
  void OnManageUserResult(std::int64_t userID, std::int32_t type, std::int32_t result) override;
  void OnUserBeOperatedNotify(std::int64_t managerID, std::int64_t userID, std::uint8_t opType,
                              const std::optional<std::string>& describe) override;

  // The chat input's and room actions' callbacks, for RoomInputController.
  void OnSendChatResult(std::int32_t result) override;
  void OnSendGiftResult(std::uint8_t result) override;
  void OnGetGiftListSuc() override;
  void OnBalanceNotify() override;
  void OnLoudSpeakerResult(std::uint8_t result, const std::optional<std::string>& reason) override;
  void OnStoreRoom(std::int32_t roomID, std::uint8_t type, bool isSuc) override;

  // The media manager's callbacks; playMicVideo on the engine's video thread.
  void playMicVideo(const std::uint8_t* rgb24, int width, int height, int index) override;
  void OnConnMediaServerDone() override;
  void OnConnMediaServerFailed() override;
  void OnRecvTotalNum(const std::map<std::int64_t, std::uint64_t>& totals) override;
  void OnCaptureDevicesMissing(const QVCaptureMedia::Devices& opened) override;

  // The chat logs' callbacks.
  void OnPublicChatNotify(const std::shared_ptr<QVBaseMessageItem>& message) override;
  void OnPrivateChatNotify(const std::shared_ptr<QVBaseMessageItem>& message) override;
  void OnAwardPropInfo(const QVAwardPropInfo& award) override;
  void OnLoudSpeakerNotify(const std::shared_ptr<QVLoudSpeakMessageItem>& message) override;

  // A link clicked in a chat log, by its absolute address (a link that asks
  // for a new window too). The log never follows it: a user's name makes
  // the user the chat target, a room link enters the room through the hall,
  // a web address opens in the browser, and the rest is refused.
  void openChatLink(const std::string& url);

  // The chat target, the one the input sends to; nothing for everyone.
  const std::shared_ptr<QVUserItem>& currentUserItem() const { return mCurrentUserItem; }
  void setCurrentUserItem(std::shared_ptr<QVUserItem> user) { mCurrentUserItem = std::move(user); }
  // A user picked in the list, on a mic or by a name link becomes the target
  // and the first recent partner.
  void chatWith(const std::shared_ptr<QVUserItem>& user);
  // Entry `index` of the recent-user pop-up: 0 everyone, k the k-th recent
  // partner.
  void switchRecentUserItem(int index);

  const QMChatDocument& chatDocument(ChatDocumentKind kind) const;
  // The log `kind` is shown afresh with every line its document keeps: its
  // page lost what it showed.
  void showChatLogAgain(ChatDocumentKind kind) { reloadChatDocument(kind); }
  // The public and private logs' head: the chat style sheet and what the
  // logs may load.
  std::string privateChatHeadString() const;
  static std::string loudSpeakHead();
  // The fragment of a system loudspeaker line: "text|http..." as a red link
  // to the address behind the trumpet; the text alone when the address is
  // no web address; nothing without the separator.
  static std::optional<std::string> loudSpeakSystem(std::string_view content);

  // The loudspeaker document belongs to the service, not to the room: the
  // hall hands the old window's text, insertion index and fragment lengths
  // to the window of the next room. Once all three agree the window shows
  // that document.
  const std::optional<std::string>& loudspeakMutString() const { return mLoudSpeak.text(); }
  void setLoudspeakMutString(std::optional<std::string> text);
  std::uint64_t loudSpeakInsertIndex() const { return mLoudSpeak.insertIndex(); }
  void setLoudSpeakInsertIndex(std::uint64_t index);
  const std::vector<std::uint64_t>& loudSpeakList() const { return mLoudSpeak.lengths(); }
  void setLoudSpeakList(std::vector<std::uint64_t> lengths);

  static constexpr char kUserLeftText[] = "该用户已离开房间！";
  static constexpr char kEveryoneTitle[] = "大家";
  // What the documents may do: no script, frame, plug-in or form; styles
  // only from the document; pictures from the pictures folder and the web
  // (the web view lets only the service's picture hosts through).
  static constexpr char kContentSecurityPolicy[] =
      "default-src 'none'; img-src file: http: https:; style-src 'unsafe-inline'; font-src file:; "
      "base-uri file:; form-action 'none'";

  bool isMute() const { return mIsMute; }
  int speakerType() const { return mSpeakerType; }
  bool isStartSpeak() const { return mIsStartSpeak; }
  bool isClosed() const { return mClosed; }
  ISwitchAvsWindow* switchAvsWindow() const { return mSwitchAvsWindow.get(); }
  // The chat input and room actions; null without their widgets.
  RoomInputController* input() const { return mInput.get(); }
  // Null unless the environment gave their views.
  QMUserListController* userList() const { return mUserList.get(); }
  QMRoomManagePanels* managePanels() const { return mManagePanels.get(); }

 protected:
  std::shared_ptr<QVCurrentUserItem> currentUser() const;
  // Whether the user could be heard on a mic now; if not, a tip says what
  // is missing.
  bool canSpeak();
  std::shared_ptr<QVCurrentRoomItem> currentRoom() const;
  IRoomWindowView& view() const { return mView; }
  const RoomWindowEnvironment& environment() const { return mEnvironment; }

 private:
  void makeUserParts(ISheetWindow& window);
  // The mic entry of mic `mic` (1 to 3) while the list holds it.
  std::shared_ptr<QVMicInfoItem> micEntry(int mic) const;
  void updateManageMicStates();
  struct ReceiveSwitch;
  void switchReceiving(int mic, const ReceiveSwitch& which);
  void updateHermitButton();
  // Re-reads what the frame path goes by.
  void refreshFrameSnapshot();
  void updateVideoViews();
  void sendPrivateTip(const std::string& text) const;
  bool isMusicMode() const { return mSpeakerType == kModeSing || mSpeakerType == kModePlayMusic; }

  IRoomWindowView& mView;
  const RoomWindowEnvironment mEnvironment;
  IRoomWindowServices& mServices;

  // Main thread.
  bool mIsMute = false;
  int mSpeakerType = kModeChat;
  bool mIsStartSpeak = false;
  // The mic the user was let speak on, and the one the user speaks on
  // without a camera (0 for none).
  int mSpeakingMic = 0;
  int mSoundOnlyMic = 0;
  bool mOneMicLayout = false;
  bool mClosed = false;
  std::unique_ptr<ISwitchAvsWindow> mSwitchAvsWindow;
  std::unique_ptr<RoomInputController> mInput;
  std::unique_ptr<QMUserListController> mUserList;
  std::unique_ptr<QMRoomManagePanels> mManagePanels;
  bool mLoaded = false;

  // The chat logs.
  void addChatFragment(ChatDocumentKind kind, std::string_view fragment);
  void reloadChatDocument(ChatDocumentKind kind);
  void showHandedOverLoudSpeak();
  void selectChatUser(std::int64_t userID);
  void updateRecentUsers();
  QMChatDocument& document(ChatDocumentKind kind);
  std::string headOf(ChatDocumentKind kind) const;
  QMChatDocument mPublic;
  QMChatDocument mPrivate;
  QMChatDocument mLoudSpeak;
  std::unique_ptr<QVPublicMessageExchangeItem> mPublicLines;
  std::unique_ptr<QVPrivateChatExchangeItem> mPrivateLines;
  std::unique_ptr<QMLoudSPeakExchangeItem> mLoudSpeakLines;
  std::shared_ptr<QVUserItem> mCurrentUserItem;

  // What the frame path reads: written on the main thread, read on the
  // engine's video thread.
  std::atomic<std::int64_t> mMicListCount{0};
  std::atomic<std::uint64_t> mCurrentMicIndex{0};
  std::atomic<bool> mReceiveVideo{false};
  // Mics 1 to 3; the slots are made with the views and outlive them.
  std::array<std::shared_ptr<QVVideoFrameSlot>, kMicCount> mFrameSlots;
};

}  // namespace qv::ui
