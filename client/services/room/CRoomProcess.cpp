/*
 * Receives the room kernel's callbacks, grouped into four sub-processes, and passes each one on to
 * mManager in the client's own types. Unsigned 64-bit user ids become signed and kernel texts pass
 * through QVUitilyText (URL-escaped fields through its URL variant). Fixed-size char fields are
 * cut at their first zero and never read past their end, and arrays are unrolled into one manager
 * call per entry, often flagging the last. CRoomProcess::QueryProcess hands the kernel each
 * sub-process object by its kernel id, and Notify forwards to the manager's postSwitchTheard.
 */
#include "client/services/room/CRoomProcess.h"

#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "RoomKernel/KernelIds.h"
#include "client/model/QVStringCategory.h"
#include "client/model/QVUitilyText.h"
#include "client/platform/TextCodec.h"
#include "client/services/room/QVRoomKernelCallbacks.h"

namespace qv {
namespace {

// Only awards of this many times or more are announced to the room.
constexpr std::uint32_t kBigAwardTimes = 500;
// The room block of a loudspeaker notice that names its room: a
// little-endian int32 room id, then the room's name, zero-terminated unless
// it fills its 20 bytes.
constexpr std::size_t kRoomIDBytes = 4;
// The room block is therefore 4 + 20 = 24 bytes read from maucRoomData.
constexpr std::size_t kRoomNameBytes = 20;
// What the server wraps a broadcast's text in.
constexpr std::string_view kBroadcastMarkers[] = {"</b></div>", "<div><b>", "<!--"};

// A plain bit reinterpretation: an id of 2^63 or more comes out negative, e.g. 2^63 becomes
// INT64_MIN.
std::int64_t userID(std::uint64_t id) { return static_cast<std::int64_t>(id); }

// Every zero-terminated text of the callbacks goes through this one conversion.
std::string text(const char* gb18030) { return QVUitilyText::exchangeString(gb18030); }

// The bytes of a fixed-size field up to its first zero, or all of them when
// it has none.
template <std::size_t N>
std::string_view fieldBytes(const char (&field)[N]) {
  // strnlen stops at N, so for a char[8] holding "abc\0" the view is 3 bytes, and for one filled
  // with 8 letters and no zero it is all 8, never beyond.
  return {field, ::strnlen(field, N)};
}

// The fixed field converted like any other text, once cut by fieldBytes.
template <std::size_t N>
std::string fieldText(const char (&field)[N]) {
  return QVUitilyText::exchangeString(fieldBytes(field));
}

// The same for a field whose bytes are URL-escaped.
template <std::size_t N>
std::string escapedFieldText(const char (&field)[N]) {
  // The copy adds the terminating zero that the URL conversion reads up to and that a full field
  // lacks.
  const std::string bytes(fieldBytes(field));
  return QVUitilyText::exchangeStringHasURLCode(bytes.c_str());
}

// The sender's id and levels and the type, which both loudspeaker records
// carry under the same names.
template <typename Record>
QVLoudSpeakerNotice loudSpeakerSender(const Record& record) {
  // Works for any record with these member names, so both loudspeaker records share it; a record
  // lacking one of them does not compile.
  QVLoudSpeakerNotice notice;
  notice.fromID = userID(record.mui64FromId);
  notice.vipLevel = record.mucVipLevel;
  notice.peerLevel = record.mucPeerLevel;
  notice.powerLevel = record.mucPowerLevel;
  notice.weekStar = record.mucWeekStar;
  notice.seller = record.mucSeller;
  notice.type = record.mucType;
  return notice;
}

// An empty reason is no reason.
std::optional<std::string> reasonText(const char* gb18030) {
  // An empty converted text becomes nothing, so the manager gets no reason rather than "".
  std::string reason = text(gb18030);
  if (reason.empty()) return std::nullopt;
  return reason;
}

}  // namespace

// Sub-process 100.

void CBaseProcess::OnConnectAborted() { mManager.OnConnetAborted(); }

// The three texts are converted and passed in the kernel's order, after the token, state and
// property values.
void CBaseProcess::OnLoginSucc(std::uint32_t auiToken, std::uint32_t auiRoomState, std::uint32_t auiRoomProperty,
                               const char* apTopic, const char* apSalutatory, const char* apRoomPassword) {
  mManager.OnLoginSuccWithToken(auiToken, auiRoomState, auiRoomProperty, text(apTopic), text(apSalutatory),
                                text(apRoomPassword));
}

void CBaseProcess::OnLoginFailed(std::uint8_t aucCode, const char* apReason) {
  // Unlike OnUserLeave's reason, this one goes through reasonText and may arrive as nothing.
  mManager.OnLoginFailed(aucCode, reasonText(apReason));
}

void CBaseProcess::OnVisitorUserInfo(std::uint64_t aui64VisitorId, const char* apNick, std::uint16_t ausPhotoNum) {
  mManager.OnVisitorUserInfo(userID(aui64VisitorId), text(apNick), ausPhotoNum);
}

// The leave reason is passed as text even when empty.
void CBaseProcess::OnUserLeave(std::uint64_t aui64UserId, std::uint8_t aucType, const char* apReason) {
  mManager.OnUserLeave(userID(aui64UserId), aucType, text(apReason));
}

void CBaseProcess::OnFlower(std::uint64_t aui64FromId, std::uint64_t aui64ToId, std::uint32_t auiFlowerIndex) {
  mManager.OnFlowerFrom(userID(aui64FromId), userID(aui64ToId), auiFlowerIndex);
}

void CBaseProcess::OnChatMessage(std::uint8_t aucChatType, std::uint64_t aui64FromId, std::uint64_t aui64ToId,
                                 const char* apMood, const char* apControl, const char* apContent) {
  // Mood, control and content are each converted separately; both ids keep the 64-bit
  // reinterpretation.
  mManager.OnChatMessage(aucChatType, userID(aui64FromId), userID(aui64ToId), text(apMood), text(apControl),
                         text(apContent));
}

// The length argument is ignored; the text is read up to its zero.
void CBaseProcess::OnBroadcast(std::uint64_t aui64FromId, const char* apText, std::uint16_t /*ausTextLength*/) {
  std::string content = text(apText);
  // For example "<div><b>Hi</b></div>" comes out as "Hi".
  for (const std::string_view marker : kBroadcastMarkers) {
    content = QVStringCategory::replaceAllString(content, marker, "");
  }
  mManager.OnBroadCast(userID(aui64FromId), content);
}

void CBaseProcess::OnChatVerifyCode(const char* apLink) { mManager.OnChatVerifyCode(text(apLink)); }

void CBaseProcess::OnUserBeOperated(std::uint64_t aui64OperatorId, std::uint64_t aui64UserId,
                                    std::uint8_t aucOperationType, const char* apDescription) {
  mManager.OnUserBeOperatedNotify(userID(aui64OperatorId), userID(aui64UserId), aucOperationType,
                                  text(apDescription));
}

void CBaseProcess::OnRoomPropertyChanged(std::uint64_t aui64UserId, const char* apTopic, const char* apSalutatory,
                                         const char* apPassword, std::uint8_t aucLocked, std::uint32_t auiExtended) {
  const bool extended = auiExtended != 0;
  // The password is passed only when auiExtended is nonzero; otherwise it is nothing, which stays
  // distinct from an empty password.
  const std::optional<std::string> password = extended ? std::optional(text(apPassword)) : std::nullopt;
  mManager.OnRoomPropertyChangedNotify(userID(aui64UserId), text(apTopic), text(apSalutatory), password,
                                       QVUitilyText::exchageboolToBOOL(aucLocked), extended);
}

void CBaseProcess::OnRoomStateChanged(std::uint64_t aui64UserId, std::uint16_t ausPropertyType, bool abValue) {
  mManager.OnRoomStateChangedNotify(userID(aui64UserId), ausPropertyType, abValue);
}

void CBaseProcess::OnUserHermitStateChanged(std::uint64_t aui64UserId, bool abHermit) {
  mManager.OnUserHermitStateChanged(userID(aui64UserId), abHermit);
}

void CBaseProcess::OnUserInfoChanged(const RKN_STRU_USER_INFO_CHG* apChange) {
  // A null change or item array gives no call at all.
  if (apChange == nullptr || apChange->mpItems == nullptr) return;
  // One manager call per item, all with the change's user id; a count of 0 gives none.
  for (std::uint8_t i = 0; i < apChange->mucCount; ++i) {
    const RKN_STRU_USER_INFO_ITEM& item = apChange->mpItems[i];
    mManager.OnUserInfoChanged(userID(apChange->mui64UserId), item.mucInfoType, text(item.mpValue));
  }
}

void CBaseProcess::OnUserGeneralInfo(std::uint64_t aui64UserId, std::uint16_t ausType) {
  mManager.OnUserGeneralInfo(userID(aui64UserId), ausType);
}

void CBaseProcess::OnPeerNotify(std::uint64_t aui64UserId, std::uint32_t auiPeerLevel, bool abIsNew) {
  mManager.OnPeerNotify(userID(aui64UserId), auiPeerLevel, abIsNew);
}

void CBaseProcess::OnSellerNotify(std::uint64_t aui64UserId, bool abIsNew) {
  mManager.OnSellerNotify(userID(aui64UserId), abIsNew);
}

void CBaseProcess::OnManageUserResult(std::uint64_t aui64UserId, std::uint32_t auiType, std::uint32_t auiResult,
                                      const char* apDescription) {
  mManager.OnManageUserResult(userID(aui64UserId), auiType, auiResult, text(apDescription));
}

void CBaseProcess::OnUserDataEx(const RKN_STRU_USER_EXTRA_INFO* apItems, std::uint32_t auiCount,
                                std::uint8_t aucFlag) {
  // A null array gives no call, not even one flagged last.
  if (apItems == nullptr) return;
  for (std::uint32_t i = 0; i < auiCount; ++i) {
    const RKN_STRU_USER_EXTRA_INFO& item = apItems[i];
    QVUserDataEx data;
    data.userID = userID(item.mui64UserId);
    data.peerLevel = item.mucPeerLevel;
    data.vipLevel = item.mucVipLevel;
    data.seller = QVUitilyText::exchageboolToBOOL(item.mucSeller);
    // These counts are reinterpreted as int32, so a count above INT32_MAX arrives negative.
    data.applaudCount = static_cast<std::int32_t>(item.muiApplaudCount);
    data.babyCount = static_cast<std::int32_t>(item.muiBabyCount);
    data.masterCount = static_cast<std::int32_t>(item.muiMasterCount);
    data.wealthGodCount = static_cast<std::int32_t>(item.muiWealthGodCount);
    data.flag = aucFlag;
    // Only the first profession is passed on; with none, the profession fields keep their
    // defaults.
    if (item.muiProfessionCount != 0 && item.mpProfessions != nullptr) {
      data.professionType = item.mpProfessions[0].mucType;
      data.professionTypeLevel = item.mpProfessions[0].mucLevel;
      data.professionGrowValue = static_cast<std::int32_t>(item.mpProfessions[0].muiGrowValue);
    }
    // True only for the final entry: with auiCount 3 it is set when i is 2.
    data.last = i + 1 == auiCount;
    mManager.OnUserDataEx(data);
  }
}

void CBaseProcess::OnUserEnter(const RKN_STRU_USER_INFO* apItems, std::uint32_t auiCount, std::uint8_t aucFlag) {
  // A null array again means no call, so the manager hears no last entry.
  if (apItems == nullptr) return;
  for (std::uint32_t i = 0; i < auiCount; ++i) {
    const RKN_STRU_USER_INFO& item = apItems[i];
    mManager.OnUserEnter(userID(item.mui64UserId), fieldText(item.mszNick), item.musPhotoNum, item.mucPower,
                         item.muiUserState, item.mucVoiceState, aucFlag, i + 1 == auiCount);
  }
}

// Sub-process 200.

void CMediaProcess::OnMicOrderList(const std::uint64_t* apUserIds, std::uint8_t aucCount) {
  // A null list still reaches the manager, as an empty queue.
  std::vector<std::int64_t> queue;
  if (apUserIds != nullptr) {
    queue.reserve(aucCount);
    for (std::uint8_t i = 0; i < aucCount; ++i) queue.push_back(userID(apUserIds[i]));
  }
  mManager.OnMicOrderList(queue);
}

// OnMicCount follows the items always, also when the array is null.
void CMediaProcess::OnMicList(const RKN_STRU_MIC_INFO* apItems, std::uint16_t ausCount) {
  if (apItems != nullptr) {
    for (std::uint16_t i = 0; i < ausCount; ++i) {
      const RKN_STRU_MIC_INFO& mic = apItems[i];
      mManager.OnMicItem(mic.mucIndex, mic.mucSupportVideo, mic.musMicState, mic.musTimeLength,
                         userID(mic.mui64ManagerId), mic.muiSpeakTime, mic.mAudio, mic.mVideo);
    }
  }
  mManager.OnMicCount();
}

void CMediaProcess::OnSpeakerList(const RKN_STRU_SPEAKER_INFO* apItems, std::uint16_t ausCount) {
  if (apItems != nullptr) {
    for (std::uint16_t i = 0; i < ausCount; ++i) {
      const RKN_STRU_SPEAKER_INFO& speaker = apItems[i];
      mManager.OnDstUserID(userID(speaker.mui64DestUserId), userID(speaker.mui64SpeakerId), speaker.mucMicIndex,
                           speaker.mVideo, speaker.mAudio);
    }
  }
  // As with the mics, the closing call comes even when no speaker was passed.
  mManager.OnSpeakerList();
}

// Only the low byte of the result is passed: 0x1203 arrives as 0x03.
void CMediaProcess::OnApplyMicResult(std::uint16_t ausResult) {
  // The answer's meaning lies in its low byte.
  mManager.OnApplyMicRs(static_cast<std::uint8_t>(ausResult & 0xFF));
}

void CMediaProcess::OnBeginSpeak(std::uint8_t aucValue) { mManager.OnBeginSpeak(aucValue); }

void CMediaProcess::OnGiveMic(std::uint64_t aui64FirstUserId, std::uint64_t aui64SecondUserId) {
  mManager.OnGiveMic(userID(aui64FirstUserId), userID(aui64SecondUserId));
}

void CMediaProcess::OnMicTimeChanged(std::uint64_t aui64UserId, std::uint8_t aucMicIndex, std::uint8_t aucMinutes) {
  mManager.OnMicTimeChanged(userID(aui64UserId), aucMicIndex, aucMinutes);
}

void CMediaProcess::OnManageMicState(std::uint64_t aui64UserId, std::uint8_t aucMicIndex, std::uint8_t aucType,
                                     bool abState) {
  mManager.OnManageMicStateNotify(userID(aui64UserId), aucMicIndex, aucType, abState);
}

void CMediaProcess::OnAvsChanged(std::uint32_t auiType, std::uint16_t ausCount, const RKN_STRU_AVS_INFO* apItems) {
  // A null array still reaches the manager, as an empty server list for the type.
  std::vector<QVAvsEntry> servers;
  if (apItems != nullptr) {
    servers.reserve(ausCount);
    for (std::uint16_t i = 0; i < ausCount; ++i) {
      // Each entry's ip field is cut at its zero and converted; value and port pass unchanged.
      servers.push_back(QVAvsEntry{fieldText(apItems[i].mszIp), apItems[i].muiValue, apItems[i].musPort});
    }
  }
  mManager.OnAVSChangedType(auiType, servers);
}

// Sub-process 300.

void CValueAddedProcess::OnSendGiftResult(std::uint8_t aucResult, std::uint64_t aui64ToId, std::uint32_t auiGiftId,
                                          const char* apGiftName, std::uint32_t auiCount) {
  mManager.OnSendGiftResult(aucResult, userID(aui64ToId), auiGiftId, text(apGiftName), auiCount);
}

void CValueAddedProcess::OnGiftNotify(std::uint64_t aui64FromId, std::uint64_t aui64ToId, std::uint32_t auiGiftId,
                                      const char* apGiftName, std::uint32_t auiUseCount, std::uint32_t auiPackMark,
                                      std::uint32_t auiPackBeginNum, std::uint32_t auiFourthCount,
                                      std::uint32_t auiFifthCount, const char* /*apFromName*/,
                                      const char* /*apToName*/, std::uint8_t /*aucExtra*/,
                                      const char* /*apText*/) {
  // The names, extra byte and text of the notice are not used.
  QVGiftNotice notice;
  notice.fromID = userID(aui64FromId);
  notice.toID = userID(aui64ToId);
  notice.giftID = auiGiftId;
  notice.giftName = text(apGiftName);
  notice.useCount = auiUseCount;
  notice.packMark = auiPackMark;
  notice.packBeginNum = auiPackBeginNum;
  // Counted wide, so that no count of the notice wraps it around.
  notice.recvCount = std::int64_t{auiUseCount} - std::int64_t{auiFourthCount} + std::int64_t{auiFifthCount};
  mManager.OnGiftNotifyWithFromId(notice);
}

void CValueAddedProcess::OnGiftNotifyEx(const RKN_STRU_GIFT_NOTIFY* apNotify) {
  if (apNotify == nullptr) return;
  // Only the first three of the five level bytes are used.
  const auto levels = [](const std::uint8_t (&bytes)[5]) { return QVGiftLevels{bytes[0], bytes[1], bytes[2]}; };
  QVGiftNotice notice;
  notice.fromID = userID(apNotify->mui64FromId);
  notice.fromName = fieldText(apNotify->mszFromName);
  notice.fromLevels = levels(apNotify->maucFromLevels);
  notice.toID = userID(apNotify->mui64ToId);
  notice.toName = fieldText(apNotify->mszToName);
  notice.toLevels = levels(apNotify->maucToLevels);
  notice.giftID = apNotify->muiGiftId;
  notice.giftName = fieldText(apNotify->mszGiftName);
  notice.useCount = apNotify->muiUseCount;
  // The extended notice carries no pack data, so these take fixed values: begin 1, received 0,
  // mark 0.
  notice.packBeginNum = 1;
  notice.recvCount = 0;
  notice.packMark = 0;
  mManager.OnGiftNotifyWithFromId(notice);
}

void CValueAddedProcess::OnBalanceNotify(std::uint32_t auiBalance) { mManager.OnBalanceNotify(auiBalance); }

void CValueAddedProcess::OnLoudSpeakerResult(std::uint8_t aucResult, const char* apReason) {
  mManager.OnLoudSpeakerResult(aucResult, reasonText(apReason));
}

void CValueAddedProcess::OnLoudSpeakerNotify(const RKN_STRU_LOUDSPEAKER_NOTIFY* apNotify) {
  // A null notice gives no call.
  if (apNotify == nullptr) return;
  QVLoudSpeakerNotice notice = loudSpeakerSender(*apNotify);
  // The sender's fields come from the shared helper; the three texts here are URL-escaped.
  notice.fromName = escapedFieldText(apNotify->mszFromName);
  notice.content = escapedFieldText(apNotify->mszContent);
  notice.control = escapedFieldText(apNotify->mszControl);
  mManager.OnLoudSpeakerNotify(notice);
}

void CValueAddedProcess::OnLoudSpeaker2011Notify(const RKN_STRU_LOUDSPEAKER2011_NOTIFY* apNotify) {
  if (apNotify == nullptr) return;
  QVLoudSpeakerNotice notice = loudSpeakerSender(*apNotify);
  // The record hands on a second name first; the sender's is the other.
  notice.fromName = fieldText(apNotify->mszFirstName);
  const std::uint8_t* room = apNotify->maucRoomData;
  // The bytes 0x39 0x30 0x00 0x00 give 0x3039, room 12345; four 0xFF bytes give -1 after the
  // signed cast.
  const std::uint32_t roomID = std::uint32_t{room[0]} | std::uint32_t{room[1]} << 8 | std::uint32_t{room[2]} << 16 |
                               std::uint32_t{room[3]} << 24;
  notice.roomID = static_cast<std::int32_t>(roomID);
  const char* name = reinterpret_cast<const char*>(room + kRoomIDBytes);
  // The name is cut at its first zero or at 20 bytes, whichever comes first.
  notice.roomName = QVUitilyText::exchangeString(std::string_view(name, ::strnlen(name, kRoomNameBytes)));
  notice.mood = fieldText(apNotify->mszFirstText);
  notice.control = fieldText(apNotify->mszSecondText);
  notice.content = fieldText(apNotify->mszThirdText);
  mManager.OnLoudSpeaker2011Notify(notice);
}

void CValueAddedProcess::OnAwardBigSurprise(std::uint32_t /*auiPackMark*/, std::uint64_t aui64UserId,
                                            const char* apUserName, std::uint32_t auiGiftId,
                                            std::uint32_t /*auiField5*/, std::uint32_t auiCount,
                                            const RKN_STRU_AWARD_INFO* apItems) {
  // A null array gives no call; each award below kBigAwardTimes is skipped, e.g. times 499 is left
  // out and 500 is announced.
  if (apItems == nullptr) return;
  const std::string name = text(apUserName);
  for (std::uint32_t i = 0; i < auiCount; ++i) {
    const RKN_STRU_AWARD_INFO& item = apItems[i];
    if (item.muiAwardTimes < kBigAwardTimes) continue;
    // The points are reinterpreted as signed 64-bit, like the user ids.
    mManager.OnAwardBIGsurprise(QVBigAward{item.muiAwardCount, item.muiAwardTimes, userID(aui64UserId), name,
                                           auiGiftId, static_cast<std::int64_t>(item.mui64Points)});
  }
}

void CValueAddedProcess::OnAwardPropList(std::uint32_t auiPackMark, std::uint64_t aui64UserId,
                                         const char* apUserName, std::uint32_t auiGiftId, std::uint32_t auiMaxTimes,
                                         std::uint32_t auiCount, const std::uint64_t* apItems) {
  const std::string name = text(apUserName);
  std::vector<QVAwardProp> awards;
  if (apItems != nullptr) {
    for (std::uint32_t i = 0; i < auiCount; ++i) {
      // Multiple in the low half, times in the high half, both signed.
      const auto multiple = static_cast<std::int32_t>(static_cast<std::uint32_t>(apItems[i]));
      const auto times = static_cast<std::int32_t>(static_cast<std::uint32_t>(apItems[i] >> 32));
      // Entries with times of zero or less get no info call and stay out of the list.
      if (times <= 0) continue;
      mManager.OnAwardPropInfo(userID(aui64UserId), name, auiGiftId, auiMaxTimes, multiple, times);
      awards.push_back(QVAwardProp{times, multiple});
    }
  }
  // The list call comes always, with an empty list when nothing was kept or the array is null.
  mManager.OnAwardPropList(awards, auiPackMark, auiGiftId);
}

void CValueAddedProcess::OnFireWorksNotify(std::uint64_t aui64UserId, const char* apUserName, std::uint32_t auiGiftId,
                                           std::uint32_t auiUseCount, std::uint64_t aui64GainPoints) {
  mManager.OnFireWorksNotify(userID(aui64UserId), text(apUserName), auiGiftId, auiUseCount,
                             static_cast<std::int64_t>(aui64GainPoints));
}

void CValueAddedProcess::OnFireWorksNotifyEx(std::uint64_t aui64UserId, const char* apUserName,
                                             std::uint32_t auiGiftId, std::uint32_t auiUseCount,
                                             std::uint64_t aui64GainPoints, const char* /*apText*/) {
  // The extra text is dropped and the plain fireworks path is reused.
  OnFireWorksNotify(aui64UserId, apUserName, auiGiftId, auiUseCount, aui64GainPoints);
}

// Sub-process 400.

void CMpsProcess::OnMpsNotify(std::uint8_t aucEncoding, const char* apText) {
  // A null text is read as empty.
  const std::string_view bytes = apText != nullptr ? std::string_view(apText) : std::string_view();
  std::optional<std::string> message;
  // An encoding not listed leaves the message as nothing, and the manager is still called with it.
  switch (aucEncoding) {
    case kMpsUTF8: message = convertText(bytes, kEncodingUTF8, kEncodingUTF8); break;
    case kMpsGB18030: message = convertText(bytes, kEncodingGB18030, kEncodingUTF8); break;
    case kMpsGBK: message = convertText(bytes, kEncodingGBK, kEncodingUTF8); break;
    default: break;
  }
  mManager.OnMpsNotifyWithData(message);
}

// The root.

bool CRoomProcess::QueryProcess(int aiId, void** appOut) {
  // Without an out pointer nothing is written and the answer is false.
  if (appOut == nullptr) return false;
  switch (aiId) {
    // The static_cast yields the interface's own subobject address, which is what the kernel will
    // read the void* back as.
    case roomkernel::kBaseKernelId: *appOut = static_cast<IBaseProcess*>(&mBase); return true;
    case roomkernel::kMediaKernelId: *appOut = static_cast<IMediaProcess*>(&mMedia); return true;
    case roomkernel::kValueAddedKernelId: *appOut = static_cast<IValueAddedProcess*>(&mValueAdded); return true;
    case roomkernel::kMpsKernelId: *appOut = static_cast<IMpsProcess*>(&mMps); return true;
    // An unknown id clears the out pointer as well as answering false.
    default: *appOut = nullptr; return false;
  }
}

// The kernel's notification only posts to the manager; nothing is handled here.
void CRoomProcess::Notify() { mManager.postSwitchTheard(); }

}  // namespace qv
