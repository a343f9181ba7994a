#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "client/model/QVXmlDocument.h"
#include "client/platform/MainLoop.h"

namespace qv {

class QVRoomItem;
class QVSession;

// One theme of the hall's outline with its rooms. Main thread only; lists
// handed out are copies.
class QVRoomThemeItem {
 public:
  // `session` (may be null: no hall delegate, no hidden rooms, the
  // product's image hosts) must outlive the item.
  explicit QVRoomThemeItem(QVSession* session = nullptr) : mSession(session) {}

  // From a "node" element of the theme list: "id", "name", "order", "icon"
  // (the icon's address on the stock-image host) and "usercount". Never
  // hidden.
  static std::shared_ptr<QVRoomThemeItem> initWithXML(const QVXmlElement& node, QVSession* session);
  // The archived form: "nodeID", "isHide", "dispOrder", "nodeName",
  // "picUrl", "onlinePeopleNum". The rooms are not archived; a decoded theme
  // has none and no list date, so its rooms are asked for again. Values of
  // the wrong type are skipped.
  nlohmann::json encodeWithCoder() const;
  static std::shared_ptr<QVRoomThemeItem> initWithCoder(const nlohmann::json& archive, QVSession* session);

  std::int64_t nodeID() const { return mNodeID; }
  bool isHide() const { return mIsHide; }
  std::int32_t dispOrder() const { return mDispOrder; }
  const std::string& nodeName() const { return mNodeName; }
  const std::string& picUrl() const { return mPicUrl; }
  void setPicUrl(std::string url) { mPicUrl = std::move(url); }
  std::int64_t onlinePeopleNum() const { return mOnlinePeopleNum; }
  std::vector<std::shared_ptr<QVRoomItem>> roomList() const { return mRoomList; }
  // When this theme's rooms were last asked for; nothing before the first time.
  std::optional<MonotonicTime> getRoomListDate() const { return mGetRoomListDate; }
  void setGetRoomListDate(std::optional<MonotonicTime> date) { mGetRoomListDate = date; }

  // The picture elements that belong to the next room list.
  void setRoomListArrayPic(std::vector<QVXmlElement> pictures) { mRoomListArrayPic = std::move(pictures); }
  std::vector<QVXmlElement> roomListArrayPic() const { return mRoomListArrayPic; }
  // Rebuilds the rooms from the room elements, room i with picture element
  // i, and tells the hall delegate (OnRoomListRefresh).
  void setRoomListArray(const std::vector<QVXmlElement>& rooms);
  // Sets "count" and "lock" on every room with the element's "id", and
  // tells the hall delegate (OnUpdateRoomDynamicInfoView).
  void setRoomAnyamicInfoArray(const std::vector<QVXmlElement>& figures);
  // Appends the room and adds its users to the theme's count.
  void addRoomItemAtRoomList(std::shared_ptr<QVRoomItem> room);
  // The users of the theme's rooms and of the signed-in user's hidden rooms
  // of this theme.
  void updateOnlinePeopleNum();
  // Orders the rooms with QVRoomItem::sortRoomListSelector.
  void sortRoomList();
  // -1 when this theme goes first (lower display order), 1 when `other`
  // does, 0 when neither.
  int sortWithDispOrder(const QVRoomThemeItem& other) const;
  std::string description() const;

 private:
  QVSession* const mSession;
  std::int64_t mNodeID = 0;
  bool mIsHide = false;
  std::int32_t mDispOrder = 0;
  std::string mNodeName;
  std::string mPicUrl;
  std::vector<std::shared_ptr<QVRoomItem>> mRoomList;
  std::int64_t mOnlinePeopleNum = 0;
  std::vector<QVXmlElement> mRoomListArrayPic;
  std::optional<MonotonicTime> mGetRoomListDate;
};

}  // namespace qv
