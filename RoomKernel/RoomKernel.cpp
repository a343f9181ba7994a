#include "RoomKernel/RoomKernel.h"

#include <cassert>
#include <cstring>
#include <memory>
#include <string>
#include <utility>

#include "RoomKernel/IKernelService.h"
#include "RoomKernel/ISdkProcess.h"
#include "RoomKernel/KernelIds.h"
#include "RoomKernel/KernelLog.h"
#include "RoomKernel/base/KeyExchange.h"
#include "RoomKernel/base/TaskQueue.h"
#include "RoomKernel/base/pack/LoginRecords.h"

using roomkernel::Log;

namespace {

constexpr int kMsgIdBytes = 2;
constexpr char kPrimeThreadName[] = "NetWorkThread";
// The only kind of server key message that is answered: the server's value.
constexpr std::uint32_t kServerValueKind = 1;

std::uint16_t ReadMsgId(const char* apBody) {
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(apBody);
  return static_cast<std::uint16_t>(bytes[0] | (bytes[1] << 8));
}

}  // namespace

CRoomKernel::CRoomKernel(IKernelService* apService, PrimeGate aPrimeGate)
    : IRoomKernel(this),
      mpService(apService),
      mpKeyExchange(std::make_unique<CKeyExchange>()),
      mPrimeGate(std::move(aPrimeGate)),
      mBaseKernel(this),
      mMediaKernel(this),
      mValueAddedKernel(this),
      mDispatcher(this) {
  assert(apService != nullptr && "the room kernel works through the kernel object");
  if (mPrimeThread.Start(&CRoomKernel::PrimeThread, this, 1, kPrimeThreadName, 0) != 1) {
    // Without the prime no key is ever agreed and every envelope is dropped;
    // the rooms work otherwise.
    Log("the prime thread did not start: no key exchange in this process");
  }
}

CRoomKernel::~CRoomKernel() { StopPrimeThread(); }

void CRoomKernel::StopPrimeThread() {
  {
    COAutoLock guard(&mPrimeLock);
    mbPrimeThreadStopping = true;
    mPendingRequest.reset();
  }
  mPrimeThread.Stop();
}

// ---------------------------------------------------------------------------
// IRoomKernelService

void CRoomKernel::SetLastError(std::uint32_t auiCode) { mpService->SetLastError(auiCode); }

STRU_KERNEL_USER_INFO CRoomKernel::GetUserInfo() { return mpService->GetUserInfo(); }

bool CRoomKernel::SendData(const char* apBody, std::uint16_t ausLength) {
  return mpService->SendRoomData(apBody, ausLength);
}

void CRoomKernel::EnterRoom(int aiRoomId, const char* apIp, std::uint16_t ausPort) {
  COAutoLock guard(&mRoomLock);
  if (aiRoomId == GetCurrRoomID()) return;
  // The old room's connection goes first, deliberately and without a report:
  // a second descriptor would leak, and its late connect would log the new
  // room in on the old server.
  mpService->CloseRoom();
  miCurrRoomId.store(aiRoomId, std::memory_order_release);
  mpService->ConnectRoom(apIp, ausPort);
}

void CRoomKernel::LeaveRoom(int aiRoomId) {
  COAutoLock guard(&mRoomLock);
  if (aiRoomId != GetCurrRoomID()) return;
  // Closed before the room is cleared: once the connection is gone it cannot
  // fail any more, so a room the client left never reports an aborted
  // connection.
  mpService->CloseRoom();
  int expected = aiRoomId;
  miCurrRoomId.compare_exchange_strong(expected, 0, std::memory_order_acq_rel);
}

void CRoomKernel::ClearRoom() {
  COAutoLock guard(&mRoomLock);
  miCurrRoomId.store(0, std::memory_order_release);
}

// ---------------------------------------------------------------------------

bool CRoomKernel::QueryKernel(int aiId, void** appOut) {
  *appOut = nullptr;
  switch (aiId) {
    case roomkernel::kBaseKernelId:
      *appOut = static_cast<IBaseKernel*>(&mBaseKernel);
      break;
    case roomkernel::kMediaKernelId:
      *appOut = static_cast<IMediaKernel*>(&mMediaKernel);
      break;
    case roomkernel::kValueAddedKernelId:
      *appOut = static_cast<IValueAddedKernel*>(&mValueAddedKernel);
      break;
    default:
      break;
  }
  return *appOut != nullptr;
}

void CRoomKernel::SetProcess(ISdkProcess* apProcess) {
  if (apProcess == nullptr) return;
  void* process = nullptr;
  apProcess->QueryProcess(roomkernel::kBaseKernelId, &process);
  mpBaseProcess.store(static_cast<IBaseProcess*>(process), std::memory_order_release);
  process = nullptr;
  apProcess->QueryProcess(roomkernel::kMediaKernelId, &process);
  mpMediaProcess.store(static_cast<IMediaProcess*>(process), std::memory_order_release);
  process = nullptr;
  apProcess->QueryProcess(roomkernel::kValueAddedKernelId, &process);
  mpValueAddedProcess.store(static_cast<IValueAddedProcess*>(process), std::memory_order_release);
}

// ---------------------------------------------------------------------------
// Network thread

void CRoomKernel::OnRoomConnected(int aiRoomId) {
  const int current = GetCurrRoomID();
  if (aiRoomId != current) {
    mpService->CloseRoom();
    return;
  }
  // A connection opened with no room current has nothing to log in to.
  if (current != 0) mBaseKernel.LoginHall();
}

void CRoomKernel::OnRoomConnectLost(int aiRoomId) {
  int expected = aiRoomId;
  // Compared and cleared in one step: a room entered meanwhile on another
  // thread keeps its connection and gets no report meant for the old one.
  if (!miCurrRoomId.compare_exchange_strong(expected, 0, std::memory_order_acq_rel)) return;
  // The process as it is now; a null one makes the task do nothing.
  mpService->PostTask(NewRunnableMethod(mpBaseProcess.load(std::memory_order_acquire),
                                        &IBaseProcess::OnConnectAborted));
}

void CRoomKernel::OnRecvData(const char* apBody, std::uint16_t ausLength) {
  if (ausLength < kMsgIdBytes || ReadMsgId(apBody) != STRU_ZELL_CRS_CL_ROOM_DATA_ID::kMsgId) {
    Log("dropped a room body of %u bytes: not an envelope", ausLength);
    return;
  }
  STRU_ZELL_CRS_CL_ROOM_DATA_ID envelope;
  if (envelope.Unpack(apBody, ausLength) != 1) {
    Log("dropped an envelope of %u bytes: its inner length exceeds %d bytes or the frame",
        ausLength, roomkernel::kMaxEnvelopeBodyBytes);
    return;
  }
  // The inner body goes to the main thread in a buffer of its own, freed by
  // the task queued right behind the one that reads it.
  const std::size_t length = envelope.mvecBody.size();
  auto body = std::make_unique<char[]>(length + 1);
  if (length > 0) std::memcpy(body.get(), envelope.mvecBody.data(), length);
  body[length] = '\0';
  char* buffer = body.release();
  mpService->PostTask(NewRunnableMethod(this, &CRoomKernel::DispatchRoomData, GetCurrRoomID(),
                                        buffer, static_cast<std::uint16_t>(length)));
  mpService->PostTask(std::make_unique<DeleteTask<char>>(buffer));
}

void CRoomKernel::SendKeepAlive() {
  const int roomId = GetCurrRoomID();
  if (roomId == 0) return;
  STRU_ZELL_CL_CRS_KEEP_ALIVE_ID keepAlive;
  keepAlive.mi64UserId = static_cast<std::int64_t>(mpService->GetUserInfo().muiUserId);
  keepAlive.muiRoomId = static_cast<std::uint32_t>(roomId);
  AutoSendPack(keepAlive);
}

// ---------------------------------------------------------------------------
// Main thread

void CRoomKernel::DispatchRoomData(const int& aiRoomId, char* apBody, std::uint16_t ausLength) {
  const int current = GetCurrRoomID();
  if (aiRoomId != current) {
    mDispatcher.LogDrop("dropped a body of " + std::to_string(ausLength) + " bytes from room " +
                        std::to_string(aiRoomId) + ": room " + std::to_string(current) +
                        " is current");
    return;
  }
  mDispatcher.Dispatch(apBody, ausLength);
}

// ---------------------------------------------------------------------------
// What the dispatcher needs, on the main thread

std::uint64_t CRoomKernel::GetOwnUserId() { return mpService->GetUserInfo().muiUserId; }

IBaseProcess* CRoomKernel::GetBaseProcess() {
  return mpBaseProcess.load(std::memory_order_acquire);
}

IMediaProcess* CRoomKernel::GetMediaProcess() {
  return mpMediaProcess.load(std::memory_order_acquire);
}

IValueAddedProcess* CRoomKernel::GetValueAddedProcess() {
  return mpValueAddedProcess.load(std::memory_order_acquire);
}

void CRoomKernel::OnVisitorGranted(std::uint64_t aui64VisitorId, const char* apNick,
                                   std::uint16_t ausPhotoNum) {
  mpService->SetVisitorUserInfo(aui64VisitorId, apNick, ausPhotoNum);
  mBaseKernel.LoginHall();
}

void CRoomKernel::OnRoomLoginSucceeded() { StartKeyExchange(); }

void CRoomKernel::OnKeyExchange(const STRU_ZELL_CRS_CL_KEY_EXCHANGE_ID& aRecord) {
  if (aRecord.muiKind != kServerValueKind) {
    Log("ignored key message %u of kind %u: only kind %u is answered",
        static_cast<unsigned>(STRU_ZELL_CRS_CL_KEY_EXCHANGE_ID::kMsgId), aRecord.muiKind,
        kServerValueKind);
    return;
  }
  CKeyExchange::Buffer value;
  // The record's word count in, the reply's byte count out.
  int count = static_cast<int>(aRecord.muiWordCount);
  // A refused value leaves the key as it was; the exchange logs why.
  if (mpKeyExchange->AnswerServer(aRecord.mvecValue, value, count) != 0) return;
  STRU_ZELL_CL_CRS_KEY_EXCHANGE_ID reply;
  reply.muiKind = STRU_ZELL_CL_CRS_KEY_EXCHANGE_ID::kReply;
  reply.mi64UserId = mi64ExchangeUserId.load(std::memory_order_acquire);
  reply.muiWordCount = CKeyExchange::kWords;
  reply.mvecValue = value;
  AutoSendPack(reply);
  CKeyExchange::FreeBuffer(value);
}

bool CRoomKernel::OpenEnvelope(const STRU_ZELL_CRS_CL_CIPHER_DATA_ID& aRecord,
                               std::vector<char>* apPlain) {
  CKeyExchange::Buffer plain;
  if (!mpKeyExchange->DecryptEnvelope(aRecord.mvecCipher, plain)) return false;
  apPlain->assign(plain.begin(), plain.end());
  CKeyExchange::FreeBuffer(plain);
  return true;
}

void CRoomKernel::StartKeyExchange() {
  const auto userId = static_cast<std::int64_t>(mpService->GetUserInfo().muiUserId);
  mi64ExchangeUserId.store(userId, std::memory_order_release);
  std::vector<std::uint8_t> prime;
  {
    COAutoLock guard(&mPrimeLock);
    if (mvecPrime.empty()) {
      // An empty request would leave the session without a key. The prime
      // takes milliseconds, so the request waits for it, on the prime thread
      // rather than here: the main thread never blocks on it.
      if (!mbPrimeThreadStopping) {
        mPendingRequest = PendingKeyRequest{GetCurrRoomID(), userId};
        Log("the key request waits for the prime");
      }
      return;
    }
    prime = mvecPrime;
  }
  SendKeyRequest(userId, prime);
}

// ---------------------------------------------------------------------------
// Prime thread

unsigned CRoomKernel::PrimeThread(STRU_THREAD_CONTEXT* apContext) {
  static_cast<CRoomKernel*>(apContext->mpArgument)->MakePrime();
  return 0;
}

void CRoomKernel::MakePrime() {
  if (mPrimeGate) mPrimeGate();
  mpKeyExchange->InitDigest();
  CKeyExchange::Buffer prime;
  int words = 0;
  mpKeyExchange->MakePrime(prime, words);
  assert(words == CKeyExchange::kWords &&
         prime.size() == static_cast<std::size_t>(CKeyExchange::kValueBytes));
  std::optional<PendingKeyRequest> pending;
  {
    COAutoLock guard(&mPrimeLock);
    mvecPrime = prime;
    if (!mbPrimeThreadStopping) pending = std::exchange(mPendingRequest, std::nullopt);
  }
  // Sent outside the lock; StopPrimeThread joins this thread, so the send is
  // over before the connection can go away.
  if (pending) {
    if (pending->miRoomId == GetCurrRoomID()) {
      SendKeyRequest(pending->mi64UserId, prime);
    } else {
      Log("dropped the waiting key request: room %d is no longer current", pending->miRoomId);
    }
  }
  CKeyExchange::FreeBuffer(prime);
}

void CRoomKernel::SendKeyRequest(std::int64_t ai64UserId, const std::vector<std::uint8_t>& aPrime) {
  STRU_ZELL_CL_CRS_KEY_EXCHANGE_ID request;
  request.muiKind = STRU_ZELL_CL_CRS_KEY_EXCHANGE_ID::kOpen;
  request.mi64UserId = ai64UserId;
  request.muiWordCount = CKeyExchange::kWords;
  request.mvecValue = aPrime;
  AutoSendPack(request);
}
