/*
 * Builds one wire record per base request from the call's arguments and passes it to AutoSendPack,
 * returning that send result to the caller. The sender id comes from the room kernel's user block
 * through OwnId, and the room id from CurrentRoomId; both are 0 when there is no room kernel.
 * SetClientInfo and LoginRoom store their texts and flags under mLock. LoginHall reads them back
 * under the same lock when a room connection comes up, so a hall login carries whatever was stored
 * before that moment. LoginRoom and LogoutRoom only pass on to the room kernel's EnterRoom and
 * LeaveRoom.
 */
#include "RoomKernel/BaseKernel.h"

#include <cassert>
#include <memory>
#include <string_view>

#include "RoomKernel/RknRecords.h"
#include "RoomKernel/base/pack/ChatRecords.h"
#include "RoomKernel/base/pack/GiftRecords.h"
#include "RoomKernel/base/pack/LoginRecords.h"
#include "RoomKernel/base/pack/UserManageRecords.h"
#include "RoomKernel/base/pack/UserRecords.h"

using roomkernel::SetTextField;

namespace {

// The hall login reserves 17 items; only the last carries anything (the
// device id), the others go with one byte reserved and no text.
constexpr std::uint32_t kDeviceItemIndex = 16;
constexpr std::uint32_t kEmptyItemLength = 1;

// A null pointer becomes an empty std::string, so the stored fields never hold a null and
// LoginHall can copy them without checks.
std::string TextOrEmpty(const char* apText) { return apText != nullptr ? apText : ""; }

// A null text becomes an empty view, so SetTextField writes an empty field instead of reading
// through a null pointer.
std::string_view View(const char* apText) {
  return apText != nullptr ? std::string_view(apText) : std::string_view();
}

}  // namespace

CBaseKernel::CBaseKernel(IRoomKernelService* apService) : IRoomKernel(apService) {}

void CBaseKernel::SetClientInfo(const char* apVersion, std::uint8_t abyFlag,
                                std::uint8_t abyClientType) {
  // LoginHall reads these three fields on the network thread, so they are written under the same
  // lock it takes.
  COAutoLock guard(&mLock);
  mstrClientVersion = TextOrEmpty(apVersion);
  mbyLoginFlag = abyFlag;
  mbyClientType = abyClientType;
}

void CBaseKernel::LoginRoom(std::int32_t aiRoomId, const char* apIp, std::uint16_t ausPort,
                            const char* apRoomPassword, const char* apDeviceId) {
  {
    // Kept before the connect starts, so the network thread finds them when
    // the connection comes up.
    COAutoLock guard(&mLock);
    mstrRoomPassword = TextOrEmpty(apRoomPassword);
    mstrDeviceId = TextOrEmpty(apDeviceId);
  }
  // Entering the current room again is a no-op there: no second connection,
  // no second login.
  if (mpRoomService != nullptr) mpRoomService->EnterRoom(aiRoomId, apIp, ausPort);
}

void CBaseKernel::LogoutRoom(std::int32_t aiRoomId) {
  // Nothing is sent from here; the room kernel closes the connection only when aiRoomId is the
  // current room.
  if (mpRoomService != nullptr) mpRoomService->LeaveRoom(aiRoomId);
}

void CBaseKernel::LoginHall() {
  if (mpRoomService == nullptr) return;
  // A single copy of the user block, taken once, so the id, name, photo number and digest all come
  // from the same moment even if the client changes the user meanwhile.
  const STRU_KERNEL_USER_INFO user = mpRoomService->GetUserInfo();
  // Id 0 means no identity yet: only the visitor-id request goes out. Its answer sets a visitor
  // id, and the next LoginHall call then takes the full login path below.
  if (user.muiUserId == 0) {
    STRU_ZELL_COM_GAS_APPLY_VISITOR_ID_RQ request;
    SetTextField(request.mszVersion, STRU_ZELL_COM_GAS_APPLY_VISITOR_ID_RQ::kVersion);
    AutoSendPack(request);
    return;
  }

  STRU_ZELL_CL_CRS_LOGIN_HALL_RQ_2007 login;
  login.muiRoomId = static_cast<std::uint32_t>(mpRoomService->GetCurrRoomID());
  login.mi64UserId = static_cast<std::int64_t>(user.muiUserId);
  SetTextField(login.mszName, user.mstrName);
  login.musPhotoNum = user.musPhotoNum;
  SetTextField(login.mszPasswordDigest, user.mstrPasswordDigest);
  login.mbyReserved = 0;
  // Reserves room for all items up front; the loop adds indexes 0 to 15, and the locked block adds
  // index 16 as the 17th.
  login.mvecItems.reserve(STRU_ZELL_CL_CRS_LOGIN_HALL_RQ_2007::kItemCount);
  for (std::uint32_t index = 0; index < kDeviceItemIndex; ++index) {
    login.mvecItems.push_back({index, kEmptyItemLength, {}});
  }
  {
    // The kept fields are read under mLock, because the client's threads may be calling
    // SetClientInfo or LoginRoom at the same time.
    COAutoLock guard(&mLock);
    SetTextField(login.mszVersion, mstrClientVersion);
    SetTextField(login.mszRoomPassword, mstrRoomPassword);
    login.mbyClientType = mbyClientType;
    // Any non-zero flag is sent as 1; for example a stored flag of 5 goes on the wire as 1.
    login.miLoginFlag = mbyLoginFlag != 0 ? 1 : 0;
    // The item length is the byte count of the device id without a terminator; an empty device id
    // gives length 0, unlike the 1 used for the reserved items.
    login.mvecItems.push_back(
        {kDeviceItemIndex, static_cast<std::uint32_t>(mstrDeviceId.size()), mstrDeviceId});
  }
  AutoSendPack(login);
}

// ---------------------------------------------------------------------------
// Room requests

// Without a room kernel nothing is sent anyway (AutoSendPack says so).
std::int64_t CBaseKernel::OwnId() const {
  if (mpRoomService == nullptr) return 0;
  return static_cast<std::int64_t>(mpRoomService->GetUserInfo().muiUserId);
}

std::uint32_t CBaseKernel::CurrentRoomId() const {
  // With no current room GetCurrRoomID gives 0, so the records below then carry room 0.
  if (mpRoomService == nullptr) return 0;
  return static_cast<std::uint32_t>(mpRoomService->GetCurrRoomID());
}

roomkernel::ESendResult CBaseKernel::SendFlowers(std::uint64_t aui64ToId,
                                                 std::int32_t aiFlowerIndex) {
  STRU_ZELL_CL_CRS_FLOWERS_ID record;
  record.mi64ToId = static_cast<std::int64_t>(aui64ToId);
  record.mi64FromId = OwnId();
  // The cast keeps the bit pattern, so a negative index such as -1 goes out as 4294967295.
  record.muiFlowerIndex = static_cast<std::uint32_t>(aiFlowerIndex);
  return AutoSendPack(record);
}

roomkernel::ESendResult CBaseKernel::SendChat(std::uint8_t aucChatType, std::uint64_t aui64ToId,
                                              const char* apMood, const char* apControl,
                                              const char* apContent) {
  // Three full texts make a record of some 3 KB: kept off the stack of the
  // client's worker threads.
  auto record = std::make_unique<STRU_ZELL_CL_CRS_DATA_ID_350>();
  const std::int64_t ownId = OwnId();
  const auto toId = static_cast<std::int64_t>(aui64ToId);
  // The room is read on every call, so a message sent just after entering another room carries the
  // new room's id.
  record->muiRoomId = CurrentRoomId();
  // Only a private message names its addressee outside the message part.
  record->mi64Addressee = aucChatType != 0 ? toId : 0;
  STRU_ZELL_CHAT_MSG& msg = record->mstMsg;
  SetTextField(msg.mszMood, View(apMood));
  SetTextField(msg.mszControl, View(apControl));
  SetTextField(msg.mszContent, View(apContent));
  msg.mi64FromId = ownId;
  msg.mi64ToId = toId;
  msg.mbyChatType = aucChatType;
  record->mi64Sender = ownId;
  return AutoSendPack(*record);
}

roomkernel::ESendResult CBaseKernel::ChangeHermitState(std::int32_t aiState) {
  STRU_CL_CRS_CHATROOM_USER_STATE_CHG_ID record;
  record.mi64UserId = OwnId();
  record.mbyKind = STRU_CL_CRS_CHATROOM_USER_STATE_CHG_ID::kKindHermit;
  // Only the low 8 bits go out; for example a state of 257 becomes 1.
  record.mbyState = static_cast<std::uint8_t>(aiState);
  return AutoSendPack(record);
}

roomkernel::ESendResult CBaseKernel::OperateOnUser(std::uint64_t aui64UserId, std::int32_t aiOpType,
                                                   std::int32_t aiParam, const char* apText) {
  STRU_CL_CRS_OPERATION_ON_USER_RQ record;
  record.mi64OperatorId = OwnId();
  // The operation type is cut to its low 8 bits, so 300 goes out as 44.
  record.mbyOperation = static_cast<std::uint8_t>(aiOpType);
  record.mi64UserId = static_cast<std::int64_t>(aui64UserId);
  record.muiParameter = static_cast<std::uint32_t>(aiParam);
  SetTextField(record.mszText, View(apText));
  return AutoSendPack(record);
}

roomkernel::ESendResult CBaseKernel::QueryBlackList() {
  STRU_ZELL_CL_CRS_BLACK_QUERY_RQ record;
  record.mi64UserId = OwnId();
  return AutoSendPack(record);
}

roomkernel::ESendResult CBaseKernel::QueryBlackIpList() {
  STRU_ZELL_CL_CRS_BLACKIP_LIST_RQ record;
  record.mi64UserId = OwnId();
  return AutoSendPack(record);
}

roomkernel::ESendResult CBaseKernel::ChangeHallState(std::int32_t aiPropType,
                                                     std::uint8_t aucEnable) {
  STRU_ZELL_CL_CRS_HALL_STAT_CHG_ID record;
  record.mi64UserId = OwnId();
  record.muiRoomId = CurrentRoomId();
  record.musPropertyType = static_cast<std::uint16_t>(aiPropType);
  // The enable flag is sent as 0 or 1 whatever its value. The property carries no extra data, so
  // the data length is 0.
  record.muiValue = aucEnable != 0 ? 1 : 0;
  record.musDataLength = 0;
  return AutoSendPack(record);
}

roomkernel::ESendResult CBaseKernel::SendBroadcast(const char* apText) {
  STRU_CL_CRS_CHATROOM_BROADCAST_RQ record;
  record.mi64FromId = OwnId();
  SetTextField(record.mszText, View(apText));
  return AutoSendPack(record);
}

roomkernel::ESendResult CBaseKernel::ChangeRoomProperty(std::int32_t aiLocked,
                                                        const char* apPassword, const char* apTopic,
                                                        const char* apSalutatory) {
  STRU_CL_CRS_CHATROOM_PROPERTY_CHG_RQ record;
  record.mi64UserId = OwnId();
  SetTextField(record.mszTopic, View(apTopic));
  SetTextField(record.mszSalutatory, View(apSalutatory));
  SetTextField(record.mszPassword, View(apPassword));
  record.mbyLocked = static_cast<std::uint8_t>(aiLocked);
  return AutoSendPack(record);
}

roomkernel::ESendResult CBaseKernel::SendGeneralPack(std::uint64_t aui64UserId,
                                                     std::int32_t aiType) {
  STRU_ZELL_CL_CRS_GENERAL_PACK_350 record;
  const std::int64_t ownId = OwnId();
  const auto userId = static_cast<std::int64_t>(aui64UserId);
  record.muiRoomId = CurrentRoomId();
  // The target is written twice, here and as the message's ToId, and the own id goes both into the
  // message and into mi64Sender.
  record.mi64Target = userId;
  record.mstMsg.mi64FromId = ownId;
  record.mstMsg.mi64ToId = userId;
  record.mstMsg.musType = static_cast<std::uint16_t>(aiType);
  record.mstMsg.musDataLength = 0;
  record.mi64Sender = ownId;
  return AutoSendPack(record);
}

roomkernel::ESendResult CBaseKernel::ChangeUserInfo(const RKN_STRU_USER_INFO_ITEM* apItems,
                                                    std::uint8_t aucCount) {
  assert((apItems != nullptr || aucCount == 0) && "a count of items needs the items");
  STRU_ZELL_CL_CRS_CHG_USER_INFO_ID record;
  record.mi64UserId = OwnId();
  // A null item array with a non-zero count sends no items at all. This also holds in builds where
  // the assert above is compiled out.
  const std::uint8_t count = apItems != nullptr ? aucCount : 0;
  record.mvecItems.resize(count);
  // A uint8_t loop index is enough, because count is itself a uint8_t and so never exceeds 255.
  for (std::uint8_t i = 0; i < count; ++i) {
    record.mvecItems[i].mbyType = apItems[i].mucInfoType;
    SetTextField(record.mvecItems[i].mszValue, View(apItems[i].mpValue));
  }
  return AutoSendPack(record);
}
