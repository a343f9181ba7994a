#pragma once

#include <cstdint>
#include <mutex>
#include <vector>

class CRecvPack;
class IClock;

// One datagram seen lately.
struct STRU_TIME_STAMP_INFO {
  std::int64_t miUserId = 0;
  std::uint16_t musSeq = 0;
  std::uint32_t muiAddress = 0;  // source IPv4 address, host order
  std::uint16_t musPort = 0;
  std::int32_t miBodyLength = 0;
  std::int32_t miTime = 0;  // monotonic seconds of the last sighting
};

// Drops received datagrams that repeat one seen within the window: same user
// id, sequence number, source address, source port and body length. A repeat
// refreshes the sighting, so a datagram repeated more often than the window
// stays dropped.
class CTimeStamp {
 public:
  // Seconds a sighting is remembered: a repeat is dropped until more than
  // this many seconds have passed since the last one.
  static constexpr std::int32_t kWindowSeconds = 48;

  // `apClock` must outlive the filter.
  explicit CTimeStamp(const IClock* apClock);
  CTimeStamp(const CTimeStamp&) = delete;
  CTimeStamp& operator=(const CTimeStamp&) = delete;

  // 1: new (now remembered); -1: a repeat, or no pack.
  int Check(const CRecvPack* apPack);

 private:
  // Sequence numbers 8k to 8k + 7 share a bucket.
  static constexpr int kBucketShift = 3;
  static constexpr std::size_t kBucketCount = 65536 >> kBucketShift;

  const IClock* const mpClock;
  std::mutex mLock;
  std::vector<std::vector<STRU_TIME_STAMP_INFO>> mBuckets;  // guarded by mLock
};
