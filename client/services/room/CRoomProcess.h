/*
 * Adapts the room kernel's callback interfaces to QVRoomKernelCallbacks. CRoomProcess is what the
 * kernel is given: it owns one adapter per sub-process interface (base, media, value-added,
 * push-server) and hands them out by id through QueryProcess. Every adapter stores only a
 * reference to the same manager, so the manager must outlive the root object and its four members.
 * Overrides with empty inline bodies drop their callback; the others turn kernel texts and records
 * into the manager's value types and call it.
 */
#pragma once

#include <cstdint>

#include "RoomKernel/ISdkProcess.h"

namespace qv {

// Only declared here; the adapters hold it by reference, so the full definition is needed only
// where the methods are implemented.
class QVRoomKernelCallbacks;

// The room kernel's callbacks, turned into calls of the room manager: texts
// from GB18030 to UTF-8 (fixed-size fields read within their size), records
// and lists copied into values, one call per entry of a list. They hold no
// state of their own. Main thread, inside the kernel's RunTasks; the
// callbacks the client does not use do nothing.

// Sub-process 100.
class CBaseProcess final : public IBaseProcess {
 public:
  // `manager` must outlive this object.
  explicit CBaseProcess(QVRoomKernelCallbacks& manager) : mManager(manager) {}

  // Reaches the manager's OnConnetAborted, which keeps that spelling.
  void OnConnectAborted() override;
  void OnLoginSucc(std::uint32_t auiToken, std::uint32_t auiRoomState, std::uint32_t auiRoomProperty,
                   const char* apTopic, const char* apSalutatory, const char* apRoomPassword) override;
  // The reason reaches the manager as an optional string, left empty when the server gave none.
  void OnLoginFailed(std::uint8_t aucCode, const char* apReason) override;
  // The unsigned 64-bit id goes to the manager's signed int64_t parameter, as do the other user
  // ids in these adapters.
  void OnVisitorUserInfo(std::uint64_t aui64VisitorId, const char* apNick, std::uint16_t ausPhotoNum) override;
  // Dropped; entries arrive through OnUserEnter instead.
  void OnUserInfo(const RKN_STRU_USER_BASE_INFO* /*apInfo*/) override {}
  void OnUserLeave(std::uint64_t aui64UserId, std::uint8_t aucType, const char* apReason) override;
  void OnUserInfoList(const RKN_STRU_USER_BASE_INFO* /*apItems*/, std::uint16_t /*ausCount*/) override {}
  void OnFlower(std::uint64_t aui64FromId, std::uint64_t aui64ToId, std::uint32_t auiFlowerIndex) override;
  void OnChatMessage(std::uint8_t aucChatType, std::uint64_t aui64FromId, std::uint64_t aui64ToId,
                     const char* apMood, const char* apControl, const char* apContent) override;
  // The manager's OnBroadCast expects the text with the server's wrapping markers already removed.
  void OnBroadcast(std::uint64_t aui64FromId, const char* apText, std::uint16_t ausTextLength) override;
  void OnChatVerifyCode(const char* apLink) override;
  void OnUserBeOperated(std::uint64_t aui64OperatorId, std::uint64_t aui64UserId, std::uint8_t aucOperationType,
                        const char* apDescription) override;
  // The single-byte aucLocked becomes the manager's bool extLocked, and the password is passed
  // only when the change names it.
  void OnRoomPropertyChanged(std::uint64_t aui64UserId, const char* apTopic, const char* apSalutatory,
                             const char* apPassword, std::uint8_t aucLocked, std::uint32_t auiExtended) override;
  // The room's text lists and both black lists below are ignored.
  void OnRoomTextLists(const STRU_ZELL_CRS_CL_TEXT_LISTS_ID* /*apLists*/) override {}
  void OnBlackList(std::uint16_t /*ausCount*/, const RKN_STRU_BLACK_INFO* /*apItems*/) override {}
  void OnBlackIpList(std::uint16_t /*ausCount*/, const RKN_STRU_BLACKIP_INFO* /*apItems*/) override {}
  void OnRoomStateChanged(std::uint64_t aui64UserId, std::uint16_t ausPropertyType, bool abValue) override;
  void OnUserHermitStateChanged(std::uint64_t aui64UserId, bool abHermit) override;
  // One record can produce several manager calls, one per changed item, each with its type and
  // value text.
  void OnUserInfoChanged(const RKN_STRU_USER_INFO_CHG* apChange) override;
  void OnUserGeneralInfo(std::uint64_t aui64UserId, std::uint16_t ausType) override;
  void OnUserPairNotify(std::uint64_t /*aui64UserId*/, std::uint32_t /*auiValue*/) override {}
  void OnUserIdentityNotify(std::uint64_t /*aui64UserId*/, std::uint32_t /*auiLevel*/, std::uint32_t /*auiValue*/,
                            bool /*abIsNew*/, bool /*abFlag*/) override {}
  void OnPeerNotify(std::uint64_t aui64UserId, std::uint32_t auiPeerLevel, bool abIsNew) override;
  void OnSellerNotify(std::uint64_t aui64UserId, bool abIsNew) override;
  void OnManageUserResult(std::uint64_t aui64UserId, std::uint32_t auiType, std::uint32_t auiResult,
                          const char* apDescription) override;
  // Walks auiCount entries and builds one QVUserDataEx per entry; the batch's final entry is the
  // one marked last.
  void OnUserDataEx(const RKN_STRU_USER_EXTRA_INFO* apItems, std::uint32_t auiCount, std::uint8_t aucFlag) override;
  // One manager call per entry, each carrying the batch's aucFlag and an isLast mark on the final
  // entry.
  void OnUserEnter(const RKN_STRU_USER_INFO* apItems, std::uint32_t auiCount, std::uint8_t aucFlag) override;

 private:
  // A reference member implicitly deletes copy assignment, and the adapter never owns the manager.
  QVRoomKernelCallbacks& mManager;
};

// Sub-process 200.
class CMediaProcess final : public IMediaProcess {
 public:
  // `manager` must outlive this object.
  explicit CMediaProcess(QVRoomKernelCallbacks& manager) : mManager(manager) {}

  // The ids, at most 255 because the count is one byte, are copied into a vector before the call.
  void OnMicOrderList(const std::uint64_t* apUserIds, std::uint8_t aucCount) override;
  // Produces one OnMicItem per mic, then a single OnMicCount once the list is done.
  void OnMicList(const RKN_STRU_MIC_INFO* apItems, std::uint16_t ausCount) override;
  // Produces one OnDstUserID per speaker, then a single OnSpeakerList.
  void OnSpeakerList(const RKN_STRU_SPEAKER_INFO* apItems, std::uint16_t ausCount) override;
  // Reaches OnApplyMicRs, whose result parameter is a single byte.
  void OnApplyMicResult(std::uint16_t ausResult) override;
  void OnBeginSpeak(std::uint8_t aucValue) override;
  // The voice-chat callbacks and the mic-user notice are ignored.
  void OnVoiceChatRequest(std::uint64_t /*aui64FromId*/) override {}
  void OnVoiceChatResponse(std::uint8_t /*aucAnswer*/, std::uint64_t /*aui64FirstUserId*/,
                           std::uint64_t /*aui64SecondUserId*/) override {}
  void OnVoiceChatStop(std::uint64_t /*aui64UserId*/) override {}
  void OnMicUserNotify(std::uint64_t /*aui64FirstUserId*/, std::uint64_t /*aui64SecondUserId*/,
                       std::uint8_t /*aucValue*/) override {}
  void OnGiveMic(std::uint64_t aui64FirstUserId, std::uint64_t aui64SecondUserId) override;
  // The one-byte minute count is widened to the manager's uint32_t.
  void OnMicTimeChanged(std::uint64_t aui64UserId, std::uint8_t aucMicIndex, std::uint8_t aucMinutes) override;
  void OnUserState(std::uint64_t /*aui64UserId*/, std::uint32_t /*auiState*/) override {}
  void OnManageMicState(std::uint64_t aui64UserId, std::uint8_t aucMicIndex, std::uint8_t aucType,
                        bool abState) override;
  void OnUserFlagNotify(std::uint64_t /*aui64UserId*/, std::uint8_t /*aucFlag*/) override {}
  // Each record is copied into a QVAvsEntry so the vector outlives the kernel's array.
  void OnAvsChanged(std::uint32_t auiType, std::uint16_t ausCount, const RKN_STRU_AVS_INFO* apItems) override;

 private:
  QVRoomKernelCallbacks& mManager;
};

// Sub-process 300.
class CValueAddedProcess final : public IValueAddedProcess {
 public:
  // `manager` must outlive this object.
  explicit CValueAddedProcess(QVRoomKernelCallbacks& manager) : mManager(manager) {}

  void OnSendGiftResult(std::uint8_t aucResult, std::uint64_t aui64ToId, std::uint32_t auiGiftId,
                        const char* apGiftName, std::uint32_t auiCount) override;
  // Dropped; gifts reach the manager through OnGiftNotify and OnGiftNotifyEx.
  void OnGiftUseNotify(std::uint64_t /*aui64FromId*/, std::uint64_t /*aui64ToId*/, std::uint32_t /*auiGiftId*/,
                       const char* /*apGiftName*/, std::uint32_t /*auiField5*/, std::uint32_t /*auiField7*/,
                       std::uint32_t /*auiField8*/, std::uint32_t /*auiField9*/,
                       std::uint32_t /*auiField6*/) override {}
  // Both gift callbacks end in the manager's single OnGiftNotifyWithFromId, each filling one
  // QVGiftNotice.
  void OnGiftNotify(std::uint64_t aui64FromId, std::uint64_t aui64ToId, std::uint32_t auiGiftId,
                    const char* apGiftName, std::uint32_t auiUseCount, std::uint32_t auiPackMark,
                    std::uint32_t auiPackBeginNum, std::uint32_t auiFourthCount, std::uint32_t auiFifthCount,
                    const char* apFromName, const char* apToName, std::uint8_t aucExtra,
                    const char* apText) override;
  void OnGiftMessageNotify(const RKN_STRU_GIFT_MSG_NOTIFY* /*apNotify*/) override {}
  void OnGiftNotifyEx(const RKN_STRU_GIFT_NOTIFY* apNotify) override;
  void OnBalanceNotify(std::uint32_t auiBalance) override;
  // As with login failure, the reason is optional and empty when the server gave none.
  void OnLoudSpeakerResult(std::uint8_t aucResult, const char* apReason) override;
  // Both loudspeaker notices become QVLoudSpeakerNotice; room id and room name stay unset unless
  // the notice names the sender's room.
  void OnLoudSpeakerNotify(const RKN_STRU_LOUDSPEAKER_NOTIFY* apNotify) override;
  void OnLoudSpeaker2011Notify(const RKN_STRU_LOUDSPEAKER2011_NOTIFY* apNotify) override;
  // Walks the auiCount award records but calls the manager once per award of at least 500 times.
  void OnAwardBigSurprise(std::uint32_t auiPackMark, std::uint64_t aui64UserId, const char* apUserName,
                          std::uint32_t auiGiftId, std::uint32_t auiField5, std::uint32_t auiCount,
                          const RKN_STRU_AWARD_INFO* apItems) override;
  // Calls OnAwardPropInfo once per pair whose times is above 0, then OnAwardPropList with all of
  // them.
  void OnAwardPropList(std::uint32_t auiPackMark, std::uint64_t aui64UserId, const char* apUserName,
                       std::uint32_t auiGiftId, std::uint32_t auiMaxTimes, std::uint32_t auiCount,
                       const std::uint64_t* apItems) override;
  void OnFireWorksNotify(std::uint64_t aui64UserId, const char* apUserName, std::uint32_t auiGiftId,
                         std::uint32_t auiUseCount, std::uint64_t aui64GainPoints) override;
  // The manager's OnFireWorksNotify has no text parameter, so apText has nowhere to go.
  void OnFireWorksNotifyEx(std::uint64_t aui64UserId, const char* apUserName, std::uint32_t auiGiftId,
                           std::uint32_t auiUseCount, std::uint64_t aui64GainPoints, const char* apText) override;

 private:
  QVRoomKernelCallbacks& mManager;
};

// Sub-process 400.
class CMpsProcess final : public IMpsProcess {
 public:
  // The values aucEncoding is compared with; any other code yields no text.
  static constexpr std::uint8_t kMpsUTF8 = 0;
  static constexpr std::uint8_t kMpsGB18030 = 1;
  static constexpr std::uint8_t kMpsGBK = 2;

  // `manager` must outlive this object.
  explicit CMpsProcess(QVRoomKernelCallbacks& manager) : mManager(manager) {}

  void OnMpsNotify(std::uint8_t aucEncoding, const char* apText) override;

 private:
  QVRoomKernelCallbacks& mManager;
};

// The root object handed to the kernel's SetProcess: it hands out the four
// sub-process objects it holds, and turns the kernel's Notify (on the
// network thread) into a run of the kernel's tasks on the main thread.
class CRoomProcess final : public ISdkProcess {
 public:
  // `manager` must outlive this object.
  explicit CRoomProcess(QVRoomKernelCallbacks& manager)
      : mManager(manager), mBase(manager), mMedia(manager), mValueAdded(manager), mMps(manager) {}
  // Copying is deleted because QueryProcess hands out pointers to this object's own members.
  CRoomProcess(const CRoomProcess&) = delete;
  CRoomProcess& operator=(const CRoomProcess&) = delete;

  // Stores in *appOut a pointer to the member matching aiId; the pointer is valid only while this
  // object lives.
  bool QueryProcess(int aiId, void** appOut) override;
  // Reaches the manager's postSwitchTheard, the one manager call made off the main thread.
  void Notify() override;

 private:
  QVRoomKernelCallbacks& mManager;
  // Initialised after mManager in declaration order, each with the same manager.
  CBaseProcess mBase;
  CMediaProcess mMedia;
  CValueAddedProcess mValueAdded;
  CMpsProcess mMps;
};

}  // namespace qv
