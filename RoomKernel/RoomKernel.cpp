#include "RoomKernel/RoomKernel.h"

#include <cassert>
#include <cstring>

#include "RoomKernel/IKernelService.h"
#include "RoomKernel/ISdkProcess.h"
#include "RoomKernel/KernelIds.h"
#include "RoomKernel/base/TaskQueue.h"

CRoomKernel::CRoomKernel(IKernelService* apService) : mpService(apService) {
  assert(apService != nullptr && "the room kernel works through the kernel object");
}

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

void CRoomKernel::OnRoomConnected(int /*aiRoomId*/) {}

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
  // The body goes to the main thread in a buffer of its own, freed by the
  // task queued right behind the one that reads it.
  char* body = new char[ausLength + 1u];
  if (ausLength > 0) std::memcpy(body, apBody, ausLength);
  body[ausLength] = '\0';
  mpService->PostTask(
      NewRunnableMethod(this, &CRoomKernel::DispatchRoomData, GetCurrRoomID(), body, ausLength));
  mpService->PostTask(std::make_unique<DeleteTask<char>>(body));
}

void CRoomKernel::SendKeepAlive() {}

void CRoomKernel::DispatchRoomData(const int& /*aiRoomId*/, char* /*apBody*/,
                                   std::uint16_t /*ausLength*/) {}
