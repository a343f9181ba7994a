/*
 * Keeps the state of the entered room: its connection and permission fields, plus lists of users,
 * managers, recent private-chat peers, mics, the mic queue, media servers, gift categories and
 * recommended rooms. Each list sits behind its own lock and is reached through with, read, replace
 * or take. Entries that leave a list come back and are held by a local until after the lock.
 * Delegate callbacks and notifications are posted through the session once list work is done, and
 * a null session skips them. Scalar fields go through mFieldsLock or the locked and assign
 * helpers.
 */
#include "client/model/QVCurrentRoomItem.h"

#include <algorithm>
#include <numeric>

#include <nlohmann/json.hpp>

#include "client/model/QVAVSInfoItem.h"
#include "client/model/QVBaseMessageItem.h"
#include "client/model/QVCurrentUserItem.h"
#include "client/model/QVGiftItem.h"
#include "client/model/QVJsonValues.h"
#include "client/model/QVMicInfoItem.h"
#include "client/model/QVPublicNoticeMessageItem.h"
#include "client/model/QVSession.h"
#include "client/model/QVSettingsKeys.h"
#include "client/model/QVSourceGiftCategoryItem.h"
#include "client/model/QVStringCategory.h"
#include "client/model/QVUitily.h"
#include "client/model/QVUserItem.h"
#include "client/platform/Log.h"
#include "client/platform/NotificationCenter.h"

namespace qv {
namespace {

using nlohmann::json;
using UserList = QVCurrentRoomItem::UserList;

auto withID(std::int64_t userID) {
  return [userID](const std::shared_ptr<QVUserItem>& user) { return user->ID() == userID; };
}

auto withMicIndex(std::int32_t micIndex) {
  return [micIndex](const std::shared_ptr<QVMicInfoItem>& mic) { return mic->micIndex() == micIndex; };
}

// Puts `user` in place of the entry with its id; false when there is none.
bool replaceListed(UserList& list, const std::shared_ptr<QVUserItem>& user,
                   std::shared_ptr<QVUserItem>& replaced) {
  // Only the first entry with the id is swapped; the old one returns through `replaced` so the
  // caller releases it after the lock.
  const auto listed = std::ranges::find_if(list, withID(user->ID()));
  if (listed == list.end()) return false;
  replaced = std::exchange(*listed, user);
  return true;
}

// Removes the entries with that id; they come back, to be released after
// the list's lock.
UserList removeListed(UserList& list, std::int64_t userID) {
  // stable_partition keeps the staying users in order and moves every entry with the id to the
  // tail, which is copied out and erased. For example, ids [3, 7, 5, 7] with 7 leave [3, 5] and
  // return [7, 7].
  const auto leaving =
      std::stable_partition(list.begin(), list.end(), [userID](const auto& user) { return user->ID() != userID; });
  UserList removed(leaving, list.end());
  list.erase(leaving, list.end());
  return removed;
}

}  // namespace

std::shared_ptr<QVCurrentRoomItem> QVCurrentRoomItem::initWithId(std::int64_t roomID, QVSession* session) {
  auto entered = std::make_shared<QVCurrentRoomItem>(session);
  entered->setID(roomID);
  return entered;
}

std::shared_ptr<QVCurrentRoomItem> QVCurrentRoomItem::initWithRoomItem(const QVRoomItem& room, QVSession* session) {
  auto entered = std::make_shared<QVCurrentRoomItem>(session);
  entered->copyHallFields(room);
  return entered;
}

void QVCurrentRoomItem::setValueWithDic(const json& dic) {
  // A missing ip becomes empty text; the name changes only when roomName is present, so otherwise
  // it keeps the hall's name.
  setIpString(jsonText(dic, "ip").value_or(""));
  setPort(jsonInt(dic, "port"));
  setIsLock(jsonBool(dic, "lock"));
  if (const std::optional<std::string> roomName = jsonString(dic, "roomName")) setName(*roomName);
}

void QVCurrentRoomItem::setValusWithToken(std::int32_t token, std::int32_t roomState, std::int64_t roomProperty,
                                          std::optional<std::string> topic, std::optional<std::string> salutatory) {
  // All fields change under one lock, so readers never see a token paired with another call's
  // flags.
  std::lock_guard lock(mFieldsLock);
  mToken = token;
  mAllowFlowers = (roomState & kAllowFlowersBit) != 0;
  mAllowPublicChat = (roomState & kAllowPublicChatBit) != 0;
  mState = roomState;
  mProperty = roomProperty;
  mOpenVideo = (roomProperty & kOpenVideoBit) != 0;
  mIsBigVideo = (roomProperty & kBigVideoMask) != 0;
  mTopic = std::move(topic);
  mSalutatory = std::move(salutatory);
}

bool QVCurrentRoomItem::isCanSpeaker() {
  if (mSession != nullptr) {
    const std::shared_ptr<QVCurrentUserItem> self = mSession->currentUserItem();
    // Any VIP level, peer level or power grants speaking and records it in mIsCanSpeaker;
    // otherwise the flag last stored decides.
    if (self && (self->vipLevel() > 0 || self->peerLevel() > 0 || self->power() > 0)) {
      setIsCanSpeaker(true);
      return true;
    }
  }
  return locked(mIsCanSpeaker);
}

std::int64_t QVCurrentRoomItem::getRoomProperty(std::int64_t kind) const {
  // Only the video kind is answered, with the masked open-video bit itself rather than 1; any
  // other kind gives 0.
  return kind == kVideoPropertyKind ? property() & kOpenVideoBit : 0;
}

// For example, name "Hall" and id 42 give "Hall(42)".
std::string QVCurrentRoomItem::navTitle() const { return name() + "(" + std::to_string(ID()) + ")"; }

// Users.

void QVCurrentRoomItem::addUserItem(std::shared_ptr<QVUserItem> user) {
  if (!user) return;
  std::shared_ptr<QVUserItem> replaced;
  // A user already listed is replaced in place, keeping their position; a new id is appended.
  mUserList.with([&](UserList& list) {
    if (!replaceListed(list, user, replaced)) list.push_back(user);
  });
  // A user who enters again keeps the conversation the room window shows.
  if (replaced && replaced != user && user->privateMessageList().empty()) {
    // Runs only when a different object replaced the old one and arrived without messages;
    // re-adding the same object copies nothing.
    for (const auto& message : replaced->privateMessageList()) user->addPrivateMessageItem(message);
  }

  std::shared_ptr<QVUserItem> replacedManager;
  UserList formerManagers;
  // Power above zero keeps or adds the user among managers; power 0 or below removes every entry
  // with that id.
  const bool manager = user->power() > 0;
  mManagerUserList.with([&](UserList& list) {
    if (!manager) {
      formerManagers = removeListed(list, user->ID());
    } else if (!replaceListed(list, user, replacedManager)) {
      list.push_back(user);
    }
  });

  std::shared_ptr<QVUserItem> replacedPeer;
  const bool hasMessages = !user->privateMessageList().empty();
  mRecentUserList.with([&](UserList& list) {
    // A user already among recent peers is refreshed there; one not listed joins only when they
    // have private messages.
    if (!replaceListed(list, user, replacedPeer) && hasMessages) list.push_back(user);
  });
}

void QVCurrentRoomItem::removeUserItem(const std::shared_ptr<QVUserItem>& user) {
  if (!user) return;
  const std::int64_t userID = user->ID();
  // Each list is emptied of the id under its own lock in turn; the locals hold what left until the
  // method returns.
  const UserList users = mUserList.with([&](UserList& list) { return removeListed(list, userID); });
  const UserList managers = mManagerUserList.with([&](UserList& list) { return removeListed(list, userID); });
  const UserList peers = mRecentUserList.with([&](UserList& list) { return removeListed(list, userID); });
}

std::pair<std::shared_ptr<QVUserItem>, bool> QVCurrentRoomItem::addUserItemUnlessListed(
    std::shared_ptr<QVUserItem> user) {
  // Check and insert happen under one lock, so of two callers with the same id only one adds; the
  // other gets the listed entry and false.
  return mUserList.with([&](UserList& list) -> std::pair<std::shared_ptr<QVUserItem>, bool> {
    const auto listed = std::ranges::find_if(list, withID(user->ID()));
    if (listed != list.end()) return {*listed, false};
    list.push_back(user);
    return {user, true};
  });
}

std::shared_ptr<QVUserItem> QVCurrentRoomItem::userItemWithId(std::int64_t userID) const {
  if (mSession != nullptr) {
    // The signed-in user is answered from the session first, even if the room list holds another
    // object with that id.
    std::shared_ptr<QVCurrentUserItem> self = mSession->currentUserItem();
    if (self && self->ID() == userID) return self;
  }
  return mUserList.read([userID](const UserList& list) -> std::shared_ptr<QVUserItem> {
    const auto found = std::ranges::find_if(list, withID(userID));
    return found == list.end() ? nullptr : *found;
  });
}

std::optional<std::string> QVCurrentRoomItem::nameWithID(std::int64_t userID) const {
  // An unknown user, or one with an empty name, gives nothing so callers can fall back.
  if (userID == 0) return kEveryoneName;
  if (mSession != nullptr && mSession->currentUserID() == userID) return kSelfName;
  const std::shared_ptr<QVUserItem> user = userItemWithId(userID);
  if (!user) return std::nullopt;
  std::string name = user->name();
  if (name.empty()) return std::nullopt;
  return name;
}

std::int32_t QVCurrentRoomItem::photoNumWithID(std::int64_t userID) const {
  const std::shared_ptr<QVUserItem> user = userItemWithId(userID);
  // Gives 0 when the user is unknown.
  return user ? user->storedPhoneNum() : 0;
}

void QVCurrentRoomItem::sortUserList() { sortList(mUserList); }
void QVCurrentRoomItem::sortManagerUserList() { sortList(mManagerUserList); }
void QVCurrentRoomItem::sortRecentUserList() { sortList(mRecentUserList); }

void QVCurrentRoomItem::sortList(QVLockedList<std::shared_ptr<QVUserItem>>& list) {
  // Without a session, 0 is passed as the self id to compareSortKeys.
  const std::int64_t self = mSession != nullptr ? mSession->currentUserID() : 0;
  list.with([self](UserList& users) {
    // Sorted by keys read once: another thread may change a user meanwhile,
    // and a sort whose order changes under it may run past its range.
    std::vector<QVUserItem::SortKeys> keys;
    keys.reserve(users.size());
    for (const auto& user : users) keys.push_back(user->sortKeys());
    // Sorts indices against the key snapshot; stable_sort keeps users with equal keys in their
    // former order. The list is then rebuilt in that order and swapped in, all under the list's
    // lock.
    std::vector<std::size_t> order(users.size());
    std::iota(order.begin(), order.end(), 0);
    std::ranges::stable_sort(order, [&](std::size_t a, std::size_t b) {
      return QVUserItem::compareSortKeys(keys[a], keys[b], self) < 0;
    });
    UserList sorted;
    sorted.reserve(users.size());
    for (const std::size_t at : order) sorted.push_back(users[at]);
    users.swap(sorted);
  });
}

UserList QVCurrentRoomItem::searchResult(std::string_view text, int searchType) const {
  const QVLockedList<std::shared_ptr<QVUserItem>>* list = nullptr;
  // 0 searches all users, 1 managers and 2 recent peers; any other value gives an empty result.
  switch (searchType) {
    case 0: list = &mUserList; break;
    case 1: list = &mManagerUserList; break;
    case 2: list = &mRecentUserList; break;
    default: return {};
  }
  return list->read([&](const UserList& users) {
    UserList matches;
    for (const auto& user : users) {
      // A user matches when the name contains the text, ignoring case, or the decimal id contains
      // it; "12" matches id 51203. An empty text matches every user.
      if (QVStringCategory::containsIgnoringCase(user->name(), text) ||
          std::to_string(user->ID()).find(text) != std::string::npos) {
        matches.push_back(user);
      }
    }
    return matches;
  });
}

void QVCurrentRoomItem::addUserItemAtRecentUserList(std::shared_ptr<QVUserItem> user) {
  if (!user) return;
  const UserList earlier = mRecentUserList.with([&](UserList& list) {
    // Every older entry with the id is dropped, even one already at the front, and the user goes
    // first.
    UserList removed = removeListed(list, user->ID());
    list.insert(list.begin(), user);
    return removed;
  });
}

void QVCurrentRoomItem::addPrivateMessageItem(const std::shared_ptr<QVBaseMessageItem>& message) {
  if (!message) return;
  // The peer is the receiver of the user's own message and the sender otherwise.
  const std::int64_t peerID = message->isMine() ? message->toID() : message->fromID();
  std::shared_ptr<QVUserItem> peer = userItemWithId(peerID);
  if (!peer) {
    // A peer unknown to the room becomes a hermit-state placeholder named by its decimal id.
    auto placeholder = std::make_shared<QVUserItem>(mSession);
    placeholder->setID(peerID);
    placeholder->setIsHermitState(true);
    placeholder->setName(std::to_string(peerID));
    // Two workers may meet the same stranger at once: one placeholder wins.
    const auto [listed, added] = addUserItemUnlessListed(std::move(placeholder));
    peer = listed;
    // Only the caller whose placeholder was added reports the arrival.
    if (added && mSession != nullptr) {
      mSession->postToRoomDelegate([peerID](QVRoomStateDelegate& room) { room.OnUserEnter(peerID); });
    }
  }

  std::shared_ptr<QVUserItem> earlier;
  const bool moved = mRecentUserList.with([&](UserList& list) {
    // A peer already at the front needs no move and triggers no refresh callback.
    if (!list.empty() && list.front()->ID() == peerID) return false;
    const auto listed = std::ranges::find_if(list, withID(peerID));
    if (listed != list.end()) {
      earlier = *listed;
      list.erase(listed);
    }
    // The peer goes first; its old entry is held in `earlier` until after the lock.
    list.insert(list.begin(), peer);
    return true;
  });
  if (mSession == nullptr) return;
  if (moved) mSession->postToRoomDelegate([](QVRoomStateDelegate& room) { room.OnRecentUserListRefresh(); });
  // Messages the signed-in user sent leave the unread count alone; others post +1.
  if (message->fromID() != mSession->currentUserID()) {
    mSession->notifications().postOnMainLoop(std::string(kNewPrivateMessageNotification), 1);
  }
}

void QVCurrentRoomItem::sendPrivateTipMessage(const std::string& text) const {
  if (mSession == nullptr) return;
  // The tip is a local notice with zero ids, handed to the room delegate's private-chat callback.
  std::shared_ptr<QVBaseMessageItem> tip =
      QVPublicNoticeMessageItem::initWithManagerID(0, 0, QVPublicNoticeMessageItem::kLocalTip, text, mSession);
  mSession->postToRoomDelegate([tip](QVRoomStateDelegate& room) { room.OnPrivateChatNotify(tip); });
}

// Mics.

void QVCurrentRoomItem::addMicInfoItem(std::shared_ptr<QVMicInfoItem> mic) {
  if (!mic) return;
  const std::int32_t micIndex = mic->micIndex();
  // Each added mic gets a fresh placeholder speaker carrying its index and the nobody name.
  auto nobody = std::make_shared<QVUserItem>(mSession);
  nobody->setMicIndex(micIndex);
  nobody->setName(QVMicInfoItem::kNobodyName);
  mic->setSpeakerUserItem(std::move(nobody));
  const std::shared_ptr<QVMicInfoItem> replaced = mMicList.with([&](MicList& list) -> std::shared_ptr<QVMicInfoItem> {
    // When every mic arrives through here, the list stays sorted by index. A mic replaces one with
    // its own index or goes before the first larger one. For example, [1, 3, 4] plus 2 gives [1,
    // 2, 3, 4], while adding 3 swaps out the old 3, which is released after the lock.
    const auto at = std::ranges::find_if(list, [micIndex](const auto& listed) { return listed->micIndex() >= micIndex; });
    if (at != list.end() && (*at)->micIndex() == micIndex) return std::exchange(*at, mic);
    list.insert(at, mic);
    return nullptr;
  });
}

std::shared_ptr<QVMicInfoItem> QVCurrentRoomItem::micInfoItemWithMicIndex(std::int32_t micIndex) const {
  return mMicList.read([micIndex](const MicList& list) -> std::shared_ptr<QVMicInfoItem> {
    const auto found = std::ranges::find_if(list, withMicIndex(micIndex));
    return found == list.end() ? nullptr : *found;
  });
}

std::shared_ptr<QVUserItem> QVCurrentRoomItem::speakerItemWithMicIndex(std::int32_t micIndex) const {
  const std::shared_ptr<QVMicInfoItem> mic = micInfoItemWithMicIndex(micIndex);
  return mic ? mic->speakerUserItem() : nullptr;
}

template <typename F>
void QVCurrentRoomItem::forMicWithIndex(std::int32_t micIndex, F&& action) {
  // The action runs while the mic list's lock is held; an index with no mic runs nothing.
  mMicList.with([&](MicList& list) {
    const auto found = std::ranges::find_if(list, withMicIndex(micIndex));
    if (found != list.end()) action(**found);
    return found != list.end();
  });
}

bool QVCurrentRoomItem::addSpeakerItem(std::shared_ptr<QVUserItem> user) {
  if (!user) return false;
  bool placed = false;
  // A user whose micIndex matches no mic is not placed, and false comes back.
  forMicWithIndex(user->micIndex(), [&](QVMicInfoItem& mic) {
    mic.setSpeakerUserItem(user);
    placed = true;
  });
  return placed;
}

std::shared_ptr<QVUserItem> QVCurrentRoomItem::speakerItemWithChannelID(std::uint32_t channelID) const {
  return mMicList.read([channelID](const MicList& list) -> std::shared_ptr<QVUserItem> {
    for (const auto& mic : list) {
      std::shared_ptr<QVUserItem> speaker = mic->speakerUserItem();
      // A channel id matches either the audio or the video channel; the first mic in list order
      // wins.
      if (speaker && (speaker->getAudioChannelID() == channelID || speaker->getVideoChannelID() == channelID)) {
        return speaker;
      }
    }
    return nullptr;
  });
}

bool QVCurrentRoomItem::isExistAtSpeakerUserList(std::int64_t userID) const {
  return mMicList.read([userID](const MicList& list) {
    return std::ranges::any_of(list, [userID](const auto& mic) {
      const std::shared_ptr<QVUserItem> speaker = mic->speakerUserItem();
      return speaker && speaker->ID() == userID;
    });
  });
}

void QVCurrentRoomItem::setMicOpenState(bool open, std::int32_t micIndex) {
  forMicWithIndex(micIndex, [open](QVMicInfoItem& mic) { mic.switchMicOpenState(open); });
}

void QVCurrentRoomItem::setVideoOpenState(bool open, std::int32_t micIndex) {
  forMicWithIndex(micIndex, [open](QVMicInfoItem& mic) { mic.switchVideoOpenState(open); });
}

// The previous queue is held until after the lock.
void QVCurrentRoomItem::setMicOrderList(UserList queue) { const UserList old = mMicOrderList.replace(std::move(queue)); }

// Media servers.

void QVCurrentRoomItem::setAvsInfoList(AvsList servers) { const AvsList old = mAvsInfoList.replace(std::move(servers)); }

std::shared_ptr<QVAVSInfoItem> QVCurrentRoomItem::avsInfoItem(std::string_view address, std::uint16_t port) const {
  return mAvsInfoList.read([&](const AvsList& list) -> std::shared_ptr<QVAVSInfoItem> {
    // Both the voice port and the avsInet_aton() text must match.
    const auto found = std::ranges::find_if(
        list, [&](const auto& server) { return server->voicePort() == port && server->avsInet_aton() == address; });
    return found == list.end() ? nullptr : *found;
  });
}

// Gifts.

void QVCurrentRoomItem::setSourceGiftListWithXMLData(const json& list) {
  // updateLocalGiftList must follow the replace, since it compares the archive against
  // sourceGiftList().
  const GiftCategoryList old = mSourceGiftList.replace(giftCategoriesWithList(list));
  assign(mIsSucGetGiftList, true);
  updateLocalGiftList();
}

QVCurrentRoomItem::GiftList QVCurrentRoomItem::combineGiftCategoryList() const {
  GiftList gifts;
  // Categories are joined in list order, so giftItemWithId finds a gift id listed twice in the
  // earlier category.
  for (const auto& category : sourceGiftList()) {
    const GiftList categoryGifts = category->giftList();
    gifts.insert(gifts.end(), categoryGifts.begin(), categoryGifts.end());
  }
  return gifts;
}

std::shared_ptr<QVGiftItem> QVCurrentRoomItem::giftItemWithId(std::int64_t giftID) const {
  const GiftList gifts = combineGiftCategoryList();
  const auto found = std::ranges::find_if(gifts, [giftID](const auto& gift) { return gift->ID() == giftID; });
  return found == gifts.end() ? nullptr : *found;
}

void QVCurrentRoomItem::updateLocalGiftList() {
  if (mSession == nullptr) return;
  QVUitily& uitily = mSession->uitily();
  const std::optional<json> archived = uitily.localGiftList();
  // No archive, a non-array or an empty array leaves everything as it is.
  if (!archived || !archived->is_array() || archived->empty()) return;

  const GiftList gifts = combineGiftCategoryList();
  json kept = json::array();
  for (const json& entry : *archived) {
    const std::shared_ptr<QVGiftItem> local = QVGiftItem::initWithCoder(entry);
    bool dropped = false;
    for (const auto& gift : gifts) {
      // An archived gift is dropped only when a current gift with its id has a different picture
      // md5 and that gift's image file is deleted. If deletion fails, the entry stays, so the
      // check repeats on the next update.
      if (gift->ID() != local->ID() || gift->at_pic_md5() == local->at_pic_md5()) continue;
      if (uitily.deleteFileAtResource(gift->giftImageDocPath())) {
        dropped = true;
        break;
      }
    }
    if (!dropped) kept.push_back(entry);
  }
  // Nothing dropped means the archive is not rewritten.
  if (kept.size() == archived->size()) return;
  // The archive keeps its last full list against an empty one; here empty is
  // right: the entries left would delete the pictures downloaded again.
  if (kept.empty()) {
    uitily.recodeListAtApplicationResource(kept, archives::kGiftList);
  } else {
    uitily.recodeGiftListAtApplicationResource(kept);
  }
}

// Recommendations.

void QVCurrentRoomItem::setMediaRecommentListWithList(const std::vector<QVXmlElement>& halls) {
  RoomList rooms;
  for (const QVXmlElement& hall : halls) {
    // Halls without a positive id are skipped.
    if (hall.longLongAttribute("id") > 0) rooms.push_back(QVRoomItem::initWithHallElement(hall));
  }
  const RoomList old = mMeadiaRecommnetList.replace(std::move(rooms));
}

void QVCurrentRoomItem::clearUserData() {
  // Each list under its own lock, one after the other; what leaves is
  // released after the lock.
  const UserList users = mUserList.take();
  const UserList managers = mManagerUserList.take();
  const UserList peers = mRecentUserList.take();
  const MicList mics = mMicList.take();
  const UserList queue = mMicOrderList.take();
  const GiftCategoryList gifts = mSourceGiftList.take();
}

}  // namespace qv
