/*
 * Forwards each IHallServices call unchanged to one of three referenced managers. Hall lists and
 * the web delegate go to the web-service manager, stored rooms and the account delegate go to the
 * account manager, and entering, leaving and the room delegate go to the room manager. No state is
 * kept beyond the three references, so every result and delegate read back is the managers' own.
 */
#include "ui/core/hall/HallServices.h"

#include "client/services/QVOMGWebClientManager.h"
#include "client/services/QVWebClientManager.h"
#include "client/services/room/QVRoomWebClientManager.h"

namespace qv::ui {

void ManagerHallServices::setWebDelegate(QVWebClientDelegate* delegate) { mWeb.setDelegate(delegate); }
QVWebClientDelegate* ManagerHallServices::webDelegate() const { return mWeb.delegate(); }
void ManagerHallServices::getRoomThemeList() { mWeb.getRoomThemeList(); }
void ManagerHallServices::getRoomListWithTID(const std::string& themeID) { mWeb.getRoomListWithTID(themeID); }
void ManagerHallServices::getPopularityAnchorList() { mWeb.getPopularityAnchorList(); }
const nlohmann::json& ManagerHallServices::popularityAntorList() const { return mWeb.popularityAntorList(); }
void ManagerHallServices::searchRoomListAccordeName(const std::string& name) { mWeb.searchRoomListAccordeName(name); }

void ManagerHallServices::setAccountDelegate(QVOMGWebClientDelegate* delegate) { mAccount.setDelegate(delegate); }
QVOMGWebClientDelegate* ManagerHallServices::accountDelegate() const { return mAccount.delegate(); }
std::int32_t ManagerHallServices::switchSaveRoom(bool add, std::int64_t roomID, const std::string& roomName) {
  return mAccount.switchSaveRoom(add, roomID, roomName);
}

// The hall combines this flag with the session's current room to decide whether the user is in a
// room.
bool ManagerHallServices::isSuc() const { return mRoom.isSuc(); }
bool ManagerHallServices::loginRoom(const QVRoomItem& room) { return mRoom.loginRoom(room); }
void ManagerHallServices::enterRoomWithPassword(const std::string& password) { mRoom.enterRoomWithPassword(password); }
void ManagerHallServices::LogOutRoom() { mRoom.LogOutRoom(); }
void ManagerHallServices::setRoomDelegate(QVRoomWebClientDelegate* delegate) { mRoom.setDelegate(delegate); }

}  // namespace qv::ui
