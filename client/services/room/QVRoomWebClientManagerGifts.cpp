// The room manager's flowers, gifts and their catalogue, the balance,
// loudspeakers, broadcasts, awards and fireworks.

#include "client/services/room/QVRoomWebClientManager.h"

namespace qv {

void QVRoomWebClientManager::GiftList() {}

void QVRoomWebClientManager::OnFlowerFrom(std::int64_t /*fromID*/, std::int64_t /*toID*/,
                                          std::uint32_t /*flowerIndex*/) {}

void QVRoomWebClientManager::OnBroadCast(std::int64_t /*fromID*/, const std::string& /*castContent*/) {}

void QVRoomWebClientManager::OnSendGiftResult(std::uint8_t /*result*/, std::int64_t /*userID*/,
                                              std::int64_t /*giftID*/, const std::string& /*giftName*/,
                                              std::uint32_t /*count*/) {}

void QVRoomWebClientManager::OnGiftNotifyWithFromId(const QVGiftNotice& /*notice*/) {}

void QVRoomWebClientManager::OnBalanceNotify(std::uint32_t /*balance*/) {}

void QVRoomWebClientManager::OnLoudSpeakerResult(std::uint8_t /*result*/,
                                                 const std::optional<std::string>& /*reason*/) {}

void QVRoomWebClientManager::OnLoudSpeakerNotify(const QVLoudSpeakerNotice& /*notice*/) {}

void QVRoomWebClientManager::OnLoudSpeaker2011Notify(const QVLoudSpeakerNotice& /*notice*/) {}

void QVRoomWebClientManager::OnAwardBIGsurprise(const QVBigAward& /*award*/) {}

void QVRoomWebClientManager::OnAwardPropInfo(std::int64_t /*userID*/, const std::string& /*userName*/,
                                             std::int64_t /*giftID*/, std::uint32_t /*maxTimes*/,
                                             std::int32_t /*multiple*/, std::int32_t /*times*/) {}

void QVRoomWebClientManager::OnAwardPropList(const std::vector<QVAwardProp>& /*list*/, std::uint32_t /*packMark*/,
                                             std::int64_t /*giftID*/) {}

void QVRoomWebClientManager::OnFireWorksNotify(std::int64_t /*userID*/, const std::string& /*userName*/,
                                               std::int64_t /*giftID*/, std::uint32_t /*useCount*/,
                                               std::int64_t /*gainPoint*/) {}

}  // namespace qv
