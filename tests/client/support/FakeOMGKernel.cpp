/*
 * Fakes the account kernel. QueryKernel hands out the mocked base kernel. SetProcess keeps the
 * process and its base-process interface. Answer queues work for the base process and calls
 * Notify, after which the process is expected to call RunTasks, which runs the queued work there.
 */
#include "tests/client/support/FakeOMGKernel.h"

namespace qv::testing {

MockBaseKernel::MockBaseKernel() {
  // Copies the items during the call, because the list is the caller's only for that long.
  ON_CALL(*this, ChgSelfInfo).WillByDefault([this](const STRU_OCHG_INFO_LIST* list) {
    std::vector<std::pair<int, std::string>> items;
    for (int i = 0; i < list->miCount; ++i) {
      items.emplace_back(list->mpItems[i].miType, list->mpItems[i].mpszValue);
    }
    changes.push_back(std::move(items));
  });
}

bool FakeOMGKernel::QueryKernel(int aiId, void** appOut) {
  *appOut = aiId == kBaseId ? static_cast<IOBaseKernel*>(&base) : nullptr;
  return *appOut != nullptr;
}

void FakeOMGKernel::SetProcess(IOMGProcess* apProcess) {
  void* baseProcess = nullptr;
  // Queried outside the lock, so the process may call back into the kernel.
  if (apProcess != nullptr) apProcess->QueryProcess(kBaseId, &baseProcess);
  std::lock_guard lock(mLock);
  ++mSetProcessCount;
  mProcess = apProcess;
  // A null process clears mProcess, which stops Notify, but leaves the base process RunTasks uses.
  if (apProcess != nullptr) mBaseProcess = static_cast<IOBaseProcess*>(baseProcess);
}

void FakeOMGKernel::RunTasks() {
  std::vector<std::function<void(IOBaseProcess&)>> tasks;
  IOBaseProcess* process = nullptr;
  {
    std::lock_guard lock(mLock);
    ++mRunCount;
    // Swapping takes the whole queue at once; with no base process set, the taken tasks are
    // dropped.
    tasks.swap(mQueue);
    process = mBaseProcess;
  }
  if (process == nullptr) return;
  // Tasks run without the lock, so they may queue further answers, which wait for the next
  // RunTasks.
  for (const auto& task : tasks) task(*process);
}

void FakeOMGKernel::Answer(std::function<void(IOBaseProcess&)> answer) {
  IOMGProcess* process = nullptr;
  {
    std::lock_guard lock(mLock);
    mQueue.push_back(std::move(answer));
    process = mProcess;
  }
  if (process != nullptr) process->Notify();
}

void FakeOMGKernel::LoginAnswer(std::uint8_t result, std::int64_t userID, const std::string& reason,
                                std::uint8_t isNew) {
  // Captures `reason` by copy, so c_str() is still valid when the task runs later.
  Answer([=](IOBaseProcess& process) { process.OnLoginRet(result, userID, reason.c_str(), isNew); });
}

int FakeOMGKernel::setProcessCount() const {
  std::lock_guard lock(mLock);
  return mSetProcessCount;
}

int FakeOMGKernel::runCount() const {
  std::lock_guard lock(mLock);
  return mRunCount;
}

IOMGProcess* FakeOMGKernel::process() const {
  std::lock_guard lock(mLock);
  return mProcess;
}

}  // namespace qv::testing
