// The room manager's handling of the room's users: who enters, leaves and
// changes, the visitor identity and the peer notices.

#include <memory>
#include <optional>
#include <string>

#include "client/model/QVCurrentRoomItem.h"
#include "client/model/QVCurrentUserItem.h"
#include "client/model/QVMessageItem.h"
#include "client/model/QVPublicNoticeMessageItem.h"
#include "client/model/QVSession.h"
#include "client/model/QVStringCategory.h"
#include "client/model/QVUitily.h"
#include "client/platform/Log.h"
#include "client/platform/NotificationCenter.h"
#include "client/services/room/QVRoomWebClientDelegate.h"
#include "client/services/room/QVRoomWebClientManager.h"

namespace qv {
namespace {

// What one entry of a user's extra data changes.
constexpr std::uint8_t kDataAll = 0;
// kDataAllOfNewUser sets every field just as kDataAll does; the only difference is that a peer
// notice it adds is marked new.
constexpr std::uint8_t kDataAllOfNewUser = 1;
constexpr std::uint8_t kDataPeerLevel = 3;
constexpr std::uint8_t kDataVipLevel = 4;
constexpr std::uint8_t kDataSeller = 5;
constexpr std::uint8_t kDataApplaud = 8;
constexpr std::uint8_t kDataBaby = 9;
constexpr std::uint8_t kDataMaster = 10;
constexpr std::uint8_t kDataWealthGod = 11;
constexpr std::uint8_t kDataProfession = 13;

}  // namespace

// The flag decides what the record does. kEnterList and kEnterOne add or refill a user.
// kEnterName, kEnterPhoto, kEnterState and kEnterPower change one field of a user already listed.
// Any other flag changes nothing but still reaches the delegate as an info refresh. The user count
// notice goes out after every record.
void QVRoomWebClientManager::OnUserEnter(std::int64_t userID, const std::string& nickName, std::uint16_t photoNum,
                                         std::uint8_t power, std::uint32_t userState, std::uint8_t /*voiceState*/,
                                         std::uint8_t flag, bool isLast) {
  const std::shared_ptr<QVCurrentRoomItem> room = currentRoom();
  if (!room) return;
  // An empty nickname reaches setUserID as no value, not as an empty string.
  const std::optional<std::string> name = nickName.empty() ? std::nullopt : std::optional(nickName);
  const auto fill = [&](QVUserItem& user) {
    user.setUserID(userID, name, photoNum, power, static_cast<std::int32_t>(userState), 0, 0);
  };

  std::shared_ptr<QVUserItem> target;
  const std::shared_ptr<QVCurrentUserItem> self = currentUser();
  // A record about the current user fills the shared current-user object itself and puts it in the
  // room. The room list and currentUser() then hold the same object, whatever the flag. For
  // kEnterList or kEnterOne it is filled and added a second time below.
  if (self && self->ID() == userID) {
    fill(*self);
    room->addUserItem(self);
    target = self;
  } else if (flag != kEnterList) {
    // A record that changes one field of a listed user applies to that user.
    target = room->userItemWithId(userID);
  }

  switch (flag) {
    case kEnterList:
    case kEnterOne:
      // For kEnterOne, a user who is already listed is refilled in place rather than replaced by a
      // new item.
      if (target) {
        fill(*target);
        room->addUserItem(target);
      } else {
        auto user = std::make_shared<QVUserItem>(&mSession);
        fill(*user);
        room->addUserItem(std::move(user));
      }
      if (mDelegate != nullptr) mDelegate->OnUserEnter(userID);
      break;
    case kEnterName:
    case kEnterPhoto:
    case kEnterState:
    case kEnterPower:
      // A one-field change for a user who is not in the room is dropped. The delegate is still
      // told to refresh that user.
      if (target) {
        if (flag == kEnterName) target->setName(nickName);
        if (flag == kEnterPhoto) target->setPhoneNum(photoNum);
        if (flag == kEnterState) target->setState(static_cast<std::int32_t>(userState));
        if (flag == kEnterPower) {
          target->setPower(power);
          // The managers' list follows the power.
          room->addUserItem(target);
        }
      }
      if (mDelegate != nullptr) mDelegate->OnUserInfoRefresh(userID);
      break;
    default:
      if (mDelegate != nullptr) mDelegate->OnUserInfoRefresh(userID);
      break;
  }
  // This is posted for every record, even when the flag changed nothing.
  postUserNumChange();
  // isLast marks the end of a batch, so the whole list is refreshed once per batch rather than
  // once per record.
  if (isLast && mDelegate != nullptr) mDelegate->OnUserListRefresh();
}

void QVRoomWebClientManager::OnUserDataEx(const QVUserDataEx& data) {
  const std::shared_ptr<QVCurrentRoomItem> room = currentRoom();
  const std::shared_ptr<QVUserItem> user = room ? room->userItemWithId(data.userID) : nullptr;
  // Extra data for a user who is not listed, or that arrives with no room, is dropped with no
  // delegate call.
  if (!user) return;
  switch (data.flag) {
    case kDataAll:
    case kDataAllOfNewUser:
      user->setVipLevel(data.vipLevel);
      user->setPeerLevel(data.peerLevel);
      user->setSeller(data.seller);
      user->setApplaudCount(data.applaudCount);
      user->setBabyCount(data.babyCount);
      user->setMasterCount(data.masterCount);
      user->setWealthGodCount(data.wealthGodCount);
      user->setProType(data.professionType);
      user->setProLebel(data.professionTypeLevel);
      user->setProGrowValue(data.professionGrowValue);
      // Only a full update can add a peer notice, not kDataPeerLevel alone. It also needs a peer
      // level of at least 1, and the session's own user never gets one.
      if (data.peerLevel >= 1 && data.userID != mSession.currentUserID()) {
        addPeerMessageItem(data.userID, data.flag == kDataAllOfNewUser);
      }
      break;
    case kDataPeerLevel: user->setPeerLevel(data.peerLevel); break;
    case kDataVipLevel: user->setVipLevel(data.vipLevel); break;
    case kDataSeller: user->setSeller(data.seller); break;
    case kDataApplaud: user->setApplaudCount(data.applaudCount); break;
    case kDataBaby: user->setBabyCount(data.babyCount); break;
    case kDataMaster: user->setMasterCount(data.masterCount); break;
    case kDataWealthGod: user->setWealthGodCount(data.wealthGodCount); break;
    case kDataProfession:
      user->setProType(data.professionType);
      user->setProLebel(data.professionTypeLevel);
      user->setProGrowValue(data.professionGrowValue);
      break;
    default: break;
  }
  if (mDelegate == nullptr) return;
  // On the last entry of a batch the list is refreshed before the single user.
  if (data.last) mDelegate->OnUserListRefresh();
  mDelegate->OnUserInfoRefresh(data.userID);
}

void QVRoomWebClientManager::OnUserLeave(std::int64_t userID, std::uint8_t type, const std::string& reason) {
  const std::shared_ptr<QVCurrentRoomItem> room = currentRoom();
  if (!room) return;
  // The notice names the user, so it is made while the user is listed.
  if (type == kLeaveWithReason && mDelegate != nullptr) {
    // Manager ID 0 is passed along with the leaving user's ID and the reason text.
    mDelegate->OnPublicChatNotify(
        QVPublicNoticeMessageItem::initWithManagerID(0, userID, kUserLeftNotice, reason, &mSession));
  }
  // removeUserItem is given a bare item that holds only the ID, not the listed object.
  auto leaving = std::make_shared<QVUserItem>();
  leaving->setID(userID);
  room->removeUserItem(leaving);
  // The order is fixed: the count notice first, then the list refresh, then the leave callback.
  postUserNumChange();
  if (mDelegate != nullptr) {
    mDelegate->OnUserListRefresh();
    mDelegate->OnUserLeave(userID);
  }
}

void QVRoomWebClientManager::OnUserInfoChanged(std::int64_t userID, std::uint8_t type, const std::string& value) {
  const std::shared_ptr<QVCurrentRoomItem> room = currentRoom();
  const std::shared_ptr<QVUserItem> user = room ? room->userItemWithId(userID) : nullptr;
  if (user) {
    if (type == kInfoName) user->setName(value);
    // The photo number arrives as text and is turned into an integer by
    // QVStringCategory::intValue.
    if (type == kInfoPhoto) user->setPhoneNum(QVStringCategory::intValue(value));
  }
  // The list is refreshed even when the user is not found. The notification and the delegate's
  // change callback need a found user. Other types leave that user unchanged, but both still fire.
  if (mDelegate != nullptr) mDelegate->OnUserListRefresh();
  if (!user) return;
  mSession.notifications().post(kUserInfoChangedNotification, user);
  if (mDelegate != nullptr) mDelegate->OnUserInfoChanged(user);
}

void QVRoomWebClientManager::OnUserHermitStateChanged(std::int64_t userID, bool hermitState) {
  const std::shared_ptr<QVCurrentRoomItem> room = currentRoom();
  if (const std::shared_ptr<QVUserItem> user = room ? room->userItemWithId(userID) : nullptr) {
    user->setIsHermitState(hermitState);
  }
  if (mDelegate != nullptr) mDelegate->OnUserListRefresh();
}

void QVRoomWebClientManager::OnPeerNotify(std::int64_t userID, std::uint32_t peerLevel, bool isNewUser) {
  Log("OnPeerNotify: user %lld, peer level %u", static_cast<long long>(userID), peerLevel);
  const std::shared_ptr<QVCurrentRoomItem> room = currentRoom();
  if (const std::shared_ptr<QVUserItem> user = room ? room->userItemWithId(userID) : nullptr) {
    // The unsigned level is cast to a signed 32-bit value.
    user->setPeerLevel(static_cast<std::int32_t>(peerLevel));
  }
  if (mDelegate != nullptr) mDelegate->OnUserListRefresh();
  // The notice is added whether or not the user is listed, because addPeerMessageItem never looks
  // at the room.
  addPeerMessageItem(userID, isNewUser);
}

void QVRoomWebClientManager::OnVisitorUserInfo(std::int64_t userID, const std::string& nickName,
                                               std::uint16_t photoNum) {
  const std::shared_ptr<QVCurrentUserItem> self = currentUser();
  if (!self) return;
  // Only the current user object changes: the room list and the delegate are not touched.
  self->setID(userID);
  self->setName(nickName);
  self->setPhoneNum(photoNum);
}

void QVRoomWebClientManager::OnSellerNotify(std::int64_t /*userID*/, bool /*isNewUser*/) {}

void QVRoomWebClientManager::OnChatVerifyCode(const std::string& /*address*/) {}

void QVRoomWebClientManager::postUserNumChange() { mSession.notifications().post(kUserNumChangeNotification); }

void QVRoomWebClientManager::addPeerMessageItem(std::int64_t userID, bool isNew) {
  // No notice is made without a delegate, or while the session's utility reports getLimitGiftShow
  // as true.
  if (mDelegate == nullptr || mSession.uitily().getLimitGiftShow()) return;
  auto message = std::make_shared<QVMessageItem>(&mSession);
  message->setIsNew(isNew);
  // The notice is a peer-type chat from the user to everyone, with all three texts empty.
  message->setMessageWithChatType(QVBaseMessageItem::kChatPeer, userID, QVBaseMessageItem::kEveryone, "", "", "");
  mDelegate->OnPublicChatNotify(message);
}

}  // namespace qv
