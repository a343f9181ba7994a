#pragma once

#include <atomic>
#include <cstdint>

#include "RoomKernel/IRoomKernel.h"
#include "RoomKernel/RoomDispatcher.h"
#include "RoomKernel/SubKernels.h"
#include "RoomKernel/base/Lock.h"

class IBaseProcess;
class IKernelService;
class IMediaProcess;
class ISdkProcess;
class IValueAddedProcess;

// The room-server side of the kernel: the current room and its connection,
// the room login (as a visitor first while the user has no id), the
// keep-alive while a room is current, the report of a lost connection, the
// three sub-kernels (base 100, media 200, value-added 300) and the client's
// three matching sub-process objects.
//
// Threads: the client enters and leaves rooms on its threads; the network
// thread reports the connection and received bodies and sends the
// keep-alive; received records are dispatched on the thread that runs the
// kernel's tasks (the client's main thread).
class CRoomKernel final : public IRoomKernelService,
                          private IRoomKernel,
                          private IRoomDispatchHost {
 public:
  // `apService` (the kernel object) must outlive this object.
  explicit CRoomKernel(IKernelService* apService);
  CRoomKernel(const CRoomKernel&) = delete;
  CRoomKernel& operator=(const CRoomKernel&) = delete;

  // IRoomKernelService
  void SetLastError(std::uint32_t auiCode) override;
  STRU_KERNEL_USER_INFO GetUserInfo() override;
  bool SendData(const char* apBody, std::uint16_t ausLength) override;
  void EnterRoom(int aiRoomId, const char* apIp, std::uint16_t ausPort) override;
  void LeaveRoom(int aiRoomId) override;
  int GetCurrRoomID() const override { return miCurrRoomId.load(std::memory_order_acquire); }

  // Sets `*appOut` to the sub-kernel face for 100, 200 or 300, else null.
  bool QueryKernel(int aiId, void** appOut);
  // Asks a non-null process for the sub-process objects 100, 200 and 300.
  void SetProcess(ISdkProcess* apProcess);

  // Network thread: the room-server connection is up, with the room that was
  // current then. Logs in to it, or closes the connection when the room
  // changed meanwhile.
  void OnRoomConnected(int aiRoomId);
  // Network thread, after the kernel closed the room-server connection on a
  // failure, with the room that was current then. Unless the room changed
  // meanwhile, queues the connection-aborted callback for the client and
  // clears the current room.
  void OnRoomConnectLost(int aiRoomId);
  // Network thread: one decoded frame body. Only the room envelope is taken:
  // its inner body is copied and queued for `DispatchRoomData` on the main
  // thread, tagged with the current room.
  void OnRecvData(const char* apBody, std::uint16_t ausLength);
  // Network thread, every 30 s: the keep-alive, while a room is current.
  void SendKeepAlive();

  // Main thread, from the task `OnRecvData` queued: decodes one inner body
  // by its message id and reports it to the client (CRoomDispatcher),
  // unless the room it came from is no longer current.
  void DispatchRoomData(const int& aiRoomId, char* apBody, std::uint16_t ausLength);

 private:
  // IRoomDispatchHost, on the main thread.
  std::uint64_t GetOwnUserId() override;
  IBaseProcess* GetBaseProcess() override;
  IMediaProcess* GetMediaProcess() override;
  IValueAddedProcess* GetValueAddedProcess() override;
  void OnVisitorGranted(std::uint64_t aui64VisitorId, const char* apNick,
                        std::uint16_t ausPhotoNum) override;
  void OnRoomLoginSucceeded() override;
  // The key exchange's answer to the server and the opening of its envelope
  // are not wired in yet: the first does nothing, the second opens nothing.
  void OnKeyExchange(const STRU_ZELL_CRS_CL_KEY_EXCHANGE_ID& aRecord) override;
  bool OpenEnvelope(const STRU_ZELL_CRS_CL_CIPHER_DATA_ID& aRecord,
                    std::vector<char>* apPlain) override;

  // Where the key exchange starts after a successful room login. The prime
  // and the exchange itself are not wired in yet: this only notes the user id
  // that the exchange's reply must carry, and nothing is sent.
  void StartKeyExchange();

  IKernelService* const mpService;

  // Serialises entering and leaving among the client's threads, so a room
  // change closes the old connection before the new one opens.
  COCriticalSection mRoomLock;
  // Read by every thread; the network thread clears it when the connection
  // is lost (compare-and-clear, so a room entered meanwhile is kept).
  std::atomic<int> miCurrRoomId{0};
  // The user id read when the key exchange started.
  std::atomic<std::int64_t> mi64ExchangeUserId{0};

  CBaseKernel mBaseKernel;
  CMediaKernel mMediaKernel;
  CValueAddedKernel mValueAddedKernel;

  // Set on the main thread, read by the network thread when it builds tasks.
  std::atomic<IBaseProcess*> mpBaseProcess{nullptr};
  std::atomic<IMediaProcess*> mpMediaProcess{nullptr};
  std::atomic<IValueAddedProcess*> mpValueAddedProcess{nullptr};

  // Main thread only.
  CRoomDispatcher mDispatcher;
};
