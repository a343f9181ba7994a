#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <variant>
#include <vector>

#include "RoomKernel/ISdkProcess.h"
#include "RoomKernel/base/Clock.h"

class ISdkKernel;

namespace testbed {

// What the kernel reported to the client, with deep copies of its fields.
struct ConnectAborted {};
struct MpsNotify {
  std::uint8_t mucEncoding;
  std::string mstrText;
};
using ProcessEvent = std::variant<ConnectAborted, MpsNotify>;

struct RecordedEvent {
  ProcessEvent mEvent;
  std::thread::id mThread;  // the thread the kernel called back on
};

// The client's process objects in one: answers `QueryProcess` with itself,
// records each callback as an event and turns `Notify` into a condition a
// test can wait for.
class RecordingProcess final : public ISdkProcess,
                               public IBaseProcess,
                               public IMediaProcess,
                               public IValueAddedProcess,
                               public IMpsProcess {
 public:
  bool QueryProcess(int aiId, void** appOut) override;
  void Notify() override;
  void OnConnectAborted() override;
  void OnMpsNotify(std::uint8_t aucEncoding, const char* apText) override;

  std::vector<RecordedEvent> Events();
  template <typename E>
  std::size_t Count() {
    std::lock_guard<std::mutex> lock(mMutex);
    std::size_t count = 0;
    for (const RecordedEvent& event : mEvents) count += std::holds_alternative<E>(event.mEvent);
    return count;
  }
  std::vector<int> QueriedIds();
  std::uint64_t NotifyCount();
  // The threads that called `Notify` (those that queued tasks).
  std::set<std::thread::id> NotifyThreads();
  // Waits until `Notify` was called more than `auiSeen` times in all, or the
  // deadline passes; returns the count then.
  std::uint64_t WaitForNotify(std::uint64_t auiSeen,
                              std::chrono::steady_clock::time_point aDeadline);

 private:
  void Record(ProcessEvent aEvent);

  std::mutex mMutex;
  std::condition_variable mNotified;
  std::uint64_t muiNotifyCount = 0;          // guarded by mMutex
  std::set<std::thread::id> mNotifyThreads;  // guarded by mMutex
  std::vector<RecordedEvent> mEvents;        // guarded by mMutex
  std::vector<int> mQueriedIds;              // guarded by mMutex
};

// Plays the client's main thread: runs the kernel's tasks on the calling
// thread whenever the kernel notifies, until a condition holds.
class Pump {
 public:
  // Both must outlive the pump.
  Pump(ISdkKernel& aKernel, RecordingProcess& aProcess) : mKernel(aKernel), mProcess(aProcess) {}

  // Runs tasks until `aDone` holds (checked after each run). Fails, naming
  // `aWhat`, when it still does not hold after `aTimeout`. The condition must
  // come true through the kernel's tasks: nothing else wakes the pump.
  ::testing::AssertionResult RunUntil(const std::function<bool()>& aDone,
                                      std::chrono::milliseconds aTimeout,
                                      std::string_view aWhat = "the condition");

 private:
  ISdkKernel& mKernel;
  RecordingProcess& mProcess;
};

// A monotonic clock the test moves by hand.
class FakeClock final : public IClock {
 public:
  explicit FakeClock(std::int64_t aiStartMs = 1'000'000) : miNowMs(aiStartMs) {}
  std::int64_t NowMs() const override { return miNowMs.load(std::memory_order_acquire); }
  void Advance(std::int64_t aiMs) { miNowMs.fetch_add(aiMs, std::memory_order_acq_rel); }

 private:
  std::atomic<std::int64_t> miNowMs;
};

}  // namespace testbed
