#pragma once

#include <cstdint>

#include "RoomKernel/RknRecords.h"

struct STRU_ZELL_CRS_CL_TEXT_LISTS_ID;

// The objects through which the chat-room kernel reports to the client. The
// client owns them and keeps them alive as long as the kernel may call them;
// the kernel holds plain pointers and never deletes them.
//
// Every callback except `ISdkProcess::Notify` runs on the thread that calls
// `ISdkKernel::RunTasks` (the client's main thread). Texts are zero-terminated
// GB18030 bytes, never null unless a callback says so, and texts, records and
// lists are valid only during the call. The callbacks of each interface stand
// in its slot order.

// The client's root process object, handed to `ISdkKernel::SetProcess`.
class ISdkProcess {
 public:
  virtual ~ISdkProcess() = default;
  // Sets `*appOut` to the sub-process object for an id of KernelIds.h and
  // returns true; any other id sets it to null and returns false.
  virtual bool QueryProcess(int aiId, void** appOut) = 0;
  // Called on whichever thread queued a task, after each one. Must return at
  // once and only arrange for `ISdkKernel::RunTasks` to run on the main thread
  // soon; one `RunTasks` runs everything queued so far.
  virtual void Notify() = 0;
};

// Sub-process 100: the room session, users, chat and room properties.
class IBaseProcess {
 public:
  virtual ~IBaseProcess() = default;
  // The room-server connection failed or closed while the room was current;
  // the kernel has already cleared the current room. The client decides
  // whether to reconnect.
  virtual void OnConnectAborted() = 0;
  // The room login succeeded. `apRoomPassword` is the room's password as the
  // server hands it to every member.
  virtual void OnLoginSucc(std::uint32_t auiToken, std::uint32_t auiRoomState,
                           std::uint32_t auiRoomProperty, const char* apTopic,
                           const char* apSalutatory, const char* apRoomPassword) = 0;
  // The room login was refused: code 2 (server results 1 and 2), 3, 4, or 1
  // (results 5 and above).
  virtual void OnLoginFailed(std::uint8_t aucCode, const char* apReason) = 0;
  // The visitor identity the server granted; the hall login follows under it.
  virtual void OnVisitorUserInfo(std::uint64_t aui64VisitorId, const char* apNick,
                                 std::uint16_t ausPhotoNum) = 0;
  virtual void OnUserInfo(const RKN_STRU_USER_BASE_INFO* apInfo) = 0;
  virtual void OnUserLeave(std::uint64_t aui64UserId, std::uint8_t aucType,
                           const char* apReason) = 0;
  virtual void OnUserInfoList(const RKN_STRU_USER_BASE_INFO* apItems, std::uint16_t ausCount) = 0;
  virtual void OnFlower(std::uint64_t aui64FromId, std::uint64_t aui64ToId,
                        std::uint32_t auiFlowerIndex) = 0;
  virtual void OnChatMessage(std::uint8_t aucChatType, std::uint64_t aui64FromId,
                             std::uint64_t aui64ToId, const char* apMood, const char* apControl,
                             const char* apContent) = 0;
  virtual void OnBroadcast(std::uint64_t aui64FromId, const char* apText,
                           std::uint16_t ausTextLength) = 0;
  // The server's own broadcast carrying a verification link.
  virtual void OnChatVerifyCode(const char* apLink) = 0;
  virtual void OnUserBeOperated(std::uint64_t aui64OperatorId, std::uint64_t aui64UserId,
                                std::uint8_t aucOperationType, const char* apDescription) = 0;
  // `auiExtended` is 1 when the password and the lock were given (5378),
  // else 0 and `apPassword` is null.
  virtual void OnRoomPropertyChanged(std::uint64_t aui64UserId, const char* apTopic,
                                     const char* apSalutatory, const char* apPassword,
                                     std::uint8_t aucLocked, std::uint32_t auiExtended) = 0;
  virtual void OnRoomTextLists(const STRU_ZELL_CRS_CL_TEXT_LISTS_ID* apLists) = 0;
  virtual void OnBlackList(std::uint16_t ausCount, const RKN_STRU_BLACK_INFO* apItems) = 0;
  virtual void OnBlackIpList(std::uint16_t ausCount, const RKN_STRU_BLACKIP_INFO* apItems) = 0;
  virtual void OnRoomStateChanged(std::uint64_t aui64UserId, std::uint16_t ausPropertyType,
                                  bool abValue) = 0;
  virtual void OnUserHermitStateChanged(std::uint64_t aui64UserId, bool abHermit) = 0;
  virtual void OnUserInfoChanged(const RKN_STRU_USER_INFO_CHG* apChange) = 0;
  virtual void OnUserGeneralInfo(std::uint64_t aui64UserId, std::uint16_t ausType) = 0;
  virtual void OnUserPairNotify(std::uint64_t aui64UserId, std::uint32_t auiValue) = 0;
  virtual void OnUserIdentityNotify(std::uint64_t aui64UserId, std::uint32_t auiLevel,
                                    std::uint32_t auiValue, bool abIsNew, bool abFlag) = 0;
  virtual void OnPeerNotify(std::uint64_t aui64UserId, std::uint32_t auiPeerLevel,
                            bool abIsNew) = 0;
  virtual void OnSellerNotify(std::uint64_t aui64UserId, bool abIsNew) = 0;
  virtual void OnManageUserResult(std::uint64_t aui64UserId, std::uint32_t auiType,
                                  std::uint32_t auiResult, const char* apDescription) = 0;
  virtual void OnUserDataEx(const RKN_STRU_USER_EXTRA_INFO* apItems, std::uint32_t auiCount,
                            std::uint8_t aucFlag) = 0;
  virtual void OnUserEnter(const RKN_STRU_USER_INFO* apItems, std::uint32_t auiCount,
                           std::uint8_t aucFlag) = 0;
};

// Sub-process 200: mics, speakers and media servers.
class IMediaProcess {
 public:
  virtual ~IMediaProcess() = default;
  virtual void OnMicOrderList(const std::uint64_t* apUserIds, std::uint8_t aucCount) = 0;
  virtual void OnMicList(const RKN_STRU_MIC_INFO* apItems, std::uint16_t ausCount) = 0;
  virtual void OnSpeakerList(const RKN_STRU_SPEAKER_INFO* apItems, std::uint16_t ausCount) = 0;
  virtual void OnApplyMicResult(std::uint16_t ausResult) = 0;
  virtual void OnBeginSpeak(std::uint8_t aucValue) = 0;
  virtual void OnVoiceChatRequest(std::uint64_t aui64FromId) = 0;
  virtual void OnVoiceChatResponse(std::uint8_t aucAnswer, std::uint64_t aui64FirstUserId,
                                   std::uint64_t aui64SecondUserId) = 0;
  virtual void OnVoiceChatStop(std::uint64_t aui64UserId) = 0;
  virtual void OnMicUserNotify(std::uint64_t aui64FirstUserId, std::uint64_t aui64SecondUserId,
                               std::uint8_t aucValue) = 0;
  virtual void OnGiveMic(std::uint64_t aui64FirstUserId, std::uint64_t aui64SecondUserId) = 0;
  virtual void OnMicTimeChanged(std::uint64_t aui64UserId, std::uint8_t aucMicIndex,
                                std::uint8_t aucMinutes) = 0;
  virtual void OnUserState(std::uint64_t aui64UserId, std::uint32_t auiState) = 0;
  virtual void OnManageMicState(std::uint64_t aui64UserId, std::uint8_t aucMicIndex,
                                std::uint8_t aucType, bool abState) = 0;
  virtual void OnUserFlagNotify(std::uint64_t aui64UserId, std::uint8_t aucFlag) = 0;
  virtual void OnAvsChanged(std::uint32_t auiType, std::uint16_t ausCount,
                            const RKN_STRU_AVS_INFO* apItems) = 0;
};

// Sub-process 300: gifts, balance, loudspeakers, fireworks and awards.
class IValueAddedProcess {
 public:
  virtual ~IValueAddedProcess() = default;
  virtual void OnSendGiftResult(std::uint8_t aucResult, std::uint64_t aui64ToId,
                                std::uint32_t auiGiftId, const char* apGiftName,
                                std::uint32_t auiCount) = 0;
  virtual void OnGiftUseNotify(std::uint64_t aui64FromId, std::uint64_t aui64ToId,
                               std::uint32_t auiGiftId, const char* apGiftName,
                               std::uint32_t auiField5, std::uint32_t auiField7,
                               std::uint32_t auiField8, std::uint32_t auiField9,
                               std::uint32_t auiField6) = 0;
  virtual void OnGiftNotify(std::uint64_t aui64FromId, std::uint64_t aui64ToId,
                            std::uint32_t auiGiftId, const char* apGiftName,
                            std::uint32_t auiUseCount, std::uint32_t auiPackMark,
                            std::uint32_t auiPackBeginNum, std::uint32_t auiFourthCount,
                            std::uint32_t auiFifthCount, const char* apFromName,
                            const char* apToName, std::uint8_t aucExtra, const char* apText) = 0;
  virtual void OnGiftMessageNotify(const RKN_STRU_GIFT_MSG_NOTIFY* apNotify) = 0;
  virtual void OnGiftNotifyEx(const RKN_STRU_GIFT_NOTIFY* apNotify) = 0;
  virtual void OnBalanceNotify(std::uint32_t auiBalance) = 0;
  virtual void OnLoudSpeakerResult(std::uint8_t aucResult, const char* apReason) = 0;
  virtual void OnLoudSpeakerNotify(const RKN_STRU_LOUDSPEAKER_NOTIFY* apNotify) = 0;
  virtual void OnLoudSpeaker2011Notify(const RKN_STRU_LOUDSPEAKER2011_NOTIFY* apNotify) = 0;
  virtual void OnAwardBigSurprise(std::uint32_t auiPackMark, std::uint64_t aui64UserId,
                                  const char* apUserName, std::uint32_t auiGiftId,
                                  std::uint32_t auiField5, std::uint32_t auiCount,
                                  const RKN_STRU_AWARD_INFO* apItems) = 0;
  // Each entry is one (multiple, times) pair of 32-bit values as they came,
  // multiple in the low half.
  virtual void OnAwardPropList(std::uint32_t auiPackMark, std::uint64_t aui64UserId,
                               const char* apUserName, std::uint32_t auiGiftId,
                               std::uint32_t auiMaxTimes, std::uint32_t auiCount,
                               const std::uint64_t* apItems) = 0;
  virtual void OnFireWorksNotify(std::uint64_t aui64UserId, const char* apUserName,
                                 std::uint32_t auiGiftId, std::uint32_t auiUseCount,
                                 std::uint64_t aui64GainPoints) = 0;
  virtual void OnFireWorksNotifyEx(std::uint64_t aui64UserId, const char* apUserName,
                                   std::uint32_t auiGiftId, std::uint32_t auiUseCount,
                                   std::uint64_t aui64GainPoints, const char* apText) = 0;
};

// Sub-process 400: push-server messages.
class IMpsProcess {
 public:
  virtual ~IMpsProcess() = default;
  // One push message: `aucEncoding` 0 means UTF-8, 1 GB18030, 2 GBK.
  virtual void OnMpsNotify(std::uint8_t aucEncoding, const char* apText) = 0;
};
