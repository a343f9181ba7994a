/*
 * Implements IRoomManageServices by forwarding each call unchanged to one of two managers held by
 * reference. The account manager serves only the profile request; the room manager serves every
 * other call except the VIP page address, which is built here. Return codes pass through exactly
 * as the room manager gives them, so the callers' mapping of codes to tips depends on that
 * manager's numbering.
 */
#include "ui/core/room/RoomManageServices.h"

#include "client/services/QVOMGWebClientManager.h"
#include "client/services/QVWebHosts.h"
#include "client/services/room/QVRoomWebClientManager.h"

namespace qv::ui {

bool ManagerRoomManageServices::isOnMic() const { return mRoom.isOnMic(); }
bool ManagerRoomManageServices::isApplyMic() const { return mRoom.isApplyMic(); }
bool ManagerRoomManageServices::changeHermitState(bool hermit) { return mRoom.changeHermitState(hermit); }
// The minutes or other parameter is passed as given; callers convert hours before calling.
std::int32_t ManagerRoomManageServices::manageUserWithUserID(const QVUserItem& target, std::int32_t type,
                                                             std::int32_t otherParam, const std::string& text) {
  return mRoom.manageUserWithUserID(target, type, otherParam, text);
}
bool ManagerRoomManageServices::manageMicWithUserID(std::int64_t userID, std::int32_t type, std::int32_t index) {
  return mRoom.manageMicWithUserID(userID, type, index);
}
std::int32_t ManagerRoomManageServices::sendBroadCast(const std::string& text) { return mRoom.sendBroadCast(text); }
std::int32_t ManagerRoomManageServices::modifyRoomStateRQ(std::int32_t kind, bool enable) {
  return mRoom.modifyRoomStateRQ(kind, enable);
}
std::int32_t ManagerRoomManageServices::modifyRoomProperty(bool locked, const std::string& password,
                                                           const std::string& topic, const std::string& salutatory) {
  return mRoom.modifyRoomProperty(locked, password, topic, salutatory);
}
std::int32_t ManagerRoomManageServices::ManageMicState(std::uint8_t type, bool value) {
  return mRoom.ManageMicState(type, value);
}
void ManagerRoomManageServices::LogOutRoom() { mRoom.LogOutRoom(); }
void ManagerRoomManageServices::GetUserInfo(std::int64_t userID) { mAccount.GetUserInfo(userID); }
// Appends a slash to the web host address registered under QVWebHost::kVip.
std::string ManagerRoomManageServices::vipPageAddress() const { return webHostAddress(QVWebHost::kVip) + "/"; }

}  // namespace qv::ui
