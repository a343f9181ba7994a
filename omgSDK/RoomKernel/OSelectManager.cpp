#include "omgSDK/RoomKernel/OSelectManager.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <utility>

#include "RoomKernel/base/Diagnostics.h"
#include "omgSDK/RoomKernel/ONetSocket.h"

COSelectManager::COSelectManager() {
  miWakeDescriptor = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (miWakeDescriptor == -1) {
    // The manager still works; a wait then ends only by readiness or time-out.
    roomkernel::PrintDiagnostic(stderr, "OSelectManager: no wake-up descriptor: %s\n", std::strerror(errno));
  }
}

COSelectManager::~COSelectManager() {
  // The registered socket (alive while registered) must not keep a hook into
  // this object.
  Release();
  if (miWakeDescriptor != -1) {
    close(miWakeDescriptor);
  }
}

void COSelectManager::RegisterSocket(CONetSocket* apSocket) {
  CONetSocket* pOld = nullptr;
  {
    std::lock_guard<std::mutex> lock(mLock);
    pOld = std::exchange(mpSocket, apSocket);
  }
  // Outside mLock: the hook is kept under the socket's own lock.
  if (pOld != nullptr && pOld != apSocket) {
    pOld->SetCreatedHook({});
  }
  if (apSocket != nullptr) {
    apSocket->SetCreatedHook([this] { Wake(); });
  }
  Wake();
}

int COSelectManager::RemoveSocket(CONetSocket* apSocket) {
  if (apSocket == nullptr) {
    return 0;
  }
  bool bRemoved = false;
  {
    std::lock_guard<std::mutex> lock(mLock);
    if (mpSocket == apSocket) {
      mpSocket = nullptr;
      bRemoved = true;
    }
  }
  if (bRemoved) {
    apSocket->SetCreatedHook({});
  }
  return 1;
}

int COSelectManager::Release() {
  CONetSocket* pOld = nullptr;
  {
    std::lock_guard<std::mutex> lock(mLock);
    pOld = std::exchange(mpSocket, nullptr);
  }
  if (pOld != nullptr) {
    pOld->SetCreatedHook({});
  }
  return 1;
}

CONetSocket* COSelectManager::GetSocket() const {
  std::lock_guard<std::mutex> lock(mLock);
  return mpSocket;
}

void COSelectManager::Wake() {
  if (miWakeDescriptor != -1) {
    const std::uint64_t one = 1;
    // A full counter already means "wake up"; nothing else can fail here.
    (void)!write(miWakeDescriptor, &one, sizeof(one));
  }
}

int COSelectManager::Select(int aiSkip) {
  if (aiSkip != 0 || GetSocket() == nullptr) {
    msReadyEvents = 0;
    return 0;
  }
  return Poll(POLLIN | POLLOUT, kSelectTimeoutMs);
}

void COSelectManager::WaitReadable(int aiTimeoutMs) { Poll(POLLIN, aiTimeoutMs); }

int COSelectManager::Poll(short asEvents, int aiTimeoutMs) {
  msReadyEvents = 0;
  CONetSocket* pSocket = GetSocket();
  const int iDescriptor = pSocket != nullptr ? pSocket->GetDescriptor(&muiPolledGeneration) : -1;

  pollfd watched[2];
  nfds_t count = 0;
  int iSocketSlot = -1;
  if (iDescriptor != -1) {
    iSocketSlot = static_cast<int>(count);
    watched[count++] = pollfd{iDescriptor, asEvents, 0};
  }
  int iWakeSlot = -1;
  if (miWakeDescriptor != -1) {
    iWakeSlot = static_cast<int>(count);
    watched[count++] = pollfd{miWakeDescriptor, POLLIN, 0};
  }
  const int iResult = poll(watched, count, aiTimeoutMs);
  if (iResult < 0) {
    return errno == EINTR ? 0 : -1;
  }
  if (iWakeSlot != -1 && (watched[iWakeSlot].revents & POLLIN) != 0) {
    std::uint64_t drained = 0;
    (void)!read(miWakeDescriptor, &drained, sizeof(drained));
  }
  if (iSocketSlot == -1 || watched[iSocketSlot].revents == 0) {
    return 0;
  }
  msReadyEvents = watched[iSocketSlot].revents;
  return 1;
}

int COSelectManager::Dispatch(int aiReady) {
  if (aiReady < 1) {
    return 0;
  }
  CONetSocket* pSocket = GetSocket();
  if (pSocket == nullptr) {
    return -1;
  }
  std::uint64_t uiGeneration = 0;
  if (pSocket->GetDescriptor(&uiGeneration) == -1 || uiGeneration != muiPolledGeneration) {
    // The descriptor that was watched has been closed (and maybe replaced)
    // meanwhile; what it reported does not apply to its successor.
    return 0;
  }
  if ((msReadyEvents & (POLLERR | POLLNVAL)) != 0) {
    roomkernel::PrintDiagnostic(stderr, "OSelectManager: socket error; closing the socket\n");
    pSocket->CloseAfterError(uiGeneration);
    return -1;
  }
  if ((msReadyEvents & POLLOUT) != 0 && pSocket->FlushSend() == -1) {
    return -1;
  }
  if ((msReadyEvents & POLLIN) == 0) {
    return 0;
  }
  // Everything waiting is read now: a datagram left in the system's small
  // buffer takes room an answer of the server needs, and under a stranger's
  // flood that answer would be lost.
  bool bQueued = false;
  for (int i = 0; i < kMaxReadsPerDispatch; ++i) {
    const CONetSocket::Read read = pSocket->RecvFrom();
    if (read == CONetSocket::Read::kNothing) {
      break;
    }
    bQueued = bQueued || read == CONetSocket::Read::kQueued;
  }
  return bQueued ? 2 : -1;
}

bool COSelectManager::RecvData(char* apBuffer, int aiCapacity, int* apLength,
                               std::uint32_t* apAddress, std::uint16_t* apPort) {
  CONetSocket* pSocket = GetSocket();
  return pSocket != nullptr && pSocket->RecvData(apBuffer, aiCapacity, apLength, apAddress, apPort);
}
