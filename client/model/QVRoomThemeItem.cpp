/*
 * Builds hall themes from XML or from an archived JSON object, and keeps each theme's rooms. The
 * rooms are rebuilt from room elements, paired by index with picture elements stored beforehand.
 * Room-list updates and live-figure updates post a notice to the hall delegate through the
 * session. The user total is either kept incrementally as rooms are added or recomputed, including
 * the signed-in user's hidden rooms of the theme. The theme itself holds no lock; the rooms it
 * holds do.
 */
#include "client/model/QVRoomThemeItem.h"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "client/model/QVCurrentUserItem.h"
#include "client/model/QVRoomItem.h"
#include "client/model/QVSession.h"

namespace qv {

namespace {

using nlohmann::json;

template <typename T>
void readValue(const json& archive, const char* key, T& field) {
  // Copies a value only when the key exists and its JSON type matches the field. Otherwise the
  // field keeps its current value, so a partly damaged archive still yields a theme.
  const auto found = archive.find(key);
  if (found == archive.end()) return;
  if constexpr (std::is_same_v<T, bool>) {
    if (found->is_boolean()) field = found->get<bool>();
  } else if constexpr (std::is_same_v<T, std::string>) {
    if (found->is_string()) field = found->get<std::string>();
  } else {
    if (found->is_number_integer()) field = found->template get<T>();
  }
}

}  // namespace

std::shared_ptr<QVRoomThemeItem> QVRoomThemeItem::initWithXML(const QVXmlElement& node, QVSession* session) {
  auto theme = std::make_shared<QVRoomThemeItem>(session);
  // Without a session, the image hosts are the default-constructed ones.
  const QVImageHosts hosts = session != nullptr ? session->imageHosts() : QVImageHosts{};
  theme->mNodeID = node.longLongAttribute("id");
  theme->mNodeName = node.attribute("name").value_or("");
  theme->mDispOrder = node.intAttribute("order");
  // An icon of "7" becomes "/zell/client/treeicon/mobile7.png"; a missing icon gives
  // "/zell/client/treeicon/mobile.png".
  theme->mPicUrl = QVImageHosts::url(hosts.stockImage,
                                     "/zell/client/treeicon/mobile" + node.attribute("icon").value_or("") + ".png");
  theme->mOnlinePeopleNum = node.longLongAttribute("usercount");
  return theme;
}

json QVRoomThemeItem::encodeWithCoder() const {
  return json{{"nodeID", mNodeID},     {"isHide", mIsHide}, {"dispOrder", mDispOrder},
              {"nodeName", mNodeName}, {"picUrl", mPicUrl}, {"onlinePeopleNum", mOnlinePeopleNum}};
}

std::shared_ptr<QVRoomThemeItem> QVRoomThemeItem::initWithCoder(const json& archive, QVSession* session) {
  auto theme = std::make_shared<QVRoomThemeItem>(session);
  // An archive that is not an object gives a theme with every field at its default.
  if (!archive.is_object()) return theme;
  readValue(archive, "nodeID", theme->mNodeID);
  readValue(archive, "isHide", theme->mIsHide);
  readValue(archive, "dispOrder", theme->mDispOrder);
  readValue(archive, "nodeName", theme->mNodeName);
  readValue(archive, "picUrl", theme->mPicUrl);
  readValue(archive, "onlinePeopleNum", theme->mOnlinePeopleNum);
  return theme;
}

void QVRoomThemeItem::setRoomListArray(const std::vector<QVXmlElement>& rooms) {
  // The old rooms are dropped along with any live figures set on them. The user total is not
  // recomputed here.
  mRoomList.clear();
  for (std::size_t i = 0; i < rooms.size(); ++i) {
    // Pictures are matched by position: with 3 rooms and 2 picture elements, the third room gets
    // none.
    const QVXmlElement* picture = i < mRoomListArrayPic.size() ? &mRoomListArrayPic[i] : nullptr;
    mRoomList.push_back(QVRoomItem::initWithXML(rooms[i], picture));
  }
  if (mSession != nullptr) {
    // The posted task carries only the theme id, not this item, so the item need not outlive the
    // task.
    mSession->postToHallDelegate([id = mNodeID](QVHallDelegate& hall) { hall.OnRoomListRefresh(id); });
  }
}

void QVRoomThemeItem::setRoomAnyamicInfoArray(const std::vector<QVXmlElement>& figures) {
  for (const QVXmlElement& figure : figures) {
    const std::int64_t id = figure.longLongAttribute("id");
    // Every room whose id matches is updated; a figure whose id matches no room changes nothing.
    for (const std::shared_ptr<QVRoomItem>& room : mRoomList) {
      if (room->ID() != id) continue;
      room->setCurUser(figure.intAttribute("count"));
      room->setIsLock(figure.boolAttribute("lock"));
    }
  }
  if (mSession != nullptr) {
    mSession->postToHallDelegate([id = mNodeID](QVHallDelegate& hall) { hall.OnUpdateRoomDynamicInfoView(id); });
  }
}

void QVRoomThemeItem::addRoomItemAtRoomList(std::shared_ptr<QVRoomItem> room) {
  if (!room) return;
  // Adds to the running total rather than recounting; updateOnlinePeopleNum later replaces the
  // whole total.
  mOnlinePeopleNum += room->curUser();
  mRoomList.push_back(std::move(room));
}

void QVRoomThemeItem::updateOnlinePeopleNum() {
  std::int64_t users = 0;
  for (const std::shared_ptr<QVRoomItem>& room : mRoomList) users += room->curUser();
  // Without a session or a signed-in user, only the listed rooms are counted.
  const std::shared_ptr<QVCurrentUserItem> user = mSession != nullptr ? mSession->currentUserItem() : nullptr;
  if (user) {
    for (const std::shared_ptr<QVRoomItem>& room : user->hideRoomList()) {
      if (room->themeID() == mNodeID) users += room->curUser();
    }
  }
  mOnlinePeopleNum = users;
}

void QVRoomThemeItem::sortRoomList() {
  // stable_sort keeps rooms that compare equal in their previous order.
  std::ranges::stable_sort(mRoomList, [](const std::shared_ptr<QVRoomItem>& a, const std::shared_ptr<QVRoomItem>& b) {
    return a->sortRoomListSelector(*b) < 0;
  });
}

int QVRoomThemeItem::sortWithDispOrder(const QVRoomThemeItem& other) const {
  if (mDispOrder < other.mDispOrder) return -1;
  if (mDispOrder > other.mDispOrder) return 1;
  return 0;
}

std::string QVRoomThemeItem::description() const {
  return "ID-" + std::to_string(mNodeID) + ",nodeName-" + mNodeName + ",picURL-" + mPicUrl +
         ",roomCount-" + std::to_string(mRoomList.size());
}

}  // namespace qv
