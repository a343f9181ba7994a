#include "avs/transfer/TransferBuffer.h"

#include <algorithm>
#include <bit>
#include <span>

#include "avs/rtp/RtpFormat.h"
#include "avs/transfer/RepairFormat.h"
#include "avs/transfer/SendPacket.h"
#include "avs/transfer/SequenceNumber.h"

namespace avs {
namespace {

constexpr std::uint8_t kClosedKind = 255;

// True when `auiTimestamp` lies more than the allowed age behind
// `auiNewest`. Timestamps are milliseconds on a 32-bit circle: the
// difference is read as signed, so a stream keeps going across the wrap.
bool IsTooOld(std::uint32_t auiNewest, std::uint32_t auiTimestamp) {
  return static_cast<std::int32_t>(auiNewest - auiTimestamp) >
         static_cast<std::int32_t>(CRTPTransferBuffer::kMaxAgeMs);
}

}  // namespace

bool CRTPTransferBuffer::Open(int aiRingSize, ISendPacket* apSender) {
  std::lock_guard<std::mutex> lock(mLock);
  if (mbOpen) return true;
  if (aiRingSize < kMinRingSize || aiRingSize > kMaxRingSize ||
      !std::has_single_bit(static_cast<unsigned>(aiRingSize))) {
    return false;
  }
  // Slots start as bare headers and take the size of what they keep.
  mRing.assign(static_cast<std::size_t>(aiRingSize), CRtpPacket());
  mStates.assign(static_cast<std::size_t>(aiRingSize), kEmpty);
  mRequests.reserve(static_cast<std::size_t>(aiRingSize));
  miMask = aiRingSize - 1;
  mpSender = apSender;
  miFirst = miLast = 0;
  mbHaveNewest = false;
  musNewestSequence = 0;
  muiNewestTimestamp = 0;
  mbOpen = true;
  return true;
}

void CRTPTransferBuffer::Close() {
  std::lock_guard<std::mutex> lock(mLock);
  if (!mbOpen) return;
  mbOpen = false;
  mRing = {};
  mStates = {};
  mRequests = {};
  mpSender = nullptr;
  miMask = miFirst = miLast = 0;
  muiSsrc = 0;
  mucKind = 0;
  mPeer = {};
}

bool CRTPTransferBuffer::IsOpen() {
  std::lock_guard<std::mutex> lock(mLock);
  return mbOpen;
}

void CRTPTransferBuffer::SetSsrc(std::uint32_t auiSsrc) {
  std::lock_guard<std::mutex> lock(mLock);
  muiSsrc = auiSsrc;
}

void CRTPTransferBuffer::SetKind(std::uint8_t aucKind) {
  std::lock_guard<std::mutex> lock(mLock);
  if (mbOpen) mucKind = aucKind;
}

void CRTPTransferBuffer::SetPeer(const SStreamPeer& aPeer) {
  std::lock_guard<std::mutex> lock(mLock);
  if (mbOpen) mPeer = aPeer;
}

std::uint32_t CRTPTransferBuffer::GetSSRC() {
  std::lock_guard<std::mutex> lock(mLock);
  return mbOpen ? muiSsrc : 0;
}

std::uint64_t CRTPTransferBuffer::GetPeerId() {
  std::lock_guard<std::mutex> lock(mLock);
  return mbOpen ? mPeer.mui64Id : 0;
}

std::uint8_t CRTPTransferBuffer::GetKind() {
  std::lock_guard<std::mutex> lock(mLock);
  return mbOpen ? mucKind : kClosedKind;
}

void CRTPTransferBuffer::StoreLocked(int aiSlot, const CRtpPacket& aPacket) {
  mStates[static_cast<std::size_t>(aiSlot)] = kReceived;
  mRing[static_cast<std::size_t>(aiSlot)] = aPacket;
}

bool CRTPTransferBuffer::Accept(const CRtpPacket& aPacket) {
  std::lock_guard<std::mutex> lock(mLock);
  if (!mbOpen) return false;
  const std::uint16_t sequence = aPacket.SequenceNumber();
  const std::uint32_t timestamp = aPacket.Timestamp();
  if (mbHaveNewest && IsTooOld(muiNewestTimestamp, timestamp)) return false;
  const int slot = SlotOf(sequence);

  // The first packet opens the window and is the newest so far.
  if (miFirst == miLast) {
    StoreLocked(slot, aPacket);
    miFirst = slot;
    miLast = Next(slot);
    mbHaveNewest = true;
    musNewestSequence = sequence;
    muiNewestTimestamp = timestamp;
    return true;
  }
  if (mStates[static_cast<std::size_t>(slot)] == kReceived &&
      mRing[static_cast<std::size_t>(slot)].SequenceNumber() == sequence) {
    return false;
  }

  if (!IsNewerSequence(sequence, musNewestSequence)) {
    // Older than anything the window can hold: its slot may belong to a
    // newer packet by now.
    if (SequenceDistance(sequence, musNewestSequence) >= WindowCapacity()) return false;
    // A hole filled, or a late packet kept; the window stays.
    StoreLocked(slot, aPacket);
    return true;
  }

  const int ahead = SequenceDistance(musNewestSequence, sequence);
  if (ahead >= WindowCapacity()) {
    // Everything between is beyond repair: start afresh at this packet.
    std::fill(mStates.begin(), mStates.end(), kEmpty);
    miFirst = slot;
    miLast = Next(slot);
  } else {
    for (int step = 0; step < ahead; ++step) {
      const int entering = miLast;
      miLast = Next(miLast);
      // A slot that enters the window is missing until its packet comes,
      // whatever an older packet left in it.
      mStates[static_cast<std::size_t>(entering)] = kEmpty;
      if (WindowSizeLocked() > WindowCapacity()) {
        mStates[static_cast<std::size_t>(miFirst)] = kEmpty;
        miFirst = Next(miFirst);
      }
    }
  }
  StoreLocked(slot, aPacket);
  musNewestSequence = sequence;
  muiNewestTimestamp = timestamp;
  return true;
}

void CRTPTransferBuffer::ScanForLosses() {
  std::lock_guard<std::mutex> lock(mLock);
  if (!mbOpen || miFirst == miLast) return;
  mRequests.clear();
  std::uint16_t sequence = musNewestSequence;
  for (int slot = Previous(miLast);; slot = Previous(slot), --sequence) {
    std::uint8_t& state = mStates[static_cast<std::size_t>(slot)];
    if (state == kEmpty) {
      state = kFirstRequest;
      mRequests.push_back(sequence);
    } else if (state >= kFirstRequest && state < kGivenUp) {
      // Asked again at every second scan: 3 → 4 → 5 (asked) … 10 → 11 (asked).
      if (state % 2 == 0) mRequests.push_back(sequence);
      ++state;
    }
    if (slot == miFirst) break;
  }
  if (mPeer.musPort == 0 || mpSender == nullptr) return;
  for (const std::uint16_t missing : mRequests) {
    const auto request = repair::BuildRequest(muiSsrc, missing);
    mpSender->OnSendData(request, mPeer.mstrAddress.c_str(), mPeer.musPort, mPeer.mucDirect);
  }
}

int CRTPTransferBuffer::WindowSize() {
  std::lock_guard<std::mutex> lock(mLock);
  return mbOpen ? WindowSizeLocked() : 0;
}

bool CRTPTransferBuffer::Store(const CRtpPacket& aPacket) {
  std::lock_guard<std::mutex> lock(mLock);
  if (!mbOpen) return false;
  miLast = Next(miLast);
  StoreLocked(miLast, aPacket);
  return true;
}

bool CRTPTransferBuffer::Resend(std::uint16_t ausSequence, const char* apAddress,
                                std::uint16_t ausPort, std::uint8_t aucDirect) {
  std::lock_guard<std::mutex> lock(mLock);
  if (!mbOpen || mpSender == nullptr ||
      mStates[static_cast<std::size_t>(miLast)] != kReceived) {
    return false;
  }
  const int behind =
      SequenceDistance(ausSequence, mRing[static_cast<std::size_t>(miLast)].SequenceNumber());
  if (behind > miMask) return false;
  const auto slot = static_cast<std::size_t>((miLast - behind) & miMask);
  const CRtpPacket& kept = mRing[slot];
  if (mStates[slot] != kReceived || kept.SequenceNumber() != ausSequence) return false;
  return mpSender->OnSendData(
      std::span<const std::uint8_t>(kept.Data(), static_cast<std::size_t>(kept.Size())),
      apAddress, ausPort, aucDirect);
}

}  // namespace avs
