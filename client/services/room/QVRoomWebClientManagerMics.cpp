// The room manager's mics, speakers and media servers.

#include "client/services/room/QVRoomWebClientManager.h"

namespace qv {

void QVRoomWebClientManager::OnMicOrderList(const std::vector<std::int64_t>& /*userIDs*/) {}

void QVRoomWebClientManager::OnMicItem(std::uint8_t /*index*/, std::uint8_t /*supportVideo*/,
                                       std::uint16_t /*micState*/, std::uint16_t /*timeLen*/,
                                       std::int64_t /*managerUserID*/, std::uint32_t /*speakTime*/,
                                       const RKN_STRU_AUDIO_CONFIG& /*audioConfig*/,
                                       const RKN_STRU_VIDEO_CONFIG& /*videoConfig*/) {}

void QVRoomWebClientManager::OnMicCount() {}

void QVRoomWebClientManager::OnDstUserID(std::int64_t /*dstUserID*/, std::int64_t /*speakerID*/,
                                         std::uint8_t /*micIndex*/, const RKN_STRU_VIDEO_INFO& /*videoInfo*/,
                                         const RKN_STRU_AUDIO_INFO& /*audioInfo*/) {}

void QVRoomWebClientManager::OnSpeakerList() {}

void QVRoomWebClientManager::OnApplyMicRs(std::uint8_t /*result*/) {}

void QVRoomWebClientManager::OnBeginSpeak(std::uint8_t /*micIndex*/) {}

void QVRoomWebClientManager::OnGiveMic(std::int64_t /*firstUserID*/, std::int64_t /*secondUserID*/) {}

void QVRoomWebClientManager::OnMicTimeChanged(std::int64_t /*operatorID*/, std::uint8_t /*index*/,
                                              std::uint32_t /*minute*/) {}

void QVRoomWebClientManager::OnManageMicStateNotify(std::int64_t /*operatorID*/, std::uint8_t /*index*/,
                                                    std::uint8_t /*type*/, bool /*state*/) {}

void QVRoomWebClientManager::OnAVSChangedType(std::uint32_t /*type*/, const std::vector<QVAvsEntry>& /*avsList*/) {}

}  // namespace qv
