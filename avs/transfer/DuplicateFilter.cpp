/*
 * Keeps packet keys in a least-recently-seen list with a hash map from key to list node, so
 * lookups and moves take constant time; Record and Size first drop expired records from the front,
 * under one lock.
 */
#include "avs/transfer/DuplicateFilter.h"

#include "RoomKernel/base/Clock.h"
#include "avs/transfer/ReliableFormat.h"

namespace avs {

bool CDuplicateFilter::Record(std::uint16_t ausSequence, std::uint32_t auiAddress,
                              std::uint16_t ausPort) {
  const std::int64_t now = mClock.NowMs();
  const std::uint64_t key = reliable::PacketKey(auiAddress, ausPort, ausSequence);
  std::lock_guard<std::mutex> lock(mLock);
  PurgeLocked(now);
  const auto found = mIndex.find(key);
  if (found != mIndex.end()) {
    found->second->miLastSeenMs = now;
    // splice moves the node to the back without invalidating the iterator held in mIndex.
    mRecords.splice(mRecords.end(), mRecords, found->second);
    return true;
  }
  if (mRecords.size() >= kMaxRecords) {
    mIndex.erase(mRecords.front().muiKey);
    mRecords.pop_front();
  }
  mRecords.push_back({key, now});
  mIndex.emplace(key, std::prev(mRecords.end()));
  return false;
}

void CDuplicateFilter::PurgeLocked(std::int64_t aiNowMs) {
  // Strictly more than the window: a record seen at 0 ms survives at 5000 and goes at 5001.
  while (!mRecords.empty() && aiNowMs - mRecords.front().miLastSeenMs > kWindowMs) {
    mIndex.erase(mRecords.front().muiKey);
    mRecords.pop_front();
  }
}

std::size_t CDuplicateFilter::Size() {
  const std::int64_t now = mClock.NowMs();
  std::lock_guard<std::mutex> lock(mLock);
  PurgeLocked(now);
  return mRecords.size();
}

void CDuplicateFilter::Clear() {
  std::lock_guard<std::mutex> lock(mLock);
  mRecords.clear();
  mIndex.clear();
}

}  // namespace avs
