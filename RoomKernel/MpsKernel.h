#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "RoomKernel/IMpsKernel.h"
#include "RoomKernel/base/Lock.h"

class CEndpoints;
class IClock;
class IKernelService;
class IMpsProcess;
class ISdkProcess;

// The push-server side of the kernel: the client's second TCP connection,
// which delivers short text messages outside any room. It logs in with the
// user id as soon as the connection is up, follows the server's login answer
// (stay, go elsewhere, close for good, try again), reconnects after a lost
// connection, and hands each push message to the client's push process on
// the main thread.
//
// Retries wait: the first one second after the failure, each further one
// twice as long as the last, up to a minute, until a login succeeds. A
// server that takes the connection but leaves the login unanswered for
// kLoginAnswerTimeoutMs counts as a failure too.
//
// Threads: the client calls the `IMpsKernel` operations on its main thread;
// the socket reports and `OnTimer` come on the network thread; `DealMpsData`
// runs on the main thread from a queued task. Decisions that end in a
// connect or a close are serialised by mConnectLock, which is taken before
// the kernel object's select lock and never under it.
class CMpsKernel final : public IMpsKernel {
 public:
  // Dotted IPv4 text for a host name, or nullopt when it has none.
  using HostResolver = std::function<std::optional<std::string>(const std::string& astrHost)>;

  static constexpr std::uint16_t kDefaultClientType = 3;
  static constexpr std::int64_t kFirstRetryDelayMs = 1000;
  static constexpr std::int64_t kMaxRetryDelayMs = 60000;
  // Redirects followed in a row without a successful login; the next one
  // sends the client back to the server it was given, after the retry pause.
  static constexpr int kMaxRedirectsInRow = 4;
  // How long a connection waits for the login answer before it is dropped
  // and retried.
  static constexpr std::int64_t kLoginAnswerTimeoutMs = 5000;

  // `apService` (the kernel object) and `aClock` (monotonic) must outlive
  // this object. `aResolver` turns host names into addresses (the system's
  // resolver when empty). The push server that ConnectMps falls back on is
  // read from `aEndpoints` here.
  CMpsKernel(IKernelService* apService, IClock& aClock, HostResolver aResolver = {});
  CMpsKernel(IKernelService* apService, IClock& aClock, const CEndpoints& aEndpoints,
             HostResolver aResolver = {});
  CMpsKernel(const CMpsKernel&) = delete;
  CMpsKernel& operator=(const CMpsKernel&) = delete;

  // IMpsKernel
  void ConnectMps(const char* apHost, int aiPort) override;
  void CloseMps() override;
  void SetClientType(int aiType) override;

  // Sets `*appOut` to this object's face for 400, else null.
  bool QueryKernel(int aiId, void** appOut);
  // Asks a non-null process for the sub-process object 400.
  void SetProcess(ISdkProcess* apProcess);

  // Network thread, select lock held: the connection is up; sends the login.
  void OnMpsConnected();
  // Network thread, select lock held, after the kernel object closed the
  // connection on a failure: schedules the retry.
  void OnMpsError();
  // Network thread, select lock held: one decoded push frame payload. Copies
  // it and queues it for `DealMpsData` on the main thread.
  void OnMpsRecvData(const char* apBody, std::uint16_t ausLength);
  // Network thread, outside the select lock, on every pass: drops a
  // connection whose login answer is overdue, and starts a retry whose pause
  // has passed.
  void OnTimer();

  // Whether the client wants the connection kept (connected, connecting or
  // waiting to retry). The network thread must not sleep for good meanwhile.
  bool WantsConnection();
  // Whether a retry waits for its pause to pass.
  bool IsRetryPending();
  // Whether the login went out and its answer has not come yet.
  bool IsAwaitingLoginAnswer();
  // Whether OnTimer has a deadline to watch (a retry or a login answer): the
  // network thread then looks at the clock often.
  bool HasPendingTimer();

  // Main thread, from the task `OnMpsRecvData` queued: `auiSession` names the
  // connection the payload came on.
  void DealMpsData(std::uint64_t auiSession, char* apBody, std::uint16_t ausLength);

 private:
  struct SServer {
    std::string mstrIp;  // dotted text; empty for none
    std::uint16_t musPort = 0;
  };

  void DealLoginAck(std::uint64_t auiSession, const char* apBody, std::uint16_t ausLength);
  void DealPushMessage(const char* apBody, std::uint16_t ausLength);
  // mStateLock held: closes nothing, only arranges the next attempt.
  void ScheduleRetryLocked(const char* apWhy);

  IKernelService* const mpService;
  IClock& mClock;
  const HostResolver mResolver;
  // The endpoints' push server, for a ConnectMps that names none.
  const std::string mstrDefaultHost;
  const std::uint16_t musDefaultPort;

  // Set on the main thread, read on the main thread.
  std::atomic<IMpsProcess*> mpMpsProcess{nullptr};
  std::atomic<std::uint16_t> musClientType{kDefaultClientType};

  COCriticalSection mConnectLock;

  // A leaf lock: held for a few field updates only, never while calling out.
  COCriticalSection mStateLock;
  SServer mHome;                            // guarded by mStateLock: the server the client gave
  SServer mCurrent;                         // guarded by mStateLock: the one to connect to
  bool mbWanted = false;                    // guarded by mStateLock
  std::optional<std::int64_t> mRetryDueMs;  // guarded by mStateLock
  // When the current connection's login answer is overdue; none once it came.
  std::optional<std::int64_t> mLoginDueMs;           // guarded by mStateLock
  std::int64_t miRetryDelayMs = kFirstRetryDelayMs;  // guarded by mStateLock
  int miRedirectsInRow = 0;                          // guarded by mStateLock
  // Bumped by each connection that comes up and each close the kernel makes,
  // so that a login answer queued from an earlier connection is not applied
  // to a later one.
  std::uint64_t muiSession = 0;  // guarded by mStateLock
};
