// The room manager's user management and room settings.

#include "client/services/room/QVRoomWebClientManager.h"

namespace qv {

void QVRoomWebClientManager::OnUserBeOperatedNotify(std::int64_t /*managerID*/, std::int64_t /*userID*/,
                                                    std::uint8_t /*opType*/, const std::string& /*describe*/) {}

void QVRoomWebClientManager::OnRoomPropertyChangedNotify(std::int64_t /*operatorID*/, const std::string& /*topic*/,
                                                         const std::string& /*salutatory*/,
                                                         const std::optional<std::string>& /*extPassword*/,
                                                         bool /*extLocked*/, bool /*extEnabled*/) {}

void QVRoomWebClientManager::OnRoomStateChangedNotify(std::int64_t /*operatorID*/, std::uint16_t /*propType*/,
                                                      bool /*value*/) {}

void QVRoomWebClientManager::OnUserGeneralInfo(std::int64_t /*userID*/, std::uint16_t /*type*/) {}

void QVRoomWebClientManager::OnManageUserResult(std::int64_t /*userID*/, std::uint32_t /*type*/,
                                                std::uint32_t /*result*/, const std::string& /*description*/) {}

}  // namespace qv
