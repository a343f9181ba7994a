/*
 * Keeps copies of sent reliable packets in a map keyed by destination address, port and sequence
 * number until an acknowledgement or a sweep removes them. Add fills an entry and files it;
 * Acknowledge and Sweep take entries out, and spent entries go back to a capped free list that Add
 * draws from. The map lock is released before the free-list lock is taken, except in Stop, which
 * nests them in map-then-free order.
 */
#include "avs/transfer/ResendBuffer.h"

#include <limits>

#include "avs/net/NetAddress.h"
#include "avs/transfer/ReliableFormat.h"

namespace avs {

void CResendBuffer::Start(ISendPacket* apOwner) {
  {
    std::lock_guard<std::mutex> lock(mMapLock);
    mPending.clear();
    mpOwner = apOwner;
    // Resetting the sweep time here makes the first sweep wait a full 300 ms after Start.
    miLastSweepMs = mEnv.mpClock->NowMs();
    mbStarted = true;
  }
  std::lock_guard<std::mutex> lock(mFreeLock);
  mFree.clear();
}

void CResendBuffer::Stop() {
  std::lock_guard<std::mutex> mapLock(mMapLock);
  mbStarted = false;
  mPending.clear();
  mpOwner = nullptr;
  std::lock_guard<std::mutex> freeLock(mFreeLock);
  mFree.clear();
}

CResendBuffer::EntryPtr CResendBuffer::TakeFreeEntry() {
  {
    std::lock_guard<std::mutex> lock(mFreeLock);
    if (!mFree.empty()) {
      EntryPtr entry = std::move(mFree.back());
      mFree.pop_back();
      return entry;
    }
  }
  return std::make_unique<SEntry>();
}

void CResendBuffer::ReturnFreeEntries(std::vector<EntryPtr>& aEntries) {
  std::lock_guard<std::mutex> lock(mFreeLock);
  for (EntryPtr& entry : aEntries) {
    // Entries beyond the 30 kept are destroyed when the vector is cleared below.
    if (mFree.size() >= kMaxFreeEntries) break;
    mFree.push_back(std::move(entry));
  }
  aEntries.clear();
}

void CResendBuffer::Add(std::span<const std::uint8_t> aPacket, const char* apAddress,
                        std::uint16_t ausPort, std::uint8_t aucDirect, std::uint16_t ausSequence,
                        const STRU_RESEND_OPTION& aOption) {
  if (aPacket.size() > static_cast<std::size_t>(kMaxPacket)) return;
  // An acknowledgement names its sender by address, so a destination given
  // by name is keyed by the address it stands for. One that has none can
  // never be acknowledged; it is still resent until its attempts run out.
  std::uint32_t address = 0;
  // When resolution fails, the key uses address 0.
  if (!ResolveIPv4(*mEnv.mpResolver, apAddress, &address)) address = 0;

  // Filled outside the map lock, which is held only to file the entry.
  EntryPtr entry = TakeFreeEntry();
  entry->mstrAddress = apAddress != nullptr ? apAddress : "";
  entry->musPort = ausPort;
  entry->mucDirect = aucDirect;
  entry->miCopies = aOption.miCopies;
  entry->miAttemptsLeft = aOption.miAttempts;
  entry->miIntervalMs = aOption.miResendIntervalMs;
  entry->mPacket.assign(aPacket.begin(), aPacket.end());

  std::lock_guard<std::mutex> lock(mMapLock);
  // Not started: the prepared entry is destroyed here rather than returned to the free list.
  if (!mbStarted) return;
  // The packet went out just now, so the first resend waits a full interval from this time.
  entry->miLastSentMs = mEnv.mpClock->NowMs();
  mPending[reliable::PacketKey(address, ausPort, ausSequence)] = std::move(entry);
}

bool CResendBuffer::Acknowledge(std::uint32_t auiAddress, std::uint16_t ausPort,
                                std::uint16_t ausSequence) {
  std::vector<EntryPtr> spent;
  {
    std::lock_guard<std::mutex> lock(mMapLock);
    if (!mbStarted) return false;
    const auto found = mPending.find(reliable::PacketKey(auiAddress, ausPort, ausSequence));
    if (found == mPending.end()) return false;
    spent.push_back(std::move(found->second));
    mPending.erase(found);
  }
  ReturnFreeEntries(spent);
  return true;
}

void CResendBuffer::Sweep() {
  std::vector<EntryPtr> spent;
  {
    std::lock_guard<std::mutex> lock(mMapLock);
    if (!mbStarted || mpOwner == nullptr || mPending.empty()) return;
    const std::int64_t now = mEnv.mpClock->NowMs();
    // E.g. last sweep at 1000: any call before 1300 returns without looking at the entries.
    if (now < miLastSweepMs + kSweepIntervalMs) return;
    for (auto it = mPending.begin(); it != mPending.end();) {
      SEntry& entry = *it->second;
      if (now > entry.miLastSentMs + entry.miIntervalMs) {
        for (std::int32_t i = 0; i < entry.miCopies; ++i) {
          mpOwner->OnSendData(entry.mPacket, entry.mstrAddress.c_str(), entry.musPort,
                              entry.mucDirect);
        }
        // Trace with 3 attempts: the first sending is not counted here; the first resend leaves 2
        // and keeps the entry; the second leaves 1 and the entry is dropped below, so 3 sendings
        // in all.
        --entry.miAttemptsLeft;
        entry.miLastSentMs = now;
      }
      if (entry.miAttemptsLeft <= 1) {
        spent.push_back(std::move(it->second));
        it = mPending.erase(it);
      } else {
        ++it;
      }
    }
    miLastSweepMs = now;
  }
  ReturnFreeEntries(spent);
}

std::int64_t CResendBuffer::NextSweepMs() {
  std::lock_guard<std::mutex> lock(mMapLock);
  if (!mbStarted || mpOwner == nullptr || mPending.empty()) {
    return std::numeric_limits<std::int64_t>::max();
  }
  return miLastSweepMs + kSweepIntervalMs;
}

std::size_t CResendBuffer::PendingCount() {
  std::lock_guard<std::mutex> lock(mMapLock);
  return mPending.size();
}

}  // namespace avs
