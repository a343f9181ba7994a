#pragma once

#include <atomic>
#include <cstdint>

#include "RoomKernel/SubKernels.h"

class IBaseProcess;
class IKernelService;
class IMediaProcess;
class ISdkProcess;
class IValueAddedProcess;

// The room-server side of the kernel: the current room, the three
// sub-kernels (base 100, media 200, value-added 300) and the client's three
// matching sub-process objects.
//
// The session itself (login on connect, keep-alive, the envelope and the
// dispatch of room records) is not here yet: those methods are the kernel
// object's hooks and do only what the connection layer needs now, as each
// says.
class CRoomKernel {
 public:
  // `apService` (the kernel object) must outlive this object.
  explicit CRoomKernel(IKernelService* apService);
  CRoomKernel(const CRoomKernel&) = delete;
  CRoomKernel& operator=(const CRoomKernel&) = delete;

  // Sets `*appOut` to the sub-kernel face for 100, 200 or 300, else null.
  bool QueryKernel(int aiId, void** appOut);
  // Asks a non-null process for the sub-process objects 100, 200 and 300.
  void SetProcess(ISdkProcess* apProcess);
  // 0 while no room is current.
  int GetCurrRoomID() const { return miCurrRoomId.load(std::memory_order_acquire); }

  // Network thread: the room-server connection is up. The room login will
  // start here; for now nothing is sent.
  void OnRoomConnected(int aiRoomId);
  // Network thread, after the kernel closed the room-server connection on a
  // failure, with the room that was current then. Unless the room changed
  // meanwhile, queues the connection-aborted callback for the client and
  // clears the current room.
  void OnRoomConnectLost(int aiRoomId);
  // Network thread: one decoded frame body. Copies it and queues it for
  // `DispatchRoomData` on the main thread, tagged with the current room.
  void OnRecvData(const char* apBody, std::uint16_t ausLength);
  // Network thread, every 30 s. The keep-alive record will be sent from here
  // while a room is current; for now nothing is sent.
  void SendKeepAlive();

  // Main thread, from the task `OnRecvData` queued. Room records will be
  // decoded and dispatched here; for now bodies are dropped.
  void DispatchRoomData(const int& aiRoomId, char* apBody, std::uint16_t ausLength);

 private:
  IKernelService* const mpService;
  // Read and written by the network thread and the client's threads.
  std::atomic<int> miCurrRoomId{0};

  CBaseKernel mBaseKernel;
  CMediaKernel mMediaKernel;
  CValueAddedKernel mValueAddedKernel;

  // Set on the main thread, read by the network thread when it builds tasks.
  std::atomic<IBaseProcess*> mpBaseProcess{nullptr};
  std::atomic<IMediaProcess*> mpMediaProcess{nullptr};
  std::atomic<IValueAddedProcess*> mpValueAddedProcess{nullptr};
};
