#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "RoomKernel/IRoomKernel.h"
#include "RoomKernel/RoomDispatcher.h"
#include "RoomKernel/SubKernels.h"
#include "RoomKernel/base/Lock.h"
#include "RoomKernel/base/ThreadGroup.h"

class CKeyExchange;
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
// kernel's tasks (the client's main thread). A one-shot thread makes the
// key exchange's prime right after construction.
class CRoomKernel final : public IRoomKernelService,
                          private IRoomKernel,
                          private IRoomDispatchHost {
 public:
  // Runs on the prime thread before the prime is made. Tests hold the thread
  // there to let a room login answer arrive before the prime.
  using PrimeGate = std::function<void()>;

  // `apService` (the kernel object) must outlive this object. Starts the
  // prime thread.
  explicit CRoomKernel(IKernelService* apService, PrimeGate aPrimeGate = {});
  // Same as StopPrimeThread().
  ~CRoomKernel();
  CRoomKernel(const CRoomKernel&) = delete;
  CRoomKernel& operator=(const CRoomKernel&) = delete;

  // Cancels a key request that still waits for the prime and joins the
  // prime thread. The kernel object calls it before it takes down the
  // connection such a request would go out on. Not from the prime thread.
  void StopPrimeThread();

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
  // Forgets the current room without closing its connection: bodies still
  // queued for it are dropped and no keep-alive goes out until a room is
  // entered. Any thread.
  void ClearRoom();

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
  // Answers the server's value (kind 1) with the own public value and
  // re-keys; anything else is refused with one log line and no reply.
  void OnKeyExchange(const STRU_ZELL_CRS_CL_KEY_EXCHANGE_ID& aRecord) override;
  // Deciphers with the agreed key; false (logged) before any key, or for an
  // envelope that is empty, too long or not whole 16-byte blocks.
  bool OpenEnvelope(const STRU_ZELL_CRS_CL_CIPHER_DATA_ID& aRecord,
                    std::vector<char>* apPlain) override;

  // After a successful room login, on the main thread: notes the user id and
  // sends the key request with the prime. Should the prime not be made yet,
  // the request waits and the prime thread sends it (see MakePrime).
  void StartKeyExchange();

  // A key request that waits for the prime.
  struct PendingKeyRequest {
    int miRoomId = 0;  // the room it belongs to: sent only while still current
    std::int64_t mi64UserId = 0;
  };

  static unsigned PrimeThread(STRU_THREAD_CONTEXT* apContext);
  // Prime thread, once: makes the prime, keeps its bytes for the key
  // requests and sends a request that was waiting for it.
  void MakePrime();
  void SendKeyRequest(std::int64_t ai64UserId, const std::vector<std::uint8_t>& aPrime);

  IKernelService* const mpService;

  // Serialises entering and leaving among the client's threads, so a room
  // change closes the old connection before the new one opens.
  COCriticalSection mRoomLock;
  // Read by every thread; the network thread clears it when the connection
  // is lost (compare-and-clear, so a room entered meanwhile is kept).
  std::atomic<int> miCurrRoomId{0};
  // The user id read when the key exchange started; the reply carries it.
  std::atomic<std::int64_t> mi64ExchangeUserId{0};

  // Locks of its own: the prime thread and the main thread share it.
  const std::unique_ptr<CKeyExchange> mpKeyExchange;
  const PrimeGate mPrimeGate;

  COCriticalSection mPrimeLock;
  std::vector<std::uint8_t> mvecPrime;                // guarded by mPrimeLock; empty until made
  std::optional<PendingKeyRequest> mPendingRequest;  // guarded by mPrimeLock
  bool mbPrimeThreadStopping = false;                 // guarded by mPrimeLock

  CBaseKernel mBaseKernel;
  CMediaKernel mMediaKernel;
  CValueAddedKernel mValueAddedKernel;

  // Set on the main thread, read by the network thread when it builds tasks.
  std::atomic<IBaseProcess*> mpBaseProcess{nullptr};
  std::atomic<IMediaProcess*> mpMediaProcess{nullptr};
  std::atomic<IValueAddedProcess*> mpValueAddedProcess{nullptr};

  // Main thread only.
  CRoomDispatcher mDispatcher;

  // Started last, when everything it touches is built.
  CThreadGroup mPrimeThread;
};
