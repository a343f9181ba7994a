#include "client/model/QVCurrentRoomItem.h"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "client/model/QVCurrentUserItem.h"
#include "client/model/QVJsonValues.h"
#include "client/model/QVSession.h"
#include "client/model/QVUserItem.h"

namespace qv {

std::shared_ptr<QVCurrentRoomItem> QVCurrentRoomItem::initWithRoomItem(const QVRoomItem& room, QVSession* session) {
  auto entered = std::make_shared<QVCurrentRoomItem>(session);
  entered->copyHallFields(room);
  return entered;
}

void QVCurrentRoomItem::setValueWithDic(const nlohmann::json& dic) {
  setIpString(jsonText(dic, "ip").value_or(""));
  setPort(jsonInt(dic, "port"));
  setIsLock(jsonBool(dic, "lock"));
  if (const std::optional<std::string> roomName = jsonString(dic, "roomName")) setName(*roomName);
}

void QVCurrentRoomItem::addUserItem(std::shared_ptr<QVUserItem> user) {
  if (!user) return;
  std::lock_guard lock(mUserListLock);
  mUserList.push_back(std::move(user));
}

void QVCurrentRoomItem::removeUserItem(const std::shared_ptr<QVUserItem>& user) {
  std::lock_guard lock(mUserListLock);
  std::erase(mUserList, user);
}

std::vector<std::shared_ptr<QVUserItem>> QVCurrentRoomItem::userList() const {
  std::lock_guard lock(mUserListLock);
  return mUserList;
}

std::shared_ptr<QVUserItem> QVCurrentRoomItem::userItemWithId(std::int64_t userID) const {
  if (mSession != nullptr) {
    std::shared_ptr<QVCurrentUserItem> self = mSession->currentUserItem();
    if (self && self->ID() == userID) return self;
  }
  std::lock_guard lock(mUserListLock);
  const auto found = std::ranges::find_if(mUserList, [userID](const auto& user) { return user->ID() == userID; });
  return found == mUserList.end() ? nullptr : *found;
}

std::optional<std::string> QVCurrentRoomItem::nameWithID(std::int64_t userID) const {
  if (userID == 0) return "所有人";
  if (mSession != nullptr && mSession->currentUserID() == userID) return "我";
  const std::shared_ptr<QVUserItem> user = userItemWithId(userID);
  if (!user) return std::nullopt;
  std::string name = user->name();
  if (name.empty()) return std::nullopt;
  return name;
}

std::int32_t QVCurrentRoomItem::photoNumWithID(std::int64_t userID) const {
  const std::shared_ptr<QVUserItem> user = userItemWithId(userID);
  return user ? user->storedPhoneNum() : 0;
}

void QVCurrentRoomItem::clearUserData() {
  std::vector<std::shared_ptr<QVUserItem>> leaving;
  std::lock_guard lock(mUserListLock);
  leaving.swap(mUserList);  // released after the lock
}

}  // namespace qv
