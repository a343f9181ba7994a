#include "omgSDK/RoomKernel/OMGKernel.h"

#include <cassert>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <utility>

#include "RoomKernel/base/Clock.h"
#include "RoomKernel/base/Common.h"
#include "RoomKernel/base/Diagnostics.h"
#include "RoomKernel/base/Endpoints.h"
#include "omgSDK/RoomKernel/CDealRecvPack.h"
#include "omgSDK/RoomKernel/IOMGProcess.h"
#include "omgSDK/RoomKernel/ONameResolver.h"
#include "omgSDK/RoomKernel/base/OByteOrder.h"
#include "omgSDK/RoomKernel/base/ORandom.h"
#include "omgSDK/RoomKernel/base/pack/CRecvPack.h"
#include "omgSDK/RoomKernel/base/pack/CSendPack.h"
#include "omgSDK/RoomKernel/base/pack/CTimeStamp.h"
#include "omgSDK/RoomKernel/base/pack/ORequestRecords.h"
#include "omgSDK/RoomKernel/base/pack/cneedreplypackmng.h"

namespace {

// Printed at every Open.
constexpr char kBanner[] = "omg-2.0\n";

// The datagram a body of `auiBodyLength` bytes becomes: length prefix, clear
// message id, ciphertext of the plain frame, trailer.
constexpr std::size_t DatagramLengthFor(std::size_t auiBodyLength) {
  return omg::kLengthPrefixSize + omg::kFrameOverhead +
         omg::CipherLengthFor(omg::kPlainOverhead + auiBodyLength);
}
static_assert(DatagramLengthFor(COMGKernel::kMaxSendBodyLength) <= omg::kSendBufferSize &&
                  DatagramLengthFor(COMGKernel::kMaxSendBodyLength + 1) > omg::kSendBufferSize,
              "the largest body that fits a datagram buffer");

}  // namespace

STRU_OSERVER_HOSTS DefaultServerHosts() {
  return STRU_OSERVER_HOSTS{omg::kPrimaryServerHost, omg::kFirstAlternateServerHost,
                            omg::kSecondAlternateServerHost};
}

namespace {

// The endpoints' host for `apKey`, when there is one that fits a pack.
std::optional<std::string> FittingHost(const CEndpoints& aEndpoints, const char* apKey) {
  std::optional<std::string> host = aEndpoints.Find(apKey);
  if (host && host->size() > omg::kSendHostMaxLength) {
    roomkernel::PrintDiagnostic(stderr,
                                "OMGKernel: %s from %s is longer than %zu characters; the compiled-in host "
                                "stays\n",
                                apKey, aEndpoints.Source().c_str(), omg::kSendHostMaxLength);
    host.reset();
  }
  return host;
}

}  // namespace

STRU_OSERVER_HOSTS ServerHostsFrom(const CEndpoints& aEndpoints) {
  STRU_OSERVER_HOSTS hosts = DefaultServerHosts();
  const std::optional<std::string> primary = FittingHost(aEndpoints, endpoints::kAccountPrimary);
  if (primary) {
    // Alternates left out follow the primary: a run against another service
    // must not fail over to the product's servers.
    hosts = STRU_OSERVER_HOSTS{*primary, *primary, *primary};
  }
  if (auto host = FittingHost(aEndpoints, endpoints::kAccountFirstAlternate)) {
    hosts.mstrFirstAlternate = *host;
  }
  if (auto host = FittingHost(aEndpoints, endpoints::kAccountSecondAlternate)) {
    hosts.mstrSecondAlternate = *host;
  }
  return hosts;
}

std::uint16_t ServerPortFrom(const CEndpoints& aEndpoints) {
  return aEndpoints.GetPort(endpoints::kAccountPort, omg::kAccountServerPort);
}

COMGKernel::COMGKernel(const IClock& aClock, IONameResolver& aResolver, IORandom& aRandom,
                       STRU_OSERVER_HOSTS aHosts, std::uint16_t ausPort)
    : mClock(aClock),
      mRandom(aRandom),
      mServerChoice(&mStateLock, &aClock, &aRandom, std::move(aHosts), ausPort),
      mSocket(&aResolver, &mServerChoice) {
  std::memcpy(mszSessionKey, omg::kDefaultSessionKey, omg::kSessionKeyLength);
  mBaseKernel.SetKernelService(this);
  mpDealRecvPack = std::make_unique<CDealRecvPack>(this, &mBaseKernel);
  mpTimeStamp = std::make_unique<CTimeStamp>(&mClock);
  mpNeedReply = std::make_unique<CNeedReplyPackMng>(this, &mClock);
  const std::int64_t iNowMs = mClock.NowMs();
  miLastHeartbeatMs = iNowMs;
  miLastAnswerMs = iNowMs;
  // The first request's number is drawn, so that a restarted client does not
  // repeat the numbers of its previous run (the server filters repeats).
  musSeq = static_cast<std::uint16_t>(static_cast<unsigned>(mRandom.Rand()) + 1u);
  mOpenEvent.Create(true, false);
  mNetThreads.Start(&COMGKernel::NetWorkThread, this, 1, "NetWorkThread", 0);
}

COMGKernel::~COMGKernel() {
  mbQuit = true;
  mOpenEvent.Set();
  mSelect.Wake();
  mNetThreads.Stop();
  Close();
  // Its threads send through this object: they end before anything else goes.
  mpNeedReply.reset();
  mSelect.Release();
  mTasks.Clear();
}

bool COMGKernel::QueryKernel(int aiId, void** appOut) {
  if (appOut == nullptr) {
    return false;
  }
  *appOut = nullptr;
  if (aiId == kBaseId) {
    *appOut = static_cast<IOBaseKernel*>(&mBaseKernel);
  }
  return *appOut != nullptr;
}

void COMGKernel::SetProcess(IOMGProcess* apProcess) {
  if (apProcess != nullptr) {
    void* pBase = nullptr;
    apProcess->QueryProcess(kBaseId, &pBase);
    COAutoLock lock(&mStateLock);
    mpBaseProcess = static_cast<IOBaseProcess*>(pBase);
  }
  mpProcess.store(apProcess);
}

void COMGKernel::RunTasks() { mTasks.Run(); }

IOBaseProcess* COMGKernel::GetBaseProcess() {
  COAutoLock lock(&mStateLock);
  return mpBaseProcess;
}

bool COMGKernel::Open() {
  roomkernel::WriteDiagnostic(stdout, kBanner);
  std::lock_guard<std::recursive_mutex> life(mLifeLock);
  {
    std::lock_guard<std::mutex> gate(mGateLock);
    if (mbOpen) {
      return true;
    }
  }
  // Create closes a descriptor left from before: the kernel starts clean.
  const bool bCreated = mSocket.Create() && mSocket.SetOptions();
  if (!bCreated) {
    roomkernel::PrintDiagnostic(stderr, "OMGKernel: no socket yet; the next datagram tries again\n");
  }
  mSelect.RegisterSocket(&mSocket);
  mpNeedReply->Start();
  {
    std::lock_guard<std::mutex> gate(mGateLock);
    mbOpen = true;
  }
  mOpenEvent.Set();
  return bCreated;
}

void COMGKernel::Close() {
  std::lock_guard<std::recursive_mutex> life(mLifeLock);
  {
    // From here no datagram is queued and no request kept for resending.
    std::lock_guard<std::mutex> gate(mGateLock);
    if (!mbOpen) {
      return;
    }
    mbOpen = false;
  }
  mOpenEvent.Reset();
  mpNeedReply->Stop();
  if (IOKernelProbe* pProbe = mpProbe.load()) {
    pProbe->OnCloseSocket();
  }
  mSelect.RemoveSocket(&mSocket);
  // What was queued before the close still goes out: a logout's last status
  // change is queued just before the close that ends the session.
  mSocket.FlushSend();
  mSocket.Close(2);
  // Only now: a pass that began before this point may still have read a
  // datagram of the closed socket, and must have tagged it with the old
  // count.
  COAutoLock lock(&mStateLock);
  ++muiEpoch;
}

bool COMGKernel::IsOpen() {
  std::lock_guard<std::mutex> gate(mGateLock);
  return mbOpen;
}

void COMGKernel::ResetSessionKey() {
  COAutoLock lock(&mStateLock);
  std::memset(mszSessionKey, 0, sizeof(mszSessionKey));
  std::memcpy(mszSessionKey, omg::kDefaultSessionKey, omg::kSessionKeyLength);
  musCurMsgId = 0;
}

void COMGKernel::SetSessionKey(const char* apKey) {
  if (apKey == nullptr) {
    return;
  }
  COAutoLock lock(&mStateLock);
  std::memset(mszSessionKey, 0, sizeof(mszSessionKey));
  std::memcpy(mszSessionKey, apKey, strnlen(apKey, omg::kSessionKeyLength));
}

void COMGKernel::SetCurMsgId(std::uint16_t ausMsgId) {
  COAutoLock lock(&mStateLock);
  musCurMsgId = ausMsgId;
}

void COMGKernel::RestartAnswerClock() {
  COAutoLock lock(&mStateLock);
  miLastAnswerMs = mClock.NowMs();
}

STRU_OUSER_INFO COMGKernel::GetSessionSnapshot() {
  COAutoLock lock(&mStateLock);
  STRU_OUSER_INFO copy = mSession;
  COCommon::SecureWipe(copy.mszPasswordDigest, sizeof(copy.mszPasswordDigest));
  return copy;
}

bool COMGKernel::HasPasswordDigest() {
  COAutoLock lock(&mStateLock);
  return mSession.mszPasswordDigest[0] != '\0';
}

std::string COMGKernel::GetSessionKey() {
  COAutoLock lock(&mStateLock);
  return mszSessionKey;
}

std::uint16_t COMGKernel::NextSeqLocked() {
  // 0 is never handed out: 0xFFFF is followed by 1.
  musSeq = musSeq == 0xFFFF ? 1 : static_cast<std::uint16_t>(musSeq + 1);
  return musSeq;
}

void COMGKernel::SendData(int /*aiServer*/, const char* apBody, std::uint16_t ausLength,
                          bool abNeedReply, std::uint8_t aucRetries,
                          std::uint16_t ausIntervalSeconds, std::uint16_t ausSeq) {
  if (apBody == nullptr || ausLength == 0 || ausLength > kMaxSendBodyLength) {
    roomkernel::PrintDiagnostic(stderr,
                                "OMGKernel: a body of %u bytes not sent: 1 to %zu bytes fit a datagram\n",
                                static_cast<unsigned>(ausLength), kMaxSendBodyLength);
    return;
  }
  std::string strHost;
  std::uint16_t usPort = 0;
  mServerChoice.GetDestination(&strHost, &usPort);
  std::unique_ptr<CSendPack> pack;
  {
    COAutoLock lock(&mStateLock);
    const std::uint16_t usSeq = ausSeq != 0 ? ausSeq : NextSeqLocked();
    pack = std::make_unique<CSendPack>(
        strHost.c_str(), usPort, apBody, ausLength, usSeq, 0, aucRetries, abNeedReply,
        static_cast<std::uint64_t>(mSession.miUserId), mszSessionKey, musCurMsgId);
  }
  pack->SetResendInterval(ausIntervalSeconds);
  pack->SetRetriesLeft(aucRetries);
  pack->SetKind(0);
  {
    std::lock_guard<std::mutex> gate(mGateLock);
    if (!mbOpen) {
      roomkernel::PrintDiagnostic(stderr, "OMGKernel: message %u not sent: the kernel is closed\n",
                                  static_cast<unsigned>(omg::LoadLE16(apBody)));
      return;
    }
    // Kept under the gate: a Close that follows drops the copy with the rest.
    if (abNeedReply) {
      mpNeedReply->AddNeedReplyPack(*pack);
    }
  }
  SendPack(pack.get());
}

void COMGKernel::SendPack(CSendPack* apPack) {
  if (apPack == nullptr) {
    return;
  }
  mServerChoice.ChooseServer(apPack);
  char datagram[omg::kSendBufferSize];
  std::uint16_t usLength = 0;
  if (apPack->PackDatagram(datagram, &usLength, sizeof(datagram)) != 1) {
    roomkernel::PrintDiagnostic(stderr, "OMGKernel: sequence %u not sent: its frame does not fit %zu bytes\n",
                                static_cast<unsigned>(apPack->GetSeq()), omg::kSendBufferSize);
    return;
  }
  std::lock_guard<std::mutex> gate(mGateLock);
  if (!mbOpen) {
    return;
  }
  mSocket.PushSend(apPack->GetHost(), apPack->GetPort(), datagram, usLength);
}

unsigned COMGKernel::NetWorkThread(STRU_THREAD_CONTEXT* apContext) {
  auto* self = static_cast<COMGKernel*>(apContext->mpArgument);
  for (;;) {
    self->mOpenEvent.Wait(-1);
    if (self->mbQuit) {
      break;
    }
    self->RunPass();
    if (self->mbQuit) {
      break;
    }
    // The destructor sets mbQuit before its Wake, so a quit that comes
    // after the check above still ends this wait at once.
    self->mSelect.WaitReadable(kPassPauseMs);
  }
  return 0;
}

void COMGKernel::RunPass() {
  if (IOKernelProbe* pProbe = mpProbe.load()) {
    pProbe->OnPassStart();
  }
  std::uint64_t uiEpoch = 0;
  {
    COAutoLock lock(&mStateLock);
    uiEpoch = muiEpoch;
  }
  const int iReady = mSelect.Select(0);
  if (mbQuit) {
    return;
  }
  if (mSelect.Dispatch(iReady) == 2) {
    HandOffReceived(uiEpoch);
  }
  const std::int64_t iNowMs = mClock.NowMs();
  if (iNowMs - miLastHeartbeatMs > kHeartbeatIntervalMs) {
    SendHeartbeat();
    miLastHeartbeatMs = iNowMs;
  }
  if (IsReloginDue(iNowMs)) {
    roomkernel::PrintDiagnostic(stderr, "OMGKernel: no heartbeat answer for %lld s; logging in again\n",
                                static_cast<long long>(kReloginSilenceMs / 1000));
    mBaseKernel.Relogin();
  }
}

void COMGKernel::HandOffReceived(std::uint64_t auiEpoch) {
  char buffer[kReceiveBufferSize];
  int iLength = 0;
  std::uint32_t uiAddress = 0;
  std::uint16_t usPort = 0;
  while (mSelect.RecvData(buffer, sizeof(buffer), &iLength, &uiAddress, &usPort)) {
    // A stranger's datagram goes here, not through the main thread: a flood
    // of them must not crowd the tasks.
    if (!IsFromCurrentServer(uiAddress, usPort, static_cast<std::uint16_t>(iLength))) {
      continue;
    }
    // The task reads the copy; the task behind it frees it.
    char* pCopy = new char[static_cast<std::size_t>(iLength)];
    std::memcpy(pCopy, buffer, static_cast<std::size_t>(iLength));
    mTasks.Push(NewRunnableMethod(this, &COMGKernel::OnRecvData, uiAddress, usPort, pCopy,
                                  static_cast<std::uint16_t>(iLength), auiEpoch));
    mTasks.Push(std::make_unique<DeleteTask<char>>(pCopy));
    if (IOMGProcess* pProcess = mpProcess.load()) {
      pProcess->Notify();
    }
  }
}

void COMGKernel::SendHeartbeat() {
  STRU_ZELL_CL_ACS_HEARTBEAT_RQ record;
  {
    COAutoLock lock(&mStateLock);
    if (mSession.mucLoginState != STRU_OUSER_INFO::kLoggedIn || mSession.miUserId == 0) {
      return;
    }
    record.miUserId = mSession.miUserId;
    record.muiSession = mSession.muiSession;
  }
  char body[omg::kSendBufferSize];
  const int iLength = record.Pack(body, sizeof(body));
  if (iLength <= 0) {
    return;
  }
  // The heartbeat keeps the message id of the last request in front of it.
  SendData(kAccountServer, body, static_cast<std::uint16_t>(iLength), true, kHeartbeatRetries,
           kResendIntervalSeconds, 0);
}

bool COMGKernel::IsReloginDue(std::int64_t aiNowMs) {
  COAutoLock lock(&mStateLock);
  if (aiNowMs - miLastAnswerMs <= kReloginSilenceMs) {
    return false;
  }
  miLastAnswerMs = aiNowMs;
  // Only a session the server accepted is renewed; a login still waiting or
  // refused is not repeated behind the client's back.
  return mSession.mucLoginState == STRU_OUSER_INFO::kLoggedIn &&
         mSession.mszPasswordDigest[0] != '\0';
}

bool COMGKernel::IsFromCurrentServer(std::uint32_t auiAddress, std::uint16_t ausPort,
                                     std::uint16_t ausLength) {
  std::string strHost;
  std::uint16_t usPort = 0;
  mServerChoice.GetDestination(&strHost, &usPort);
  std::uint32_t uiExpected = 0;
  // A name not yet looked up has had nothing sent to it, so nothing can be
  // its answer.
  if (CCommon::ParseIPv4(strHost.c_str(), &uiExpected) && uiExpected == auiAddress &&
      usPort == ausPort) {
    return true;
  }
  if (const std::uint64_t uiDrops = mStrangers.Count()) {
    roomkernel::PrintDiagnostic(stderr,
                                "OMGKernel: dropped a datagram of %u bytes from %s:%u: not the account "
                                "server in use (%llu such so far)\n",
                                static_cast<unsigned>(ausLength), CCommon::FormatIPv4(auiAddress).c_str(),
                                static_cast<unsigned>(ausPort), static_cast<unsigned long long>(uiDrops));
  }
  return false;
}

COMGKernel::SDropCounts COMGKernel::GetDropCounts() const {
  return SDropCounts{mStrangers.Total(), mSocket.DroppedTooLong(),
                     mMalformed.Total() + mpDealRecvPack->MalformedRecords()};
}

void COMGKernel::OnRecvData(std::uint32_t auiAddress, std::uint16_t ausPort, char* apData,
                            std::uint16_t ausLength, std::uint64_t auiEpoch) {
  {
    COAutoLock lock(&mStateLock);
    if (auiEpoch != muiEpoch) {
      return;  // read before the kernel was closed: its session is gone
    }
  }
  // Checked again: a redirect or a failover may have changed the server
  // since the network thread let the datagram through.
  if (!IsFromCurrentServer(auiAddress, ausPort, ausLength)) {
    return;
  }
  const std::string strSource = CCommon::FormatIPv4(auiAddress);
  // A received pack holds a body of up to 20001 bytes: kept off the stack.
  auto pack = std::make_unique<CRecvPack>(strSource.c_str(), ausPort);
  if (pack->UnpackDatagram(apData, ausLength) != 1) {
    // UDP lets anyone send in the server's name.
    if (const std::uint64_t uiDrops = mMalformed.Count()) {
      roomkernel::PrintDiagnostic(stderr,
                                  "OMGKernel: dropped a datagram of %u bytes from %s:%u: %s (%llu such so "
                                  "far)\n",
                                  static_cast<unsigned>(ausLength), strSource.c_str(),
                                  static_cast<unsigned>(ausPort), pack->GetRejectReason().c_str(),
                                  static_cast<unsigned long long>(uiDrops));
    }
    return;
  }
  if (mpNeedReply->OnRecvPack(*pack)) {
    return;  // a bare acknowledgement: the request arrived, no answer follows
  }
  if (mpTimeStamp->Check(pack.get()) != 1) {
    return;  // a repeat of a datagram already handled
  }
  mpDealRecvPack->Dispatch(*pack);
}

namespace {

// Shared by every kernel of the process; both are safe on any thread. Never
// destroyed: a kernel the client keeps in a static of its own may outlive
// any static of this file at exit.
COSystemResolver& SystemResolver() {
  static COSystemResolver* const resolver = new COSystemResolver;
  return *resolver;
}

CORandom& SystemRandom() {
  static CORandom* const random = new CORandom;
  return *random;
}

}  // namespace

std::unique_ptr<IOMGKernel> CreateOMGKernel(const CEndpoints& aEndpoints, const IClock& aClock) {
  return std::make_unique<COMGKernel>(aClock, SystemResolver(), SystemRandom(),
                                      ServerHostsFrom(aEndpoints), ServerPortFrom(aEndpoints));
}

void GetOMGKernel(IOMGKernel** appKernel) {
  // Built on first use and destroyed at exit, joining its threads.
  static const std::unique_ptr<IOMGKernel> kernel =
      CreateOMGKernel(ProcessEndpoints(), SteadyClock());
  if (appKernel != nullptr) {
    *appKernel = kernel.get();
  }
}
