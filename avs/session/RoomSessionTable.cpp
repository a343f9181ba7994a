/*
 * Keeps a fixed table of 16 room-session slots keyed by nonzero 64-bit ids, each with a send
 * target, a capability mask and a playout clock. Every public operation takes mLock and then finds
 * the slot with a linear Find. Free resets a slot's id and target and clears its clock's latest
 * audio, while miCount tracks how many slots are used. Targets and UnionOfMasks return copies, so
 * callers can send or compute enables without holding the lock.
 */
#include "avs/session/RoomSessionTable.h"

#include <cstring>

namespace avs {

// Scans all slots in order. The early return for id 0 keeps the free-slot marker from ever
// matching a free entry.
int CRoomSessionTable::Find(std::uint64_t aui64Id) const {
  if (aui64Id == 0) return -1;
  for (int i = 0; i < kMaxSessions; ++i) {
    if (mEntries[i].mui64Id == aui64Id) return i;
  }
  return -1;
}

// Remove and Clear both use this. Add instead resets the whole clock when a slot is reused.
void CRoomSessionTable::Free(SEntry& aEntry, int aiIndex) {
  aEntry.mui64Id = 0;
  aEntry.mTarget = STarget();
  mPlayout[aiIndex].ResetLatest();
}

bool CRoomSessionTable::Add(std::uint64_t aui64Id) {
  std::lock_guard<std::mutex> lock(mLock);
  // The duplicate check comes before the free-slot search, so one id never occupies two slots.
  if (aui64Id == 0 || Find(aui64Id) != -1) return false;
  for (int i = 0; i < kMaxSessions; ++i) {
    if (mEntries[i].mui64Id != 0) continue;
    mEntries[i].mui64Id = aui64Id;
    mEntries[i].mTarget = STarget();
    mPlayout[i].Reset();
    ++miCount;
    return true;
  }
  return false;
}

bool CRoomSessionTable::SetAddress(std::uint64_t aui64Id, const char* apAddress,
                                   std::uint16_t ausPort, bool abDirect) {
  // This reads only the caller's text, so it runs before the lock. At most 15 characters fit,
  // leaving room for a terminator in the 16-char buffer.
  if (apAddress == nullptr || std::strlen(apAddress) > kMaxAddressChars) return false;
  std::lock_guard<std::mutex> lock(mLock);
  const int index = Find(aui64Id);
  if (index == -1) return false;
  STarget& target = mEntries[index].mTarget;
  // Zeroing first supplies the terminator, because the memcpy below copies only the characters. A
  // 15-character text therefore ends with a zero at index 15.
  target.mszAddress = {};
  std::memcpy(target.mszAddress.data(), apAddress, std::strlen(apAddress));
  target.musPort = ausPort;
  target.mbDirect = abDirect;
  return true;
}

bool CRoomSessionTable::GetMask(std::uint64_t aui64Id, std::uint32_t* apMask) {
  std::lock_guard<std::mutex> lock(mLock);
  const int index = Find(aui64Id);
  if (index == -1 || apMask == nullptr) return false;
  *apMask = mEntries[index].mTarget.muiMask;
  return true;
}

bool CRoomSessionTable::SetMask(std::uint64_t aui64Id, std::uint32_t auiMask) {
  std::lock_guard<std::mutex> lock(mLock);
  const int index = Find(aui64Id);
  if (index == -1) return false;
  mEntries[index].mTarget.muiMask = auiMask;
  return true;
}

bool CRoomSessionTable::Remove(std::uint64_t aui64Id) {
  std::lock_guard<std::mutex> lock(mLock);
  const int index = Find(aui64Id);
  if (index == -1) return false;
  Free(mEntries[index], index);
  --miCount;
  return true;
}

int CRoomSessionTable::IndexOf(std::uint64_t aui64Id) {
  std::lock_guard<std::mutex> lock(mLock);
  return Find(aui64Id);
}

std::uint32_t CRoomSessionTable::UnionOfMasks() {
  std::lock_guard<std::mutex> lock(mLock);
  std::uint32_t mask = 0;
  for (const SEntry& entry : mEntries) {
    if (entry.mui64Id != 0) mask |= entry.mTarget.muiMask;
  }
  return mask;
}

void CRoomSessionTable::Clear() {
  std::lock_guard<std::mutex> lock(mLock);
  for (int i = 0; i < kMaxSessions; ++i) Free(mEntries[i], i);
  miCount = 0;
}

int CRoomSessionTable::Count() {
  std::lock_guard<std::mutex> lock(mLock);
  return miCount;
}

CRoomSessionTable::STargets CRoomSessionTable::Targets() {
  std::lock_guard<std::mutex> lock(mLock);
  STargets targets;
  for (const SEntry& entry : mEntries) {
    // A session that never got SetAddress still has port 0 and is left out. Each used slot adds at
    // most one item, so miCount stays at or below 16.
    if (entry.mui64Id == 0 || entry.mTarget.musPort == 0) continue;
    targets.mItems[static_cast<std::size_t>(targets.miCount++)] = entry.mTarget;
  }
  return targets;
}

}  // namespace avs
