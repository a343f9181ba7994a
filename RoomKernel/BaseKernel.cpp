#include "RoomKernel/BaseKernel.h"

#include "RoomKernel/base/pack/LoginRecords.h"

using roomkernel::SetTextField;

namespace {

// The hall login reserves 17 items; only the last carries anything (the
// device id), the others go with one byte reserved and no text.
constexpr std::uint32_t kDeviceItemIndex = 16;
constexpr std::uint32_t kEmptyItemLength = 1;

std::string TextOrEmpty(const char* apText) { return apText != nullptr ? apText : ""; }

}  // namespace

CBaseKernel::CBaseKernel(IRoomKernelService* apService) : IRoomKernel(apService) {}

void CBaseKernel::SetClientInfo(const char* apVersion, std::uint8_t abyFlag,
                                std::uint8_t abyClientType) {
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
  if (mpRoomService != nullptr) mpRoomService->LeaveRoom(aiRoomId);
}

void CBaseKernel::LoginHall() {
  if (mpRoomService == nullptr) return;
  const STRU_KERNEL_USER_INFO user = mpRoomService->GetUserInfo();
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
  login.mvecItems.reserve(STRU_ZELL_CL_CRS_LOGIN_HALL_RQ_2007::kItemCount);
  for (std::uint32_t index = 0; index < kDeviceItemIndex; ++index) {
    login.mvecItems.push_back({index, kEmptyItemLength, {}});
  }
  {
    COAutoLock guard(&mLock);
    SetTextField(login.mszVersion, mstrClientVersion);
    SetTextField(login.mszRoomPassword, mstrRoomPassword);
    login.mbyClientType = mbyClientType;
    login.miLoginFlag = mbyLoginFlag != 0 ? 1 : 0;
    login.mvecItems.push_back(
        {kDeviceItemIndex, static_cast<std::uint32_t>(mstrDeviceId.size()), mstrDeviceId});
  }
  AutoSendPack(login);
}
