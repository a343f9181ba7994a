#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "client/model/QVRoomItem.h"

namespace qv {

class QVSession;
class QVUserItem;

// The room the user has entered (or is entering): the hall's room item with
// the room server's address and the people in it. It hangs off the signed-in
// user; a new one is made for each entry.
//
// Any thread: the room manager's workers and the engine's threads read it
// too. The user list has its own lock; lists handed out are copies.
class QVCurrentRoomItem : public QVRoomItem {
 public:
  // `session` (may be null: no signed-in user to answer for) must outlive
  // the item.
  explicit QVCurrentRoomItem(QVSession* session = nullptr) : mSession(session) {}
  // The hall room's fields, as QVRoomItem::initWithRoomItem copies them.
  static std::shared_ptr<QVCurrentRoomItem> initWithRoomItem(const QVRoomItem& room, QVSession* session);

  // The list service's room-address answer: "ip", "port", "lock" and
  // "roomName" (kept only when the answer has one).
  void setValueWithDic(const nlohmann::json& dic);

  void addUserItem(std::shared_ptr<QVUserItem> user);
  void removeUserItem(const std::shared_ptr<QVUserItem>& user);
  std::vector<std::shared_ptr<QVUserItem>> userList() const;
  // The signed-in user for the own id, else the first user of the list with
  // that id; nothing when there is none.
  std::shared_ptr<QVUserItem> userItemWithId(std::int64_t userID) const;
  // "所有人" for 0, "我" for the own id, else the listed user's name;
  // nothing when the user is not listed or has no name.
  std::optional<std::string> nameWithID(std::int64_t userID) const;
  // The photo number as that user holds it (an unknown one stays unknown
  // here: the user's own look-up asks this); 0 when the user is not listed.
  std::int32_t photoNumWithID(std::int64_t userID) const;

  // Forgets the people in the room (a lost connection, a re-entry).
  void clearUserData();
  // The same, when another account signs in while the room is entered.
  void clearUserDataForSwitchUser() { clearUserData(); }

 private:
  QVSession* const mSession;
  mutable std::mutex mUserListLock;
  std::vector<std::shared_ptr<QVUserItem>> mUserList;  // guarded by mUserListLock
};

}  // namespace qv
