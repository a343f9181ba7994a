// The room manager's chat: messages received from the room.

#include "client/services/room/QVRoomWebClientManager.h"

namespace qv {

void QVRoomWebClientManager::OnChatMessage(std::uint8_t /*chatType*/, std::int64_t /*fromID*/, std::int64_t /*toID*/,
                                           const std::string& /*mood*/, const std::string& /*control*/,
                                           const std::string& /*content*/) {}

}  // namespace qv
