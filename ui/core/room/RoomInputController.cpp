/*
 * Implements the room window's input controller and the adapter that forwards its service calls to
 * the room and account managers. Each user action arrives as a controller method. The method reads
 * the session's current user and room, calls the services through the environment, and turns the
 * numeric answer into a tip on the window or a change to the view. Chat messages the room manager
 * queues wait in a deque. Later OnSendChatResult calls pair with them oldest first, so a refused
 * message can come back into an empty input.
 */
#include "ui/core/room/RoomInputController.h"

#include <random>
#include <utility>

#include "client/model/QVCurrentRoomItem.h"
#include "client/model/QVCurrentUserItem.h"
#include "client/model/QVSession.h"
#include "client/model/QVSettingsKeys.h"
#include "client/model/QVStringCategory.h"
#include "client/model/QVUitily.h"
#include "client/model/QVUserDefaults.h"
#include "client/model/QVUtf16.h"
#include "client/model/QVUserItem.h"
#include "client/services/QVOMGWebClientManager.h"
#include "client/services/room/QVRoomWebClientManager.h"
#include "ui/core/QMBaseWindowController.h"
#include "ui/core/QMUserInfoWindowController.h"
#include "ui/core/QMViewUitily.h"

namespace qv::ui {

namespace {

using Room = QVRoomWebClientManager;
using Account = QVOMGWebClientManager;

// Private chat to a target; public chat to everyone.
constexpr std::int64_t kPrivateChat = 2;
constexpr std::int64_t kPublicChat = 0;

// Store-room notices.
constexpr std::uint8_t kRoomSaved = 11;
constexpr std::uint8_t kRoomUnsaved = 12;

// Tip for the answer sendChat gets at once. It differs from queuedChatTip in the no-target text,
// and each covers codes the other lacks. Any other code gives no tip.
std::optional<std::string> immediateChatTip(std::int32_t answer) {
  switch (answer) {
    case Room::kChatMuted:
      return "您已被管理员禁言！";
    case Room::kChatSelfHidden:
      return "您当前为隐身状态，请取消隐身后再进行此操作！";
    case Room::kChatNoTarget:
      return "该用户已离开房间！";
    case Room::kChatEmpty:
      return "发送信息不能为空";
    case Room::kChatTargetHidden:
      return "对方是隐身状态，请使用私聊！";
    default:
      return std::nullopt;
  }
}

// Tip for a queued message's later result. Any code not listed, including a sent message, gives no
// tip.
std::optional<std::string> queuedChatTip(std::int32_t result) {
  switch (result) {
    case Room::kChatMuted:
      return "您已被管理员禁言！";
    case Room::kChatSelfHidden:
      return "您当前为隐身状态，请取消隐身后再进行此操作！";
    case Room::kChatNoTarget:
      return "不是有效的用户，请重新选择聊天对象!";
    case Room::kChatForbidden:
      return "存在非法字符，请重新输入！";
    case Room::kChatPublicClosed:
      return "抱歉，当前的房间不允许公聊！";
    default:
      return std::nullopt;
  }
}

// Codes 2, 3 and 4 and the manager's no-network, guest and hidden codes each map to a tip; any
// other answer shows nothing.
std::optional<std::string> flowerTip(std::int32_t answer) {
  switch (answer) {
    case 2:
      return "本房间已暂时关闭喝彩功能！";
    case 3:
      return "您已被禁止喝彩！";
    case 4:
      return "发送太频繁，请稍后尝试！";
    case Room::kNoNetwork:
      return RoomInputController::kNoNetworkText;
    case Room::kGuest:
      return "游客不能喝彩，请注册后重试！";
    case Room::kHidden:
      return "隐身状态不能喝彩，请取消隐身后重试！";
    default:
      return std::nullopt;
  }
}

std::int32_t randomFlowerIndex() {
  // Seeded once on the first call and shared by every controller. The modulo keeps the index
  // within 0 to 4.
  static std::minstd_rand generator{std::random_device{}()};
  return static_cast<std::int32_t>(generator() % RoomInputController::kFlowerKinds);
}

}  // namespace

// The managers.

std::int32_t ManagerRoomInputServices::SendChat(std::int64_t chatType, std::int64_t ID, const std::string& content,
                                                bool isPublic) {
  // Each call is forwarded unchanged: chat, flower, gift and loudspeaker calls go to the room
  // manager, while saving the room and changing user info go to the account manager.
  return mRoom.SendChat(chatType, ID, content, isPublic);
}
std::int32_t ManagerRoomInputServices::SendFlowerWithToID(std::int64_t toID, std::int32_t flowerIndex) {
  return mRoom.SendFlowerWithToID(toID, flowerIndex);
}
std::int32_t ManagerRoomInputServices::SendGift(std::int64_t toID, std::int64_t giftID, const std::string& giftName,
                                                std::int32_t useCount) {
  return mRoom.SendGift(toID, giftID, giftName, useCount);
}
int ManagerRoomInputServices::SendLoudSpeaker(std::int32_t type, const std::optional<std::string>& control,
                                              const std::string& content) {
  return mRoom.SendLoudSpeaker(type, control, content);
}
std::int32_t ManagerRoomInputServices::switchSaveRoom(bool add, std::int64_t roomID, const std::string& roomName) {
  return mAccount.switchSaveRoom(add, roomID, roomName);
}
std::int32_t ManagerRoomInputServices::changeUserInfoWithType(std::int32_t type, const std::string& value) {
  return mAccount.changeUserInfoWithType(type, value);
}

// The controller.

RoomInputController::RoomInputController(QMBaseWindowController& window, IRoomInputView& view,
                                         RoomInputEnvironment environment)
    : mWindow(window), mView(view), mEnvironment(std::move(environment)) {}

std::shared_ptr<QVCurrentUserItem> RoomInputController::currentUser() const {
  return mEnvironment.session->currentUserItem();
}

std::shared_ptr<QVCurrentRoomItem> RoomInputController::currentRoom() const {
  return mEnvironment.session->currentRoomItem();
}

bool RoomInputController::isGuest() const {
  const auto me = currentUser();
  // A session without a current user counts as a guest, so every guest check also refuses when
  // there is no user.
  return !me || me->isGuest();
}

void RoomInputController::tip(const std::string& text) { mWindow.addTipView(text); }

// Callers return as soon as this is true, and the guest tip is already shown by then.
bool RoomInputController::refuseGuest() {
  if (!isGuest()) return false;
  tip(kGuestText);
  return true;
}

void RoomInputController::windowDidLoad() {
  // Said before the first key: a tip that comes up under a typist is
  // dismissed by the next keys, unread.
  mView.setInputRefusal(isGuest() ? std::optional<std::string>(kGuestText) : std::nullopt);
  updateUserContent();
  showBalance();
  updateTopicWebView();
  const auto me = currentUser();
  const auto room = currentRoom();
  // The saved image needs both a user and a room with the room in the user's saved list; otherwise
  // the unsaved image shows.
  mView.setSaveRoomImage(me && room && me->isSaveRoomWithRoomID(room->ID()) ? kSavedImage : kSaveImage);
}

// The message.

std::string RoomInputController::messageText() const {
  // Uses the same face-code conversion as sendChat, so it matches what would be sent.
  return textWithFaceCodes(mView.inputText(), mEnvironment.faces->faces);
}

void RoomInputController::sendChat() {
  const QMInputText input = mView.inputText();
  const std::string text = textWithFaceCodes(input, mEnvironment.faces->faces);
  const auto target = chatTarget();
  // With a target, this sends a private chat to the target's ID and the public toggle decides
  // visibility; without one, the chat goes to ID 0 as public.
  const std::int32_t answer = target ? mEnvironment.services->SendChat(kPrivateChat, target->ID(), text, mIsPublic)
                                     : mEnvironment.services->SendChat(kPublicChat, 0, text, true);
  // Only a queued answer keeps a copy and clears the input. Any other answer leaves the text as
  // typed and may show a tip.
  if (answer == Room::kChatQueued) {
    // The input is free for the next message at once; a later refusal
    // brings this one back.
    mPending.push_back(input);
    mView.setInputText({});
    return;
  }
  if (const auto text = immediateChatTip(answer)) tip(*text);
}

// Each result takes the oldest pending message, so results are matched to messages in sending
// order. A result with nothing pending only shows its tip.
void RoomInputController::OnSendChatResult(std::int32_t result) {
  std::optional<QMInputText> message;
  if (!mPending.empty()) {
    message = std::move(mPending.front());
    mPending.pop_front();
  }
  if (const auto text = queuedChatTip(result)) tip(*text);
  // A sent message is dropped; only a refusal can bring its text back.
  if (result == Room::kChatSent || !message) return;
  // What the user typed meanwhile is never replaced.
  if (mView.inputText().text.empty()) mView.setInputText(*message);
}

bool RoomInputController::textShouldBeginEditing() { return !refuseGuest(); }

void RoomInputController::cutInput() {
  const std::string text = mView.inputText().text;
  // For example, with a 150-unit text and keep at 145, everything from unit 145 on is deleted; a
  // text within the limit is left alone.
  const std::size_t keep = limitedLength(text, kMaxInputLength);
  if (keep < utf16::length(text)) mView.deleteInputFrom(keep);
}

void RoomInputController::textDidChange() { cutInput(); }

void RoomInputController::showFaceListView() {
  if (refuseGuest()) return;
  mView.showFacePanel();
}

void RoomInputController::faceListViewSelectedKeyString(const std::string& address) {
  // The face is appended only when the address resolves. The panel closes either way, and the cut
  // runs afterwards because the face lengthens the message.
  if (const auto face = faceAttachmentForAddress(*mEnvironment.faces, address, QMFaceAttachment::kGifType, kFaceSize)) {
    mView.appendInputFace(*face);
  }
  mView.closeFacePanel();
  cutInput();
}

// The chat target.

std::shared_ptr<QVUserItem> RoomInputController::chatTarget() const {
  // Without a chatTarget function every message is public, and gifts and flowers go to ID 0.
  return mEnvironment.chatTarget ? mEnvironment.chatTarget() : nullptr;
}

std::int64_t RoomInputController::targetID() const {
  const auto target = chatTarget();
  return target ? target->ID() : 0;
}

// Gifts, flowers, loudspeakers, balance.

void RoomInputController::showGiftListView() {
  // The chat logs are reloaded even for a guest, before the guest check.
  mView.reloadPublicChat();
  if (refuseGuest()) return;
  mView.showGiftPanel();
}

void RoomInputController::OnSendGiftResult(std::uint8_t result) {
  // Only 1 closes the panel; 15 shows the low-balance tip and any other code a generic failure.
  if (result == 1) {
    mView.closeGiftPanel();
  } else if (result == 15) {
    tip(kLowBalanceText);
  } else {
    tip(kSendFailedText);
  }
}

void RoomInputController::showBalance() {
  const auto me = currentUser();
  mView.setBalance(me ? me->userBalance() : 0);
}

void RoomInputController::OnBalanceNotify() {
  showBalance();
  mView.giftPanelBalanceChanged();
}

void RoomInputController::sendFlowerAction() {
  // A callback result is also taken modulo the flower count; for example, 7 becomes 2.
  const std::int32_t index =
      (mEnvironment.flowerIndex ? mEnvironment.flowerIndex() : randomFlowerIndex()) % kFlowerKinds;
  if (const auto text = flowerTip(mEnvironment.services->SendFlowerWithToID(targetID(), index))) tip(*text);
}

void RoomInputController::showLoudSpeakView() {
  if (refuseGuest()) return;
  mView.showLoudSpeakComposer();
}

void RoomInputController::OnLoudSpeakerResult(std::uint8_t result, const std::optional<std::string>& reason) {
  // A nonempty reason from the server wins over the result code; an empty string counts as no
  // reason.
  if (reason && !reason->empty()) {
    mView.loudSpeakAnswered(*reason);
  } else if (result == 1) {
    mView.loudSpeakAnswered(std::nullopt);
  } else {
    mView.loudSpeakAnswered(result == 15 ? kLowBalanceText : kSendFailedText);
  }
}

// The own header and the topic.

void RoomInputController::updateUserContent() {
  const auto me = currentUser();
  mView.showDefaultPhoto();
  // The default photo is set first, so a missing user leaves it in place; the real photo loads
  // only for a user.
  if (me) mView.loadPhoto(me->photoUrl(), QMViewUitily::photoSaveType(me->storedPhoneNum()));
  const std::optional<std::string> level =
      me ? QMViewUitily::userLevelImageName(me->peerLevel(), me->vipLevel()) : std::nullopt;
  mView.setLevelImage(level);
  if (me && !me->name().empty()) mView.setName(me->name());
  // With a level image the name sits at x 80 beside the icon; without one it takes the icon's own
  // x.
  mView.setNameX(level ? kNameXBesideIcon : mView.levelIconX());
  if (me && !me->moodContent().empty()) mView.setMood(me->moodContent());
}

void RoomInputController::moodDidChange(const std::string& text) {
  // The mood is rewritten only when cutText returns a shortened text.
  if (const auto cut = QMUserInfoWindowController::cutText(text, QMUserInfoWindowController::kMoodLimit)) {
    mView.setMood(*cut);
  }
}

bool RoomInputController::moodShouldEndEditing(const std::string& text) {
  if (isGuest()) {
    tip(kGuestMoodText);
  } else {
    switch (mEnvironment.services->changeUserInfoWithType(kMoodType, text)) {
      case Account::kNoNetwork:
        tip(kNoNetworkText);
        break;
      case Account::kForbiddenWord:
        tip(kForbiddenMoodText);
        break;
      default:
        break;
    }
  }
  // The mood field is cleared and true returned on every path, so editing always ends, even after
  // a refusal.
  mView.setMood("");
  return true;
}

void RoomInputController::updateTopicWebView() {
  const auto room = currentRoom();
  // The topic shows with HTML removed; a room without a topic, or no room, shows empty text.
  mView.setTopicText(room ? QVStringCategory::deleteHTML(room->topic().value_or("")) : std::string());
}

// The room.

void RoomInputController::switchSaveRoom() {
  if (refuseGuest()) return;
  const auto me = currentUser();
  const auto room = currentRoom();
  // refuseGuest has already returned when there is no user, so `me` is set here and only the room
  // needs a check.
  if (!room) return;
  // The request flips the current state: a saved room is removed, an unsaved one added.
  const bool saved = me->isSaveRoomWithRoomID(room->ID());
  switch (mEnvironment.services->switchSaveRoom(!saved, room->ID(), room->name())) {
    case 1:
      break;
    case Account::kStoreRoomsFull:
      // Which full-list tip shows depends on whether the user's VIP or peer level is above zero.
      tip(me->vipLevel() > 0 || me->peerLevel() > 0 ? "您收藏的房间已经达到上限！"
                                                    : "您收藏的房间已经达到上限，升级为QuaverStar获得更大容量”");
      break;
    // Code 3 is handled like the no-network code.
    case 3:
    case Account::kNoNetwork:
      tip(kNoNetworkText);
      break;
    default:
      tip("操作异常，请您重新尝试！");
      break;
  }
}

// The button image and the success tip change only here, not on switchSaveRoom's answer. The room
// ID and success flag are ignored, and other notice types do nothing.
void RoomInputController::OnStoreRoom(std::int32_t /*roomID*/, std::uint8_t type, bool /*isSuc*/) {
  if (type == kRoomUnsaved) {
    mView.setSaveRoomImage(kSaveImage);
    tip("取消成功");
  } else if (type == kRoomSaved) {
    mView.setSaveRoomImage(kSavedImage);
    tip("收藏成功");
  }
}

HallMenu RoomInputController::moreRoomSettingMenu() {
  HallMenu menu;
  menu.title = kMenuTitle;
  // Each action captures this controller, so the menu must not outlive it.
  menu.items = {{"复制房间ID", "pasteRoomID", [this] { pasteRoomID(); }},
                {"复制房间名称", "pasteRoomName", [this] { pasteRoomName(); }},
                {"启动Zell客户端", "lanuchZellClient", [this] { lanuchZellClient(); }}};
  return menu;
}

void RoomInputController::pasteRoomID() {
  if (const auto room = currentRoom()) mView.copyToClipboard(room->idString());
}

void RoomInputController::pasteRoomName() {
  if (const auto room = currentRoom()) mView.copyToClipboard(room->name());
}

void RoomInputController::lanuchZellClient() {
  const std::string command =
      mEnvironment.session->uitily().userDefaults().stringForKey(keys::kChatClientCommand).value_or("");
  // The no-client tip shows when no command is stored, no runner is set, or the runner reports
  // that it could not start.
  if (command.empty() || !mEnvironment.runCommand || !mEnvironment.runCommand(command)) tip(kNoChatClientText);
}

void RoomInputController::showRechargeView() {
  // Does nothing until the hall has set the callback.
  if (mEnvironment.showRecharge) mEnvironment.showRecharge();
}

}  // namespace qv::ui
