#include "testbed/Harness.h"

#include "RoomKernel/ISdkKernel.h"
#include "RoomKernel/KernelIds.h"

namespace testbed {

bool RecordingProcess::QueryProcess(int aiId, void** appOut) {
  {
    std::lock_guard<std::mutex> lock(mMutex);
    mQueriedIds.push_back(aiId);
  }
  switch (aiId) {
    case roomkernel::kBaseKernelId:
      *appOut = static_cast<IBaseProcess*>(this);
      return true;
    case roomkernel::kMediaKernelId:
      *appOut = static_cast<IMediaProcess*>(this);
      return true;
    case roomkernel::kValueAddedKernelId:
      *appOut = static_cast<IValueAddedProcess*>(this);
      return true;
    case roomkernel::kMpsKernelId:
      *appOut = static_cast<IMpsProcess*>(this);
      return true;
    default:
      *appOut = nullptr;
      return false;
  }
}

void RecordingProcess::Notify() {
  std::lock_guard<std::mutex> lock(mMutex);
  ++muiNotifyCount;
  mNotifyThreads.insert(std::this_thread::get_id());
  mNotified.notify_all();
}

void RecordingProcess::OnConnectAborted() { Record(ConnectAborted{}); }

void RecordingProcess::OnMpsNotify(std::uint8_t aucEncoding, const char* apText) {
  Record(MpsNotify{aucEncoding, apText != nullptr ? apText : ""});
}

void RecordingProcess::Record(ProcessEvent aEvent) {
  std::lock_guard<std::mutex> lock(mMutex);
  mEvents.push_back(RecordedEvent{std::move(aEvent), std::this_thread::get_id()});
}

std::vector<RecordedEvent> RecordingProcess::Events() {
  std::lock_guard<std::mutex> lock(mMutex);
  return mEvents;
}

std::vector<int> RecordingProcess::QueriedIds() {
  std::lock_guard<std::mutex> lock(mMutex);
  return mQueriedIds;
}

std::uint64_t RecordingProcess::NotifyCount() {
  std::lock_guard<std::mutex> lock(mMutex);
  return muiNotifyCount;
}

std::set<std::thread::id> RecordingProcess::NotifyThreads() {
  std::lock_guard<std::mutex> lock(mMutex);
  return mNotifyThreads;
}

std::uint64_t RecordingProcess::WaitForNotify(std::uint64_t auiSeen,
                                              std::chrono::steady_clock::time_point aDeadline) {
  std::unique_lock<std::mutex> lock(mMutex);
  mNotified.wait_until(lock, aDeadline, [&] { return muiNotifyCount > auiSeen; });
  return muiNotifyCount;
}

::testing::AssertionResult Pump::RunUntil(const std::function<bool()>& aDone,
                                          std::chrono::milliseconds aTimeout,
                                          std::string_view aWhat) {
  const auto deadline = std::chrono::steady_clock::now() + aTimeout;
  for (;;) {
    // Counted before the run, so a notify that comes while tasks run is not
    // mistaken for one already handled.
    const std::uint64_t seen = mProcess.NotifyCount();
    mKernel.RunTasks();
    if (aDone()) return ::testing::AssertionSuccess();
    if (std::chrono::steady_clock::now() >= deadline) {
      return ::testing::AssertionFailure()
             << "timed out after " << aTimeout.count() << " ms waiting for " << aWhat;
    }
    mProcess.WaitForNotify(seen, deadline);
  }
}

}  // namespace testbed
