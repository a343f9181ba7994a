#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

#include "RoomKernel/base/DropCounter.h"
#include "RoomKernel/base/Lock.h"
#include "RoomKernel/base/TaskQueue.h"
#include "omgSDK/RoomKernel/COBaseKernel.h"
#include "omgSDK/RoomKernel/IOKernelService.h"
#include "omgSDK/RoomKernel/IOMGKernel.h"
#include "omgSDK/RoomKernel/ONetSocket.h"
#include "omgSDK/RoomKernel/OSelectManager.h"
#include "omgSDK/RoomKernel/OServerChoice.h"
#include "omgSDK/RoomKernel/base/OConfig.h"
#include "omgSDK/RoomKernel/base/OEvent.h"
#include "omgSDK/RoomKernel/base/OThreadGroup.h"
#include "omgSDK/RoomKernel/base/pack/OFrameFormat.h"

class CDealRecvPack;
class CEndpoints;
class CNeedReplyPackMng;
class CTimeStamp;
class IClock;
class IONameResolver;
class IORandom;

// The compiled-in account servers (OConfig.h).
STRU_OSERVER_HOSTS DefaultServerHosts();
// The account servers and their port as `aEndpoints` gives them, the
// compiled-in ones for what it leaves out. A host name longer than a pack's
// host field is reported on standard error and left out.
STRU_OSERVER_HOSTS ServerHostsFrom(const CEndpoints& aEndpoints);
std::uint16_t ServerPortFrom(const CEndpoints& aEndpoints);

// A test seam: lets a test hold the kernel's threads at two points, so that a
// network pass can be made to run inside a Close.
class IOKernelProbe {
 public:
  virtual ~IOKernelProbe() = default;
  // Network thread, at the start of each pass, before it looks at anything.
  virtual void OnPassStart() = 0;
  // In Close, once no datagram can be queued any more, just before the
  // socket is taken down.
  virtual void OnCloseSocket() = 0;
};

// The account-server kernel: one UDP conversation with the account server,
// its session, heartbeats and re-logins, and the hand-off of every answer to
// the client's main thread.
//
// Threads: the network thread (send flush, receive, heartbeat, re-login),
// parked while the kernel is closed; the need-reply manager's check and
// resend threads; the client's threads, which call the requests; and the
// main thread, which runs RunTasks and with it every answer and callback.
//
// Locks, in the order they may be taken: the login lock (COBaseKernel), the
// life lock (Open, Close), the need-reply manager's send lock, the state lock
// (session block, session key, message id, sequence, server choice), the
// gate lock (open flag, with which every datagram is queued), then the
// socket's and the need-reply manager's own locks. None is held while the
// client is called.
class COMGKernel final : public IOKernelService, public IOMGKernel {
 public:
  static constexpr std::int64_t kHeartbeatIntervalMs = 30'000;
  // An established session that hears no heartbeat answer for this long logs
  // in again.
  static constexpr std::int64_t kReloginSilenceMs = 300'000;
  // Longest pause of the network thread after a pass; a datagram to read
  // ends it at once, so the socket's small buffer never fills while the
  // thread sleeps.
  static constexpr int kPassPauseMs = 50;
  static constexpr std::uint8_t kHeartbeatRetries = 2;
  // Largest datagram the network thread takes off the socket; no valid one
  // is longer than 2052 bytes.
  static constexpr std::size_t kReceiveBufferSize = 3000;
  // Largest body (message id and record) that fits the 1025-byte datagram
  // buffer once framed and enciphered.
  static constexpr std::size_t kMaxSendBodyLength = 967;

  // Starts the network thread and the need-reply manager's threads, all
  // parked until Open. `aClock`, `aResolver` and `aRandom` must outlive the
  // kernel. Datagrams go to `aHosts` (primary first) on `ausPort`.
  COMGKernel(const IClock& aClock, IONameResolver& aResolver, IORandom& aRandom,
             STRU_OSERVER_HOSTS aHosts = DefaultServerHosts(),
             std::uint16_t ausPort = omg::kAccountServerPort);
  // Ends and joins every thread; queued tasks are deleted without running.
  ~COMGKernel() override;
  COMGKernel(const COMGKernel&) = delete;
  COMGKernel& operator=(const COMGKernel&) = delete;

  // IOMGKernel
  bool QueryKernel(int aiId, void** appOut) override;
  void SetProcess(IOMGProcess* apProcess) override;
  void RunTasks() override;

  // IOKernelService
  void SendData(int aiServer, const char* apBody, std::uint16_t ausLength, bool abNeedReply,
                std::uint8_t aucRetries, std::uint16_t ausIntervalSeconds,
                std::uint16_t ausSeq) override;
  // Frames, enciphers and queues one datagram; also the resend path. Not on
  // a closed kernel: a closed kernel never makes a socket.
  void SendPack(CSendPack* apPack) override;
  void SetCurMsgId(std::uint16_t ausMsgId) override;
  bool Open() override;
  void Close() override;
  bool IsOpen() override;
  void ResetSessionKey() override;
  void SetSessionKey(const char* apKey) override;
  COCriticalSection* StateLock() override { return &mStateLock; }
  STRU_OUSER_INFO* Session() override { return &mSession; }
  COServerChoice* ServerChoice() override { return &mServerChoice; }
  void RestartAnswerClock() override;
  IOBaseProcess* GetBaseProcess() override;

  // Test seam; null (the default) for none. `apProbe` must outlive the
  // kernel or be replaced first.
  void SetProbe(IOKernelProbe* apProbe) { mpProbe.store(apProbe); }

  // For tests and diagnostics: a copy of the session block with its digest
  // left out, whether a digest is kept for re-logins, and the session key.
  STRU_OUSER_INFO GetSessionSnapshot();
  bool HasPasswordDigest();
  std::string GetSessionKey();

  // Received datagrams dropped so far, by reason. Anyone can send to the
  // socket, so each reason gets a log line only at its first drop and each
  // doubling of its count.
  struct SDropCounts {
    std::uint64_t muiStrangers = 0;  // not from the account server in use
    std::uint64_t muiTooLong = 0;    // longer than any datagram of the protocol
    std::uint64_t muiMalformed = 0;  // from the server's address: a bad frame or record
  };
  SDropCounts GetDropCounts() const;

 private:
  static unsigned NetWorkThread(STRU_THREAD_CONTEXT* apContext);
  void RunPass();
  // Queues each datagram read in this pass as a task for the main thread.
  void HandOffReceived(std::uint64_t auiEpoch);
  void SendHeartbeat();
  // True when an established session has heard nothing for too long; the
  // silence starts again either way.
  bool IsReloginDue(std::int64_t aiNowMs);
  // The receive path, on the thread that runs the tasks.
  void OnRecvData(std::uint32_t auiAddress, std::uint16_t ausPort, char* apData,
                  std::uint16_t ausLength, std::uint64_t auiEpoch);
  // The datagram came from the address and port the kernel sends to; else
  // it is counted (and maybe logged) as a stranger's.
  bool IsFromCurrentServer(std::uint32_t auiAddress, std::uint16_t ausPort,
                           std::uint16_t ausLength);
  // Needs mStateLock.
  std::uint16_t NextSeqLocked();

  // Constant after construction.
  const IClock& mClock;
  IORandom& mRandom;

  // The session and where datagrams go.
  COCriticalSection mStateLock;
  COServerChoice mServerChoice;                         // locks mStateLock
  STRU_OUSER_INFO mSession;                             // guarded by mStateLock
  char mszSessionKey[omg::kSessionKeyLength + 1] = {};  // guarded by mStateLock
  std::uint16_t musCurMsgId = 0;                        // guarded by mStateLock
  std::uint16_t musSeq = 0;                             // guarded by mStateLock
  std::int64_t miLastAnswerMs = 0;                      // guarded by mStateLock
  // Counts the closes: a datagram read before a close belongs to a session
  // that is gone and is dropped when its task runs. Raised only once the
  // socket is closed, so that no pass can tag the old socket's datagrams
  // with the new count.
  std::uint64_t muiEpoch = 0;              // guarded by mStateLock
  IOBaseProcess* mpBaseProcess = nullptr;  // guarded by mStateLock
  // Read by the network thread for each datagram, without a lock.
  std::atomic<IOMGProcess*> mpProcess{nullptr};

  COBaseKernel mBaseKernel;
  std::unique_ptr<CDealRecvPack> mpDealRecvPack;  // main thread only
  std::unique_ptr<CTimeStamp> mpTimeStamp;        // main thread only
  CONetSocket mSocket;
  COSelectManager mSelect;

  std::recursive_mutex mLifeLock;  // serialises Open and Close
  std::mutex mGateLock;
  bool mbOpen = false;  // guarded by mGateLock

  COEvent mOpenEvent;  // manual reset: open while the kernel is
  std::atomic<bool> mbQuit{false};
  std::atomic<IOKernelProbe*> mpProbe{nullptr};
  std::int64_t miLastHeartbeatMs = 0;  // network thread only

  CDropCounter mStrangers;
  CDropCounter mMalformed;

  TaskQueue mTasks;
  std::unique_ptr<CNeedReplyPackMng> mpNeedReply;
  // Last: the network thread is joined before anything it uses goes.
  COThreadGroup mNetThreads;
};
