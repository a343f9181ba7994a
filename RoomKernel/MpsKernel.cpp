/*
 * Runs the client's push connection. ConnectMps turns the host into dotted IPv4 text, resets the
 * retry and login deadlines under mStateLock, and asks the kernel service to connect.
 * Network-thread callbacks send the login, arrange retries with a doubling pause, and queue each
 * received payload for DealMpsData on the main thread. OnTimer acts on overdue deadlines.
 * muiSession is bumped on every connect and close, so a queued login answer only acts on the
 * connection it came from. Service calls are made with only mConnectLock held, after mStateLock is
 * released.
 */
#include "RoomKernel/MpsKernel.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <sys/socket.h>

#include <algorithm>
#include <cassert>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <utility>

#include "RoomKernel/IKernelService.h"
#include "RoomKernel/ISdkProcess.h"
#include "RoomKernel/KernelIds.h"
#include "RoomKernel/base/Clock.h"
#include "RoomKernel/base/Common.h"
#include "RoomKernel/base/Diagnostics.h"
#include "RoomKernel/base/Endpoints.h"
#include "RoomKernel/base/KernelConfig.h"
#include "RoomKernel/base/TaskQueue.h"
#include "RoomKernel/base/pack/PushRecords.h"

namespace {

// The buffer a push record is packed into; a login takes 40 bytes of it.
constexpr int kPackBufferBytes = 6144;
// Largest value a 16-bit port holds; ConnectMps refuses anything above it, or at or below zero,
// before the cast to uint16_t.
constexpr int kHighestPort = 65535;

void Log(const char* apFormat, ...) __attribute__((format(printf, 1, 2)));
// Messages longer than the 256-byte buffer are cut short by vsnprintf rather than overflowing it.
void Log(const char* apFormat, ...) {
  char line[256];
  va_list args;
  va_start(args, apFormat);
  std::vsnprintf(line, sizeof(line), apFormat, args);
  va_end(args);
  roomkernel::PrintDiagnostic(stderr, "RoomKernel: push: %s\n", line);
}

// The resolver used when none is given: asks getaddrinfo for IPv4 stream addresses and returns the
// first entry that converts to dotted text, stopping the loop there; nullopt on a failed lookup or
// when no entry converts.
std::optional<std::string> ResolveWithSystem(const std::string& astrHost) {
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* results = nullptr;
  const int rc = ::getaddrinfo(astrHost.c_str(), nullptr, &hints, &results);
  if (rc != 0) {
    Log("cannot resolve %s: %s", astrHost.c_str(), ::gai_strerror(rc));
    return std::nullopt;
  }
  std::optional<std::string> address;
  for (const addrinfo* entry = results; entry != nullptr && !address; entry = entry->ai_next) {
    if (entry->ai_family != AF_INET || entry->ai_addr == nullptr) continue;
    sockaddr_in ipv4{};
    // The AF_INET check above makes ai_addr hold a sockaddr_in; copying it avoids reading through
    // a cast pointer.
    std::memcpy(&ipv4, entry->ai_addr, sizeof(ipv4));
    char text[INET_ADDRSTRLEN] = {};
    if (::inet_ntop(AF_INET, &ipv4.sin_addr, text, sizeof(text)) != nullptr) address = text;
  }
  ::freeaddrinfo(results);
  return address;
}

// Picks name lookup over dotted parsing, so a host that begins with a digit always goes to
// ParseIPv4 and is refused if it is not dotted.
bool StartsWithLetter(const char* apHost) {
  const char first = apHost[0];
  return (first >= 'a' && first <= 'z') || (first >= 'A' && first <= 'Z');
}

// Big-endian: bytes 0x01 0x02 give 258; the uint8_t casts keep a negative char from
// sign-extending.
std::uint16_t ReadBe16(const char* apBytes) {
  return static_cast<std::uint16_t>((static_cast<std::uint8_t>(apBytes[0]) << 8) |
                                    static_cast<std::uint8_t>(apBytes[1]));
}

}  // namespace

// Delegates with a default CEndpoints as the source of the fallback server.
CMpsKernel::CMpsKernel(IKernelService* apService, IClock& aClock, HostResolver aResolver)
    : CMpsKernel(apService, aClock, CEndpoints(), std::move(aResolver)) {}

CMpsKernel::CMpsKernel(IKernelService* apService, IClock& aClock, const CEndpoints& aEndpoints,
                       HostResolver aResolver)
    : mpService(apService),
      mClock(aClock),
      mResolver(aResolver ? std::move(aResolver) : HostResolver(&ResolveWithSystem)),
      mstrDefaultHost(aEndpoints.Get(endpoints::kPushHost, roomkernel::kPushServerHost)),
      musDefaultPort(aEndpoints.GetPort(endpoints::kPushPort, roomkernel::kPushServerPort)) {
  assert(apService != nullptr && "the push kernel works through the kernel object");
}

// ---------------------------------------------------------------------------
// IMpsKernel

void CMpsKernel::ConnectMps(const char* apHost, int aiPort) {
  // An empty host replaces the port too, so a caller's port is ignored without a host.
  if (apHost == nullptr || apHost[0] == '\0') {
    apHost = mstrDefaultHost.c_str();
    aiPort = musDefaultPort;
  }
  std::optional<std::string> address;
  // Each failing branch only logs; the code below still runs with no address, so an unusable call
  // drops the earlier server and stops retries.
  if (aiPort <= 0 || aiPort > kHighestPort) {
    Log("port %d of %s is out of range; not connecting", aiPort, apHost);
  } else if (StartsWithLetter(apHost)) {
    // Blocks the calling thread for as long as the lookup takes.
    address = mResolver(apHost);
    if (!address) Log("%s has no IPv4 address; not connecting", apHost);
  } else if (std::uint32_t parsed = 0; CCommon::ParseIPv4(apHost, &parsed)) {
    // mHome stores the parsed value formatted again as dotted text.
    address = CCommon::FormatIPv4(parsed);
  } else {
    Log("%s is no IPv4 address; not connecting", apHost);
  }

  // A user id of zero leaves mbWanted false below, so nothing connects until a later ConnectMps.
  const std::uint64_t userId = mpService->GetUserInfo().muiUserId;
  // Held across the service call so this connect cannot interleave with a connect or close decided
  // by OnTimer or DealLoginAck.
  COAutoLock connect(&mConnectLock);
  SServer server;
  {
    COAutoLock state(&mStateLock);
    mRetryDueMs.reset();
    mLoginDueMs.reset();
    // A new target starts the backoff over at one second.
    miRetryDelayMs = kFirstRetryDelayMs;
    miRedirectsInRow = 0;
    // A server that cannot be reached replaces the old one too, so that no
    // later retry goes to an address the client no longer means.
    mHome = address ? SServer{*address, static_cast<std::uint16_t>(aiPort)} : SServer{};
    mCurrent = mHome;
    mbWanted = address.has_value() && userId != 0;
    if (!mbWanted) return;
    // Copied out so the service is called after mStateLock is released, which is never held while
    // calling out.
    server = mCurrent;
  }
  mpService->ConnectMps(server.mstrIp.c_str(), server.musPort);
}

void CMpsKernel::CloseMps() {
  COAutoLock connect(&mConnectLock);
  {
    COAutoLock state(&mStateLock);
    mbWanted = false;
    mRetryDueMs.reset();
    mLoginDueMs.reset();
    // Makes any login answer already queued from the current connection stale in DealLoginAck.
    ++muiSession;
  }
  mpService->CloseMps();
}

void CMpsKernel::SetClientType(int aiType) {
  // Truncated to 16 bits; read only when the next login is built.
  musClientType.store(static_cast<std::uint16_t>(aiType), std::memory_order_relaxed);
}

// ---------------------------------------------------------------------------

bool CMpsKernel::QueryKernel(int aiId, void** appOut) {
  *appOut = aiId == roomkernel::kMpsKernelId ? static_cast<IMpsKernel*>(this) : nullptr;
  return *appOut != nullptr;
}

void CMpsKernel::SetProcess(ISdkProcess* apProcess) {
  if (apProcess == nullptr) return;
  void* process = nullptr;
  apProcess->QueryProcess(roomkernel::kMpsKernelId, &process);
  // A null sub-process is stored too, which makes DealPushMessage drop messages; the release store
  // pairs with its acquire load.
  mpMpsProcess.store(static_cast<IMpsProcess*>(process), std::memory_order_release);
}

bool CMpsKernel::WantsConnection() {
  COAutoLock state(&mStateLock);
  return mbWanted;
}

bool CMpsKernel::IsRetryPending() {
  COAutoLock state(&mStateLock);
  return mRetryDueMs.has_value();
}

bool CMpsKernel::IsAwaitingLoginAnswer() {
  COAutoLock state(&mStateLock);
  return mLoginDueMs.has_value();
}

bool CMpsKernel::HasPendingTimer() {
  COAutoLock state(&mStateLock);
  return mRetryDueMs.has_value() || mLoginDueMs.has_value();
}

// ---------------------------------------------------------------------------
// Network thread

void CMpsKernel::OnMpsConnected() {
  {
    COAutoLock state(&mStateLock);
    ++muiSession;
    // The deadline is set before the login goes out, so even a login that fails to pack is dropped
    // and retried by OnTimer.
    mLoginDueMs = mClock.NowMs() + kLoginAnswerTimeoutMs;
  }
  STRU_CL_TCP_MPS_PKG_LOGIN_RQ login;
  login.muiTime = static_cast<std::uint32_t>(std::time(nullptr));
  login.mui64UserId = mpService->GetUserInfo().muiUserId;
  login.musClientType = musClientType.load(std::memory_order_relaxed);
  roomkernel::FillMpsLoginBlock(0, login.mbyBlock, &login.muiLoginWord);
  char buffer[kPackBufferBytes];
  const int packed = PackPushRecord(login, buffer, sizeof(buffer));
  if (packed > 0) mpService->SendMpsData(buffer, static_cast<std::uint16_t>(packed));
}

void CMpsKernel::OnMpsError() {
  COAutoLock state(&mStateLock);
  // Any answer still queued from the failed connection is ignored.
  ++muiSession;
  mLoginDueMs.reset();
  if (!mbWanted) return;
  ScheduleRetryLocked("the connection failed or ended");
}

void CMpsKernel::OnMpsRecvData(const char* apBody, std::uint16_t ausLength) {
  std::uint64_t session = 0;
  {
    COAutoLock state(&mStateLock);
    // Captured at arrival; DealMpsData later compares it with muiSession to detect a newer
    // connection.
    session = muiSession;
    // The server answered the login: whatever the answer says, it is handled
    // on the main thread, however long the client takes to run its tasks.
    if (ausLength >= 2 && ReadBe16(apBody) == roomkernel::kMpsLoginAck) mLoginDueMs.reset();
  }
  // The caller owns apBody; the copy adds a terminator and is never empty, even for zero bytes.
  char* body = new char[ausLength + 1u];
  if (ausLength > 0) std::memcpy(body, apBody, ausLength);
  body[ausLength] = '\0';
  mpService->PostTask(NewRunnableMethod(this, &CMpsKernel::DealMpsData, session, body, ausLength));
  // Queued after the handler's task, so the copy is freed after use provided tasks run in the
  // order posted.
  mpService->PostTask(std::make_unique<DeleteTask<char>>(body));
}

void CMpsKernel::OnTimer() {
  const std::int64_t nowMs = mClock.NowMs();
  const auto loginOverdue = [&] { return mLoginDueMs && *mLoginDueMs <= nowMs; };
  const auto retryDue = [&] { return mbWanted && mRetryDueMs && *mRetryDueMs <= nowMs; };
  {
    COAutoLock state(&mStateLock);
    // Nothing due: returns without taking mConnectLock.
    if (!loginOverdue() && !retryDue()) return;
  }
  enum class EAction { kNone, kClose, kConnect };
  EAction action = EAction::kNone;
  SServer server;
  COAutoLock connect(&mConnectLock);
  {
    // Looked at again: the client may have closed or reconnected, or the
    // answer may have come, meanwhile.
    COAutoLock state(&mStateLock);
    // An overdue login takes precedence over a due retry. Connected at 0 ms with no answer by 5000
    // ms: the connection closes and a retry is set for 5000 plus the current pause.
    if (loginOverdue()) {
      // Handled like a lost connection: a server that takes connections but
      // never answers would otherwise hold the push service for good.
      mLoginDueMs.reset();
      // A late answer from the dropped connection no longer matches.
      ++muiSession;
      char why[64];
      std::snprintf(why, sizeof(why), "no login answer within %lld ms",
                    static_cast<long long>(kLoginAnswerTimeoutMs));
      ScheduleRetryLocked(why);
      action = EAction::kClose;
    } else if (retryDue()) {
      mRetryDueMs.reset();
      server = mCurrent;
      action = EAction::kConnect;
    }
  }
  if (action == EAction::kClose) {
    mpService->CloseMps();
  } else if (action == EAction::kConnect) {
    mpService->ConnectMps(server.mstrIp.c_str(), server.musPort);
  }
}

// Each call doubles the next pause: 1000, 2000, 4000 … 32000, then min(64000, 60000) caps it at
// 60000 ms until a successful login resets it.
void CMpsKernel::ScheduleRetryLocked(const char* apWhy) {
  const std::int64_t delayMs = miRetryDelayMs;
  mRetryDueMs = mClock.NowMs() + delayMs;
  miRetryDelayMs = std::min(miRetryDelayMs * 2, kMaxRetryDelayMs);
  Log("%s; retrying %s:%u in %lld ms", apWhy, mCurrent.mstrIp.c_str(), mCurrent.musPort,
      static_cast<long long>(delayMs));
}

// ---------------------------------------------------------------------------
// Main thread

void CMpsKernel::DealMpsData(std::uint64_t auiSession, char* apBody, std::uint16_t ausLength) {
  // apBody is freed by the separately queued delete task, never here.
  if (ausLength < 2) {
    Log("payload of %u bytes has no command; dropped", ausLength);
    return;
  }
  // Commands other than push message and login answer are ignored.
  switch (ReadBe16(apBody)) {
    case roomkernel::kMpsPushMsg:
      DealPushMessage(apBody, ausLength);
      break;
    case roomkernel::kMpsLoginAck:
      DealLoginAck(auiSession, apBody, ausLength);
      break;
    default:
      break;
  }
}

void CMpsKernel::DealPushMessage(const char* apBody, std::uint16_t ausLength) {
  STRU_CL_TCP_MPS_PKG_PUSH_MSG message;
  if (UnpackPushRecord(message, apBody, ausLength) < 0) {
    Log("malformed push message of %u bytes dropped", ausLength);
    return;
  }
  // Looked up for each message; with no push process the message is dropped.
  if (IMpsProcess* process = mpMpsProcess.load(std::memory_order_acquire)) {
    process->OnMpsNotify(message.mbyEncoding, message.mstrText.c_str());
  }
}

void CMpsKernel::DealLoginAck(std::uint64_t auiSession, const char* apBody,
                              std::uint16_t ausLength) {
  STRU_CL_TCP_MPS_PKG_LOGIN_ACK answer;
  if (UnpackPushRecord(answer, apBody, ausLength) < 0) {
    Log("malformed login answer of %u bytes dropped", ausLength);
    return;
  }

  enum class EAction { kNone, kClose, kCloseAndConnect };
  EAction action = EAction::kNone;
  SServer server;
  COAutoLock connect(&mConnectLock);
  {
    COAutoLock state(&mStateLock);
    // An answer from a connection that is gone says nothing about the
    // current one.
    if (auiSession != muiSession || !mbWanted) return;
    switch (answer.musResult) {
      case roomkernel::kMpsLoginOk:
        // Success keeps the connection and leaves muiSession unchanged.
        miRetryDelayMs = kFirstRetryDelayMs;
        miRedirectsInRow = 0;
        return;
      case roomkernel::kMpsLoginRedirect: {
        const std::optional<roomkernel::SMpsRedirect> target =
            roomkernel::ParseMpsRedirect(answer.mstrPayload);
        if (!target) {
          ScheduleRetryLocked("redirect to no valid server");
          action = EAction::kClose;
        } else if (++miRedirectsInRow > kMaxRedirectsInRow) {
          miRedirectsInRow = 0;
          mCurrent = mHome;
          ScheduleRetryLocked("too many redirects in a row");
          action = EAction::kClose;
        } else {
          mCurrent = SServer{target->mstrIp, target->musPort};
          action = EAction::kCloseAndConnect;
        }
        break;
      }
      case roomkernel::kMpsLoginClosed:
        // Closed for good: no retry is scheduled, and OnTimer stays idle until a new ConnectMps.
        mbWanted = false;
        mRetryDueMs.reset();
        action = EAction::kClose;
        break;
      default: {
        char why[48];
        std::snprintf(why, sizeof(why), "login refused (%u)", answer.musResult);
        ScheduleRetryLocked(why);
        action = EAction::kClose;
        break;
      }
    }
    // Reached by every branch that closes, so answers from the closed connection are ignored.
    ++muiSession;
    server = mCurrent;
  }
  // Every non-returning branch closes; only a followed redirect connects again.
  mpService->CloseMps();
  if (action == EAction::kCloseAndConnect) {
    mpService->ConnectMps(server.mstrIp.c_str(), server.musPort);
  }
}
