// The room manager's user management and room settings: the own hidden
// state, managing other users under the power thresholds, the room's
// switches and properties, and what the room server says of them.

#include <algorithm>
#include <array>
#include <memory>
#include <optional>
#include <string>

#include "RoomKernel/IBaseKernel.h"
#include "client/model/QVCurrentRoomItem.h"
#include "client/model/QVCurrentUserItem.h"
#include "client/model/QVMessageItem.h"
#include "client/model/QVPublicNoticeMessageItem.h"
#include "client/model/QVSession.h"
#include "client/model/QVUitily.h"
#include "client/platform/Log.h"
#include "client/services/room/QVRoomWebClientDelegate.h"
#include "client/services/room/QVRoomWebClientManager.h"

namespace qv {
namespace {

// Power levels.
constexpr std::int32_t kTemporaryManagerPower = 4;  // may mute and restore
// Power checks in this file compare with `<`, so 6 and above passes, and the owner's 254 passes
// too. Only modifyRoomStateRQ refuses the owner outright. manageUserWithUserID refuses the owner
// only the two permanent removals, and modifyRoomProperty and changeHermitState do not refuse the
// owner at all.
constexpr std::int32_t kManagerPower = 6;           // manages users and the room
constexpr std::int32_t kOwnerPower = 254;           // the room's owner, who may not manage
// The hermit switch needs the manager threshold, so a temporary manager (4) cannot hide but a
// manager (6) or the owner (254) can.
constexpr std::int32_t kHermitPower = kManagerPower;

// Answers of the management requests.
constexpr std::int32_t kManageSent = -1;
// Positive answers are refusals decided locally before anything is sent. kManageSent (-1) only
// means the kernel queued the request; the room server's verdict arrives later in
// OnManageUserResult.
constexpr std::int32_t kManageNoPower = 1;
constexpr std::int32_t kManageTargetNotBelow = 2;
constexpr std::int32_t kManageSelf = 3;

// Management types.
constexpr std::int32_t kMakeTemporaryManager = 10;
constexpr std::int32_t kEndTemporaryManager = 11;
constexpr std::int32_t kMute = 12;
constexpr std::int32_t kRestoreSpeech = 13;
constexpr std::int32_t kKickForEver = 16;
constexpr std::int32_t kBanIPForEver = 30;
constexpr std::int32_t kMadeManagerByOwner = 32;
constexpr std::int32_t kMicTaken = 40;
constexpr std::int32_t kMicHandedOver = 41;
constexpr std::int32_t kPushedOutByVip = 100;
// Six types count as removals, including kKickForEver (16) and kBanIPForEver (30); none of them
// has its own case in textForUser.
constexpr std::array kRemovalTypes = {14, 15, 16, 29, 30, 31};

// A linear search over the six removal types.
bool isRemoval(std::int32_t type) { return std::ranges::find(kRemovalTypes, type) != kRemovalTypes.end(); }

// Room switches.
constexpr std::uint16_t kSwitchFlowers = 0;
constexpr std::uint16_t kSwitchPublicChat = 1;

// The text bytes the room server's records keep: longer texts are cut here
// on a character boundary, where the kernel would cut through one.
constexpr std::size_t kManageTextBytes = 256;
constexpr std::size_t kPasswordBytes = 128;
constexpr std::size_t kTopicBytes = 512;

// A failed conversion yields an empty string rather than an error, so a text that cannot be
// converted is sent as an empty field.
std::string gb18030(std::string_view text, std::size_t maxBytes) {
  return QVUitilyText::exchangeC(text, maxBytes).value_or("");
}

// What the user is told of an action on the user; none for a type that
// tells nothing.
std::optional<std::string> textForUser(std::int32_t type, const std::string& managerName,
                                       const std::string& describe, std::int32_t vipLevel) {
  // OnUserBeOperatedNotify calls this only when the current user is the target, so every text here
  // speaks to the user acted on.
  switch (type) {
    case kMakeTemporaryManager: return "管理员[" + managerName + "]任命您为临时管理员！";
    case kEndTemporaryManager: return "管理员[" + managerName + "]取消了您的临时管理员权利！";
    case kMute: return "管理员[" + managerName + "]暂时禁止了您的发言权！";
    case kRestoreSpeech: return "您的发言权已经恢复！";
    case kMadeManagerByOwner: return "室主[" + managerName + "]任命您为管理员！";
    // A vipLevel below 1 (0 or negative) picks the first text, and any level from 1 up picks the
    // second.
    case kPushedOutByVip:
      return vipLevel < 1 ? "抱歉，您被一位VIP挤出了房间。不想被挤？开通VIP吧！"
                          : "抱歉，您被一位高级别VIP挤出了房间。不想被挤？加速升级VIP吧！";
    default: break;
  }
  // All six removal types reach this line and share one text, built from the manager's name and
  // the server's describe text.
  if (isRemoval(type)) return "您已经被管理员:" + managerName + "请出,原因:" + describe;
  return std::nullopt;
}

// The automatic replies of other users, by type.
std::optional<std::string> generalInfoText(std::uint16_t type) {
  // Types other than these four give nullopt, which OnUserGeneralInfo turns into an empty message
  // content.
  switch (type) {
    case 4102: return "对不起，我不想私聊喔，跟我公聊吧";
    case 4103: return "对不起，我很忙，等会儿再聊吧";
    case 4109: return "对不起，我不想公聊喔，跟我私聊吧";
    case 4112: return "拒绝了您的对聊请求";
    default: return std::nullopt;
  }
}

}  // namespace

// Requests.

bool QVRoomWebClientManager::changeHermitState(bool hermit) {
  // Fails without sending when there is no current user, the power is below 6, or there is no
  // kernel.
  const std::shared_ptr<QVCurrentUserItem> user = currentUser();
  if (!user || user->power() < kHermitPower || mBaseKernel == nullptr) return false;
  const roomkernel::ESendResult sent = mBaseKernel->ChangeHermitState(hermit ? 1 : 0);
  if (sent != roomkernel::kSendQueued) {
    // The room still sees the user as before, and so does the user.
    notSentResult(sent);
    return false;
  }
  // The flag is set as soon as the kernel queues the request, before any answer from the room
  // server.
  user->setIsHermitState(hermit);
  return true;
}

// Checks run in a fixed order and the first failure wins: network, self, the owner's permanent
// removals, the power needed for the type, the target's power, then the kernel. Example: a
// temporary manager (4) muting a user of power 0 passes (4 >= 4, 0 < 4), but the same manager
// sending type 16 gets kManageNoPower because that type needs 6.
std::int32_t QVRoomWebClientManager::manageUserWithUserID(const QVUserItem& target, std::int32_t type,
                                                          std::int32_t otherParam, const std::string& text) {
  if (networkIsDown()) return kNoNetwork;
  const std::shared_ptr<QVCurrentUserItem> user = currentUser();
  // With no current user this check is skipped and the power below becomes 0, so the request ends
  // as kManageNoPower.
  if (user && target.ID() == user->ID()) return kManageSelf;
  const std::int32_t power = user ? user->power() : 0;
  if (power == kOwnerPower && (type == kKickForEver || type == kBanIPForEver)) return kManageNoPower;
  const bool muting = type == kMute || type == kRestoreSpeech;
  if (power < (muting ? kTemporaryManagerPower : kManagerPower)) return kManageNoPower;
  // Equal power is refused as well, so two managers of power 6 cannot act on each other.
  if (target.power() >= power) return kManageTargetNotBelow;
  if (mBaseKernel == nullptr) return notSentResult(roomkernel::kSendNoConnection);
  // The reason is cut to at most 256 bytes before it reaches the kernel.
  const std::string reason = gb18030(text, kManageTextBytes);
  const roomkernel::ESendResult sent = mBaseKernel->OperateOnUser(
      static_cast<std::uint64_t>(target.ID()), static_cast<std::uint8_t>(type), otherParam, reason.c_str());
  return sent == roomkernel::kSendQueued ? kManageSent : notSentResult(sent);
}

// Unlike manageUserWithUserID, power is checked before the network, so a user without power is
// told kManageNoPower even while offline. kind is passed through unchecked;
// OnRoomStateChangedNotify knows 0 and 1.
std::int32_t QVRoomWebClientManager::modifyRoomStateRQ(std::int32_t kind, bool enable) {
  const std::shared_ptr<QVCurrentUserItem> user = currentUser();
  const std::int32_t power = user ? user->power() : 0;
  if (power < kManagerPower || power == kOwnerPower) return kManageNoPower;
  if (networkIsDown()) return kNoNetwork;
  if (mBaseKernel == nullptr) return notSentResult(roomkernel::kSendNoConnection);
  const roomkernel::ESendResult sent = mBaseKernel->ChangeHallState(kind, enable ? 1 : 0);
  return sent == roomkernel::kSendQueued ? kManageSent : notSentResult(sent);
}

// Topic and salutatory share the 512-byte cap and the password has 128. Any field whose conversion
// fails is sent as an empty string instead.
std::int32_t QVRoomWebClientManager::modifyRoomProperty(bool locked, const std::string& password,
                                                        const std::string& topic, const std::string& salutatory) {
  const std::shared_ptr<QVCurrentUserItem> user = currentUser();
  if (!user || user->power() < kManagerPower) return kManageNoPower;
  if (networkIsDown()) return kNoNetwork;
  if (mBaseKernel == nullptr) return notSentResult(roomkernel::kSendNoConnection);
  const std::string passwordBytes = gb18030(password, kPasswordBytes);
  const std::string topicBytes = gb18030(topic, kTopicBytes);
  const std::string salutatoryBytes = gb18030(salutatory, kTopicBytes);
  const roomkernel::ESendResult sent = mBaseKernel->ChangeRoomProperty(
      locked ? 1 : 0, passwordBytes.c_str(), topicBytes.c_str(), salutatoryBytes.c_str());
  return sent == roomkernel::kSendQueued ? kManageSent : notSentResult(sent);
}

// The room server's answers and announcements.

void QVRoomWebClientManager::OnManageUserResult(std::int64_t userID, std::uint32_t type, std::uint32_t result,
                                                const std::string& description) {
  // Only an answer of 0 updates local state, and only the mute flag for mute and restore. Every
  // type and answer is still passed on to the delegate.
  const auto managementType = static_cast<std::int32_t>(type);
  const auto answer = static_cast<std::int32_t>(result);
  const std::shared_ptr<QVCurrentRoomItem> room = currentRoom();
  // A target that has already left the room skips the flag update, but the delegate below is told
  // all the same.
  if (const std::shared_ptr<QVUserItem> target = room ? room->userItemWithId(userID) : nullptr; target && answer == 0) {
    if (managementType == kRestoreSpeech) target->setIsLimitSpeak(false);
    if (managementType == kMute) target->setIsLimitSpeak(true);
  }
  // The local flag update above happens even when no delegate is set.
  if (mDelegate == nullptr) return;
  mDelegate->OnManageUserResult(userID, managementType, answer);
  // A refusal comes as the server's text, shown as a plain tip.
  const auto notice =
      answer == 0
          ? QVPublicNoticeMessageItem::initWithManagerID(mSession.currentUserID(), userID, managementType, description,
                                                         &mSession)
          : QVPublicNoticeMessageItem::initWithManagerID(0, 0, QVPublicNoticeMessageItem::kLocalTip, description,
                                                         &mSession);
  // Success and refusal notices both go through the private-chat path, differing only in the
  // notice built.
  mDelegate->OnPrivateChatNotify(notice);
}

// Runs for any user acted on in the room. The target's power and mute flags are updated whoever
// the target is, but the personal text is built only when the current user is the target.
void QVRoomWebClientManager::OnUserBeOperatedNotify(std::int64_t managerID, std::int64_t userID,
                                                    std::uint8_t opType, const std::string& describe) {
  const std::int32_t type = opType;
  const std::shared_ptr<QVCurrentRoomItem> room = currentRoom();
  const std::shared_ptr<QVCurrentUserItem> self = currentUser();
  const bool toUser = self && userID == self->ID();
  // Taking or giving the user's own mic is told elsewhere.
  if (toUser && (type == kMicTaken || type == kMicHandedOver)) return;

  const std::shared_ptr<QVUserItem> manager = room ? room->userItemWithId(managerID) : nullptr;
  // A manager who is not in the room is named by the decimal form of the id, e.g. 12345 becomes
  // "12345".
  const std::string managerName = manager ? manager->name() : std::to_string(managerID);
  const std::shared_ptr<QVUserItem> target = room ? room->userItemWithId(userID) : nullptr;
  // target is only ever found through room, so room is non-null whenever this lambda gets past its
  // first check.
  const auto setPower = [&](std::int32_t power) {
    if (!target) return;
    target->setPower(power);
    // The managers' list follows the power.
    room->addUserItem(target);
    if (mDelegate != nullptr) mDelegate->OnUserListRefresh();
  };
  switch (type) {
    case kMakeTemporaryManager: setPower(kTemporaryManagerPower); break;
    // Ending temporary management sets the power to 0, whatever it was before the appointment.
    case kEndTemporaryManager: setPower(0); break;
    case kMadeManagerByOwner: setPower(kManagerPower); break;
    case kMute:
      if (target) target->setIsLimitSpeak(true);
      break;
    case kRestoreSpeech:
      if (target) target->setIsLimitSpeak(false);
      break;
    default: break;
  }

  // self is non-null whenever toUser is true, so the vipLevel call only happens for a known user.
  const std::optional<std::string> text =
      toUser ? textForUser(type, managerName, describe, self->vipLevel()) : std::nullopt;
  // The room hears of a removal, but the user removed is told alone.
  const bool notice = !(toUser && (isRemoval(type) || type == kPushedOutByVip));
  if (mDelegate == nullptr) return;
  mDelegate->OnUserBeOperatedNotify(managerID, userID, opType, text);
  // Example: a kick (16) of the current user gives notice false, so there is no notice; the same
  // kick of someone else gives true.
  if (notice) {
    mDelegate->OnPrivateChatNotify(
        QVPublicNoticeMessageItem::initWithManagerID(managerID, userID, type, describe, &mSession));
  }
}

// propType 0 and 1 are the only known switches. Any other value changes nothing in the room but
// still sends the notice with an empty text. The notice's type field carries propType itself.
void QVRoomWebClientManager::OnRoomStateChangedNotify(std::int64_t operatorID, std::uint16_t propType, bool value) {
  const std::shared_ptr<QVCurrentRoomItem> room = currentRoom();
  std::string text;
  if (propType == kSwitchFlowers) {
    if (room) room->setAllowFlowers(value);
    text = value ? "开启了献花功能" : "关闭了献花功能";
  } else if (propType == kSwitchPublicChat) {
    if (room) room->setAllowPublicChat(value);
    text = value ? "开启了公聊功能" : "关闭了公聊功能";
  }
  if (mDelegate == nullptr) return;
  mDelegate->OnPrivateChatNotify(QVPublicNoticeMessageItem::initWithManagerID(operatorID, 0, propType, text, &mSession));
}

void QVRoomWebClientManager::OnRoomPropertyChangedNotify(std::int64_t operatorID, const std::string& topic,
                                                         const std::string& salutatory,
                                                         const std::optional<std::string>& extPassword,
                                                         bool extLocked, bool /*extEnabled*/) {
  if (const std::shared_ptr<QVCurrentRoomItem> room = currentRoom()) {
    // Topic and salutatory are overwritten on every change, even with empty texts.
    room->setTopic(topic);
    room->setSalutatory(salutatory);
    // A change that names no password leaves the lock as it was.
    if (extPassword) {
      room->setIsLock(extLocked);
      room->setPassword(*extPassword);
    }
  }
  if (mDelegate == nullptr) return;
  // The kRoomChanged notice carries no text of its own.
  mDelegate->OnPrivateChatNotify(QVPublicNoticeMessageItem::initWithManagerID(
      operatorID, 0, QVPublicNoticeMessageItem::kRoomChanged, "", &mSession));
}

// The message is built and filled even when no delegate is set. It is marked public although its
// chat type is private, and it starts unread.
void QVRoomWebClientManager::OnUserGeneralInfo(std::int64_t userID, std::uint16_t type) {
  auto message = std::make_shared<QVMessageItem>(&mSession);
  message->setChatType(QVBaseMessageItem::kChatPrivate);
  message->setFromID(userID);
  message->setToID(mSession.currentUserID());
  message->setContent(generalInfoText(type).value_or(""));
  message->setIsPublic(true);
  message->setIsRead(false);
  message->setValues();
  if (mDelegate == nullptr) return;
  mDelegate->OnPrivateChatNotify(message);
  // The same message object goes first to the private chat and then, with its type, to the
  // general-info callback.
  mDelegate->OnUserGeneralInfo(message, type);
}

}  // namespace qv
