#include "RoomKernel/MpsKernel.h"

#include <cassert>
#include <cstring>

#include "RoomKernel/IKernelService.h"
#include "RoomKernel/ISdkProcess.h"
#include "RoomKernel/KernelIds.h"
#include "RoomKernel/base/TaskQueue.h"

CMpsKernel::CMpsKernel(IKernelService* apService) : mpService(apService) {
  assert(apService != nullptr && "the push kernel works through the kernel object");
}

bool CMpsKernel::QueryKernel(int aiId, void** appOut) {
  *appOut = aiId == roomkernel::kMpsKernelId ? static_cast<IMpsKernel*>(this) : nullptr;
  return *appOut != nullptr;
}

void CMpsKernel::SetProcess(ISdkProcess* apProcess) {
  if (apProcess == nullptr) return;
  void* process = nullptr;
  apProcess->QueryProcess(roomkernel::kMpsKernelId, &process);
  mpMpsProcess.store(static_cast<IMpsProcess*>(process), std::memory_order_release);
}

void CMpsKernel::OnMpsConnected() {}

void CMpsKernel::OnMpsError() {}

void CMpsKernel::OnMpsRecvData(const char* apBody, std::uint16_t ausLength) {
  char* body = new char[ausLength + 1u];
  if (ausLength > 0) std::memcpy(body, apBody, ausLength);
  body[ausLength] = '\0';
  mpService->PostTask(NewRunnableMethod(this, &CMpsKernel::DealMpsData, body, ausLength));
  mpService->PostTask(std::make_unique<DeleteTask<char>>(body));
}

void CMpsKernel::DealMpsData(char* /*apBody*/, std::uint16_t /*ausLength*/) {}
