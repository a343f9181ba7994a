#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "RoomKernel/IKernelService.h"
#include "RoomKernel/ISdkKernel.h"
#include "RoomKernel/MpsKernel.h"
#include "RoomKernel/NetSocket.h"
#include "RoomKernel/RoomKernel.h"
#include "RoomKernel/base/Clock.h"
#include "RoomKernel/base/Lock.h"
#include "RoomKernel/base/TaskQueue.h"
#include "RoomKernel/base/ThreadGroup.h"
#include "RoomKernel/base/pack/NetPack.h"

// The chat-room kernel object: the room-server and push-server connections,
// their frame codecs, the select manager and the one network thread that
// serves both, the room and push kernels, and the queue of work for the
// client's main thread. The client reaches it through `ISdkKernel`
// (`GetSDKKernel` hands out the process-wide one); the inner kernels through
// `IKernelService`.
//
// The network thread never calls the client: every received body becomes a
// task that the client runs on its main thread with `RunTasks`.
class CKernel final : public IKernelService, public ISdkKernel, private ISelectSink {
 public:
  // A pass of the network thread checks the keep-alive at least this often.
  static constexpr int kPollIntervalMs = 1000;
  // ... and this often while a push retry waits for its pause to pass, or
  // the push login for its answer.
  static constexpr int kRetryPollIntervalMs = 100;
  // A keep-alive is due once more than this has passed since the last check.
  static constexpr std::int64_t kKeepAliveIntervalMs = 30000;

  // Starts the network thread, which sleeps until a connection is opened.
  // `aClock` (monotonic) must outlive the kernel. `aiPollIntervalMs` bounds
  // how long a pass waits for the connections; tests that move `aClock` by
  // hand shorten it so the thread looks at the clock soon after. The push
  // server comes from `aEndpoints` (the product's by default).
  explicit CKernel(IClock& aClock = SteadyClock(), int aiPollIntervalMs = kPollIntervalMs);
  CKernel(const CEndpoints& aEndpoints, IClock& aClock, int aiPollIntervalMs = kPollIntervalMs);
  // Stops and joins the network thread, then closes both connections; tasks
  // still queued are deleted without running.
  ~CKernel() override;
  CKernel(const CKernel&) = delete;
  CKernel& operator=(const CKernel&) = delete;

  // ISdkKernel
  std::uint32_t GetLastError() override;
  bool QueryKernel(int aiId, void** appOut) override;
  void SetProcess(ISdkProcess* apProcess) override;
  void RunTasks() override;
  void SetUserInfo(std::uint64_t auiUserId, const char* apName, const char* apPassword,
                   std::uint16_t ausPhotoNum) override;
  void Reserved() override;

  // IKernelService
  void SetLastError(std::uint32_t auiCode) override;
  STRU_KERNEL_USER_INFO GetUserInfo() override;
  void SetVisitorUserInfo(std::uint64_t auiUserId, const char* apName,
                          std::uint16_t ausPhotoNum) override;
  void PostTask(std::unique_ptr<Task> apTask) override;
  bool SendRoomData(const char* apBody, std::uint16_t ausLength) override;
  bool ConnectRoom(const char* apIp, std::uint16_t ausPort) override;
  std::uint32_t CloseRoom() override;
  bool SendMpsData(const char* apBody, std::uint16_t ausLength) override;
  void ConnectMps(const char* apIp, std::uint16_t ausPort) override;
  std::uint32_t CloseMps() override;

 private:
  // ISelectSink, on the network thread with the select manager's lock held.
  void OnSocketError(CNetSocket* apSocket) override;
  void OnSocketConnected(CNetSocket* apSocket) override;
  void OnSocketData(CNetSocket* apSocket, const char* apBody, std::uint16_t ausLength) override;

  static unsigned NetworkThread(STRU_THREAD_CONTEXT* apContext);
  void RunNetworkLoop();
  bool OpenConnection(CNetSocket* apSocket, const char* apIp, std::uint16_t ausPort);
  std::uint32_t CloseConnection(CNetSocket* apSocket);

  IClock& mClock;
  const int miPollIntervalMs;

  // Built first and destroyed last: tasks and the network thread refer to
  // them.
  CRoomKernel mRoomKernel;
  CMpsKernel mMpsKernel;

  std::atomic<ISdkProcess*> mpProcess{nullptr};
  std::atomic<std::uint32_t> muiLastError{0};

  COCriticalSection mUserLock;
  STRU_KERNEL_USER_INFO mUserInfo;  // guarded by mUserLock

  CNetPackCRS mRoomPack;
  CNetPackMPS mMpsPack;
  // Declared before the sockets: a registered socket wakes it, so it must
  // outlive them.
  CSelectManager mSelectManager;
  CNetSocket mMpsSocket;
  CNetSocket mRoomSocket;

  TaskQueue mTaskQueue;

  // Set by the destructor, read by the network thread after each wake-up.
  std::atomic<bool> mbStop{false};
  // Network thread only.
  std::int64_t miLastKeepAliveMs = 0;
  CThreadGroup mThreadGroup;
};
