/*
 * Drives the room window's view from the room service's notices and the session's room and user
 * models. The constructor builds the optional parts (the chat line makers, the user list with its
 * manage panels, and the input controller) only when the environment supplies what each part
 * needs. windowDidLoad registers the controller as room and media delegate and loads the three
 * chat logs; closeRoomView unregisters it once and drops the public and private logs. Chat lines
 * go through addChatFragment into a QMChatDocument and reach the view one at a time or as a whole
 * reload. Video frames pass through playMicVideo, which checks them against atomic copies that
 * refreshFrameSnapshot takes from the room model.
 */
#include "ui/core/room/QMRoomWindowController.h"

#include <cstdio>
#include <span>
#include <utility>

#include "client/model/QVCurrentRoomItem.h"
#include "client/model/QVLoudSpeakMessageItem.h"
#include "client/model/QVCurrentUserItem.h"
#include "client/model/QVMicInfoItem.h"
#include "client/model/QVSession.h"
#include "client/model/QVSettingsKeys.h"
#include "client/model/QVUitily.h"
#include "client/model/QVUserDefaults.h"
#include "client/model/QVUserItem.h"
#include "client/platform/Log.h"
#include "client/platform/Paths.h"
#include "client/services/room/QVRoomWebClientManager.h"
#include "ui/core/QMViewUitily.h"
#include "ui/core/room/RoomManagePanels.h"
#include "ui/core/chat/QMLoudSPeakExchangeItem.h"
#include "ui/core/chat/QVChatHtmlFilter.h"
#include "ui/core/chat/QVChatStyleSheet.h"
#include "ui/core/chat/QVPrivateChatExchangeItem.h"
#include "ui/core/chat/QVPublicMessageExchangeItem.h"
#include "ui/core/richtext/YXAwardFragment.h"
#include "ui/core/richtext/YXHtml.h"
#include "ui/core/richtext/YXTextContext.h"
#include "ui/core/room/QMChatLinkPolicy.h"
#include "ui/core/room/RoomInputController.h"
#include "ui/core/room/RoomWindowServices.h"
#include "ui/core/room/UserListController.h"
#include "ui/core/video/QVVideoFrameSlot.h"

namespace qv::ui {

namespace {

using Room = QVRoomWebClientManager;

// The mic a manager button's tag names.
int micOfTag(int tag) { return tag - QMRoomWindowController::kManagerButtonTagBase; }

// Window mics are numbered from 1 to kMicCount, and micList is indexed by the same number, so its
// entry 0 never belongs to a window mic.
bool isMicOfWindow(int mic) { return mic >= 1 && mic <= QMRoomWindowController::kMicCount; }

}  // namespace

QMRoomWindowController::QMRoomWindowController(ISheetWindow& window, BaseWindowServices services,
                                               IRoomWindowView& view, RoomWindowEnvironment environment)
    : QMBaseWindowController(window, std::move(services)),
      mView(view),
      mEnvironment(std::move(environment)),
      mServices(*mEnvironment.services) {
  // Slot mic - 1 holds mic's frames, as playMicVideo expects.
  for (int mic = 1; mic <= kMicCount; ++mic) mFrameSlots[mic - 1] = mView.videoFrameSlot(mic);
  // Without a text context the three line makers stay null, and the public, private and ordinary
  // loudspeaker notices add no lines.
  if (mEnvironment.textContext != nullptr) {
    mPublicLines = std::make_unique<QVPublicMessageExchangeItem>(*mEnvironment.textContext, *mEnvironment.session);
    mPrivateLines = std::make_unique<QVPrivateChatExchangeItem>(*mEnvironment.textContext, *mEnvironment.session);
    mLoudSpeakLines = std::make_unique<QMLoudSPeakExchangeItem>(*mEnvironment.textContext);
  }
  // The user list and manage panels are made only when all three of their pieces exist.
  if (mEnvironment.manageServices && mEnvironment.userListView && mEnvironment.managePanelView) makeUserParts(window);
  if (mEnvironment.inputServices != nullptr && mEnvironment.faces != nullptr && mView.inputView() != nullptr) {
    RoomInputEnvironment input;
    input.session = mEnvironment.session;
    input.services = mEnvironment.inputServices;
    input.faces = mEnvironment.faces;
    // Reads mCurrentUserItem at each call, so the input follows every later change of the chat
    // target.
    input.chatTarget = [this] { return mCurrentUserItem; };
    input.showRecharge = mEnvironment.showRecharge;
    input.runCommand = mEnvironment.runCommand;
    mInput = std::make_unique<RoomInputController>(*this, *mView.inputView(), std::move(input));
  }
}

void QMRoomWindowController::makeUserParts(ISheetWindow& window) {
  // One tip function shared by the manage panels and the user list.
  const auto tip = [this](const std::string& text) { addTipView(text); };
  mManagePanels = std::make_unique<QMRoomManagePanels>(QMRoomManagePanels::Environment{
      mEnvironment.session, mEnvironment.manageServices, mEnvironment.managePanelView, tip});
  UserListEnvironment users;
  users.session = mEnvironment.session;
  users.services = mEnvironment.manageServices;
  users.view = mEnvironment.userListView;
  users.setHermitButton = [this](const std::string& image, const std::string& title) {
    mView.setHermitButton(std::pair(image, title));
  };
  users.sheets = &window;
  users.tip = tip;
  users.openWebPage = [this](const std::string& address) { return services().viewUitily->openWebPage(address); };
  users.closeRoomView = [this] { closeRoomView(); };
  // The room window's own chat target changes first, then the environment hears of it.
  users.chatWith = [this](const std::shared_ptr<QVUserItem>& user) {
    chatWith(user);
    if (mEnvironment.chatWith) mEnvironment.chatWith(user);
  };
  // Uses mManagePanels, which is made just above and before the user list.
  users.willManageUser = [this](const std::shared_ptr<QVUserItem>& user) { mManagePanels->setWillManagerUserItem(user); };
  mUserList = std::make_unique<QMUserListController>(std::move(users));
}

QMRoomWindowController::~QMRoomWindowController() {
  // A controller that goes without closeRoomView must not stay a delegate.
  if (!mClosed) {
    mServices.setMediaDelegate(nullptr);
    mServices.setRoomDelegate(nullptr);
  }
}

std::shared_ptr<QVCurrentUserItem> QMRoomWindowController::currentUser() const {
  return mEnvironment.session->currentUserItem();
}

std::shared_ptr<QVCurrentRoomItem> QMRoomWindowController::currentRoom() const {
  return mEnvironment.session->currentRoomItem();
}

std::shared_ptr<QVMicInfoItem> QMRoomWindowController::micEntry(int mic) const {
  // Null for a mic outside 1 to kMicCount, without a room, or with a list too short; mic 3 needs a
  // list of at least 4 entries.
  if (!isMicOfWindow(mic)) return nullptr;
  const auto room = currentRoom();
  if (!room) return nullptr;
  const auto list = room->micList();
  if (static_cast<std::size_t>(mic) >= list.size()) return nullptr;
  return list[static_cast<std::size_t>(mic)];
}

// Opening.

void QMRoomWindowController::awakeFromNib() {
  // The microphone slider starts at the input device's current volume.
  setMicrophoneVolume(mServices.getDefaultAudioInputDeviceVolume());
  updateHermitButton();
  QVUserDefaults& defaults = mEnvironment.session->uitily().userDefaults();
  const auto stored = defaults.doubleForKey(keys::kRoomVolume);
  // A stored room volume wins; without one the first-launch volume is used.
  mView.setPlaybackVolume(stored ? static_cast<float>(*stored) : kFirstLaunchVolume);
  // The gain is read back from the view, so it matches what the slider shows.
  mServices.setGain(mView.playbackVolume());
  refreshFrameSnapshot();
}

void QMRoomWindowController::windowDidLoad() {
  // Room and media notices reach this controller only from here until closeRoomView or
  // destruction.
  mServices.setRoomDelegate(this);
  mServices.setMediaDelegate(this);
  if (const auto room = currentRoom()) {
    char title[64];
    // The room's id goes into the title in parentheses, e.g. a room 123 gives " (123)" after its
    // name.
    std::snprintf(title, sizeof title, " (%lld)", static_cast<long long>(room->ID()));
    mView.showWindowTitle(room->name() + title);
  }
  mView.setMainSplitPosition(kMainSplitPosition);
  // Set before the logs are loaded, since reloadChatDocument does nothing until the window is
  // loaded.
  mLoaded = true;
  for (const ChatDocumentKind kind : {ChatDocumentKind::kLoudSpeak, ChatDocumentKind::kPrivate,
                                      ChatDocumentKind::kPublic}) {
    // create keeps a log that is already whole, such as a loudspeaker log handed over from the
    // hall, and replaces one that is not.
    document(kind).create(headOf(kind));
    reloadChatDocument(kind);
  }
  updateRecentUsers();
  if (mInput) mInput->windowDidLoad();
}

void QMRoomWindowController::updateHermitButton() {
  const auto me = currentUser();
  // Users below kManagerPower get no hermit button; for the others the image and title follow the
  // hermit state.
  if (!me || me->power() < kManagerPower) {
    mView.setHermitButton(std::nullopt);
  } else if (me->isHermitState()) {
    mView.setHermitButton(std::pair<std::string, std::string>(kHiddenImage, kShowTitle));
  } else {
    mView.setHermitButton(std::pair<std::string, std::string>(kShownImage, kHideTitle));
  }
}

QMRoomWindowController::SplitLimits QMRoomWindowController::splitLimits(const std::string& identifier) {
  // The main split is held at 188 both ways; every other split moves between 30 and 278.
  if (identifier == kMainSplitIdentifier) return {188, 188};
  return {30, 278};
}

// The frame path.

void QMRoomWindowController::refreshFrameSnapshot() {
  const auto room = currentRoom();
  // Atomic copies of the mic count, the current mic index and the receive-video switch, which
  // playMicVideo reads instead of the room model.
  mMicListCount.store(room ? static_cast<std::int64_t>(room->micList().size()) : 0);
  mCurrentMicIndex.store(room ? room->currentMicIndex() : 0);
  mReceiveVideo.store(mEnvironment.session->uitily().getUserSwitchViedoIndex());
}

VideoSwitches QMRoomWindowController::videoSwitches() {
  // The setting may have changed in the settings window since the last look.
  refreshFrameSnapshot();
  VideoSwitches switches;
  switches.receiveVideo = mReceiveVideo.load();
  const auto room = currentRoom();
  switches.roomHasVideo = room && room->openVideo();
  // Nonzero names the own mic whose camera did not open, set in OnCaptureDevicesMissing.
  switches.soundOnlyMic = mSoundOnlyMic;
  return switches;
}

void QMRoomWindowController::playMicVideo(const std::uint8_t* rgb24, int width, int height, int index) {
  const std::int64_t count = mMicListCount.load();
  // Frames are dropped while the current mic index is not below the mic count or video receiving
  // is off.
  if (static_cast<std::int64_t>(mCurrentMicIndex.load()) >= count || !mReceiveVideo.load()) return;
  // The mic must be a window mic below the list's count: a list of 3 entries accepts frames for
  // mics 1 and 2.
  if (!isMicOfWindow(index) || index >= count || rgb24 == nullptr) return;
  if (!isAcceptableVideoSize(width, height)) return;
  // RGB24 takes three bytes a pixel, counted in size_t after the size check.
  const std::size_t length = static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 3;
  mFrameSlots[static_cast<std::size_t>(index - 1)]->put(std::span<const std::uint8_t>(rgb24, length), width,
                                                        height);
}

// Mics.

void QMRoomWindowController::OnMicList(std::int32_t /*unused*/) {
  const auto room = currentRoom();
  if (!room) return;
  const auto list = room->micList();
  // A list of 2 entries holds one window mic, which switches to the one-mic layout once; nothing
  // in this controller clears mOneMicLayout.
  if (list.size() == 2 && !mOneMicLayout) {
    mOneMicLayout = true;
    mView.useOneMicLayout();
  }
  // Stops at the smaller of kMicCount and the list size less one.
  for (int mic = 1; mic <= kMicCount && static_cast<std::size_t>(mic) < list.size(); ++mic) {
    mView.reInitVideoView(mic, list[static_cast<std::size_t>(mic)]);
  }
  refreshFrameSnapshot();
}

void QMRoomWindowController::OnSpeakerList() {
  updateManageMicStates();
  const auto room = currentRoom();
  if (!room) return;
  const auto list = room->micList();
  for (int mic = 1; mic <= kMicCount && static_cast<std::size_t>(mic) < list.size(); ++mic) {
    const auto& entry = list[static_cast<std::size_t>(mic)];
    mView.setVideoViewMic(mic, entry);
    const auto speaker = entry->speakerUserItem();
    mView.setSpeakerName(mic, speaker ? speaker->name() : std::string());
  }
  // Every window mic's video type is updated, including mics past the list.
  for (int mic = 1; mic <= kMicCount; ++mic) mView.updateShowVideoType(mic);
  refreshFrameSnapshot();
}

MicManagerButtons QMRoomWindowController::managerButtons(int mic, const QVUserItem& me, const QVUserItem& speaker) {
  const std::int32_t myPower = me.power();
  // Managing needs at least the speaker's power and kManagerPower, another user, no hermit state
  // and a power other than kNoManagePower.
  const bool allowed = myPower >= speaker.power() && myPower >= kManagerPower && me.ID() != speaker.ID() &&
                       !me.isHermitState() && myPower != kNoManagePower;
  MicManagerButtons buttons;
  // Mic 1 never gets a close button; take and back need managing rights, a speaker power other
  // than kNoManagePower and a positive speaker ID.
  if (mic == 1) {
    buttons.take = buttons.back = allowed && speaker.power() != kNoManagePower && speaker.ID() > 0;
  } else if (allowed) {
    buttons.close = true;
    buttons.take = buttons.back = speaker.ID() > 0;
  }
  return buttons;
}

void QMRoomWindowController::updateManageMicStates() {
  const auto room = currentRoom();
  const auto me = currentUser();
  if (!room || !me) return;
  const auto list = room->micList();
  // Fewer than 2 entries leave no window mic to update.
  if (list.size() < 2) return;
  for (int mic = 1; mic <= kMicCount && static_cast<std::size_t>(mic) < list.size(); ++mic) {
    const auto& entry = list[static_cast<std::size_t>(mic)];
    const auto speaker = entry->speakerUserItem();
    // Mic 1's entry and speaker name are set only by OnSpeakerList; this loop sets them for the
    // later mics.
    if (mic > 1) {
      mView.setVideoViewMic(mic, entry);
      mView.setSpeakerName(mic, speaker ? speaker->name() : std::string());
    }
    // An empty mic shows no manager buttons.
    mView.setManagerButtons(mic, speaker ? managerButtons(mic, *me, *speaker) : MicManagerButtons{});
  }
}

void QMRoomWindowController::OnUserListRefresh() {
  updateManageMicStates();
  if (mUserList) mUserList->OnUserListRefresh();
}

void QMRoomWindowController::OnManageMicStateNotify(bool /*videoOpen*/) {
  for (int mic = 1; mic <= kMicCount; ++mic) mView.updateShowVideoType(mic);
  if (mManagePanels) mManagePanels->updateContentValue();
}

// The user list's notices.

void QMRoomWindowController::OnMicOrderList() {
  if (mUserList) mUserList->OnMicOrderList();
}

void QMRoomWindowController::OnUserInfo(std::int64_t userID) {
  // The own details may come after the window opened (a room entered soon
  // after signing in): the header shows them then.
  const auto me = currentUser();
  // The input header is refreshed only for a notice about the current user.
  if (mInput && me && me->ID() == userID) mInput->updateUserContent();
  if (mUserList) mUserList->OnUserInfo(userID);
}

void QMRoomWindowController::OnUserInfoRefresh(std::int64_t userID) {
  const auto me = currentUser();
  if (me && me->ID() == userID) updateHermitButton();
}

void QMRoomWindowController::OnManageUserResult(std::int64_t /*userID*/, std::int32_t /*type*/,
                                                std::int32_t /*result*/) {
  if (mUserList) mUserList->OnManageUserResult();
}

void QMRoomWindowController::OnUserBeOperatedNotify(std::int64_t managerID, std::int64_t userID,
                                                    std::uint8_t opType, const std::optional<std::string>& describe) {
  if (mUserList) mUserList->OnUserBeOperatedNotify(managerID, userID, opType, describe);
}

// One of a mic's two receive switches: the mic entry's flag, the media
// manager's calls and the button's images.
struct QMRoomWindowController::ReceiveSwitch {
  // Member pointers let the audio and video switches share switchReceiving: the entry's flag, the
  // service's open and close calls, and the view's image setter.
  bool (QVMicInfoItem::*isOpen)() const;
  void (QVMicInfoItem::*setOpen)(bool);
  void (IRoomWindowServices::*open)(std::int32_t);
  void (IRoomWindowServices::*close)(std::int32_t);
  void (IRoomWindowView::*showImage)(int, const std::string&);
  const char* openImage;
  const char* closeImage;
};

void QMRoomWindowController::switchReceiving(int mic, const ReceiveSwitch& which) {
  const auto entry = micEntry(mic);
  if (!entry) return;
  // The flag is turned over first, then the service is told and the image follows; an open video
  // switch calls setOpen(false), closeVideoMicOfIndex and shows kVideoCloseImage.
  const bool open = !((*entry).*which.isOpen)();
  ((*entry).*which.setOpen)(open);
  (mServices.*(open ? which.open : which.close))(mic);
  (mView.*which.showImage)(mic, open ? which.openImage : which.closeImage);
  mView.updateShowVideoType(mic);
}

void QMRoomWindowController::switchMicState(int mic) {
  switchReceiving(mic, {&QVMicInfoItem::localVideoOpenState, &QVMicInfoItem::setLocalVideoOpenState,
                        &IRoomWindowServices::openVideoMicOfIndex, &IRoomWindowServices::closeVideoMicOfIndex,
                        &IRoomWindowView::setMicVideoImage, kVideoOpenImage, kVideoCloseImage});
}

void QMRoomWindowController::switchMicAudioState(int mic) {
  switchReceiving(mic, {&QVMicInfoItem::localAudioOpenState, &QVMicInfoItem::setLocalAudioOpenState,
                        &IRoomWindowServices::openAudioMicOfIndex, &IRoomWindowServices::closeAudioMicOfIndex,
                        &IRoomWindowView::setMicAudioImage, kAudioOpenImage, kAudioCloseImage});
}

void QMRoomWindowController::takeMic(int tag) {
  // Tags count from kManagerButtonTagBase, so base + 2 names mic 2.
  const int mic = micOfTag(tag);
  const auto me = currentUser();
  // canSpeak shows its own tip when there is no microphone.
  if (!micEntry(mic) || !me || !canSpeak()) return;
  // Only a false answer shows a tip, the no-network one; backMic ignores the answer.
  if (!mServices.manageMicWithUserID(me->ID(), 1, mic)) addTipView(kNoNetworkText);
}

void QMRoomWindowController::backMic(int tag) {
  const int mic = micOfTag(tag);
  const auto entry = micEntry(mic);
  if (!entry) return;
  const auto speaker = entry->speakerUserItem();
  if (!speaker) return;
  mServices.manageMicWithUserID(speaker->ID(), 2, mic);
}

void QMRoomWindowController::closeMic(int tag) {
  const int mic = micOfTag(tag);
  const auto entry = micEntry(mic);
  if (!entry) return;
  // Asks for the opposite of the mic's current open state; answers other than no network and no
  // power show nothing.
  const std::int32_t answer = mServices.ManageMicState(Room::kMicStateAudio, mic, !entry->getMicStateOpenState());
  if (answer == Room::kNoNetwork) {
    addTipView(kNoNetworkText);
  } else if (answer == Room::kMicNoPower) {
    addTipView(kNoPowerText);
  }
}

// Speaking.

void QMRoomWindowController::sendPrivateTip(const std::string& text) const {
  if (const auto room = currentRoom()) room->sendPrivateTipMessage(text);
}

bool QMRoomWindowController::canSpeak() {
  const QVCaptureMedia::Devices devices = mServices.captureDevices();
  // A camera without a microphone gets the no-microphone tip; neither device gets the no-devices
  // tip.
  if (devices.microphone) return true;
  addTipView(devices.camera ? kNoMicrophoneText : kNoDevicesText);
  return false;
}

void QMRoomWindowController::appleMic() {
  // While on a mic the button stops speaking, and its image changes only when stopSpeak succeeds.
  if (mServices.isOnMic()) {
    if (mServices.stopSpeak()) mView.setApplyMicImage(kApplyImage);
    return;
  }
  // Nobody could hear a user without a microphone: no place in the queue is
  // taken for nothing, and the user is told why, once.
  if (!canSpeak()) return;
  // Only three answers get a private tip; any other answer shows nothing here.
  switch (mServices.appleMic()) {
    case Room::kMicQueueFull:
      sendPrivateTip(kQueueFullText);
      break;
    case Room::kMicGuest:
      sendPrivateTip(kGuestText);
      break;
    case Room::kMicHidden:
      sendPrivateTip(kHiddenText);
      break;
    default:
      break;
  }
}

void QMRoomWindowController::OnApplyMicRs(std::uint8_t result) {
  // A nonzero result shows the unapply image; zero shows the failure tip.
  if (result != 0) {
    mView.setApplyMicImage(kUnApplyImage);
  } else {
    addTipView(kApplyFailedText);
  }
}

void QMRoomWindowController::OnBeginSpeak(std::uint8_t micIndex) {
  // Remembered so a missing camera can mark this mic as sound-only.
  mSpeakingMic = micIndex;
  mView.setApplyMicImage(kUnApplyImage);
  mIsStartSpeak = true;
  if (isMusicMode()) openLocalMusics();
  refreshFrameSnapshot();
}

void QMRoomWindowController::OnStopSpeak() {
  mIsStartSpeak = false;
  mView.setApplyMicImage(kApplyImage);
  closeLocalMusics();
  refreshFrameSnapshot();
  // The sound-only mic is cleared, and the video views are refreshed only when one was set.
  if (std::exchange(mSoundOnlyMic, 0) != 0) updateVideoViews();
}

void QMRoomWindowController::OnCaptureDevicesMissing(const QVCaptureMedia::Devices& opened) {
  if (!opened.microphone) {
    addTipView(opened.camera ? kNoMicrophoneText : kNoDevicesText);
    // Nobody can hear the user: the mic goes back to the room rather than
    // stay taken by a speaker who is not there.
    if (mServices.isOnMic()) mServices.stopSpeak();
    mView.setApplyMicImage(kApplyImage);
    return;
  }
  addTipView(kNoCameraText);
  // The own mic shows no picture rather than wait for one that never comes.
  mSoundOnlyMic = mSpeakingMic;
  updateVideoViews();
}

void QMRoomWindowController::updateVideoViews() {
  for (int mic = 1; mic <= kMicCount; ++mic) mView.updateShowVideoType(mic);
}

void QMRoomWindowController::switchSpeakerType(int mode) {
  mSpeakerType = mode;
  mServices.setSpeakerType(mode);
  // Entering music mode opens the music window only while speaking; otherwise openLocalMusics
  // sends a tip.
  if (isMusicMode()) {
    openLocalMusics();
  } else {
    closeLocalMusics();
  }
}

void QMRoomWindowController::openLocalMusics() {
  // The music window needs both music mode and speaking; not speaking gets one tip, and speaking
  // in chat mode gets the other.
  if (isMusicMode() && mIsStartSpeak) {
    mView.showMusicWindow();
  } else if (!mIsStartSpeak) {
    sendPrivateTip(kNotSpeakingText);
  } else {
    sendPrivateTip(kChatModeText);
  }
}

void QMRoomWindowController::closeLocalMusics() { mView.closeMusicWindow(); }

// Volumes.

void QMRoomWindowController::switchVolume() {
  const float volume = mView.playbackVolume();
  mServices.setGain(volume);
  QVUserDefaults& defaults = mEnvironment.session->uitily().userDefaults();
  // The volume is stored at once, so the next window starts with it.
  defaults.setDouble(keys::kRoomVolume, volume);
  defaults.synchronize();
  // Moving the volume ends a mute, and the sound image comes back.
  if (mIsMute) {
    mIsMute = false;
    mView.setSoundMuteImage(kSoundImage);
    mServices.setGain(volume);
  }
}

void QMRoomWindowController::switchMuteSoundState() {
  mIsMute = !mIsMute;
  if (mIsMute) {
    mView.setSoundMuteImage(kSoundMutedImage);
    // Muting sets the gain to 0 and leaves the stored volume alone; unmuting restores the slider's
    // volume.
    mServices.setGain(0);
  } else {
    mView.setSoundMuteImage(kSoundImage);
    mServices.setGain(mView.playbackVolume());
  }
}

void QMRoomWindowController::switchMicrophoneVolume() {
  // The microphone is unmuted only when the new volume was set and it was muted.
  if (mServices.setDefaultAudioInputDeviceVolume(mView.microphoneVolume()) && mServices.miccrophoneIsMute()) {
    mView.setMicrophoneMuteImage(kMicrophoneImage);
    mServices.setMiccrophoneIsMute(false);
  }
}

void QMRoomWindowController::switchMicrophoneMuteSoundState() {
  const bool wasMuted = mServices.miccrophoneIsMute();
  // The image shows the new state, the opposite of the old one.
  mView.setMicrophoneMuteImage(wasMuted ? kMicrophoneImage : kMicrophoneMutedImage);
  mServices.setMiccrophoneIsMute(!wasMuted);
}

void QMRoomWindowController::windowDidDeminiaturize() {
  // The slider is reset to the device's volume on deminiaturizing.
  setMicrophoneVolume(mServices.getDefaultAudioInputDeviceVolume());
}

// Indicators and the line window.

std::string QMRoomWindowController::networkImage(float lossRate) {
  // The image name is built from avgNetworkLostRate's number: a result of 3 gives
  // "Icon_network3.png".
  return "Icon_network" + std::to_string(QVUitilyText::avgNetworkLostRate(lossRate)) + ".png";
}

void QMRoomWindowController::OnNetworkLostRateWithMicIndex(std::int32_t micIndex) {
  const auto room = currentRoom();
  if (!room) return;
  // Index -1 carries the own loss rate, shown in image slot 0; a window mic shows its speaker's
  // rate, and only when that mic has a speaker.
  if (micIndex == -1) {
    mView.setNetworkImage(0, networkImage(room->selfLostRate()));
  } else if (isMicOfWindow(micIndex)) {
    const auto speaker = room->speakerItemWithMicIndex(micIndex);
    if (speaker) mView.setNetworkImage(micIndex, networkImage(speaker->avgLostRate()));
  }
}

void QMRoomWindowController::OnRecvTotalNum(const std::map<std::int64_t, std::uint64_t>& totals) {
  static constexpr const char* kFormats[] = {"总数：", "1麦音：", "1麦视：", "2麦音：", "2麦视：", "3麦音：", "3麦视："};
  for (const auto& [key, count] : totals) {
    // Only keys 0 to 6 have a label; others are skipped.
    if (key < 0 || key > 6) continue;
    mView.setRecvTotalText(static_cast<int>(key), kFormats[key] + std::to_string(count));
  }
}

void QMRoomWindowController::OnCalcTRR(const std::shared_ptr<QVAVSInfoItem>& server) {
  if (mSwitchAvsWindow) mSwitchAvsWindow->updateAvsInfoListContentWithAvsItem(server);
}

void QMRoomWindowController::OnAVSChangedType() {
  if (mSwitchAvsWindow) mSwitchAvsWindow->updateAvsInfoListContent();
}

void QMRoomWindowController::OnConnMediaServerDone() {
  if (mSwitchAvsWindow) mSwitchAvsWindow->OnConnMediaServerDone();
}

void QMRoomWindowController::OnConnMediaServerFailed() {
  if (mSwitchAvsWindow) mSwitchAvsWindow->OnConnMediaServerFailed();
}

void QMRoomWindowController::showAvsNetworkView() {
  mServices.getAllAvsNetDelay();
  // The line window is made on first use and then kept; without a factory nothing shows, though
  // the delays are still requested.
  if (!mSwitchAvsWindow && mEnvironment.makeSwitchAvsWindow) mSwitchAvsWindow = mEnvironment.makeSwitchAvsWindow();
  if (!mSwitchAvsWindow) return;
  mSwitchAvsWindow->updateAvsInfoListContent();
  mSwitchAvsWindow->showAboveRoomWindow();
}

// The chat input and room actions.

void QMRoomWindowController::OnSendChatResult(std::int32_t result) {
  if (mInput) mInput->OnSendChatResult(result);
}
void QMRoomWindowController::OnSendGiftResult(std::uint8_t result) {
  if (mInput) mInput->OnSendGiftResult(result);
}
void QMRoomWindowController::OnGetGiftListSuc() {
  if (mInput) mInput->OnGetGiftListSuc();
}
void QMRoomWindowController::OnBalanceNotify() {
  if (mInput) mInput->OnBalanceNotify();
}
void QMRoomWindowController::OnLoudSpeakerResult(std::uint8_t result, const std::optional<std::string>& reason) {
  if (mInput) mInput->OnLoudSpeakerResult(result, reason);
}
void QMRoomWindowController::OnStoreRoom(std::int32_t roomID, std::uint8_t type, bool isSuc) {
  if (mInput) mInput->OnStoreRoom(roomID, type, isSuc);
}

// Closing.

void QMRoomWindowController::closeRoomView() {
  // A second call does nothing, so the delegates are cleared and the windows closed once.
  if (mClosed) return;
  mClosed = true;
  mServices.setRoomDelegate(nullptr);
  // Waits for a frame being handed over, so none reaches a closing window.
  mServices.setMediaDelegate(nullptr);
  if (mSwitchAvsWindow) mSwitchAvsWindow->close();
  mView.closeMusicWindow();
  mView.closeWindow();
  // The room's logs go with it; the loudspeaker log is the hall's to keep
  // for the next room or to drop.
  mPublic.drop();
  mPrivate.drop();
}

// The chat logs.

QMChatDocument& QMRoomWindowController::document(ChatDocumentKind kind) {
  switch (kind) {
    case ChatDocumentKind::kPublic: return mPublic;
    case ChatDocumentKind::kPrivate: return mPrivate;
    case ChatDocumentKind::kLoudSpeak: break;
  }
  // The loudspeaker log is the fallback for any kind that is not public or private.
  return mLoudSpeak;
}

const QMChatDocument& QMRoomWindowController::chatDocument(ChatDocumentKind kind) const {
  // Shares document's lookup; nothing is changed through it.
  return const_cast<QMRoomWindowController*>(this)->document(kind);
}

std::string QMRoomWindowController::privateChatHeadString() const {
  // Without its style sheet a log still shows its lines, only plainer.
  std::optional<std::string> sheet;
  // The sheet is read each time a head is built, and each failure is logged.
  if (mEnvironment.paths != nullptr) sheet = chatstyle::load(*mEnvironment.paths);
  if (!sheet) Log("room window: the chat style sheet could not be read; the chat logs show without it");
  // The head ends with an open body; QMChatDocument's tail closes it.
  return std::string("<html><head><meta http-equiv=\"Content-Security-Policy\" content=\"") +
         kContentSecurityPolicy + "\"><style>" + sheet.value_or("") + "</style></head><body>";
}

std::string QMRoomWindowController::loudSpeakHead() {
  // The loudspeaker log's head has no style sheet.
  return std::string("<html><head><meta http-equiv=\"Content-Security-Policy\" content=\"") +
         kContentSecurityPolicy + "\"></head><body>";
}

std::string QMRoomWindowController::headOf(ChatDocumentKind kind) const {
  return kind == ChatDocumentKind::kLoudSpeak ? loudSpeakHead() : privateChatHeadString();
}

void QMRoomWindowController::addChatFragment(ChatDocumentKind kind, std::string_view fragment) {
  QMChatDocument& chat = document(kind);
  // Once loaded, the view shows every whole log; a log that is not whole
  // (none yet, or handed over in pieces that disagree) starts afresh below
  // and is shown afresh.
  const bool shown = chat.isWhole();
  const std::size_t before = chat.lengths().size();
  // The head is read again only for a log that has none yet.
  chat.add(shown ? std::string() : headOf(kind), fragment);
  if (!shown) {
    reloadChatDocument(kind);
  } else if (!mClosed && mLoaded) {
    // The last argument counts the oldest fragments the view must remove: with 50 before,
    // deleteOver cuts one and add brings it back to 50, so 50 + 1 - 50 = 1; with 10 before it is
    // 0.
    mView.appendChatFragment(kind, std::string(fragment), before + 1 - chat.lengths().size());
  }
}

void QMRoomWindowController::reloadChatDocument(ChatDocumentKind kind) {
  // Nothing shows before windowDidLoad or after closing; windowDidLoad reloads all three logs.
  if (mClosed || !mLoaded) return;
  const QMChatDocument& chat = document(kind);
  if (!chat.isWhole()) return;
  const std::string& text = *chat.text();
  // The fragments are cut from the text by their recorded lengths, starting after the head; the
  // view gets the head with the tail and the fragments apart.
  std::uint64_t at = chat.headLength();
  std::vector<std::string> fragments;
  fragments.reserve(chat.lengths().size());
  for (const std::uint64_t length : chat.lengths()) {
    fragments.push_back(text.substr(at, length));
    at += length;
  }
  mView.loadChatDocument(kind, text.substr(0, chat.headLength()) + std::string(QMChatDocument::kTail), fragments);
}

void QMRoomWindowController::OnPublicChatNotify(const std::shared_ptr<QVBaseMessageItem>& message) {
  if (!mPublicLines) return;
  addChatFragment(ChatDocumentKind::kPublic, mPublicLines->updateWithMessageItem(message));
}

void QMRoomWindowController::OnPrivateChatNotify(const std::shared_ptr<QVBaseMessageItem>& message) {
  // Notices of these two chat types refresh the room settings and topic before any line is added.
  if (message && (message->chatType() == QVBaseMessageItem::kChatNotice || message->chatType() == 11)) {
    if (mEnvironment.updateRoomSettings) mEnvironment.updateRoomSettings();
    if (mEnvironment.showRoomTopic) mEnvironment.showRoomTopic();
  }
  if (IUnreadBadge* badge = mEnvironment.unreadBadge) {
    const std::int64_t unread = badge->badgeCount();
    // While the window is miniaturized and the badge is not -1 the count grows by one, e.g. 3
    // becomes 4; otherwise the badge is cleared.
    if (unread != -1 && mView.isMiniaturized()) {
      badge->setBadgeCount(unread + 1);
    } else {
      badge->setBadgeCount(std::nullopt);
    }
  }
  if (!mPrivateLines) return;
  addChatFragment(ChatDocumentKind::kPrivate, mPrivateLines->updateWithMessageItem(message, false));
}

void QMRoomWindowController::OnAwardPropInfo(const QVAwardPropInfo& award) {
  // Award lines are added even when there is no private line maker.
  addChatFragment(ChatDocumentKind::kPrivate, awardPropFragment(award));
}

std::optional<std::string> QMRoomWindowController::loudSpeakSystem(std::string_view content) {
  // The text before the first "|http" is escaped and shown; the rest, starting at "http", is the
  // address. Content without the separator gives no fragment.
  const std::size_t separator = content.find("|http");
  if (separator == std::string_view::npos) return std::nullopt;
  const std::string text = yxhtml::escape(content.substr(0, separator));
  const std::string_view address = content.substr(separator + 1);
  std::string fragment =
      "<DIV style=\"PADDING-BOTTOM: 5px; LINE-HEIGHT: 23px; PADDING-LEFT: 5px; PADDING-RIGHT: 5px; FONT-FAMILY: 宋体; "
      "FONT-SIZE: 9pt; WORD-BREAK: break-all; PADDING-TOP: 5px\"><img align=absmiddle src=Icon_systemTrumpet.gif>";
  // Only a web address becomes a link; anything else behind the separator
  // leaves the text as it is.
  if (yxhtml::isWebAddress(address)) {
    fragment += "<a style='color:#f00' href=\"" + yxhtml::escape(address) + "\" >" + text + "\n</a></DIV>";
  } else {
    fragment += "<span style='color:#f00'>" + text + "\n</span></DIV>";
  }
  return fragment;
}

void QMRoomWindowController::OnLoudSpeakerNotify(const std::shared_ptr<QVLoudSpeakMessageItem>& message) {
  if (!message) return;
  std::optional<std::string> fragment;
  switch (message->loudSpeakType()) {
    case QVLoudSpeakMessageItem::kType11: {
      const std::filesystem::path artDir =
          mEnvironment.textContext != nullptr ? mEnvironment.textContext->artDir : std::filesystem::path();
      // The service's own markup: only what a chat line may hold passes.
      fragment = "<div>" + filterChatHtml(message->content(), artDir) + "</div>";
      break;
    }
    case QVLoudSpeakMessageItem::kSystem:
      fragment = loudSpeakSystem(message->content());
      break;
    default:
      // Other kinds need the loudspeaker line maker; without it they give no fragment.
      if (mLoudSpeakLines) fragment = mLoudSpeakLines->updateWithMessageItem(message);
  }
  if (fragment) {
    addChatFragment(ChatDocumentKind::kLoudSpeak, *fragment);
  } else if (!mLoudSpeak.isWhole()) {
    // Nothing to add; a log that was not whole still starts afresh.
    mLoudSpeak.create(loudSpeakHead());
    reloadChatDocument(ChatDocumentKind::kLoudSpeak);
  }
  // The server relays a loudspeaker only once it took it; it may say so
  // in no other way.
  const auto me = currentUser();
  // The own loudspeaker is recognized by its sender's ID matching the current user's.
  if (mInput && me && message->fromID() == me->ID()) mInput->OnOwnLoudSpeaker();
}

void QMRoomWindowController::setLoudspeakMutString(std::optional<std::string> text) {
  // Each of the three handed-over setters tries to show the log, which happens only once the
  // pieces agree.
  mLoudSpeak.setText(std::move(text));
  showHandedOverLoudSpeak();
}

void QMRoomWindowController::setLoudSpeakInsertIndex(std::uint64_t index) {
  mLoudSpeak.setInsertIndex(index);
  showHandedOverLoudSpeak();
}

void QMRoomWindowController::setLoudSpeakList(std::vector<std::uint64_t> lengths) {
  mLoudSpeak.setLengths(std::move(lengths));
  showHandedOverLoudSpeak();
}

void QMRoomWindowController::showHandedOverLoudSpeak() {
  // The three pieces come one at a time; the document shows once they agree.
  if (mLoudSpeak.isWhole()) reloadChatDocument(ChatDocumentKind::kLoudSpeak);
}

void QMRoomWindowController::openChatLink(const std::string& url) {
  const QMChatLink link = chatLinkOf(url);
  switch (link.kind) {
    case QMChatLink::Kind::kUser:
      // The user link selects the chat target.
      selectChatUser(link.id);
      break;
    case QMChatLink::Kind::kRoom:
      // The room is entered by its id alone, with an empty name.
      if (mEnvironment.loginRoomWithName) mEnvironment.loginRoomWithName("", link.id);
      break;
    case QMChatLink::Kind::kBrowser:
      openWebPage(link.address);
      break;
    case QMChatLink::Kind::kIgnored:
      break;
    case QMChatLink::Kind::kRefused:
      Log("room window: a chat link that is no web, user or room link was refused");
      break;
  }
}

void QMRoomWindowController::selectChatUser(std::int64_t userID) {
  const auto me = currentUser();
  // Ids that are no user, and the current user's own, are ignored.
  if (QVUitilyText::isNotUserItem(userID) || (me && me->ID() == userID)) return;
  const auto room = currentRoom();
  const auto user = room ? room->userItemWithId(userID) : nullptr;
  if (!user) {
    // A user no longer in the room gets a private tip instead.
    sendPrivateTip(kUserLeftText);
    return;
  }
  chatWith(user);
}

void QMRoomWindowController::chatWith(const std::shared_ptr<QVUserItem>& user) {
  const auto room = currentRoom();
  if (!user || !room) return;
  setCurrentUserItem(user);
  room->addUserItemAtRecentUserList(user);
  updateRecentUsers();
}

void QMRoomWindowController::switchRecentUserItem(int index) {
  const auto room = currentRoom();
  const QVCurrentRoomItem::UserList recent = room ? room->recentUserList() : QVCurrentRoomItem::UserList{};
  // Entry 0 is the everyone title, so indices 1 to size pick recent[index - 1]; 0 or an index past
  // the list clears the chat target.
  if (index < 1 || static_cast<std::size_t>(index) > recent.size()) {
    setCurrentUserItem(nullptr);
  } else {
    setCurrentUserItem(recent[static_cast<std::size_t>(index - 1)]);
  }
}

void QMRoomWindowController::OnRecentUserListRefresh() { updateRecentUsers(); }

void QMRoomWindowController::updateRecentUsers() {
  // Title 0 is everyone; the selection is the target's place in the recent list plus one, or 0
  // when there is no target or it is not in the list.
  std::vector<std::string> titles{kEveryoneTitle};
  const auto room = currentRoom();
  if (room) {
    for (const auto& user : room->recentUserList()) titles.push_back(user->name());
  }
  int selected = 0;
  if (mCurrentUserItem && room) {
    const auto recent = room->recentUserList();
    for (std::size_t at = 0; at < recent.size(); ++at) {
      if (recent[at]->ID() == mCurrentUserItem->ID()) {
        selected = static_cast<int>(at) + 1;
        break;
      }
    }
  }
  mView.setRecentUsers(titles, selected);
}

}  // namespace qv::ui
