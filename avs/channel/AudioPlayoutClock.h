#pragma once

#include <cstdint>
#include <mutex>

namespace avs {

// When the audio of one room session started playing and what played
// last, in (capture timestamp, local tick) pairs. The audio channel paces
// its frames on the first pair; the video channel of the same room session
// holds its frames back until the audio has caught up with them (lip sync).
//
// The audio channel's reader writes, the video channel's reader reads, and
// the RTP session resets it when the room session's entry changes hands.
class CAudioPlayoutClock {
 public:
  struct SReference {
    std::uint32_t muiTimestamp = 0;  // 0: no audio yet
    std::uint32_t muiTick = 0;
  };

  CAudioPlayoutClock() = default;
  CAudioPlayoutClock(const CAudioPlayoutClock&) = delete;
  CAudioPlayoutClock& operator=(const CAudioPlayoutClock&) = delete;

  // Both pairs 0.
  void Reset() {
    std::lock_guard<std::mutex> lock(mLock);
    mBase = {};
    mLatest = {};
  }
  // The latest pair 0; the base stays.
  void ResetLatest() { SetLatest({}); }

  // The first audio frame read after a (re)start.
  void SetBase(SReference aReference) {
    std::lock_guard<std::mutex> lock(mLock);
    mBase = aReference;
  }
  SReference Base() const {
    std::lock_guard<std::mutex> lock(mLock);
    return mBase;
  }
  // The last audio frame read.
  void SetLatest(SReference aReference) {
    std::lock_guard<std::mutex> lock(mLock);
    mLatest = aReference;
  }
  SReference Latest() const {
    std::lock_guard<std::mutex> lock(mLock);
    return mLatest;
  }

 private:
  mutable std::mutex mLock;
  SReference mBase;    // guarded by mLock
  SReference mLatest;  // guarded by mLock
};

}  // namespace avs
