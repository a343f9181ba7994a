/*
 * Runs a client's control conversation with a room media server through one endpoint: joins,
 * leaves, alives, receive-state changes and mic-notice answers go out as control packets, and the
 * server's answers come back as events for one registered callback. Join, OpenAndJoin or Attach
 * must come first, since every send reads the endpoint, user id, token and current server they
 * record; Disconnect undoes them through Reset. Received packets flow OnControlPacket, OnControl,
 * a handler, then AnswerStep under mLock and Carry outside it. A background alive thread runs
 * passes on a 50 ms grid that repeat joins while a join window is open, run the silent-link watch
 * and send periodic alives. Shared state is split over mLock, mCounterLock, mTickLock and
 * mThreadLock, and no callback is ever raised with one of them held.
 */
#include "avs/server/RtpCommunication.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <exception>
#include <system_error>

#include "avs/HostRecords.h"
#include "avs/base/ByteOrder.h"
#include "avs/base/Log.h"
#include "avs/rtp/RtpFormat.h"
#include "avs/server/ControlPackets.h"
#include "avs/session/IEndPoint.h"
#include "avs/transfer/SequenceNumber.h"

namespace avs {
namespace {

// Sendings of each packet: copies at each sending, and sendings in all (2
// or more ask the server for an acknowledgement).
constexpr std::int32_t kJoinCopies = 1;
// Joins and leaves ask for acknowledgement, and a join is repeated again by each alive pass while
// its window is open.
constexpr std::int32_t kJoinAttempts = 3;
constexpr std::int32_t kLeaveAttempts = 3;
// Alives go once without acknowledgement; the server's alive answer is itself what ends a
// silent-link watch.
constexpr std::int32_t kAliveAttempts = 1;
// A receive-state change goes out as 10 copies at each sending, so a single lost datagram does not
// lose the change.
constexpr std::int32_t kRecvStateCopies = 10;
constexpr std::int32_t kRecvStateAttempts = 3;
constexpr std::int32_t kMicNotifyAttempts = 0;

// The direct flag given to every control send and session address made here; it is always 0.
constexpr std::uint8_t kNotDirect = 0;
// How soon the alive thread looks again when another thread was running
// the passes; otherwise it sleeps until the next pass of the 50 ms grid is
// due, since waking in between only to find nothing due was most of what
// an idle room cost.
constexpr std::chrono::milliseconds kAliveLookEvery(10);
// OpenAndJoin's first join check after the one it starts with.
constexpr std::int64_t kOpenJoinFirstCheckMs = 10;
// The wait for a join state wakes at least this often, so that the elapsed time is checked on the
// engine's clock even when no answer arrives.
constexpr std::chrono::milliseconds kOpenJoinLookEvery(10);

// A field of a host record, which need not end inside it.
template <std::size_t N>
std::string FieldText(const char (&aField)[N]) {
  // strnlen stops at N, so a field filled to its last byte gives N characters and nothing past the
  // field is read.
  return std::string(aField, strnlen(aField, N));
}

void ApplyProxy(IEndPoint& aEndPoint, const STRU_PROXY_INFO& aProxy) {
  // The temporary strings live until SetProxy returns, at the end of the full expression, so the
  // pointers stay valid for the call.
  aEndPoint.SetProxy(aProxy.mbyProxyType, FieldText(aProxy.mszHost).c_str(), aProxy.mwPort,
                     FieldText(aProxy.mszUser).c_str(), FieldText(aProxy.mszPassword).c_str());
}

}  // namespace

CRtpCommunication::CRtpCommunication(const SEnv& aEnv) : mEnv(aEnv) { Reset(); }

CRtpCommunication::~CRtpCommunication() {
  // Attachment is read under mLock, but Disconnect is called with the lock released, because
  // Disconnect takes mLock itself.
  bool attached = false;
  {
    std::lock_guard<std::mutex> lock(mLock);
    attached = mpEndPoint != nullptr;
  }
  if (attached) Disconnect();
  // Also runs when nothing was attached, so an alive thread is stopped and joined before any
  // member is destroyed.
  AliveConnectStop();
  // An alive thread stopped from its own event callback was let go; it
  // still finishes its pass in this object.
  std::unique_lock<std::mutex> lock(mThreadLock);
  // miLiveThreads counts every thread that started and has not yet left AliveLoop, detached ones
  // included, so no member is destroyed while one of them still runs.
  mThreadEnded.wait(lock, [this] { return miLiveThreads == 0; });
}

void CRtpCommunication::SetEventCallBack(TransferEventCallback apCallback, void* apContext) {
  std::lock_guard<std::mutex> lock(mLock);
  mpCallback = apCallback;
  mpCallbackContext = apContext;
}

// Switches joins back to the plain form; the stored name is cleared so a later SetLoginName starts
// from zeros.
void CRtpCommunication::SetToken(std::uint32_t auiToken) {
  std::lock_guard<std::mutex> lock(mLock);
  muiToken = auiToken;
  mName.fill(0);
  mbNameMode = false;
}

void CRtpCommunication::SetLoginName(std::uint32_t auiToken, const char* apName,
                                     std::uint32_t auiExtraValue) {
  std::lock_guard<std::mutex> lock(mLock);
  muiToken = auiToken;
  muiExtraValue = auiExtraValue;
  mName.fill(0);
  // One byte stays zero, so the server always finds the name's end.
  if (apName != nullptr) std::memcpy(mName.data(), apName, strnlen(apName, mName.size() - 1));
  mbNameMode = true;
}

std::uint32_t CRtpCommunication::GetToken() {
  std::lock_guard<std::mutex> lock(mLock);
  return muiToken;
}

// True only after a state-1 answer from the current server while a join window was open, or after
// a successful OpenAndJoin.
bool CRtpCommunication::IsAttached() {
  std::lock_guard<std::mutex> lock(mLock);
  return mbAttached;
}

bool CRtpCommunication::CurrentServer(std::string* apAddress, std::uint16_t* apPort) {
  std::lock_guard<std::mutex> lock(mLock);
  // Reset clears mCurrent, so an empty address means no server is recorded.
  if (mCurrent.mstrAddress.empty()) return false;
  if (apAddress != nullptr) *apAddress = mCurrent.mstrAddress;
  if (apPort != nullptr) *apPort = mCurrent.musPort;
  return true;
}

std::uint16_t CRtpCommunication::JoinState() {
  std::lock_guard<std::mutex> lock(mLock);
  return musJoinState;
}

bool CRtpCommunication::IsServerText(const char* apServer) {
  // strnlen with a limit of 20 never reads past 20 bytes: a 19-character text passes, and any
  // longer text yields 20 and fails.
  return apServer != nullptr && strnlen(apServer, kMaxServerText + 1) <= kMaxServerText;
}

// The two locks are taken one after the other and never nested. The callback and its context are
// not touched, which keeps them over Disconnect.
void CRtpCommunication::Reset() {
  {
    std::lock_guard<std::mutex> lock(mLock);
    mbAttached = false;
    mbNameMode = false;
    muiToken = 0;
    mpEndPoint = nullptr;
    mui64UserId = 0;
    mLastMicNotice.reset();
    musJoinState = 0;
    mCurrent = {};
    miJoinCountdownMs = 0;
    miWatchCountdownMs = 0;
    mbTokenNoticeReceived = false;
    muiFewPacketsReports = 0;
    mbWatchActive = false;
  }
  std::lock_guard<std::mutex> lock(mCounterLock);
  // After a reset, the next change of each mic and kind carries number 1 again.
  mCounters.fill(0);
}

CRtpCommunication::SSendContext CRtpCommunication::SendContext() {
  // A snapshot taken under the lock, so that sends run with no lock held; the endpoint in it may
  // be null, which Send turns into false.
  std::lock_guard<std::mutex> lock(mLock);
  return {mpEndPoint, mui64UserId, muiToken, mCurrent};
}

template <typename Record>
bool CRtpCommunication::Send(IEndPoint* apEndPoint, const Record& aRecord, const SServer& aTo,
                             std::int32_t aiCopies, std::int32_t aiAttempts) {
  if (apEndPoint == nullptr) return false;
  std::array<std::uint8_t, kPacketBufferSize> buffer;
  // A negative length means the record could not be written into the 2048-byte buffer, and nothing
  // is sent.
  const std::int32_t length = SerializeControl(aRecord, buffer);
  if (length < 0) return false;
  return apEndPoint->SendControlPacket(
      aTo.mstrAddress.c_str(), aTo.musPort, kNotDirect,
      std::span<const std::uint8_t>(buffer.data(), static_cast<std::size_t>(length)), aiCopies,
      aiAttempts);
}

void CRtpCommunication::Raise(std::int32_t aiKind, const void* apData) {
  // Callback and context are copied under the lock and called outside it, so the callback may call
  // back into this object, even Disconnect.
  TransferEventCallback callback = nullptr;
  void* context = nullptr;
  {
    std::lock_guard<std::mutex> lock(mLock);
    callback = mpCallback;
    context = mpCallbackContext;
  }
  if (callback != nullptr) callback(context, aiKind, apData);
}

// ---------------------------------------------------------------------
// Joining and leaving

bool CRtpCommunication::Join(IEndPoint* apEndPoint, std::uint64_t aui64UserId,
                             const char* apServer, std::uint16_t ausPort,
                             const STRU_PROXY_INFO* apProxy, std::uint64_t aui64RoomId) {
  // Checked before any state changes, so a refused call leaves everything as it was.
  if (!IsServerText(apServer) || apEndPoint == nullptr) return false;
  bool first = false;
  {
    std::lock_guard<std::mutex> lock(mLock);
    // On a first join mTarget is cleared again below, so an empty target means no switch is
    // pending.
    mTarget = {apServer, ausPort};
    musJoinState = 0;
    // A later join gets the 150 s window; with 50 ms passes that is 3000 passes, of which the last
    // raises the time-out instead of repeating.
    miJoinCountdownMs = kSwitchJoinWindowMs;
    mbTokenNoticeReceived = false;
    // No endpoint recorded means this is the first join: it fixes the endpoint, the current server
    // and the user id for every later send.
    if (mpEndPoint == nullptr) {
      first = true;
      mpEndPoint = apEndPoint;
      mCurrent = {apServer, ausPort};
      miJoinCountdownMs = kFirstJoinWindowMs;
      mTarget = {};
      mui64UserId = aui64UserId;
    }
  }
  if (first) {
    apEndPoint->AddSession(aui64RoomId);
    apEndPoint->SetSessionAddress(aui64RoomId, apServer, ausPort, kNotDirect);
    // Without the alive thread nothing repeats the join or counts down its window.
    if (!StartAlive()) {
      LogLine(*mEnv.mpLog, "CRtpCommunication::Join: the alive thread could not start; the join "
                           "is sent once and not repeated");
    }
  }
  // Registered before the send, so an answer to this join already reaches OnControlPacket.
  apEndPoint->SetControlRecvCallBack(&CRtpCommunication::OnControlPacket, this);
  if (apProxy != nullptr) ApplyProxy(*apEndPoint, *apProxy);
  // SendJoinRq reads the endpoint from mpEndPoint, so a later join goes out through the first
  // join's endpoint.
  return SendJoinRq(apServer, ausPort);
}

bool CRtpCommunication::OpenAndJoin(IEndPoint* apEndPoint, std::uint64_t aui64UserId,
                                    std::uint64_t aui64RoomId, const char* apServer,
                                    std::uint16_t ausPort, const STRU_PROXY_INFO* apProxy) {
  if (!IsServerText(apServer) || apEndPoint == nullptr) return false;
  {
    std::lock_guard<std::mutex> lock(mLock);
    // Refused before any state changes, so an attached endpoint is not replaced.
    if (mpEndPoint != nullptr) return false;
    mCurrent = {apServer, ausPort};
    mpEndPoint = apEndPoint;
    mui64UserId = aui64UserId;
  }
  // Registered before the join check is sent, so the join-state answer that WaitForOpenJoin waits
  // for can arrive.
  apEndPoint->SetControlRecvCallBack(&CRtpCommunication::OnControlPacket, this);
  if (apProxy != nullptr) ApplyProxy(*apEndPoint, *apProxy);
  if (!apEndPoint->IsOpen() && !OpenOnRandomPort(*apEndPoint)) {
    // The endpoint is not open here, so Disconnect sends no leave; it only stops, forgets and
    // resets.
    Disconnect();
    return false;
  }
  apEndPoint->AddSession(aui64RoomId);
  apEndPoint->SetSessionAddress(aui64RoomId, apServer, ausPort, kNotDirect);
  // StartAlive runs only when the join was accepted; a failure of either undoes everything,
  // sending a leave since the endpoint is now open.
  if (!WaitForOpenJoin() || !StartAlive()) {
    Disconnect();
    return false;
  }
  std::lock_guard<std::mutex> lock(mLock);
  // Set here directly: AnswerStep attaches only while a join window is open, and OpenAndJoin opens
  // none.
  mbAttached = true;
  return true;
}

bool CRtpCommunication::OpenOnRandomPort(IEndPoint& aEndPoint) {
  // Seeded from the 32-bit tick count so that separate runs try different ports.
  mRandom.Seed(TickCount32(*mEnv.mpClock));
  for (int attempt = 0; attempt < kPortTries; ++attempt) {
    // Rand() % 500 keeps ports in 5000..5499; a value of 1234 gives 5234. A port may be tried
    // twice, and the loop stops after 100 tries.
    const auto port = static_cast<std::uint16_t>(kFirstPort + mRandom.Rand() % kPortRange);
    if (aEndPoint.Open(port)) return true;
  }
  return false;
}

bool CRtpCommunication::WaitForOpenJoin() {
  const std::int64_t start = mEnv.mpClock->NowMs();
  {
    std::lock_guard<std::mutex> lock(mLock);
    // Cleared first, so a state left from earlier cannot end the wait at once.
    musJoinState = 0;
  }
  if (!SendJoinCheck()) return false;
  // Checks go at once, at 10 ms, then every 400 ms: 410, 810 and so on up to the 3 s limit.
  std::int64_t nextCheckMs = kOpenJoinFirstCheckMs;
  std::unique_lock<std::mutex> lock(mLock);
  // Any nonzero state ends the wait, but only kAvsJoined gives true; a refusal ends it early with
  // false.
  while (musJoinState == 0) {
    const std::int64_t elapsed = mEnv.mpClock->NowMs() - start;
    if (elapsed >= kOpenJoinWaitMs) break;
    if (elapsed >= nextCheckMs) {
      while (nextCheckMs <= elapsed) nextCheckMs += kOpenJoinCheckEveryMs;
      // The lock is released for the send, since SendJoinCheck takes mLock through SendContext.
      lock.unlock();
      SendJoinCheck();
      lock.lock();
      continue;
    }
    // Waiting releases mLock, so OnControl can store the state and notify.
    mJoinStateChanged.wait_for(lock, kOpenJoinLookEvery);
  }
  return musJoinState == kAvsJoined;
}

bool CRtpCommunication::Attach(IEndPoint* apEndPoint, std::uint64_t aui64UserId,
                               std::uint64_t aui64RoomId, const char* apServer,
                               std::uint16_t ausPort) {
  // Registers no receive callback, starts no alive thread and leaves mbAttached false.
  if (!IsServerText(apServer) || apEndPoint == nullptr) return false;
  {
    std::lock_guard<std::mutex> lock(mLock);
    mCurrent = {apServer, ausPort};
    mpEndPoint = apEndPoint;
    mui64UserId = aui64UserId;
  }
  apEndPoint->AddSession(aui64RoomId);
  apEndPoint->SetSessionAddress(aui64RoomId, apServer, ausPort, kNotDirect);
  return true;
}

bool CRtpCommunication::Disconnect() {
  IEndPoint* endPoint = nullptr;
  {
    std::lock_guard<std::mutex> lock(mLock);
    endPoint = mpEndPoint;
  }
  // Nothing attached: true without touching the alive thread or the endpoint.
  if (endPoint == nullptr) return true;
  // The alive thread stops first, so no pass sends a join after the leave.
  AliveConnectStop();
  // The leave reads the user id, token and current server, so it must come before Reset clears
  // them.
  if (endPoint->IsOpen()) SendLeave();
  // Answers to the leave are of no use, and this object may go before the
  // endpoint does.
  endPoint->SetControlRecvCallBack(nullptr, nullptr);
  Reset();
  return true;
}

bool CRtpCommunication::SendJoinRq(const char* apServer, std::uint16_t ausPort) {
  if (apServer == nullptr) return false;
  IEndPoint* endPoint = nullptr;
  bool nameMode = false;
  // Both forms are filled under one lock, so the token, name and extra value come from the same
  // settings.
  STRU_AVS_JOIN_NAME_RQ named;
  STRU_AVS_JOIN_RQ plain;
  {
    std::lock_guard<std::mutex> lock(mLock);
    endPoint = mpEndPoint;
    nameMode = mbNameMode;
    named.mui64UserId = plain.mui64UserId = mui64UserId;
    named.musConstant = plain.musConstant = kAvsJoinConstant;
    named.muiToken = plain.muiToken = muiToken;
    std::copy(mName.begin(), mName.end(), named.mName);
    named.muiExtraValue = muiExtraValue;
  }
  const SServer to{apServer, ausPort};
  // The plain form is used while SetToken, not SetLoginName, was the last to set the token.
  if (!nameMode) return Send(endPoint, plain, to, kJoinCopies, kJoinAttempts);
  if (!Send(endPoint, named, to, kJoinCopies, kJoinAttempts)) {
    LogLine(*mEnv.mpLog, "CRtpCommunication::SendJoinRq700 发送数据包失败!");
    return false;
  }
  return true;
}

bool CRtpCommunication::SendJoinCheck() {
  // Always the plain form, sent to the current server whatever join form is set.
  const SSendContext context = SendContext();
  STRU_AVS_JOIN_RQ request;
  request.mui64UserId = context.mui64UserId;
  request.musConstant = kAvsJoinConstant;
  request.muiToken = context.muiToken;
  return Send(context.mpEndPoint, request, context.mCurrent, kJoinCopies, kJoinAttempts);
}

bool CRtpCommunication::SendLeave() {
  const SSendContext context = SendContext();
  STRU_AVS_LEAVE leave;
  leave.mui64UserId = context.mui64UserId;
  leave.muiToken = context.muiToken;
  return Send(context.mpEndPoint, leave, context.mCurrent, kJoinCopies, kLeaveAttempts);
}

bool CRtpCommunication::SendAlive(std::uint16_t ausKind) {
  const SSendContext context = SendContext();
  STRU_AVS_ALIVE alive;
  alive.mui64UserId = context.mui64UserId;
  alive.musKind = ausKind;
  alive.muiToken = context.muiToken;
  return Send(context.mpEndPoint, alive, context.mCurrent, kJoinCopies, kAliveAttempts);
}

bool CRtpCommunication::SendMicNotifyRS(std::uint16_t ausSequence) {
  const SSendContext context = SendContext();
  STRU_AVS_MIC_NOTIFY_RS answer;
  answer.mui64UserId = context.mui64UserId;
  answer.muiSequence = ausSequence;
  if (!Send(context.mpEndPoint, answer, context.mCurrent, kJoinCopies, kMicNotifyAttempts)) {
    LogLine(*mEnv.mpLog, "CRtpCommunication::SendMicNotifyRS 发送数据包失败!");
    return false;
  }
  return true;
}

bool CRtpCommunication::ChangeUserRecvState(std::uint32_t auiMic, std::uint32_t auiChannelId,
                                            std::uint32_t auiMediaKind, std::uint32_t auiState) {
  // Mics outside 1..3 and kinds outside audio..video are refused with a log line, so the counter
  // index stays inside the array.
  if (auiMic < 1 || auiMic > 3 || auiMediaKind < kAvsMediaAudio || auiMediaKind > kAvsMediaVideo) {
    LogLine(*mEnv.mpLog, "CRtpCommunication::ChangeUserRecvState 修改音视频状态失败！");
    return false;
  }
  // Each mic has two adjacent slots, one per kind: raising auiMic by 1 moves the index by 2.
  const std::size_t index = 2 * auiMic + auiMediaKind - 3;
  // The counter lock is held while SendContext takes mLock; no code here takes them in the other
  // order, since Reset and OnRecvStateAnswer take them one at a time.
  std::lock_guard<std::mutex> counterLock(mCounterLock);
  ++mCounters[index];
  const SSendContext context = SendContext();
  STRU_AVS_RECV_STATE_RQ change;
  change.mui64UserId = context.mui64UserId;
  change.muiMic = auiMic;
  change.muiChannelId = auiChannelId;
  change.muiMediaKind = auiMediaKind;
  change.muiState = auiState;
  // The number after the increment: the third change of a mic and kind carries 3, so a late answer
  // carrying 2 no longer raises event 7.
  change.muiCounter = static_cast<std::uint32_t>(mCounters[index]);
  return Send(context.mpEndPoint, change, context.mCurrent, kRecvStateCopies, kRecvStateAttempts);
}

std::int32_t CRtpCommunication::OnFewPackets() {
  std::lock_guard<std::mutex> lock(mLock);
  // Each report restarts the 1000 ms countdown, while reports keep counting until an alive answer
  // or the end of a watch clears them.
  mbWatchActive = true;
  miWatchCountdownMs = kWatchMs;
  ++muiFewPacketsReports;
  return 0;
}

// ---------------------------------------------------------------------
// The alive thread

bool CRtpCommunication::StartAlive() {
  // Any earlier thread is stopped first, so at most one thread is owned at a time; called from
  // inside a pass, the old thread is detached instead of joined.
  AliveConnectStop();
  // Recursive, because an event raised in a pass may start a new thread while that pass holds the
  // lock; the grid is reset with no pass running.
  std::lock_guard<std::recursive_mutex> tick(mTickLock);
  // Passes belonging to an older generation stop at their next check in RunAlivePasses.
  const std::uint64_t generation = ++mui64AliveGeneration;
  // Each pass follows a sleep: the first is one period from now.
  mAliveGrid = CPeriodGrid(kAlivePassMs, mEnv.mpClock->NowMs() + kAlivePassMs);
  mui64AlivePasses = 0;
  mbAliveRunning.store(true);
  // Shared by the thread and the object, so the stop signal stays alive for whichever of them
  // lasts longer.
  auto run = std::make_shared<SAliveRun>();
  std::lock_guard<std::mutex> lock(mThreadLock);
  // Counted before the thread starts, so the destructor cannot see zero while it is starting;
  // undone below when std::thread throws.
  ++miLiveThreads;
  try {
    mAliveThread = std::thread(&CRtpCommunication::AliveLoop, this, run, generation);
  } catch (const std::system_error&) {
    --miLiveThreads;
    mbAliveRunning.store(false);
    return false;
  }
  mpAliveRun = std::move(run);
  return true;
}

void CRtpCommunication::AliveConnectStop() {
  // The flag and the generation change first, so a pass loop running on another thread stops after
  // the pass at hand.
  mbAliveRunning.store(false);
  ++mui64AliveGeneration;
  std::thread thread;
  std::shared_ptr<SAliveRun> run;
  {
    std::lock_guard<std::mutex> lock(mThreadLock);
    // The handles are taken out under mThreadLock but joined outside it, since a thread that ends
    // takes mThreadLock to count itself out.
    thread = std::move(mAliveThread);
    run = std::move(mpAliveRun);
  }
  // No thread was started, or another call already took it.
  if (!thread.joinable()) return;
  {
    std::lock_guard<std::mutex> lock(run->mLock);
    // Set under the run's lock, so the thread's predicate wait cannot miss it.
    run->mbStop = true;
  }
  run->mWake.notify_all();
  bool joined = false;
  // A thread cannot join itself; called from the alive thread's own callback, it is detached and
  // sees mbStop once the pass returns.
  if (thread.get_id() != std::this_thread::get_id()) {
    try {
      thread.join();
      joined = true;
    } catch (const std::system_error&) {
    }
  }
  if (!joined) {
    LogLine(*mEnv.mpLog, "CRtpCommunication::AliveConnectStop mhAliveThread 线程退出失败");
    // It ends after the pass at hand; the destructor waits for it.
    thread.detach();
  }
}

void CRtpCommunication::AliveLoop(std::shared_ptr<SAliveRun> apRun,
                                  std::uint64_t aui64Generation) {
  {
    std::unique_lock<std::mutex> lock(apRun->mLock);
    // The first sleep is a full period, which matches the grid's first pass one period after the
    // start.
    std::chrono::milliseconds sleep(kAlivePassMs);
    while (!apRun->mbStop) {
      // The predicate makes a stop that came before the wait end the loop at once.
      if (apRun->mWake.wait_for(lock, sleep, [&] { return apRun->mbStop; })) break;
      // The run lock is released during the passes, so a stopper can set mbStop without waiting
      // for a pass.
      lock.unlock();
      // Used when another thread holds mTickLock: this thread looks again in 10 ms instead of
      // blocking.
      sleep = kAliveLookEvery;
      {
        // A thread that runs passes already does this thread's work; never
        // wait for it, since it may be waiting to stop this thread.
        std::unique_lock<std::recursive_mutex> tick(mTickLock, std::try_to_lock);
        // try_to_lock never blocks: the holder may be a thread stopping this one, which would
        // otherwise wait forever.
        if (tick.owns_lock()) {
          RunAlivePasses(aui64Generation);
          sleep = std::chrono::milliseconds(AliveSleepMs());
        }
      }
      lock.lock();
    }
  }
  // The thread's last use of the object, which lets the destructor go on.
  std::lock_guard<std::mutex> lock(mThreadLock);
  --miLiveThreads;
  mThreadEnded.notify_all();
}

void CRtpCommunication::AliveTick() {
  std::lock_guard<std::recursive_mutex> tick(mTickLock);
  // Uses the current generation; after a stop mbAliveRunning is false and no pass runs.
  RunAlivePasses(mui64AliveGeneration.load());
}

void CRtpCommunication::RunAlivePasses(std::uint64_t aui64Generation) {
  // The time is read once, before the loop.
  const std::int64_t now = mEnv.mpClock->NowMs();
  // Running state and generation are checked before each pass, so a stop or restart raised from an
  // event inside a pass ends this loop.
  while (mbAliveRunning.load() && mui64AliveGeneration.load() == aui64Generation &&
         mAliveGrid.Due(now)) {
    // Exceptions are logged and the loop goes on; one escaping a std::thread's function would end
    // the program.
    try {
      AlivePass();
    } catch (const std::exception& error) {
      LogLine(*mEnv.mpLog, "CRtpCommunication: an alive pass failed: %s", error.what());
    }
  }
}

std::int64_t CRtpCommunication::AliveSleepMs() {
  std::lock_guard<std::recursive_mutex> tick(mTickLock);
  // A clock that went back cannot stall the passes.
  return std::clamp<std::int64_t>(mAliveGrid.SleepMs(mEnv.mpClock->NowMs()), 1, kAlivePassMs);
}

void CRtpCommunication::AlivePass() {
  // Every 200th pass, 200 × 50 ms = 10 s, sends the regular alive.
  const bool regularAlive = ++mui64AlivePasses % kRegularAlivePasses == 0;
  std::optional<SServer> joinTo;
  bool joinWindowEnded = false;
  bool watchAlive = false;
  bool linkLost = false;
  {
    std::lock_guard<std::mutex> lock(mLock);
    // The countdown runs only while no state has come: a 3000 ms window lasts 60 passes, 59 of
    // them repeating the join and the last raising the time-out.
    if (miJoinCountdownMs > 0 && musJoinState == 0) {
      miJoinCountdownMs -= kAlivePassMs;
      if (miJoinCountdownMs <= 0) {
        miJoinCountdownMs = 0;
        joinWindowEnded = true;
      } else {
        // Once attached, repeats go to the switch target; before that, to the current server.
        joinTo = mbAttached ? mTarget : mCurrent;
      }
    }
    if (miWatchCountdownMs > 0 && mbWatchActive) {
      // Steps of 50 from 1000 reach 900, 600 and 300, the multiples of 300 that send a watch
      // alive; reaching 0 ends the watch.
      miWatchCountdownMs -= kAlivePassMs;
      if (miWatchCountdownMs <= 0) {
        miWatchCountdownMs = 0;
        mbWatchActive = false;
        // A lost link needs a token notice since the join and at least 3 reports; the count is
        // cleared so the next watch starts from zero.
        if (mbTokenNoticeReceived && muiFewPacketsReports >= kLinkLostReports) {
          muiFewPacketsReports = 0;
          linkLost = true;
        }
      } else {
        watchAlive = miWatchCountdownMs % kWatchAliveEveryMs == 0;
      }
    }
  }
  // Sends and events use the values copied above and run with mLock released.
  if (joinTo) SendJoinRq(joinTo->mstrAddress.c_str(), joinTo->musPort);
  if (joinWindowEnded) {
    // A copy: an answer that lands now must not turn a time-out into a join.
    const std::uint16_t timedOut = 0;
    Raise(kAvsEventJoinState, &timedOut);
  }
  if (watchAlive) SendAlive(kAvsAliveWatch);
  if (linkLost) {
    const std::uint16_t watchActive = 0;
    Raise(kAvsEventLinkLost, &watchActive);
  }
  if (regularAlive) SendAlive(kAvsAliveRegular);
}

// ---------------------------------------------------------------------
// Received packets

void CRtpCommunication::OnControlPacket(void* apUser, const std::uint8_t* apPayload,
                                        std::int32_t aiLength, std::uint16_t ausSequence,
                                        const char* apAddress, std::uint16_t ausPort,
                                        std::uint8_t /*aucDirect*/, std::uint8_t aucPayloadType) {
  // A null payload is accepted only with length 0, which gives an empty span.
  if (apUser == nullptr || aiLength < 0 || (apPayload == nullptr && aiLength > 0)) return;
  auto* self = static_cast<CRtpCommunication*>(apUser);
  // Parse failures are logged here and never thrown into the transfer layer's receive thread.
  try {
    self->OnControl(std::span<const std::uint8_t>(apPayload, static_cast<std::size_t>(aiLength)),
                    ausSequence, SServer{apAddress != nullptr ? apAddress : "", ausPort},
                    aucPayloadType);
  } catch (const std::exception& error) {
    LogLine(*self->mEnv.mpLog, "CRtpCommunication: dropped a control packet from %s:%u: %s",
            apAddress != nullptr ? apAddress : "?", static_cast<unsigned>(ausPort), error.what());
  }
}

void CRtpCommunication::OnControl(std::span<const std::uint8_t> aPayload,
                                  std::uint16_t ausSequence, const SServer& aSource,
                                  std::uint8_t aucPayloadType) {
  // Mic notices are told apart by payload type before the length check, so even an empty notice is
  // answered.
  if (aucPayloadType == rtp::kPayloadTypeMicNotice) {
    OnMicNotice(aPayload, ausSequence);
    return;
  }
  if (aPayload.size() < sizeof(std::uint16_t)) return;
  // The first two bytes, little-endian, name the control packet.
  const std::uint16_t type = LoadLittle<std::uint16_t>(aPayload.data());
  switch (type) {
    case kAvsJoinState: {
      STRU_AVS_JOIN_STATE state;
      if (DeserializeControl(state, aPayload) < 0) {
        LogDropped(type, aPayload.size(), aSource);
        return;
      }
      std::lock_guard<std::mutex> lock(mLock);
      // The state is stored only while an endpoint is attached and only for this user; no event is
      // raised here, but WaitForOpenJoin is woken.
      if (mpEndPoint != nullptr && state.mui64UserId == mui64UserId) {
        musJoinState = state.musJoinState;
        mJoinStateChanged.notify_all();
      }
      return;
    }
    case kAvsJoinRs:
    case kAvsJoinNameRs:
      OnJoinAnswer(aPayload, aSource);
      return;
    case kAvsAliveRs: {
      STRU_AVS_ALIVE_RS answer;
      if (DeserializeControl(answer, aPayload) < 0) {
        LogDropped(type, aPayload.size(), aSource);
        return;
      }
      std::lock_guard<std::mutex> lock(mLock);
      // The answer ends a running watch and clears the report count, so the watch cannot lead to a
      // lost link.
      if (miWatchCountdownMs > 0) {
        mbWatchActive = false;
        miWatchCountdownMs = 0;
        muiFewPacketsReports = 0;
      }
      return;
    }
    case kAvsTokenNotify:
      OnTokenNotice(aPayload, aSource);
      return;
    case kAvsRecvStateRs:
      OnRecvStateAnswer(aPayload);
      return;
    default:
      return;
  }
}

void CRtpCommunication::OnMicNotice(std::span<const std::uint8_t> aPayload,
                                    std::uint16_t ausSequence) {
  bool newer = false;
  {
    std::lock_guard<std::mutex> lock(mLock);
    // The first notice after a reset is taken whatever its number; later ones only when
    // IsNewerSequence ranks them after the last.
    if (!mLastMicNotice || IsNewerSequence(ausSequence, *mLastMicNotice)) {
      mLastMicNotice = ausSequence;
      newer = true;
    }
  }
  if (newer) {
    // Points into the received payload, so the data is valid during the callback only.
    const STRU_AVS_MIC_NOTICE_INFO notice{aPayload.data(), static_cast<std::int32_t>(aPayload.size()),
                                          ausSequence};
    Raise(kAvsEventMicNotice, &notice);
  }
  // Every copy is answered: the server resends until it hears from us.
  SendMicNotifyRS(ausSequence);
}

void CRtpCommunication::OnJoinAnswer(std::span<const std::uint8_t> aPayload,
                                     const SServer& aSource) {
  bool nameMode = false;
  {
    std::lock_guard<std::mutex> lock(mLock);
    // Answers that come when nothing is attached are dropped before parsing.
    if (mpEndPoint == nullptr) return;
    nameMode = mbNameMode;
  }
  std::uint64_t userId = 0;
  std::uint32_t token = 0;
  std::uint16_t state = 0;
  // The layout follows the join form, not the packet type.
  if (nameMode) {
    STRU_AVS_JOIN_NAME_RS answer;
    if (DeserializeControl(answer, aPayload) < 0) {
      LogDropped(LoadLittle<std::uint16_t>(aPayload.data()), aPayload.size(), aSource);
      return;
    }
    userId = answer.mui64UserId;
    token = answer.muiToken;
    state = static_cast<std::uint16_t>(answer.muiJoinState);
  } else {
    STRU_AVS_JOIN_RS answer;
    if (DeserializeControl(answer, aPayload) < 0) {
      LogDropped(LoadLittle<std::uint16_t>(aPayload.data()), aPayload.size(), aSource);
      return;
    }
    userId = answer.mui64UserId;
    token = answer.muiToken;
    state = answer.musJoinState;
  }
  SAnswerOutcome outcome;
  {
    std::lock_guard<std::mutex> lock(mLock);
    // The token is compared only for the plain form; named answers never raise a mismatch.
    outcome = AnswerStep(userId, token, state, !nameMode, aSource);
  }
  Carry(outcome);
}

void CRtpCommunication::OnTokenNotice(std::span<const std::uint8_t> aPayload,
                                      const SServer& aSource) {
  STRU_AVS_TOKEN_NOTIFY notice;
  if (DeserializeControl(notice, aPayload) < 0) {
    LogDropped(kAvsTokenNotify, aPayload.size(), aSource);
    return;
  }
  SAnswerOutcome outcome;
  {
    std::lock_guard<std::mutex> lock(mLock);
    if (mpEndPoint == nullptr) return;
    // The token is the user's pass to the room's media: only the server
    // this connection joins may change it, and only for this user.
    const bool fromOurServer = aSource == mCurrent || (!mTarget.mstrAddress.empty() && aSource == mTarget);
    if (notice.mui64UserId != mui64UserId || !fromOurServer) {
      LogLine(*mEnv.mpLog,
              "CRtpCommunication: ignored a token notice for user %llu from %s:%u; this connection "
              "is user %llu at %s:%u",
              static_cast<unsigned long long>(notice.mui64UserId), aSource.mstrAddress.c_str(),
              static_cast<unsigned>(aSource.musPort), static_cast<unsigned long long>(mui64UserId),
              mCurrent.mstrAddress.c_str(), static_cast<unsigned>(mCurrent.musPort));
      return;
    }
    // Stored before AnswerStep, so AnswerStep finds the tokens equal and a token notice never
    // raises a mismatch.
    muiToken = notice.muiNewToken;
    outcome = AnswerStep(notice.mui64UserId, notice.muiNewToken, notice.musJoinState, !mbNameMode,
                         aSource);
    // Set last; from now on the silent-link watch may judge the link lost.
    mbTokenNoticeReceived = true;
  }
  Carry(outcome);
}

CRtpCommunication::SAnswerOutcome CRtpCommunication::AnswerStep(std::uint64_t aui64UserId,
                                                                std::uint32_t auiToken,
                                                                std::uint16_t ausState,
                                                                bool abCheckToken,
                                                                const SServer& aSource) {
  SAnswerOutcome outcome;
  // An answer for another user gives an empty outcome and leaves the state unchanged.
  if (aui64UserId != mui64UserId) return outcome;
  // A mismatch is reported only for a joined state, and that state is not stored.
  if (abCheckToken && auiToken != muiToken && ausState == kAvsJoined) {
    outcome.mbTokenMismatch = true;
    return outcome;
  }
  // Closing the window stops the repeats. With window open and state 0, a state-1 answer raises
  // event 3; a duplicate state-1 answer after it matches the stored state and raises nothing.
  if (ausState != musJoinState && miJoinCountdownMs > 0) {
    miJoinCountdownMs = 0;
    if (ausState == kAvsJoined) {
      // A joined answer from neither server raises event 3, with no attach and no leave.
      if (aSource == mCurrent) {
        mbAttached = true;
      } else if (aSource == mTarget) {
        // SendLeave goes to mCurrent, so the leave reaches the server being left, not the target.
        outcome.mbLeave = true;
      }
    }
    outcome.mJoinEvent = ausState;
  }
  // Stored for every answer that is not a mismatch, even with the window closed.
  musJoinState = ausState;
  mJoinStateChanged.notify_all();
  return outcome;
}

void CRtpCommunication::Carry(const SAnswerOutcome& aOutcome) {
  // The mismatch event comes first, then the leave, then the join event.
  if (aOutcome.mbTokenMismatch) {
    const std::uint16_t state = kAvsJoined;
    Raise(kAvsEventTokenMismatch, &state);
  }
  if (aOutcome.mbLeave) SendLeave();
  if (aOutcome.mJoinEvent) {
    const std::uint16_t state = *aOutcome.mJoinEvent;
    Raise(kAvsEventJoinState, &state);
  }
}

void CRtpCommunication::OnRecvStateAnswer(std::span<const std::uint8_t> aPayload) {
  STRU_AVS_RECV_STATE_RS answer;
  if (DeserializeControl(answer, aPayload) < 0) {
    LogLine(*mEnv.mpLog, "CRtpCommunication: dropped receive-state answer of %zu bytes; it has 30",
            aPayload.size());
    return;
  }
  {
    std::lock_guard<std::mutex> lock(mLock);
    // Answers for another user are dropped.
    if (answer.mui64UserId != mui64UserId) return;
  }
  std::int64_t counter = 0;
  // Computed as a signed value and checked against the array bounds, because mic and kind come
  // from the network.
  const std::int64_t index = 2 * static_cast<std::int64_t>(answer.muiMic) +
                             static_cast<std::int64_t>(answer.muiMediaKind) - 3;
  {
    std::lock_guard<std::mutex> lock(mCounterLock);
    if (index >= 0 && index < static_cast<std::int64_t>(mCounters.size())) {
      counter = mCounters[static_cast<std::size_t>(index)];
    }
  }
  // Only an answer carrying the latest number of its mic and kind raises event 7.
  if (answer.muiCounter != static_cast<std::uint32_t>(counter)) return;
  const STRU_AVS_RECV_STATE_INFO info{answer.mui64UserId, answer.muiMic, answer.muiChannelId,
                                      answer.muiMediaKind, answer.muiState};
  Raise(kAvsEventRecvState, &info);
}

void CRtpCommunication::LogDropped(std::uint16_t ausType, std::size_t auiLength,
                                   const SServer& aSource) {
  // Used when a known packet type is too short for its layout.
  LogLine(*mEnv.mpLog,
          "CRtpCommunication: dropped control packet %u of %zu bytes from %s:%u: shorter than its "
          "layout",
          static_cast<unsigned>(ausType), auiLength, aSource.mstrAddress.c_str(),
          static_cast<unsigned>(aSource.musPort));
}

}  // namespace avs
