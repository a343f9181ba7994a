#include "RoomKernel/Kernel.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <utility>

#include "RoomKernel/ISdkProcess.h"
#include "RoomKernel/base/Common.h"
#include "RoomKernel/base/Diagnostics.h"
#include "RoomKernel/base/Endpoints.h"

namespace {

constexpr char kNetworkThreadName[] = "NetWorkThread";
// The room login carries characters 5 to 28 of the password's hex digest.
constexpr std::size_t kDigestSliceOffset = 5;
constexpr std::size_t kDigestSliceLength = 24;

}  // namespace

CKernel::CKernel(IClock& aClock, int aiPollIntervalMs)
    : CKernel(CEndpoints(), aClock, aiPollIntervalMs) {}

CKernel::CKernel(const CEndpoints& aEndpoints, IClock& aClock, int aiPollIntervalMs)
    : mClock(aClock),
      miPollIntervalMs(aiPollIntervalMs),
      mRoomKernel(this),
      mMpsKernel(this, aClock, aEndpoints),
      mSelectManager(this),
      mMpsSocket(&mMpsPack),
      mRoomSocket(&mRoomPack) {
  if (mThreadGroup.Start(&CKernel::NetworkThread, this, 1, kNetworkThreadName, 0) != 1) {
    roomkernel::PrintDiagnostic(stderr, "RoomKernel: the network thread did not start\n");
  }
}

CKernel::~CKernel() {
  // First: a key request waiting for the prime would go out on the room
  // connection, which is taken down below.
  mRoomKernel.StopPrimeThread();
  mbStop.store(true, std::memory_order_release);
  mSelectManager.Wake();
  mThreadGroup.Stop();
  COAutoLock guard(mSelectManager.GetLock());
  CloseConnection(&mRoomSocket);
  CloseConnection(&mMpsSocket);
}

// ---------------------------------------------------------------------------
// ISdkKernel

std::uint32_t CKernel::GetLastError() { return muiLastError.load(std::memory_order_relaxed); }

bool CKernel::QueryKernel(int aiId, void** appOut) {
  *appOut = nullptr;
  return mRoomKernel.QueryKernel(aiId, appOut) || mMpsKernel.QueryKernel(aiId, appOut);
}

void CKernel::SetProcess(ISdkProcess* apProcess) {
  mpProcess.store(apProcess, std::memory_order_release);
  mRoomKernel.SetProcess(apProcess);
  mMpsKernel.SetProcess(apProcess);
}

void CKernel::RunTasks() { mTaskQueue.Run(); }

void CKernel::SetUserInfo(std::uint64_t auiUserId, const char* apName, const char* apPassword,
                          std::uint16_t ausPhotoNum) {
  const std::string password = apPassword != nullptr ? apPassword : "";
  char digest[33];
  CCommon::MakeMD5WithBuffer32(reinterpret_cast<const std::uint8_t*>(password.data()),
                               static_cast<std::uint32_t>(password.size()), digest);
  COAutoLock guard(&mUserLock);
  mUserInfo.muiUserId = auiUserId;
  mUserInfo.musPhotoNum = ausPhotoNum;
  mUserInfo.mstrName = apName != nullptr ? apName : "";
  mUserInfo.mstrPasswordDigest.assign(digest + kDigestSliceOffset, kDigestSliceLength);
}

void CKernel::Reserved() {}

// ---------------------------------------------------------------------------
// IKernelService

void CKernel::SetLastError(std::uint32_t auiCode) {
  muiLastError.store(auiCode, std::memory_order_relaxed);
}

STRU_KERNEL_USER_INFO CKernel::GetUserInfo() {
  COAutoLock guard(&mUserLock);
  return mUserInfo;
}

void CKernel::SetVisitorUserInfo(std::uint64_t auiUserId, const char* apName,
                                 std::uint16_t ausPhotoNum) {
  COAutoLock guard(&mUserLock);
  mUserInfo.muiUserId = auiUserId;
  mUserInfo.mstrName = apName != nullptr ? apName : "";
  mUserInfo.musPhotoNum = ausPhotoNum;
}

void CKernel::PostTask(std::unique_ptr<Task> apTask) {
  mTaskQueue.Push(std::move(apTask));
  // Without a process object the task waits for the next RunTasks.
  if (ISdkProcess* process = mpProcess.load(std::memory_order_acquire)) process->Notify();
}

bool CKernel::SendRoomData(const char* apBody, std::uint16_t ausLength) {
  return mRoomSocket.SendData(apBody, ausLength);
}

bool CKernel::ConnectRoom(const char* apIp, std::uint16_t ausPort) {
  return OpenConnection(&mRoomSocket, apIp, ausPort);
}

std::uint32_t CKernel::CloseRoom() {
  COAutoLock guard(mSelectManager.GetLock());
  return CloseConnection(&mRoomSocket);
}

bool CKernel::SendMpsData(const char* apBody, std::uint16_t ausLength) {
  return mMpsSocket.SendData(apBody, ausLength);
}

void CKernel::ConnectMps(const char* apIp, std::uint16_t ausPort) {
  COAutoLock guard(mSelectManager.GetLock());
  // Connecting, connected, or failed and not yet reported: leave it be.
  if (mMpsSocket.GetDescriptor() >= 0 || mMpsSocket.IsBroken()) return;
  OpenConnection(&mMpsSocket, apIp, ausPort);
}

std::uint32_t CKernel::CloseMps() {
  COAutoLock guard(mSelectManager.GetLock());
  return CloseConnection(&mMpsSocket);
}

bool CKernel::OpenConnection(CNetSocket* apSocket, const char* apIp, std::uint16_t ausPort) {
  COAutoLock guard(mSelectManager.GetLock());
  // A connection still open is closed first: a second descriptor on the same
  // socket would leak the first one.
  CloseConnection(apSocket);
  if (apSocket->Create()) apSocket->SetSocketOptions();
  // Connect also reports a missing descriptor; a connect that cannot start
  // leaves the socket broken, and once registered it is reported like any
  // lost connection, so the inner kernel hears of it either way.
  const bool started = apSocket->Connect(apIp, ausPort);
  mSelectManager.AddSocket(apSocket);
  return started;
}

std::uint32_t CKernel::CloseConnection(CNetSocket* apSocket) {
  mSelectManager.RemoveSocket(apSocket);
  apSocket->CloseSocket();
  return static_cast<std::uint32_t>(mSelectManager.GetSocketCount());
}

// ---------------------------------------------------------------------------
// Socket reports, on the network thread

void CKernel::OnSocketError(CNetSocket* apSocket) {
  if (apSocket == &mRoomSocket) {
    const int roomId = mRoomKernel.GetCurrRoomID();
    CloseConnection(apSocket);
    mRoomKernel.OnRoomConnectLost(roomId);
  } else if (apSocket == &mMpsSocket) {
    CloseConnection(apSocket);
    mMpsKernel.OnMpsError();
  }
}

void CKernel::OnSocketConnected(CNetSocket* apSocket) {
  if (apSocket == &mRoomSocket) {
    mRoomKernel.OnRoomConnected(mRoomKernel.GetCurrRoomID());
  } else if (apSocket == &mMpsSocket) {
    mMpsKernel.OnMpsConnected();
  }
}

void CKernel::OnSocketData(CNetSocket* apSocket, const char* apBody, std::uint16_t ausLength) {
  if (apSocket == &mRoomSocket) {
    mRoomKernel.OnRecvData(apBody, ausLength);
  } else if (apSocket == &mMpsSocket) {
    mMpsKernel.OnMpsRecvData(apBody, ausLength);
  }
}

// ---------------------------------------------------------------------------
// Network thread

unsigned CKernel::NetworkThread(STRU_THREAD_CONTEXT* apContext) {
  static_cast<CKernel*>(apContext->mpArgument)->RunNetworkLoop();
  return 1;
}

void CKernel::RunNetworkLoop() {
  bool idle = true;
  while (!mbStop.load(std::memory_order_acquire)) {
    // With no connection open and none wanted this waits for a wake-up
    // alone, so an idle kernel costs nothing; a connect or the destructor
    // wakes it. While the push connection is wanted the thread keeps
    // passing: a push retry that waits out its pause, and a login answer
    // that is awaited, are timed on the injected clock, which poll's
    // time-out does not follow, so they are looked at often.
    const bool pushWanted = mMpsKernel.WantsConnection();
    const int waitMs = mMpsKernel.HasPendingTimer()
                           ? std::min(kRetryPollIntervalMs, miPollIntervalMs)
                           : miPollIntervalMs;
    mSelectManager.Select(waitMs, /*abSleepWhileIdle=*/!pushWanted);
    if (mbStop.load(std::memory_order_acquire)) break;
    mSelectManager.Dispatch();
    mMpsKernel.OnTimer();

    const std::int64_t nowMs = mClock.NowMs();
    if (mSelectManager.GetSocketCount() == 0) {
      idle = true;
      continue;
    }
    if (idle) {
      // The interval counts from the first pass with a connection, so a new
      // connection does not get a keep-alive before its login.
      idle = false;
      miLastKeepAliveMs = nowMs;
      continue;
    }
    if (nowMs - miLastKeepAliveMs > kKeepAliveIntervalMs) {
      mRoomKernel.SendKeepAlive();
      miLastKeepAliveMs = nowMs;
    }
  }
}

// ---------------------------------------------------------------------------

void GetSDKKernel(ISdkKernel** appKernel) {
  roomkernel::PrintDiagnostic(stdout, "SDKKernel Version 1.0.0.3 Build\n");
  // Built on first use rather than during static initialisation, so the
  // network thread never starts before main; destroyed (and joined) at exit.
  static CKernel kernel(ProcessEndpoints(), SteadyClock());
  *appKernel = &kernel;
}

std::unique_ptr<ISdkKernel> CreateSDKKernel(const CEndpoints& aEndpoints, IClock& aClock) {
  return std::make_unique<CKernel>(aEndpoints, aClock);
}
