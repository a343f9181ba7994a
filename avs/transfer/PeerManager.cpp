/*
 * Owns the peer list and two SSRC-keyed maps of transfer buffers, one for own send streams and one
 * for remote receive streams. Start and Stop bracket the buffers' life: each add checks the
 * started flag under its map's lock, which Stop also holds while it clears. Received media goes to
 * receive buffers by SSRC, repair requests are checked against the peer list before a send buffer
 * resends, and a paced loss scan lets receive buffers ask for what they miss.
 */
#include "avs/transfer/PeerManager.h"

#include "avs/base/Log.h"
#include "avs/net/NetAddress.h"
#include "avs/rtp/RtpPacket.h"
#include "avs/transfer/TransferBuffer.h"

namespace avs {
namespace {

constexpr std::int32_t kAudioRecvRing = 256;
constexpr std::int32_t kLargeVideoRecvRing = 1024;
constexpr std::int32_t kSmallVideoRecvRing = 512;
constexpr int kLargeVideoHeight = 240;
constexpr std::int32_t kAudioSendRing = 128;
constexpr std::int32_t kVideoSendRing = 1024;
// An audio packet is small and a lost one is heard at once: a repair sends
// it twice.
constexpr int kAudioRepairCopies = 2;

// Carries the id, text address, port and direct flag; the resolved number stays in the peer list.
SStreamPeer StreamPeer(const STRU_EndpointInfo& aPeer) {
  return {aPeer.mui64PeerId, aPeer.mstrAddress, aPeer.musPort, aPeer.mucDirect};
}

}  // namespace

std::int32_t RecvStreamRingSize(std::uint8_t aucKind, int aiVideoHeight) {
  // Any kind but video gets the audio ring; video 240 lines high gets 1024 slots, and video 239
  // lines high gets 512.
  if (aucKind != kStreamKindVideo) return kAudioRecvRing;
  return aiVideoHeight >= kLargeVideoHeight ? kLargeVideoRecvRing : kSmallVideoRecvRing;
}

std::int32_t SendStreamRingSize(std::uint8_t aucKind) {
  return aucKind == kStreamKindVideo ? kVideoSendRing : kAudioSendRing;
}

CPeerManager::CPeerManager(const SEnv& aEnv) : mEnv(aEnv), mPeers(aEnv) {}

CPeerManager::~CPeerManager() { Stop(); }

bool CPeerManager::Start(ISendPacket* apSender) {
  {
    // Taken alone: a scan takes it before the stream locks.
    std::lock_guard<std::mutex> scanLock(mScanLock);
    // Only a start from the stopped state sets the scan mark, so the first scan comes 40 ms after
    // it; a repeated Start returns false below and leaves the mark as it was.
    if (!mbStarted.load()) miLastScanMs = mEnv.mpClock->NowMs();
  }
  std::lock_guard<std::mutex> sendLock(mSendLock);
  std::lock_guard<std::mutex> recvLock(mRecvLock);
  // Both stream locks, taken in the documented order, are held for the check so Start cannot
  // interleave with Stop.
  if (mbStarted.load()) return false;
  mpSender = apSender;
  mbStarted.store(true);
  return true;
}

void CPeerManager::Stop() {
  std::lock_guard<std::mutex> sendLock(mSendLock);
  std::lock_guard<std::mutex> recvLock(mRecvLock);
  // exchange makes a second Stop, such as the destructor's after an explicit one, do nothing.
  if (!mbStarted.exchange(false)) return;
  mSendStreams.clear();
  mRecvStreams.clear();
  mpSender = nullptr;
  mPeers.Clear();
}

bool CPeerManager::AddPeer(std::uint64_t aui64Id) { return mPeers.Add(aui64Id); }

bool CPeerManager::SetPeerAddress(std::uint64_t aui64Id, const char* apAddress,
                                  std::uint16_t ausPort, std::uint8_t aucDirect) {
  if (!mPeers.SetAddress(aui64Id, apAddress, ausPort, aucDirect)) return false;
  // The address is set and read back in two calls, so a removal in between gives false even though
  // the address was set.
  const std::optional<STRU_EndpointInfo> peer = mPeers.Get(aui64Id);
  if (!peer) return false;  // removed meanwhile
  std::lock_guard<std::mutex> lock(mRecvLock);
  // Streams keep their own copy of the peer, so each of this peer's receive streams is given the
  // new one here.
  for (auto& [ssrc, stream] : mRecvStreams) {
    if (stream->GetPeerId() == aui64Id) stream->SetPeer(StreamPeer(*peer));
  }
  return true;
}

void CPeerManager::RemovePeer(std::uint64_t aui64Id) {
  if (!mbStarted.load()) return;
  mPeers.Remove(aui64Id);
  std::lock_guard<std::mutex> lock(mRecvLock);
  // Send streams hold no peer id and are left as they are.
  std::erase_if(mRecvStreams, [&](const auto& aEntry) { return aEntry.second->GetPeerId() == aui64Id; });
}

bool CPeerManager::IsPeerSource(std::uint32_t auiAddress, std::uint16_t ausPort) {
  return mPeers.HasSource(auiAddress, ausPort);
}

bool CPeerManager::AddRecvStream(std::uint64_t aui64PeerId, std::uint32_t auiSsrc,
                                 std::uint8_t aucKind, std::int32_t aiRingSize, bool abDeliver) {
  std::lock_guard<std::mutex> lock(mRecvLock);
  if (!mbStarted.load()) return false;
  const auto found = mRecvStreams.find(auiSsrc);
  if (found != mRecvStreams.end()) {
    // An existing stream keeps its peer, kind and ring; the peer id given is not checked against
    // it.
    found->second->SetDeliver(abDeliver);
    return true;
  }
  // The peer list's lock is taken inside mRecvLock, as the lock order allows.
  const std::optional<STRU_EndpointInfo> peer = mPeers.Get(aui64PeerId);
  if (!peer) return false;
  auto stream = OpenStream(auiSsrc, aucKind, aiRingSize, "AddRecvStream");
  if (!stream) return false;
  stream->SetPeer(StreamPeer(*peer));
  stream->SetDeliver(abDeliver);
  mRecvStreams.emplace(auiSsrc, std::move(stream));
  return true;
}

void CPeerManager::RemoveRecvStream(std::uint32_t auiSsrc) {
  std::lock_guard<std::mutex> lock(mRecvLock);
  mRecvStreams.erase(auiSsrc);
}

bool CPeerManager::AddSendStream(std::uint32_t auiSsrc, std::uint8_t aucKind,
                                 std::int32_t aiRingSize) {
  std::lock_guard<std::mutex> lock(mSendLock);
  if (!mbStarted.load()) return false;
  if (mSendStreams.contains(auiSsrc)) return true;
  auto stream = OpenStream(auiSsrc, aucKind, aiRingSize, "AddSendStream");
  if (!stream) return false;
  mSendStreams.emplace(auiSsrc, std::move(stream));
  return true;
}

std::unique_ptr<CRTPTransferBuffer> CPeerManager::OpenStream(std::uint32_t auiSsrc,
                                                             std::uint8_t aucKind,
                                                             std::int32_t aiRingSize,
                                                             const char* apWhat) {
  auto stream = std::make_unique<CRTPTransferBuffer>();
  // mpSender is the one Start set; callers reach this only after seeing mbStarted under their
  // map's lock.
  if (!stream->Open(aiRingSize, mpSender)) {
    LogLine(*mEnv.mpLog, "CPeerManager::%s: SSRC %u: a ring of %d slots is not possible", apWhat,
            auiSsrc, aiRingSize);
    return nullptr;
  }
  stream->SetSsrc(auiSsrc);
  stream->SetKind(aucKind);
  return stream;
}

void CPeerManager::RemoveSendStream(std::uint32_t auiSsrc) {
  std::lock_guard<std::mutex> lock(mSendLock);
  mSendStreams.erase(auiSsrc);
}

int CPeerManager::CountRecvStreams(std::uint8_t aucKind) {
  std::lock_guard<std::mutex> lock(mRecvLock);
  int count = 0;
  for (const auto& [ssrc, stream] : mRecvStreams) count += stream->GetKind() == aucKind;
  return count;
}

bool CPeerManager::StoreSentPacket(const CRtpPacket& aPacket) {
  std::lock_guard<std::mutex> lock(mSendLock);
  const auto found = mSendStreams.find(aPacket.Ssrc());
  // False both for an SSRC with no send stream and for a packet the buffer does not store.
  return found != mSendStreams.end() && found->second->Store(aPacket);
}

bool CPeerManager::AcceptReceivedPacket(const CRtpPacket& aPacket) {
  std::lock_guard<std::mutex> lock(mRecvLock);
  const auto found = mRecvStreams.find(aPacket.Ssrc());
  if (found == mRecvStreams.end()) return false;
  // The packet reaches the buffer even when delivery is off; the flag only decides whether the
  // caller passes it on.
  return found->second->Accept(aPacket) && found->second->GetDeliver();
}

bool CPeerManager::RepairRequest(std::uint32_t auiSsrc, std::uint16_t ausSequence,
                                 std::uint32_t auiAddress, std::uint16_t ausPort) {
  // The source is checked against the peer list alone, before mSendLock is taken.
  const std::optional<STRU_EndpointInfo> peer = mPeers.FindBySource(auiAddress, ausPort);
  if (!peer) {
    LogLine(*mEnv.mpLog,
            "CPeerManager: dropped a repair request for SSRC %u from %s:%u, which is not a peer",
            auiSsrc, DottedIPv4(auiAddress).c_str(), static_cast<unsigned>(ausPort));
    return false;
  }
  std::lock_guard<std::mutex> lock(mSendLock);
  const auto found = mSendStreams.find(auiSsrc);
  if (found == mSendStreams.end()) return false;
  CRTPTransferBuffer& stream = *found->second;
  const int copies = stream.GetKind() == kStreamKindAudio ? kAudioRepairCopies : 1;
  bool sent = false;
  for (int i = 0; i < copies; ++i) {
    // sent comes last so that each copy calls Resend even after an earlier one succeeded; with
    // sent first, || would skip the second send.
    sent = stream.Resend(ausSequence, peer->mstrAddress.c_str(), peer->musPort, peer->mucDirect) ||
           sent;
  }
  return sent;
}

void CPeerManager::LossScan() {
  std::lock_guard<std::mutex> scanLock(mScanLock);
  if (!mbStarted.load()) return;
  const std::int64_t now = mEnv.mpClock->NowMs();
  // With the last scan at 1000 ms, a call at 1039 returns and one at 1040 scans.
  if (now < miLastScanMs + kLossScanIntervalMs) return;
  {
    std::lock_guard<std::mutex> lock(mRecvLock);
    for (auto& [ssrc, stream] : mRecvStreams) stream->ScanForLosses();
  }
  // The mark moves to the time of this scan, not to last + 40, so a late call pushes the next scan
  // back.
  miLastScanMs = now;
}

std::int64_t CPeerManager::NextLossScanMs() {
  std::lock_guard<std::mutex> scanLock(mScanLock);
  // Read under mScanLock, so it never sees the mark half-written by LossScan.
  return miLastScanMs + kLossScanIntervalMs;
}

}  // namespace avs
