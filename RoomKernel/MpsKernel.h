#pragma once

#include <atomic>
#include <cstdint>

#include "RoomKernel/IMpsKernel.h"

class IKernelService;
class IMpsProcess;
class ISdkProcess;

// The push-server side of the kernel and the client's push process object.
//
// The push session (login on connect, the login answer, reconnecting after a
// failure, push messages) is not here yet: these methods are the kernel
// object's hooks and do only what the connection layer needs now, as each
// says.
class CMpsKernel final : public IMpsKernel {
 public:
  // `apService` (the kernel object) must outlive this object.
  explicit CMpsKernel(IKernelService* apService);
  CMpsKernel(const CMpsKernel&) = delete;
  CMpsKernel& operator=(const CMpsKernel&) = delete;

  // Sets `*appOut` to this object's face for 400, else null.
  bool QueryKernel(int aiId, void** appOut);
  // Asks a non-null process for the sub-process object 400.
  void SetProcess(ISdkProcess* apProcess);

  // Network thread: the push connection is up. The push login will be sent
  // from here; for now nothing is sent.
  void OnMpsConnected();
  // Network thread, after the kernel closed the push connection on a
  // failure. The reconnect will start here; for now the connection stays
  // closed.
  void OnMpsError();
  // Network thread: one decoded push frame payload. Copies it and queues it
  // for `DealMpsData` on the main thread.
  void OnMpsRecvData(const char* apBody, std::uint16_t ausLength);

  // Main thread, from the task `OnMpsRecvData` queued. Push records will be
  // decoded and handed to the push process here; for now payloads are
  // dropped.
  void DealMpsData(char* apBody, std::uint16_t ausLength);

 private:
  IKernelService* const mpService;
  // Set on the main thread, read on the main thread and the network thread.
  std::atomic<IMpsProcess*> mpMpsProcess{nullptr};
};
