#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "RoomKernel/RknRecords.h"

namespace qv {

// Values the room-kernel adapters hand to the room manager. Texts are UTF-8,
// copied out of the kernel's records (which live only during the callback).

// A user's extra data (one entry of 5590).
struct QVUserDataEx {
  std::int64_t userID = 0;
  std::int32_t peerLevel = 0;
  std::int32_t vipLevel = 0;
  bool seller = false;
  std::int32_t applaudCount = 0;
  std::int32_t babyCount = 0;
  std::int32_t masterCount = 0;
  std::int32_t wealthGodCount = 0;
  // What changed: 0 and 1 everything, else one field (see the room manager).
  std::uint8_t flag = 0;
  // The first profession, when the entry has one.
  std::int32_t professionType = 0;
  std::int32_t professionTypeLevel = 0;
  std::int32_t professionGrowValue = 0;
  // The last entry of its batch.
  bool last = false;
};

// One media server of the room.
struct QVAvsEntry {
  std::string name;
  // The IPv4 address as the list gives it.
  std::uint32_t address = 0;
  std::uint16_t port = 0;
};

// The VIP, peer and power levels of one side of a gift.
struct QVGiftLevels {
  std::int32_t vipLevel = 0;
  std::int32_t peerLevel = 0;
  std::int32_t powerLevel = 0;
};

// A gift given in the room: the short notice (no names, no levels) or the
// long one (both parties' names and levels, begin number 1, receive count 0,
// pack mark 0).
struct QVGiftNotice {
  std::int64_t fromID = 0;
  std::optional<std::string> fromName;
  std::optional<QVGiftLevels> fromLevels;
  std::int64_t toID = 0;
  std::optional<std::string> toName;
  std::optional<QVGiftLevels> toLevels;
  std::int64_t giftID = 0;
  std::string giftName;
  std::int64_t useCount = 0;
  std::int64_t packBeginNum = 0;
  std::int64_t recvCount = 0;
  std::int64_t packMark = 0;
};

// A loudspeaker message; the room and the mood only from the notice that
// names the sender's room.
struct QVLoudSpeakerNotice {
  std::int64_t fromID = 0;
  std::string fromName;
  std::int32_t vipLevel = 0;
  std::int32_t peerLevel = 0;
  std::int32_t powerLevel = 0;
  std::int32_t weekStar = 0;
  std::int32_t seller = 0;
  std::int32_t type = 0;
  std::optional<std::int32_t> roomID;
  std::optional<std::string> roomName;
  std::string mood;
  std::string content;
  std::string control;
};

// One big award (of at least 500 times) in the room.
struct QVBigAward {
  std::uint32_t awardCount = 0;
  std::uint32_t awardTimes = 0;
  std::int64_t userID = 0;
  std::string userName;
  std::int64_t giftID = 0;
  std::int64_t zPoint = 0;
};

// One (multiple, times) pair of a lucky-gift award.
struct QVAwardProp {
  std::int32_t times = 0;
  std::int32_t multiple = 0;
};

// What the room-kernel adapters call: one method per kernel callback that
// the client handles, with the kernel's texts and records turned into
// values. The room manager implements it. Main thread, inside the kernel's
// RunTasks, except postSwitchTheard.
class QVRoomKernelCallbacks {
 public:
  virtual ~QVRoomKernelCallbacks() = default;

  // Any thread (the kernel's network thread): the kernel queued work; its
  // RunTasks must run soon on the main thread. Returns at once.
  virtual void postSwitchTheard() = 0;

  // The room session and its users.
  virtual void OnConnetAborted() = 0;
  virtual void OnLoginSuccWithToken(std::uint32_t token, std::uint32_t roomState, std::uint32_t roomProperty,
                                    const std::string& topic, const std::string& salutatory,
                                    const std::string& roomPsw) = 0;
  // No reason when the server gave none.
  virtual void OnLoginFailed(std::uint8_t code, const std::optional<std::string>& errorString) = 0;
  virtual void OnVisitorUserInfo(std::int64_t userID, const std::string& nickName, std::uint16_t photoNum) = 0;
  virtual void OnUserLeave(std::int64_t userID, std::uint8_t type, const std::string& reason) = 0;
  virtual void OnFlowerFrom(std::int64_t fromID, std::int64_t toID, std::uint32_t flowerIndex) = 0;
  virtual void OnChatMessage(std::uint8_t chatType, std::int64_t fromID, std::int64_t toID, const std::string& mood,
                             const std::string& control, const std::string& content) = 0;
  // The text without the markers the server wraps it in.
  virtual void OnBroadCast(std::int64_t fromID, const std::string& castContent) = 0;
  virtual void OnChatVerifyCode(const std::string& address) = 0;
  virtual void OnUserBeOperatedNotify(std::int64_t managerID, std::int64_t userID, std::uint8_t opType,
                                      const std::string& describe) = 0;
  // The password (and the lock with it) only when the change names them.
  virtual void OnRoomPropertyChangedNotify(std::int64_t operatorID, const std::string& topic,
                                           const std::string& salutatory,
                                           const std::optional<std::string>& extPassword, bool extLocked,
                                           bool extEnabled) = 0;
  virtual void OnRoomStateChangedNotify(std::int64_t operatorID, std::uint16_t propType, bool value) = 0;
  virtual void OnUserHermitStateChanged(std::int64_t userID, bool hermitState) = 0;
  // Once per changed item.
  virtual void OnUserInfoChanged(std::int64_t userID, std::uint8_t type, const std::string& value) = 0;
  virtual void OnUserGeneralInfo(std::int64_t userID, std::uint16_t type) = 0;
  virtual void OnPeerNotify(std::int64_t userID, std::uint32_t peerLevel, bool isNewUser) = 0;
  virtual void OnSellerNotify(std::int64_t userID, bool isNewUser) = 0;
  virtual void OnManageUserResult(std::int64_t userID, std::uint32_t type, std::uint32_t result,
                                  const std::string& description) = 0;
  // Once per entry.
  virtual void OnUserDataEx(const QVUserDataEx& data) = 0;
  // Once per entry; `flag` is the batch's kind.
  virtual void OnUserEnter(std::int64_t userID, const std::string& nickName, std::uint16_t photoNum,
                           std::uint8_t power, std::uint32_t userState, std::uint8_t voiceState, std::uint8_t flag,
                           bool isLast) = 0;

  // Mics, speakers and media servers.
  virtual void OnMicOrderList(const std::vector<std::int64_t>& userIDs) = 0;
  // Once per mic, then OnMicCount.
  virtual void OnMicItem(std::uint8_t index, std::uint8_t supportVideo, std::uint16_t micState,
                         std::uint16_t timeLen, std::int64_t managerUserID, std::uint32_t speakTime,
                         const RKN_STRU_AUDIO_CONFIG& audioConfig, const RKN_STRU_VIDEO_CONFIG& videoConfig) = 0;
  virtual void OnMicCount() = 0;
  // Once per speaker, then OnSpeakerList.
  virtual void OnDstUserID(std::int64_t dstUserID, std::int64_t speakerID, std::uint8_t micIndex,
                           const RKN_STRU_VIDEO_INFO& videoInfo, const RKN_STRU_AUDIO_INFO& audioInfo) = 0;
  virtual void OnSpeakerList() = 0;
  virtual void OnApplyMicRs(std::uint8_t result) = 0;
  virtual void OnBeginSpeak(std::uint8_t micIndex) = 0;
  virtual void OnGiveMic(std::int64_t firstUserID, std::int64_t secondUserID) = 0;
  virtual void OnMicTimeChanged(std::int64_t operatorID, std::uint8_t index, std::uint32_t minute) = 0;
  virtual void OnManageMicStateNotify(std::int64_t operatorID, std::uint8_t index, std::uint8_t type,
                                      bool state) = 0;
  virtual void OnAVSChangedType(std::uint32_t type, const std::vector<QVAvsEntry>& avsList) = 0;

  // Gifts, balance, loudspeakers, awards and fireworks.
  virtual void OnSendGiftResult(std::uint8_t result, std::int64_t userID, std::int64_t giftID,
                                const std::string& giftName, std::uint32_t count) = 0;
  virtual void OnGiftNotifyWithFromId(const QVGiftNotice& notice) = 0;
  virtual void OnBalanceNotify(std::uint32_t balance) = 0;
  // No reason when the server gave none.
  virtual void OnLoudSpeakerResult(std::uint8_t result, const std::optional<std::string>& reason) = 0;
  virtual void OnLoudSpeakerNotify(const QVLoudSpeakerNotice& notice) = 0;
  virtual void OnLoudSpeaker2011Notify(const QVLoudSpeakerNotice& notice) = 0;
  // Once per award of at least 500 times.
  virtual void OnAwardBIGsurprise(const QVBigAward& award) = 0;
  // Once per pair whose times is above 0, then OnAwardPropList with them all.
  virtual void OnAwardPropInfo(std::int64_t userID, const std::string& userName, std::int64_t giftID,
                               std::uint32_t maxTimes, std::int32_t multiple, std::int32_t times) = 0;
  virtual void OnAwardPropList(const std::vector<QVAwardProp>& list, std::uint32_t packMark,
                               std::int64_t giftID) = 0;
  virtual void OnFireWorksNotify(std::int64_t userID, const std::string& userName, std::int64_t giftID,
                                 std::uint32_t useCount, std::int64_t gainPoint) = 0;

  // A push-server message; no text for an encoding the client does not know
  // or bytes that are not valid in theirs.
  virtual void OnMpsNotifyWithData(const std::optional<std::string>& text) = 0;
};

}  // namespace qv
