/*
 * Implements the transfer layer's datagram path on top of a data transfer and a peer manager. Open
 * starts both and then a time thread; each pass of that thread runs the resend sweep, the loss
 * scan and the few-media-packets check, then sleeps until the next one is due. On the receive
 * side, AcceptsSource decides from the destination list, the sighting list and the peer manager
 * which sources get in. OnRecv then answers repair requests, passes media through the peer
 * manager's receive buffers and hands what remains to the receive handler. The callback pair, the
 * destination lists and the period start each sit under their own mutex, so a send, a receive and
 * a pass can overlap.
 */
#include "avs/transfer/ZellTransfer.h"

#include <arpa/inet.h>

#include <algorithm>
#include <bit>
#include <chrono>
#include <exception>
#include <system_error>

#include "avs/base/Log.h"
#include "avs/base/Random.h"
#include "avs/net/NetAddress.h"
#include "avs/rtp/RtpFormat.h"
#include "avs/rtp/RtpPacket.h"
#include "avs/transfer/RepairFormat.h"

namespace avs {
namespace {

// The reliable sequence counter starts below this.
constexpr std::int32_t kSequenceStartRange = 10000;
// Media packets at or below this payload type are kept for repair; 99 is
// forward error correction, which is never repaired.
constexpr std::uint8_t kLastRepairedPayloadType = 98;

// The address fills bits 16 to 47 and the port the low 16 bits, so address 1 on port 5 gives
// 65541; IsServerAddress recovers the address by shifting right 16.
std::uint64_t SourceKey(std::uint32_t auiAddress, std::uint16_t ausPort) {
  return static_cast<std::uint64_t>(auiAddress) << 16 | ausPort;
}

// The number of a dotted source text as the transport reports it; 0 for
// anything else.
std::uint32_t SourceAddress(const char* apAddress) {
  in_addr address{};
  if (apAddress == nullptr || inet_pton(AF_INET, apAddress, &address) != 1) return 0;
  return address.s_addr;
}

}  // namespace

// The data transfer gets its reliable sequence start as the random draw modulo
// kSequenceStartRange.
CZellTransfer::CZellTransfer(const SEnv& aEnv, CRandom& aRandom)
    : mEnv(aEnv), mDataTransfer(aEnv, aRandom.Rand() % kSequenceStartRange), mPeers(aEnv) {}

CZellTransfer::~CZellTransfer() { Close(); }

void CZellTransfer::SetRecvHandler(TransferRecvHandler apHandler, void* apContext) {
  std::lock_guard<std::mutex> lock(mCallbackLock);
  mpRecvHandler = apHandler;
  mpRecvContext = apContext;
}

void CZellTransfer::SetEventCallBack(TransferEventCallback apCallback, void* apContext) {
  std::lock_guard<std::mutex> lock(mCallbackLock);
  mpEventCallback = apCallback;
  mpEventContext = apContext;
}

std::int32_t CZellTransfer::FireEvent(std::int32_t aiKind, const void* apData) {
  // The pair is copied under the lock and called outside it, so the callback may itself call
  // SetEventCallBack without deadlocking.
  TransferEventCallback callback = nullptr;
  void* context = nullptr;
  {
    std::lock_guard<std::mutex> lock(mCallbackLock);
    callback = mpEventCallback;
    context = mpEventContext;
  }
  return callback != nullptr ? callback(context, aiKind, apData) : 0;
}

bool CZellTransfer::Open(IUDP* apTransport) {
  if (apTransport == nullptr) return false;
  if (mbOpen.load()) return true;
  // The data transfer must be open before the peer manager starts on it; Close undoes whichever of
  // the two got started.
  if (!mDataTransfer.Open(this, apTransport) || !mPeers.Start(&mDataTransfer)) {
    Close();
    return false;
  }
  {
    std::lock_guard<std::mutex> lock(mTickLock);
    // Setting the period start before the thread runs means the first few-packets check comes just
    // over 5 s after Open, not at once.
    miPeriodStartMs = mEnv.mpClock->NowMs();
  }
  miMediaPackets.store(0);
  {
    std::lock_guard<std::mutex> lock(mTimeLock);
    // The stop flag is cleared so that an Open after Close can run the time thread again.
    mbStopTime = false;
  }
  // mbOpen is set before the thread starts, otherwise its first TimeTick would return without
  // doing anything.
  mbOpen.store(true);
  try {
    mTimeThread = std::thread(&CZellTransfer::TimeLoop, this);
  } catch (const std::system_error& error) {
    LogLine(*mEnv.mpLog, "CZellTransfer::Open: the time thread could not start: %s", error.what());
    Close();
    return false;
  }
  return true;
}

void CZellTransfer::StopTimeThread() {
  // Cleared first, so sends and AddPeer-style calls are refused and a pass already waiting on
  // mTickLock returns early.
  mbOpen.store(false);
  {
    std::lock_guard<std::mutex> lock(mTimeLock);
    // Set under mTimeLock so the wait's predicate in TimeLoop cannot miss it between its check and
    // its sleep.
    mbStopTime = true;
  }
  mTimeWake.notify_all();
  if (mTimeThread.joinable()) {
    try {
      mTimeThread.join();
    } catch (const std::system_error&) {
      LogLine(*mEnv.mpLog, "CZellTransfer::Close mhTimeThread 线程退出失败");
      // If the join fails, the thread is detached so that destroying the std::thread does not call
      // std::terminate.
      mTimeThread.detach();
    }
  }
  mDataTransfer.StopReceive();
}

void CZellTransfer::Close() {
  StopTimeThread();
  mDataTransfer.Close();
  mPeers.Stop();
  std::lock_guard<std::mutex> lock(mDestinationLock);
  // Destinations are dropped so a later Open lets in only addresses it sends to itself.
  mDestinations.clear();
}

bool CZellTransfer::SendRtpData(const char* apAddress, std::uint16_t ausPort,
                                std::uint8_t aucDirect, const CRtpPacket& aPacket) {
  if (!mbOpen.load()) {
    LogLine(*mEnv.mpLog, "CZellTransfer::SendRtpData: CDataTransfer is not open.");
    return false;
  }
  // The packet goes into the send stream's ring before it is sent, so a repair request arriving
  // right after the send can already be answered.
  if (aPacket.PayloadType() <= kLastRepairedPayloadType) mPeers.StoreSentPacket(aPacket);
  return mDataTransfer.OnSendData(
      std::span<const std::uint8_t>(aPacket.Data(), static_cast<std::size_t>(aPacket.Size())),
      apAddress, ausPort, aucDirect);
}

bool CZellTransfer::SendControlData(const char* apAddress, std::uint16_t ausPort,
                                    std::uint8_t aucDirect, std::span<const std::uint8_t> aPayload,
                                    std::int32_t aiCopies, std::int32_t aiAttempts) {
  if (!mbOpen.load()) return false;
  // The destination is remembered before sending, so the server's answer is let in even if it
  // comes back at once.
  RememberDestination(apAddress, ausPort);
  const STRU_RESEND_OPTION option{aiCopies, aiAttempts, reliable::kResendIntervalMs};
  return mDataTransfer.SendControlData(aPayload, apAddress, ausPort, aucDirect, &option);
}

bool CZellTransfer::SendRawData(std::span<const std::uint8_t> aData, const char* apAddress,
                                std::uint16_t ausPort, std::uint8_t aucDirect) {
  RememberDestination(apAddress, ausPort);
  return mDataTransfer.OnSendData(aData, apAddress, ausPort, aucDirect);
}

bool CZellTransfer::AddPeer(std::uint64_t aui64PeerId) {
  return mbOpen.load() && mPeers.AddPeer(aui64PeerId);
}

bool CZellTransfer::SetPeerAddress(std::uint64_t aui64PeerId, const char* apAddress,
                                   std::uint16_t ausPort, std::uint8_t aucDirect) {
  return mbOpen.load() && mPeers.SetPeerAddress(aui64PeerId, apAddress, ausPort, aucDirect);
}

void CZellTransfer::RemovePeer(std::uint64_t aui64PeerId) {
  if (mbOpen.load()) mPeers.RemovePeer(aui64PeerId);
}

bool CZellTransfer::AddRecvStream(std::uint64_t aui64PeerId, std::uint32_t auiSsrc,
                                  std::uint8_t aucKind, std::int32_t aiRingSize, bool abDeliver) {
  return mbOpen.load() && mPeers.AddRecvStream(aui64PeerId, auiSsrc, aucKind, aiRingSize, abDeliver);
}

void CZellTransfer::RemoveRecvStream(std::uint32_t auiSsrc) {
  if (mbOpen.load()) mPeers.RemoveRecvStream(auiSsrc);
}

bool CZellTransfer::AddSendStream(std::uint32_t auiSsrc, std::uint8_t aucKind,
                                  std::int32_t aiRingSize) {
  return mbOpen.load() && mPeers.AddSendStream(auiSsrc, aucKind, aiRingSize);
}

void CZellTransfer::RemoveSendStream(std::uint32_t auiSsrc) {
  if (mbOpen.load()) mPeers.RemoveSendStream(auiSsrc);
}

void CZellTransfer::TimeLoop() {
  std::unique_lock<std::mutex> lock(mTimeLock);
  std::chrono::milliseconds sleep(kTimeStepMs);
  while (!mbStopTime) {
    // A stop ends the sleep at once.
    if (mTimeWake.wait_for(lock, sleep, [this] { return mbStopTime; })) break;
    // The lock is released during the pass, so StopTimeThread can set the flag without waiting for
    // the pass to finish.
    lock.unlock();
    TimeTick();
    sleep = std::chrono::milliseconds(NextPassDelayMs());
    lock.lock();
  }
}

std::int64_t CZellTransfer::NextPassDelayMs() {
  // For example, at now = 1000, with the loss scan due at 1030, a sweep at 1300 and the period
  // started at 0 (check due at 5001), the sleep is 30 ms. If all are due before 1000, the clamp
  // makes it 1 ms.
  std::int64_t due = std::min(mPeers.NextLossScanMs(), mDataTransfer.NextSweepMs());
  {
    std::lock_guard<std::mutex> lock(mTickLock);
    // The check looks for a period strictly longer than its length.
    due = std::min(due, miPeriodStartMs + kFewPacketsPeriodMs + 1);
  }
  // A clock that went back cannot stall the scans; one overdue cannot spin.
  return std::clamp<std::int64_t>(due - mEnv.mpClock->NowMs(), 1, CPeerManager::kLossScanIntervalMs);
}

void CZellTransfer::TimeTick() {
  // Holding mTickLock through the pass keeps a test's pass and the thread's pass from interleaving
  // and guards miPeriodStartMs.
  std::lock_guard<std::mutex> lock(mTickLock);
  if (!mbOpen.load()) return;
  try {
    mDataTransfer.ResendSweep();
    mPeers.LossScan();
    const std::int64_t now = mEnv.mpClock->NowMs();
    // Strictly more than 5000 ms: a pass at exactly 5000 ms waits for the next one.
    if (now - miPeriodStartMs <= kFewPacketsPeriodMs) return;
    miPeriodStartMs = now;
    // exchange reads and resets the count in one step, so packets that arrive during the check
    // count toward the next period.
    const std::int64_t packets = miMediaPackets.exchange(0);
    const int streams =
        mPeers.CountRecvStreams(kStreamKindAudio) + mPeers.CountRecvStreams(kStreamKindVideo);
    // With two receive streams and 3 packets in the period, the event fires with 3. With no
    // receive streams, a quiet link raises nothing.
    if (streams > 0 && packets <= kFewPacketsLimit) FireEvent(kTransferEventFewMediaPackets, &packets);
  } catch (const std::exception& error) {
    // The pass is lost; the next one comes when due.
    LogLine(*mEnv.mpLog, "CZellTransfer: a pass of the time thread failed: %s", error.what());
  }
}

void CZellTransfer::RememberDestination(const char* apAddress, std::uint16_t ausPort) {
  std::uint32_t address = 0;
  // An address that does not resolve to IPv4 is not remembered, so answers from it stay refused.
  if (!ResolveIPv4(*mEnv.mpResolver, apAddress, &address)) return;
  const std::uint64_t key = SourceKey(address, ausPort);
  std::lock_guard<std::mutex> lock(mDestinationLock);
  // Removing the key and then appending it moves a repeated destination to the back, so the front
  // is always the least recently sent to; at 64 keys the front one goes.
  std::erase(mDestinations, key);
  if (mDestinations.size() >= kMaxDestinations) mDestinations.erase(mDestinations.begin());
  mDestinations.push_back(key);
}

bool CZellTransfer::IsDestination(std::uint64_t aui64Key) {
  std::lock_guard<std::mutex> lock(mDestinationLock);
  return std::find(mDestinations.begin(), mDestinations.end(), aui64Key) != mDestinations.end();
}

bool CZellTransfer::IsServerAddress(std::uint32_t auiAddress) {
  if (mPeers.IsPeerAddress(auiAddress)) return true;
  std::lock_guard<std::mutex> lock(mDestinationLock);
  return std::any_of(mDestinations.begin(), mDestinations.end(),
                     [auiAddress](std::uint64_t aui64Key) {
                       return static_cast<std::uint32_t>(aui64Key >> 16) == auiAddress;
                     });
}

bool CZellTransfer::FirstSight(std::uint64_t aui64Key) {
  std::lock_guard<std::mutex> lock(mDestinationLock);
  // mSightings shares mDestinationLock with the destination list.
  if (std::find(mSightings.begin(), mSightings.end(), aui64Key) != mSightings.end()) return false;
  // Once full, further ports are left to the doubling count: a flood from
  // many ports cannot grow the list or the log.
  if (mSightings.size() >= kMaxSightings) return false;
  mSightings.push_back(aui64Key);
  return true;
}

bool CZellTransfer::AcceptsSource(const char* apAddress, std::uint16_t ausPort) {
  const std::uint32_t address = SourceAddress(apAddress);
  if (address != 0 && (mPeers.IsPeerSource(address, ausPort) ||
                       IsDestination(SourceKey(address, ausPort)))) {
    return true;
  }
  if (address != 0 && IsServerAddress(address)) {
    // A joined media server answering from a port of its own choosing is
    // still refused, but an operator must be able to see it in the log.
    const std::uint64_t drops = muiServerPortDrops.fetch_add(1) + 1;
    // The first datagram from each new port is logged, and after that only counts that are powers
    // of two (1, 2, 4, 8, …), so count 5 is silent and count 8 is logged.
    if (FirstSight(SourceKey(address, ausPort)) || std::has_single_bit(drops)) {
      LogLine(*mEnv.mpLog,
              "CZellTransfer: dropped a datagram from %s:%u, the address of a media server but "
              "not a port it is known on (%llu so far)",
              apAddress, static_cast<unsigned>(ausPort), static_cast<unsigned long long>(drops));
    }
    return false;
  }
  const std::uint64_t drops = muiStrangerDrops.fetch_add(1) + 1;
  // One line per doubling: a flood cannot fill the log.
  if (std::has_single_bit(drops)) {
    LogLine(*mEnv.mpLog,
            "CZellTransfer: dropped a datagram from %s:%u, which is neither a peer nor an address "
            "sent to (%llu so far)",
            apAddress != nullptr ? apAddress : "?", static_cast<unsigned>(ausPort),
            static_cast<unsigned long long>(drops));
  }
  return false;
}

void CZellTransfer::OnRecv(CRtpPacket& aPacket, const char* apAddress, std::uint16_t ausPort,
                           std::uint8_t aucDirect) {
  const std::uint8_t payloadType = aPacket.PayloadType();
  if (payloadType == rtp::kPayloadTypePeerBufferNotice) {
    // Repair requests are handled here and never delivered: a well-formed one makes the peer
    // manager resend from its send stream, and a short or malformed one is logged and dropped.
    const std::optional<repair::SRequest> request = repair::ReadRequest(aPacket);
    if (!request) {
      LogLine(*mEnv.mpLog,
              "CZellTransfer: dropped a repair request from %s:%u with %d payload bytes; it has %d",
              apAddress, static_cast<unsigned>(ausPort), aPacket.PayloadLength(),
              repair::kRequestPayloadSize);
      return;
    }
    try {
      mPeers.RepairRequest(request->muiSsrc, request->musSequence, SourceAddress(apAddress),
                           ausPort);
    } catch (const std::exception& error) {
      LogLine(*mEnv.mpLog, "CZellTransfer: a repair request failed: %s", error.what());
    }
    return;
  }
  if (payloadType <= rtp::kLastMediaPayloadType) {
    // Counted before acceptance, so duplicates and packets without a stream still show the link is
    // alive to the few-packets check.
    miMediaPackets.fetch_add(1);
    // No stream, a duplicate, a packet too old, or a stream that keeps its
    // packets to itself.
    if (!mPeers.AcceptReceivedPacket(aPacket)) return;
  }
  // Payload types above the media range, such as RTCP and the transport's own types, reach the
  // handler without going through any stream buffer.
  Deliver(std::span<const std::uint8_t>(aPacket.Data(), static_cast<std::size_t>(aPacket.Size())),
          apAddress, ausPort, aucDirect);
}

void CZellTransfer::OnRecvRaw(std::span<const std::uint8_t> aData, const char* apAddress,
                              std::uint16_t ausPort, std::uint8_t aucDirect) {
  Deliver(aData, apAddress, ausPort, aucDirect);
}

void CZellTransfer::Deliver(std::span<const std::uint8_t> aData, const char* apAddress,
                            std::uint16_t ausPort, std::uint8_t aucDirect) {
  TransferRecvHandler handler = nullptr;
  void* context = nullptr;
  {
    std::lock_guard<std::mutex> lock(mCallbackLock);
    // As with FireEvent, the handler is called outside the lock; a null handler drops the datagram
    // silently.
    handler = mpRecvHandler;
    context = mpRecvContext;
  }
  if (handler != nullptr) {
    handler(context, aData.data(), static_cast<std::int32_t>(aData.size()), apAddress, ausPort,
            aucDirect);
  }
}

}  // namespace avs
