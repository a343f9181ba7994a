/*
 * Routes each received account-server message to a member handler chosen by its message id, and
 * turns the record into session updates and client callbacks. The constructor fills the
 * id-to-handler map once. Dispatch looks the id up and calls the handler through a member pointer.
 * Every handler except the heartbeat one first unpacks its record through Read, which counts
 * malformed bodies and logs some of them. Handlers that change the session hold StateLock only
 * around that change, and release it before calling the client, Relogin or Logout.
 */
#include "omgSDK/RoomKernel/CDealRecvPack.h"

#include <cassert>
#include <cstdio>
#include <vector>

#include "RoomKernel/base/Diagnostics.h"
#include "RoomKernel/base/Lock.h"
#include "omgSDK/RoomKernel/COBaseKernel.h"
#include "omgSDK/RoomKernel/IOKernelService.h"
#include "omgSDK/RoomKernel/IOMGProcess.h"
#include "omgSDK/RoomKernel/OServerChoice.h"
#include "omgSDK/RoomKernel/base/OCommon.h"
#include "omgSDK/RoomKernel/base/pack/CRecvPack.h"
#include "omgSDK/RoomKernel/base/pack/OAnswerRecords.h"
#include "omgSDK/RoomKernel/base/pack/ORequestRecords.h"

namespace {

// The session number of a session the server has ended.
constexpr std::uint32_t kEndedSession = 0xFFFFFFFF;

}  // namespace

CDealRecvPack::CDealRecvPack(IOKernelService* apService, COBaseKernel* apBaseKernel)
    : mpService(apService), mpBaseKernel(apBaseKernel) {
  assert(apService != nullptr && apBaseKernel != nullptr);
  // Two login-answer ids share one handler; an id missing from the map makes Dispatch return 0
  // without reading the body.
  mHandlers = {
      {STRU_ZELL_ACS_CL_LGI_RS::kMsgId, &CDealRecvPack::OnLoginAnswer},
      {STRU_ZELL_ACS_CL_LGI_RS::kMsgIdAlternate, &CDealRecvPack::OnLoginAnswer},
      {STRU_ZELL_ACS_CL_HEARTBEAT_RS::kMsgId, &CDealRecvPack::OnHeartbeatAnswer},
      {STRU_ZELL_ACS_CL_GETUSERINFO_RS::kMsgId, &CDealRecvPack::OnUserInfo},
      {STRU_ZELL_ACS_CL_REDIRECT::kMsgId, &CDealRecvPack::OnRedirect},
      {STRU_ZELL_ACS_CL_DOWN_HALLROOM_RS::kMsgId, &CDealRecvPack::OnStoreRoomList},
      {STRU_ZELL_ACS_CL_GETUSERVALUEINFO_RS::kMsgId, &CDealRecvPack::OnUserValue},
      {STRU_ZELL_ACS_CL_CHG_SELF_INFO_RS::kMsgId, &CDealRecvPack::OnChgUserInfo},
      {STRU_ZELL_CL_ACS_STORE_ROOM_ID::kMsgId, &CDealRecvPack::OnStoreRoom},
      {STRU_ZELL_CL_ACS_CHG_STATUS_CM::kMsgId, &CDealRecvPack::OnStatusChg},
  };
}

int CDealRecvPack::Dispatch(const CRecvPack& aPack) {
  const auto it = mHandlers.find(aPack.GetMsgId());
  if (it == mHandlers.end()) {
    return 0;
  }
  // Invokes the member pointer on this object and passes the handler's result back unchanged.
  return (this->*(it->second))(aPack);
}

template <typename R>
bool CDealRecvPack::Read(const CRecvPack& aPack, R* apRecord) {
  // Any result of Unpack other than 1 counts as a malformed record.
  if (apRecord->Unpack(aPack.GetBody(), aPack.GetBodyLength()) == 1) {
    return true;
  }
  // Count records this drop and gives a non-zero total only for a drop that is to be logged under
  // the doubling rule, so the 1st, 2nd, 4th and 8th drops print and the 3rd or 5th stay silent.
  if (const std::uint64_t uiDrops = mMalformed.Count()) {
    roomkernel::PrintDiagnostic(
        stderr, "OMGKernel: dropped message %u of %u bytes from %s:%u: malformed record (%llu such so far)\n",
        static_cast<unsigned>(aPack.GetMsgId()), static_cast<unsigned>(aPack.GetBodyLength()),
        aPack.GetHost(), static_cast<unsigned>(aPack.GetPort()), static_cast<unsigned long long>(uiDrops));
  }
  return false;
}

int CDealRecvPack::OnLoginAnswer(const CRecvPack& aPack) {
  STRU_ZELL_ACS_CL_LGI_RS record;
  if (!Read(aPack, &record)) {
    return -1;
  }
  // The outcome is taken before the lock, so the client callback below can still use it after the
  // lock is released.
  const bool bSuccess = record.mucResult == STRU_ZELL_ACS_CL_LGI_RS::kSuccess;
  {
    COAutoLock lock(mpService->StateLock());
    STRU_OUSER_INFO& session = *mpService->Session();
    // The state is checked and changed under one hold of the lock, so only the first answer to a
    // pending login acts, even when the login's resends bring duplicate answers.
    if (session.mucLoginState != STRU_OUSER_INFO::kLoginRequested) {
      return 0;  // no login waits for an answer (a late copy, or a repeat)
    }
    // Ends the failover that StartLogin began, whether the login succeeded or was refused.
    mpService->ServerChoice()->EndFailover();
    // The answer's key is adopted on a refusal too, not only on success.
    mpService->SetSessionKey(aPack.GetSessionKey());
    if (bSuccess) {
      session.mucLoginState = STRU_OUSER_INFO::kLoggedIn;
      session.muiSession = record.muiSession;
      session.miUserId = record.miUserId;
    } else {
      // Refused credentials are never sent again.
      session.mucLoginState = STRU_OUSER_INFO::kNotLoggedIn;
      // Emptying the digest is what makes a later Relogin return false.
      COCommon::SecureWipe(session.mszPasswordDigest, sizeof(session.mszPasswordDigest));
    }
  }
  if (bSuccess) {
    // Runs after the lock is released, and only on success, since a refused login has no session
    // to keep alive.
    mpService->RestartAnswerClock();
  }
  if (IOBaseProcess* pProcess = mpService->GetBaseProcess()) {
    // mucIsNew reaches the client only with a successful result; a refusal reports 0.
    pProcess->OnLoginRet(record.mucResult, record.miUserId, record.mszReason,
                         bSuccess ? record.mucIsNew : 0);
  }
  return 0;
}

int CDealRecvPack::OnHeartbeatAnswer(const CRecvPack& /*aPack*/) {
  // Its arrival is what counts; the record is not read.
  mpService->RestartAnswerClock();
  return 0;
}

int CDealRecvPack::OnUserInfo(const CRecvPack& aPack) {
  STRU_ZELL_ACS_CL_GETUSERINFO_RS r;
  if (!Read(aPack, &r)) {
    return -1;
  }
  if (IOBaseProcess* pProcess = mpService->GetBaseProcess()) {
    // Fields are forwarded as read; the session is not touched, so no lock is taken.
    pProcess->OnUserInfo(r.miUserId, r.mszName, r.musPhotoNumber, r.mbSex, r.miTotalOnlineTime,
                         r.musBirthYear, r.mucBirthMonth, r.mucBirthDay, r.mucCountry,
                         r.mszProvince, r.mszCity, r.mszIntroduction, r.mszMood, r.mszBloodType);
  }
  return 0;
}

int CDealRecvPack::OnRedirect(const CRecvPack& aPack) {
  STRU_ZELL_ACS_CL_REDIRECT record;
  if (!Read(aPack, &record)) {
    return -1;
  }
  {
    COAutoLock lock(mpService->StateLock());
    // A redirect moves only a login that is still waiting for its answer.
    if (mpService->Session()->mucLoginState != STRU_OUSER_INFO::kLoginRequested) {
      return 0;  // an established session stays where it is
    }
    mpService->ServerChoice()->ApplyRedirect(record.muiAddress, record.musPort);
    mpService->SetSessionKey(aPack.GetSessionKey());
  }
  // Called after the lock is released, because Relogin closes and reopens the socket; its false
  // result, when no digest is kept, is ignored.
  mpBaseKernel->Relogin();
  return 0;
}

int CDealRecvPack::OnStoreRoomList(const CRecvPack& aPack) {
  STRU_ZELL_ACS_CL_DOWN_HALLROOM_RS record;
  if (!Read(aPack, &record)) {
    return -1;
  }
  if (record.mucResult != STRU_ZELL_ACS_CL_DOWN_HALLROOM_RS::kListFollows) {
    // Any other result means no list follows: the client is not called, and 1 is returned instead
    // of the 0 of a handled list.
    return 1;
  }
  // The room entries point into the name buffers of the local `record`, so they stay valid only
  // until this handler returns, which covers the client callback.
  std::vector<STRU_OSTORE_ROOM_INFO> rooms(record.mItems.size());
  for (std::size_t i = 0; i < rooms.size(); ++i) {
    rooms[i].miRoomId = record.mItems[i].miRoomId;
    rooms[i].mpszRoomName = record.mItems[i].mszRoomName;
  }
  if (IOBaseProcess* pProcess = mpService->GetBaseProcess()) {
    pProcess->OnStoreRoomList(rooms.data(), static_cast<int>(rooms.size()));
  }
  return 0;
}

int CDealRecvPack::OnUserValue(const CRecvPack& aPack) {
  STRU_ZELL_ACS_CL_GETUSERVALUEINFO_RS record;
  if (!Read(aPack, &record)) {
    return -1;
  }
  if (IOBaseProcess* pProcess = mpService->GetBaseProcess()) {
    // The item pointer points into the local record and is valid only during the call.
    pProcess->OnUserValue(record.miUserId, record.muiValueSum, record.mItems.data(),
                          static_cast<int>(record.mItems.size()));
  }
  return 0;
}

int CDealRecvPack::OnChgUserInfo(const CRecvPack& aPack) {
  STRU_ZELL_ACS_CL_CHG_SELF_INFO_RS record;
  if (!Read(aPack, &record)) {
    return -1;
  }
  if (IOBaseProcess* pProcess = mpService->GetBaseProcess()) {
    pProcess->OnChgUserInfo(record.mucResult, record.mucOption, record.miUserId);
  }
  return 0;
}

int CDealRecvPack::OnStoreRoom(const CRecvPack& aPack) {
  STRU_ZELL_CL_ACS_STORE_ROOM_ID record;
  if (!Read(aPack, &record)) {
    return -1;
  }
  if (IOBaseProcess* pProcess = mpService->GetBaseProcess()) {
    pProcess->OnStoreRoom(record.miUserId, record.miRoomId, record.mucOperation,
                          record.mszRoomName);
  }
  return 0;
}

int CDealRecvPack::OnStatusChg(const CRecvPack& aPack) {
  STRU_ZELL_CL_ACS_CHG_STATUS_CM record;
  if (!Read(aPack, &record)) {
    return -1;
  }
  // Only status 0 ends the session; any other status is ignored without telling the client.
  if (record.mucNewStatus != 0) {
    return 0;
  }
  {
    COAutoLock lock(mpService->StateLock());
    // The session is marked ended under the lock before the client hears of it.
    mpService->Session()->muiSession = kEndedSession;
  }
  if (IOBaseProcess* pProcess = mpService->GetBaseProcess()) {
    pProcess->OnStatusChg(record.miUserId, record.mucNewStatus);
  }
  // Logout comes last; it closes the socket and empties the digest, so no re-login follows the
  // ended session.
  mpBaseKernel->Logout();
  return 0;
}
