#pragma once

#include <cstddef>
#include <cstdint>
#include <list>
#include <mutex>
#include <unordered_map>

class IClock;

namespace avs {

// Remembers which reliable-mode packets arrived: one record per (source
// address, source port, sequence number), forgotten once it has not been
// seen for more than 5 s. The records are bounded: when the table is full
// the least recently seen record goes, so a peer that sprays packets from
// many sources cannot grow it without limit. Thread-safe.
class CDuplicateFilter {
 public:
  static constexpr std::int64_t kWindowMs = 5000;
  static constexpr std::size_t kMaxRecords = 4096;

  // `aClock` must outlive the filter.
  explicit CDuplicateFilter(const IClock& aClock) : mClock(aClock) {}
  CDuplicateFilter(const CDuplicateFilter&) = delete;
  CDuplicateFilter& operator=(const CDuplicateFilter&) = delete;

  // Records a sighting now. True when the same packet was seen within the
  // window (a repeat), false for a new one. `auiAddress` is IPv4 in network
  // byte order.
  bool Record(std::uint16_t ausSequence, std::uint32_t auiAddress, std::uint16_t ausPort);
  // The records still inside the window.
  std::size_t Size();
  void Clear();

 private:
  struct SRecord {
    std::uint64_t muiKey;
    std::int64_t miLastSeenMs;
  };
  // Drops the records last seen more than the window ago. Needs mLock.
  void PurgeLocked(std::int64_t aiNowMs);

  const IClock& mClock;
  std::mutex mLock;
  // Least recently seen first, so expired records are always at the front.
  std::list<SRecord> mRecords;                                          // guarded by mLock
  std::unordered_map<std::uint64_t, std::list<SRecord>::iterator> mIndex;  // guarded by mLock
};

}  // namespace avs
