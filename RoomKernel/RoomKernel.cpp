#include "RoomKernel/RoomKernel.h"

#include <cassert>
#include <cstring>
#include <memory>

#include "RoomKernel/IKernelService.h"
#include "RoomKernel/ISdkProcess.h"
#include "RoomKernel/KernelIds.h"
#include "RoomKernel/KernelLog.h"
#include "RoomKernel/base/TaskQueue.h"
#include "RoomKernel/base/pack/LoginRecords.h"

using roomkernel::Log;

namespace {

constexpr int kMsgIdBytes = 2;

std::uint16_t ReadMsgId(const char* apBody) {
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(apBody);
  return static_cast<std::uint16_t>(bytes[0] | (bytes[1] << 8));
}

// The code the client gets for a refused room login, by the server's result.
std::uint8_t LoginFailureCode(std::uint8_t abyResult) {
  switch (abyResult) {
    case 1:
    case 2:
      return 2;
    case 3:
      return 3;
    case 4:
      return 4;
    default:
      return 1;
  }
}

}  // namespace

CRoomKernel::CRoomKernel(IKernelService* apService)
    : IRoomKernel(this), mpService(apService), mBaseKernel(this) {
  assert(apService != nullptr && "the room kernel works through the kernel object");
}

// ---------------------------------------------------------------------------
// IRoomKernelService

void CRoomKernel::SetLastError(std::uint32_t auiCode) { mpService->SetLastError(auiCode); }

STRU_KERNEL_USER_INFO CRoomKernel::GetUserInfo() { return mpService->GetUserInfo(); }

bool CRoomKernel::SendData(const char* apBody, std::uint16_t ausLength) {
  return mpService->SendRoomData(apBody, ausLength);
}

void CRoomKernel::EnterRoom(int aiRoomId, const char* apIp, std::uint16_t ausPort) {
  COAutoLock guard(&mRoomLock);
  if (aiRoomId == GetCurrRoomID()) return;
  // The old room's connection goes first, deliberately and without a report:
  // a second descriptor would leak, and its late connect would log the new
  // room in on the old server.
  mpService->CloseRoom();
  miCurrRoomId.store(aiRoomId, std::memory_order_release);
  mpService->ConnectRoom(apIp, ausPort);
}

void CRoomKernel::LeaveRoom(int aiRoomId) {
  COAutoLock guard(&mRoomLock);
  if (aiRoomId != GetCurrRoomID()) return;
  // Closed before the room is cleared: once the connection is gone it cannot
  // fail any more, so a room the client left never reports an aborted
  // connection.
  mpService->CloseRoom();
  int expected = aiRoomId;
  miCurrRoomId.compare_exchange_strong(expected, 0, std::memory_order_acq_rel);
}

// ---------------------------------------------------------------------------

bool CRoomKernel::QueryKernel(int aiId, void** appOut) {
  *appOut = nullptr;
  switch (aiId) {
    case roomkernel::kBaseKernelId:
      *appOut = static_cast<IBaseKernel*>(&mBaseKernel);
      break;
    case roomkernel::kMediaKernelId:
      *appOut = static_cast<IMediaKernel*>(&mMediaKernel);
      break;
    case roomkernel::kValueAddedKernelId:
      *appOut = static_cast<IValueAddedKernel*>(&mValueAddedKernel);
      break;
    default:
      break;
  }
  return *appOut != nullptr;
}

void CRoomKernel::SetProcess(ISdkProcess* apProcess) {
  if (apProcess == nullptr) return;
  void* process = nullptr;
  apProcess->QueryProcess(roomkernel::kBaseKernelId, &process);
  mpBaseProcess.store(static_cast<IBaseProcess*>(process), std::memory_order_release);
  process = nullptr;
  apProcess->QueryProcess(roomkernel::kMediaKernelId, &process);
  mpMediaProcess.store(static_cast<IMediaProcess*>(process), std::memory_order_release);
  process = nullptr;
  apProcess->QueryProcess(roomkernel::kValueAddedKernelId, &process);
  mpValueAddedProcess.store(static_cast<IValueAddedProcess*>(process), std::memory_order_release);
}

// ---------------------------------------------------------------------------
// Network thread

void CRoomKernel::OnRoomConnected(int aiRoomId) {
  const int current = GetCurrRoomID();
  if (aiRoomId != current) {
    mpService->CloseRoom();
    return;
  }
  // A connection opened with no room current has nothing to log in to.
  if (current != 0) mBaseKernel.LoginHall();
}

void CRoomKernel::OnRoomConnectLost(int aiRoomId) {
  int expected = aiRoomId;
  // Compared and cleared in one step: a room entered meanwhile on another
  // thread keeps its connection and gets no report meant for the old one.
  if (!miCurrRoomId.compare_exchange_strong(expected, 0, std::memory_order_acq_rel)) return;
  // The process as it is now; a null one makes the task do nothing.
  mpService->PostTask(NewRunnableMethod(mpBaseProcess.load(std::memory_order_acquire),
                                        &IBaseProcess::OnConnectAborted));
}

void CRoomKernel::OnRecvData(const char* apBody, std::uint16_t ausLength) {
  if (ausLength < kMsgIdBytes || ReadMsgId(apBody) != STRU_ZELL_CRS_CL_ROOM_DATA_ID::kMsgId) {
    Log("dropped a room body of %u bytes: not an envelope", ausLength);
    return;
  }
  STRU_ZELL_CRS_CL_ROOM_DATA_ID envelope;
  if (envelope.Unpack(apBody, ausLength) != 1) {
    Log("dropped an envelope of %u bytes: its inner length exceeds %d bytes or the frame",
        ausLength, roomkernel::kMaxEnvelopeBodyBytes);
    return;
  }
  // The inner body goes to the main thread in a buffer of its own, freed by
  // the task queued right behind the one that reads it.
  const std::size_t length = envelope.mvecBody.size();
  auto body = std::make_unique<char[]>(length + 1);
  if (length > 0) std::memcpy(body.get(), envelope.mvecBody.data(), length);
  body[length] = '\0';
  char* buffer = body.release();
  mpService->PostTask(NewRunnableMethod(this, &CRoomKernel::DispatchRoomData, GetCurrRoomID(),
                                        buffer, static_cast<std::uint16_t>(length)));
  mpService->PostTask(std::make_unique<DeleteTask<char>>(buffer));
}

void CRoomKernel::SendKeepAlive() {
  const int roomId = GetCurrRoomID();
  if (roomId == 0) return;
  STRU_ZELL_CL_CRS_KEEP_ALIVE_ID keepAlive;
  keepAlive.mi64UserId = static_cast<std::int64_t>(mpService->GetUserInfo().muiUserId);
  keepAlive.muiRoomId = static_cast<std::uint32_t>(roomId);
  AutoSendPack(keepAlive);
}

// ---------------------------------------------------------------------------
// Main thread

void CRoomKernel::DispatchRoomData(const int& aiRoomId, char* apBody, std::uint16_t ausLength) {
  // The room was left or changed since the body arrived.
  if (aiRoomId != GetCurrRoomID()) return;
  if (ausLength < kMsgIdBytes) {
    Log("dropped an inner body of %u bytes: no message id", ausLength);
    return;
  }
  switch (ReadMsgId(apBody)) {
    case STRU_ZELL_COM_GAS_APPLY_VISITOR_ID_RS::kMsgId:
      OnVisitorAnswer(apBody, ausLength);
      break;
    case STRU_ZELL_CRS_CL_LOGIN_HALL_RS_EX::kMsgId:
      OnLoginAnswer(apBody, ausLength);
      break;
    default:
      // Records without a handler are part of the protocol all the same.
      break;
  }
}

void CRoomKernel::OnVisitorAnswer(const char* apBody, std::uint16_t ausLength) {
  STRU_ZELL_COM_GAS_APPLY_VISITOR_ID_RS answer;
  if (answer.Unpack(apBody, ausLength) != 1) {
    Log("dropped visitor answer %u: malformed", STRU_ZELL_COM_GAS_APPLY_VISITOR_ID_RS::kMsgId);
    return;
  }
  const auto visitorId = static_cast<std::uint64_t>(answer.mi64VisitorId);
  if (IBaseProcess* process = mpBaseProcess.load(std::memory_order_acquire)) {
    process->OnVisitorUserInfo(visitorId, answer.mszNick, answer.musPhotoNum);
  }
  mpService->SetVisitorUserInfo(visitorId, answer.mszNick, answer.musPhotoNum);
  mBaseKernel.LoginHall();
}

void CRoomKernel::OnLoginAnswer(const char* apBody, std::uint16_t ausLength) {
  STRU_ZELL_CRS_CL_LOGIN_HALL_RS_EX answer;
  if (answer.Unpack(apBody, ausLength) != 1) {
    Log("dropped room login answer %u: malformed", STRU_ZELL_CRS_CL_LOGIN_HALL_RS_EX::kMsgId);
    return;
  }
  IBaseProcess* process = mpBaseProcess.load(std::memory_order_acquire);
  if (answer.mbyResult != 0) {
    if (process != nullptr)
      process->OnLoginFailed(LoginFailureCode(answer.mbyResult), answer.mszReason);
    return;
  }
  if (process != nullptr) {
    // The client's callback takes the property flags' low 32 bits.
    process->OnLoginSucc(answer.muiToken, answer.muiRoomState,
                         static_cast<std::uint32_t>(answer.mui64RoomProperty), answer.mszTopic,
                         answer.mszSalutatory, answer.mszRoomPassword);
  }
  StartKeyExchange();
}

void CRoomKernel::StartKeyExchange() {
  mi64ExchangeUserId.store(static_cast<std::int64_t>(mpService->GetUserInfo().muiUserId),
                           std::memory_order_release);
}
