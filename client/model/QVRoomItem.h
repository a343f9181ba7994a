#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json_fwd.hpp>

#include "client/model/QVBaseItem.h"
#include "client/model/QVImageHosts.h"
#include "client/model/QVXmlDocument.h"

namespace qv {

// One chat room in any of the hall's lists (a theme's rooms, search results,
// saved and recent rooms, recommendations) and the base of the entered room.
// Any thread: the entered room is also read by the room manager's workers.
class QVRoomItem : public QVBaseItem {
 public:
  QVRoomItem() = default;

  // A room known by id and name only; its picture is the activity image of
  // the id.
  static std::shared_ptr<QVRoomItem> initWithRoomID(std::int64_t roomID, const std::string& roomName,
                                                    const QVImageHosts& hosts);
  // From a room element of a theme's room list and its picture element (none
  // when the list has fewer pictures than rooms): "id", "name", "max_users",
  // "dynamic_node" (the theme), "usercount"; the picture is the picture
  // element's text without line breaks.
  static std::shared_ptr<QVRoomItem> initWithXML(const QVXmlElement& room, const QVXmlElement* pic);
  // From a "hall" element of the list service's search, top and guess
  // answers: "id", "name", "usercount", "port", "ip" and "pic".
  static std::shared_ptr<QVRoomItem> initWithHallElement(const QVXmlElement& hall);
  // From a dictionary of a room list in JSON: "id", "max_user", "node" (the
  // theme), "name", "pic" (the older picture host is replaced by the
  // activity-image host) and "property" (hidden).
  static std::shared_ptr<QVRoomItem> initWithDic(const nlohmann::json& dic, const QVImageHosts& hosts);
  // A copy of id, theme, name, password, picture, capacity, user count,
  // port, lock flag and address.
  static std::shared_ptr<QVRoomItem> initWithRoomItem(const QVRoomItem& room);

  // The live figures of a dictionary: "port", "ip", "lock", "cur_user".
  void setValuesWithAnyamicDic(const nlohmann::json& dic);

  std::int64_t ID() const { return locked(mID); }
  void setID(std::int64_t id) { assign(mID, id); }
  std::int64_t themeID() const { return locked(mThemeID); }
  void setThemeID(std::int64_t id) { assign(mThemeID, id); }
  std::string name() const { return locked(mName); }
  void setName(const std::string& name) { assign(mName, name); }
  // The room password the user typed ("" at first).
  std::string password() const { return locked(mPassword); }
  void setPassword(const std::string& password) { assign(mPassword, password); }
  std::optional<std::string> picURL() const { return locked(mPicURL); }
  void setPicURL(std::optional<std::string> url) { assign(mPicURL, std::move(url)); }
  std::int32_t maxUser() const { return locked(mMaxUser); }
  void setMaxUser(std::int32_t count) { assign(mMaxUser, count); }
  std::int32_t curUser() const { return locked(mCurUser); }
  void setCurUser(std::int32_t count) { assign(mCurUser, count); }
  std::int32_t port() const { return locked(mPort); }
  void setPort(std::int32_t port) { assign(mPort, port); }
  bool isLock() const { return locked(mIsLock); }
  void setIsLock(bool locked) { assign(mIsLock, locked); }
  // The room server's address ("" at first).
  std::string ipString() const { return locked(mIpString); }
  void setIpString(const std::string& ip) { assign(mIpString, ip); }
  bool isHide() const { return locked(mIsHide); }
  void setIsHide(bool hidden) { assign(mIsHide, hidden); }

  std::string idString() const { return std::to_string(ID()); }
  // Rooms are the same room when their ids are.
  bool isEqual(const QVRoomItem& other) const { return ID() == other.ID(); }
  // -1 when this room goes first in a room list, 1 when `other` does, 0 when
  // neither: unlocked rooms first, then the fuller room.
  int sortRoomListSelector(const QVRoomItem& other) const;
  // "" below one user, else "［n人］ ".
  std::string roomcurUserNumAndMaxNumUser() const;
  std::string description() const;

 protected:
  // The fields initWithRoomItem copies, onto this item.
  void copyHallFields(const QVRoomItem& room);

 private:
  std::int64_t mID = 0;
  std::int64_t mThemeID = 0;
  std::string mName;
  std::string mPassword;
  std::optional<std::string> mPicURL;
  std::int32_t mMaxUser = 0;
  std::int32_t mCurUser = 0;
  std::int32_t mPort = 0;
  bool mIsLock = false;
  std::string mIpString;
  bool mIsHide = false;
};

}  // namespace qv
