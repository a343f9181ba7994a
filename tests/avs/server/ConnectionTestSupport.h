/*
 * Records engine events raised through a C-style callback, so tests can read them from their own
 * thread. OnEvent is registered with a CEvents as its context. It copies each event's data into an
 * SEvent, appends it under the mutex and wakes any waiter, so All, OfKind, Values and WaitForKind
 * see the events in arrival order. WaitUntil polls any condition every millisecond instead of
 * waiting on the condition variable.
 */
#pragma once

// Shared by the media-server connection tests: a record of the engine
// events the connection raised, read with the test's own code.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "avs/HostRecords.h"

namespace servertest {

using Bytes = std::vector<std::uint8_t>;

// Looks at `aCondition` until it holds; false after `aTimeout`.
inline bool WaitUntil(const std::function<bool()>& aCondition, std::chrono::milliseconds aTimeout) {
  // The deadline is checked only after a failed look, so a condition that holds by then still
  // returns true; between looks the calling thread sleeps 1 ms.
  const auto deadline = std::chrono::steady_clock::now() + aTimeout;
  while (!aCondition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

class CEvents {
 public:
  struct SEvent {
    std::int32_t miKind = 0;
    std::uint16_t musValue = 0;         // kinds 3, 5, 9
    STRU_AVS_RECV_STATE_INFO mState;    // kind 7
    Bytes mNotice;                      // kind 10
    Bytes mReportBlock;                 // kind 6, 24 bytes
    std::uint16_t musNoticeSequence = 0;
  };

  // Copies what apData points to into the record according to the kind, so the record never refers
  // to the engine's data afterwards; null data leaves the fields at their defaults, and any kind
  // not named here is read as a single uint16.
  static std::int32_t OnEvent(void* apContext, std::int32_t aiKind, const void* apData) {
    auto* self = static_cast<CEvents*>(apContext);
    SEvent event;
    event.miKind = aiKind;
    if (apData == nullptr) {
    } else if (aiKind == kAvsEventRecvState) {
      std::memcpy(&event.mState, apData, sizeof(event.mState));
    } else if (aiKind == kAvsEventMicNotice) {
      const auto* notice = static_cast<const STRU_AVS_MIC_NOTICE_INFO*>(apData);
      event.mNotice.assign(notice->mpData, notice->mpData + notice->miLength);
      event.musNoticeSequence = notice->musSequence;
    } else if (aiKind == kAvsEventReceiverReport) {
      const auto* report = static_cast<const STRU_RTT_INFO*>(apData);
      event.mReportBlock.assign(report->mpReportBlock, report->mpReportBlock + 24);
    } else {
      std::memcpy(&event.musValue, apData, sizeof(event.musValue));
    }
    {
      std::lock_guard<std::mutex> lock(self->mLock);
      self->mEvents.push_back(event);
    }
    // Waiters are woken after the lock is released, and each one re-checks its predicate under the
    // lock.
    self->mChanged.notify_all();
    return 0;
  }

  std::vector<SEvent> All() {
    std::lock_guard<std::mutex> lock(mLock);
    return mEvents;
  }
  std::vector<SEvent> OfKind(std::int32_t aiKind) {
    std::vector<SEvent> picked;
    for (const SEvent& event : All()) {
      if (event.miKind == aiKind) picked.push_back(event);
    }
    return picked;
  }
  // The values of the events of `aiKind`, in order.
  std::vector<std::uint16_t> Values(std::int32_t aiKind) {
    std::vector<std::uint16_t> values;
    for (const SEvent& event : OfKind(aiKind)) values.push_back(event.musValue);
    return values;
  }
  template <typename Rep, typename Period>
  bool WaitForKind(std::int32_t aiKind, std::chrono::duration<Rep, Period> aTimeout) {
    std::unique_lock<std::mutex> lock(mLock);
    // The predicate runs on entry, so an event recorded before the call returns at once; the
    // result is false only if the timeout passes with no event of that kind.
    return mChanged.wait_for(lock, aTimeout, [&] {
      for (const SEvent& event : mEvents) {
        if (event.miKind == aiKind) return true;
      }
      return false;
    });
  }
  void Clear() {
    std::lock_guard<std::mutex> lock(mLock);
    mEvents.clear();
  }

 private:
  std::mutex mLock;
  std::condition_variable mChanged;
  std::vector<SEvent> mEvents;
};

}  // namespace servertest
