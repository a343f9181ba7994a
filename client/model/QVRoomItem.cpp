/*
 * Builds room items from the shapes the hall receives: an id and a name, XML room and hall
 * elements, JSON dictionaries, or a copy of another room. The factories fill a new item's fields
 * directly, before the item is shared with anyone. Later updates, the list ordering and the
 * display strings go through the per-field lock. setValuesWithAnyamicDic overlays live figures on
 * an item that the factories built.
 */
#include "client/model/QVRoomItem.h"

#include <nlohmann/json.hpp>

#include "client/model/QVJsonValues.h"
#include "client/model/QVStringCategory.h"

namespace qv {

std::shared_ptr<QVRoomItem> QVRoomItem::initWithRoomID(std::int64_t roomID, const std::string& roomName,
                                                       const QVImageHosts& hosts) {
  auto room = std::make_shared<QVRoomItem>();
  // Room 42 gets the path "/upload/activities/42.jpg" on the activity-image host.
  room->mPicURL = QVImageHosts::url(hosts.activityImage, "/upload/activities/" + std::to_string(roomID) + ".jpg");
  room->mID = roomID;
  room->mName = roomName;
  return room;
}

std::shared_ptr<QVRoomItem> QVRoomItem::initWithXML(const QVXmlElement& room, const QVXmlElement* pic) {
  auto item = std::make_shared<QVRoomItem>();
  item->mID = room.longLongAttribute("id");
  item->mName = room.attribute("name").value_or("");
  item->mMaxUser = room.intAttribute("max_users");
  item->mThemeID = room.longLongAttribute("dynamic_node");
  // Without a picture element the URL stays unset (nothing), not an empty string.
  if (pic != nullptr) item->mPicURL = QVStringCategory::replaceAllString(pic->text, "\n", "");
  item->mCurUser = room.intAttribute("usercount");
  return item;
}

std::shared_ptr<QVRoomItem> QVRoomItem::initWithHallElement(const QVXmlElement& hall) {
  auto item = std::make_shared<QVRoomItem>();
  item->mID = hall.longLongAttribute("id");
  item->mName = hall.attribute("name").value_or("");
  item->mCurUser = hall.intAttribute("usercount");
  item->mPort = hall.intAttribute("port");
  item->mIpString = hall.attribute("ip").value_or("");
  // The optional is assigned as it is, so a hall without "pic" has no picture URL.
  item->mPicURL = hall.attribute("pic");
  return item;
}

std::shared_ptr<QVRoomItem> QVRoomItem::initWithDic(const nlohmann::json& dic, const QVImageHosts& hosts) {
  auto room = std::make_shared<QVRoomItem>();
  room->mID = jsonLongLong(dic, "id");
  room->mMaxUser = jsonInt(dic, "max_user");
  room->mThemeID = jsonLongLong(dic, "node");
  room->mName = jsonString(dic, "name").value_or("");
  if (const std::optional<std::string> pic = jsonString(dic, "pic")) {
    // Only the older host's text is swapped; a pic on any other host is kept unchanged. Without
    // "pic" the URL stays unset.
    room->mPicURL = QVStringCategory::replaceAllString(*pic, hosts.oldRoomPicture, hosts.activityImage);
  }
  room->mIsHide = jsonBool(dic, "property");
  return room;
}

std::shared_ptr<QVRoomItem> QVRoomItem::initWithRoomItem(const QVRoomItem& room) {
  auto copy = std::make_shared<QVRoomItem>();
  // isHide is not among the copied fields, so the copy starts as not hidden.
  copy->copyHallFields(room);
  return copy;
}

void QVRoomItem::copyHallFields(const QVRoomItem& room) {
  // `this` is new and seen by no other thread yet; only `room` is locked.
  std::lock_guard lock(room.mFieldsLock);
  mID = room.mID;
  mThemeID = room.mThemeID;
  mName = room.mName;
  mPassword = room.mPassword;
  mPicURL = room.mPicURL;
  mMaxUser = room.mMaxUser;
  mCurUser = room.mCurUser;
  mPort = room.mPort;
  mIsLock = room.mIsLock;
  mIpString = room.mIpString;
}

void QVRoomItem::setValuesWithAnyamicDic(const nlohmann::json& dic) {
  // The four live figures are written under a single hold of the lock, not through the setters one
  // by one.
  std::lock_guard lock(mFieldsLock);
  mPort = jsonInt(dic, "port");
  mIpString = jsonText(dic, "ip").value_or("");
  mIsLock = jsonBool(dic, "lock");
  mCurUser = jsonInt(dic, "cur_user");
}

int QVRoomItem::sortRoomListSelector(const QVRoomItem& other) const {
  const bool lockedRoom = isLock();
  const bool otherLocked = other.isLock();
  // A locked room sorts after an unlocked one whatever its users. For example, a locked room with
  // 50 users against an unlocked room with 3 gives 1.
  if (lockedRoom != otherLocked) return lockedRoom ? 1 : -1;
  const std::int32_t users = curUser();
  const std::int32_t otherUsers = other.curUser();
  // Among rooms with the same lock state, more users go first: 5 users against 3 gives -1.
  if (users != otherUsers) return users > otherUsers ? -1 : 1;
  return 0;
}

std::string QVRoomItem::roomcurUserNumAndMaxNumUser() const {
  const std::int32_t users = curUser();
  // A count of zero or less shows nothing; a count of 12 gives "［12人］ ".
  if (users < 1) return {};
  return "［" + std::to_string(users) + "人］ ";
}

std::string QVRoomItem::description() const {
  std::lock_guard lock(mFieldsLock);
  return std::to_string(mID) + ",Name-" + mName;
}

}  // namespace qv
