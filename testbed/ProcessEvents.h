/*
 * Defines one plain struct per kernel callback and gathers them into the ProcessEvent variant, so
 * each callback can be kept as a value in arrival order. A test matches events with std::get,
 * std::holds_alternative or std::visit. Strings and vectors own their contents, so an event
 * outlives the buffers the callback pointed into, while RKN_ records are held by value. Structs
 * are grouped by base, media, value-added and push process, and the variant lists them in that
 * order. ConnectAborted comes first and is empty, so a default-built ProcessEvent holds it.
 */
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "RoomKernel/RknRecords.h"

// What the chat-room kernel reported to the client, one type per callback,
// with deep copies of its fields: texts as strings, lists as vectors, flat
// records by value.
namespace testbed {

// ---- Base process ----------------------------------------------------------

struct ConnectAborted {};
// Three numbers and three texts from the login answer, with the texts kept as owned copies.
struct LoginSucc {
  std::uint32_t muiToken;
  std::uint32_t muiRoomState;
  std::uint32_t muiRoomProperty;
  std::string mstrTopic;
  std::string mstrSalutatory;
  std::string mstrRoomPassword;
};
// mbyCode is kept as it came. The reason is an owned string.
struct LoginFailed {
  std::uint8_t mbyCode;
  std::string mstrReason;
};
struct VisitorUserInfo {
  std::uint64_t muiVisitorId;
  std::string mstrNick;
  std::uint16_t musPhotoNum;
};
// The flat record is stored whole, so a test reads its fields directly.
struct UserInfo {
  RKN_STRU_USER_BASE_INFO mInfo;
};
struct UserLeave {
  std::uint64_t mui64UserId;
  std::uint8_t mucType;
  std::string mstrReason;
};
struct UserInfoList {
  // The records keep the order the callback listed them in.
  std::vector<RKN_STRU_USER_BASE_INFO> mvecItems;
};
struct Flower {
  std::uint64_t mui64FromId;
  std::uint64_t mui64ToId;
  std::uint32_t muiFlowerIndex;
};
struct ChatMessage {
  std::uint8_t mucChatType;
  std::uint64_t mui64FromId;
  std::uint64_t mui64ToId;
  std::string mstrMood;
  std::string mstrControl;
  std::string mstrContent;
};
struct Broadcast {
  std::uint64_t mui64FromId;
  std::string mstrText;
  // The length is the one the callback passed. It is kept apart from mstrText, so a test can
  // compare the two.
  std::uint16_t musTextLength;
};
struct ChatVerifyCode {
  std::string mstrLink;
};
struct UserBeOperated {
  std::uint64_t mui64OperatorId;
  std::uint64_t mui64UserId;
  std::uint8_t mucOperationType;
  std::string mstrDescription;
};
struct RoomPropertyChanged {
  std::uint64_t mui64UserId;
  std::string mstrTopic;
  std::string mstrSalutatory;
  std::optional<std::string> mPassword;  // none when the kernel passed null
  std::uint8_t mucLocked;
  std::uint32_t muiExtended;
};
struct TextPair {
  std::string mstrName;
  std::string mstrText;
  // Defaulted equality compares both strings, so whole vectors of pairs compare with ==.
  bool operator==(const TextPair&) const = default;
};
struct RoomTextLists {
  std::string mstrTitle;
  // The two lists keep the split and the order the callback gave.
  std::vector<TextPair> mvecFirst;
  std::vector<TextPair> mvecSecond;
};
struct BlackList {
  std::vector<RKN_STRU_BLACK_INFO> mvecItems;
};
struct BlackIpList {
  std::vector<RKN_STRU_BLACKIP_INFO> mvecItems;
};
struct RoomStateChanged {
  std::uint64_t mui64UserId;
  std::uint16_t musPropertyType;
  bool mbValue;
};
struct UserHermitStateChanged {
  std::uint64_t mui64UserId;
  bool mbHermit;
};
struct UserInfoChanged {
  std::uint64_t mui64UserId;
  // Each pair keeps a one-byte item code with its text, in callback order. Nothing here stops a
  // code from appearing twice.
  std::vector<std::pair<std::uint8_t, std::string>> mvecItems;
};
struct UserGeneralInfo {
  std::uint64_t mui64UserId;
  std::uint16_t musType;
};
struct UserPairNotify {
  std::uint64_t mui64UserId;
  std::uint32_t muiValue;
};
struct UserIdentityNotify {
  std::uint64_t mui64UserId;
  std::uint32_t muiLevel;
  std::uint32_t muiValue;
  bool mbIsNew;
  bool mbFlag;
};
struct PeerNotify {
  std::uint64_t mui64UserId;
  std::uint32_t muiPeerLevel;
  bool mbIsNew;
};
struct SellerNotify {
  std::uint64_t mui64UserId;
  bool mbIsNew;
};
struct ManageUserResult {
  std::uint64_t mui64UserId;
  std::uint32_t muiType;
  std::uint32_t muiResult;
  std::string mstrDescription;
};
struct UserExtra {
  RKN_STRU_USER_EXTRA_INFO mInfo;  // its profession pointer is cleared
  // The professions the cleared pointer referred to are copied here, so the record no longer
  // depends on kernel memory.
  std::vector<RKN_STRU_PROFESSION_INFO> mvecProfessions;
};
struct UserDataEx {
  // There is one entry per user, and the single mucFlag applies to the whole batch from one
  // callback.
  std::vector<UserExtra> mvecItems;
  std::uint8_t mucFlag;
};
struct UserEnter {
  // All users from one callback, with the flag that was passed alongside them.
  std::vector<RKN_STRU_USER_INFO> mvecItems;
  std::uint8_t mucFlag;
};

// ---- Media process -----------------------------------------------------------

struct MicOrderList {
  // Ids are kept in the order the callback listed them.
  std::vector<std::uint64_t> mvecUserIds;
};
struct MicList {
  std::vector<RKN_STRU_MIC_INFO> mvecItems;
};
struct SpeakerList {
  std::vector<RKN_STRU_SPEAKER_INFO> mvecItems;
};
struct ApplyMicResult {
  std::uint16_t musResult;
};
struct BeginSpeak {
  std::uint8_t mucValue;
};
struct VoiceChatRequest {
  std::uint64_t mui64FromId;
};
struct VoiceChatResponse {
  std::uint8_t mucAnswer;
  std::uint64_t mui64FirstUserId;
  std::uint64_t mui64SecondUserId;
};
struct VoiceChatStop {
  std::uint64_t mui64UserId;
};
struct MicUserNotify {
  std::uint64_t mui64FirstUserId;
  std::uint64_t mui64SecondUserId;
  std::uint8_t mucValue;
};
struct GiveMic {
  std::uint64_t mui64FirstUserId;
  std::uint64_t mui64SecondUserId;
};
struct MicTimeChanged {
  std::uint64_t mui64UserId;
  std::uint8_t mucMicIndex;
  std::uint8_t mucMinutes;
};
struct UserState {
  std::uint64_t mui64UserId;
  std::uint32_t muiState;
};
struct ManageMicState {
  std::uint64_t mui64UserId;
  std::uint8_t mucMicIndex;
  std::uint8_t mucType;
  bool mbState;
};
struct UserFlagNotify {
  std::uint64_t mui64UserId;
  std::uint8_t mucFlag;
};
struct AvsChanged {
  std::uint32_t muiType;
  // muiType came with the list and applies to every record in it.
  std::vector<RKN_STRU_AVS_INFO> mvecItems;
};

// ---- Value-added process -------------------------------------------------------

struct SendGiftResult {
  std::uint8_t mucResult;
  std::uint64_t mui64ToId;
  std::uint32_t muiGiftId;
  // The gift name is copied text, while muiGiftId is the number the callback passed.
  std::string mstrGiftName;
  std::uint32_t muiCount;
};
struct GiftUseNotify {
  std::uint64_t mui64FromId;
  std::uint64_t mui64ToId;
  std::uint32_t muiGiftId;
  std::string mstrGiftName;
  std::uint32_t mauiValues[5];  // in the order the callback passed them
};
struct GiftNotify {
  std::uint64_t mui64FromId;
  std::uint64_t mui64ToId;
  std::uint32_t muiGiftId;
  std::string mstrGiftName;
  std::uint32_t muiUseCount;
  std::uint32_t muiPackMark;
  std::uint32_t muiPackBeginNum;
  std::uint32_t muiFourthCount;
  std::uint32_t muiFifthCount;
  std::string mstrFromName;
  std::string mstrToName;
  std::uint8_t mucExtra;
  // Five counts and three texts are copied field by field, and mucExtra is kept as it came.
  std::string mstrText;
};
struct GiftMessageNotify {
  // A record the callback passed as a whole structure is stored as one by value. The same holds
  // for GiftNotifyEx and the two loudspeaker events.
  RKN_STRU_GIFT_MSG_NOTIFY mNotify;
};
struct GiftNotifyEx {
  RKN_STRU_GIFT_NOTIFY mNotify;
};
struct BalanceNotify {
  std::uint32_t muiBalance;
};
struct LoudSpeakerResult {
  std::uint8_t mucResult;
  std::string mstrReason;
};
struct LoudSpeakerNotify {
  RKN_STRU_LOUDSPEAKER_NOTIFY mNotify;
};
struct LoudSpeaker2011Notify {
  RKN_STRU_LOUDSPEAKER2011_NOTIFY mNotify;
};
struct AwardBigSurprise {
  std::uint32_t muiPackMark;
  std::uint64_t mui64UserId;
  std::string mstrUserName;
  std::uint32_t muiGiftId;
  std::uint32_t muiField5;
  // Award records are copied into a vector, so their count is mvecItems.size().
  std::vector<RKN_STRU_AWARD_INFO> mvecItems;
};
struct AwardPropList {
  std::uint32_t muiPackMark;
  std::uint64_t mui64UserId;
  std::string mstrUserName;
  std::uint32_t muiGiftId;
  std::uint32_t muiMaxTimes;
  // Ids are kept in the order the callback listed them. muiMaxTimes stays beside them as it came.
  std::vector<std::uint64_t> mvecItems;
};
struct FireWorksNotify {
  std::uint64_t mui64UserId;
  std::string mstrUserName;
  std::uint32_t muiGiftId;
  std::uint32_t muiUseCount;
  std::uint64_t mui64GainPoints;
};
struct FireWorksNotifyEx {
  std::uint64_t mui64UserId;
  std::string mstrUserName;
  std::uint32_t muiGiftId;
  std::uint32_t muiUseCount;
  std::uint64_t mui64GainPoints;
  // This is the same as FireWorksNotify plus one copied text, so a test can tell the two callbacks
  // apart by type.
  std::string mstrText;
};

// ---- Push process --------------------------------------------------------------

struct MpsNotify {
  std::uint8_t mucEncoding;
  // The text is copied as bytes. mucEncoding is kept with it, and nothing here converts the text.
  std::string mstrText;
};

using ProcessEvent =
    std::variant<ConnectAborted, LoginSucc, LoginFailed, VisitorUserInfo, UserInfo, UserLeave,
                 UserInfoList, Flower, ChatMessage, Broadcast, ChatVerifyCode, UserBeOperated,
                 RoomPropertyChanged, RoomTextLists, BlackList, BlackIpList, RoomStateChanged,
                 UserHermitStateChanged, UserInfoChanged, UserGeneralInfo, UserPairNotify,
                 UserIdentityNotify, PeerNotify, SellerNotify, ManageUserResult, UserDataEx,
                 UserEnter, MicOrderList, MicList, SpeakerList, ApplyMicResult, BeginSpeak,
                 VoiceChatRequest, VoiceChatResponse, VoiceChatStop, MicUserNotify, GiveMic,
                 MicTimeChanged, UserState, ManageMicState, UserFlagNotify, AvsChanged,
                 SendGiftResult, GiftUseNotify, GiftNotify, GiftMessageNotify, GiftNotifyEx,
                 BalanceNotify, LoudSpeakerResult, LoudSpeakerNotify, LoudSpeaker2011Notify,
                 AwardBigSurprise, AwardPropList, FireWorksNotify, FireWorksNotifyEx, MpsNotify>;

}  // namespace testbed
