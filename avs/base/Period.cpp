#include "avs/base/Period.h"

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <system_error>

namespace avs {
namespace {

constexpr std::uint32_t kLargestStepMs = 9;

}  // namespace

struct CPeriod::SCallbackState {
  std::mutex mLock;
  Callback mpCallback = nullptr;  // guarded by mLock
  void* mpUser = nullptr;         // guarded by mLock
  // Read by the thread at every tick, written by any thread.
  std::atomic<bool> mbPaused{false};

  void Call() {
    Callback callback = nullptr;
    void* user = nullptr;
    {
      std::lock_guard<std::mutex> lock(mLock);
      callback = mpCallback;
      user = mpUser;
    }
    if (callback != nullptr && user != nullptr) callback(user);
  }
};

// One run of the thread, from Start to its stop.
struct CPeriod::SRun {
  explicit SRun(std::uint32_t auiPeriodMs) : muiPeriodMs(auiPeriodMs) {}
  const std::uint32_t muiPeriodMs;
  std::mutex mLock;
  std::condition_variable mWake;
  bool mbStop = false;  // guarded by mLock
};

std::uint32_t CPeriodGrid::StepMs(std::uint32_t auiPeriodMs) {
  for (std::uint32_t step = kLargestStepMs; step >= 1; --step) {
    if (auiPeriodMs / step >= 1 && auiPeriodMs % step == 0) return step;
  }
  return 0;
}

bool CPeriodGrid::Due(std::int64_t aiNowMs) {
  if (aiNowMs - miStartMs < miCalls * miPeriodMs) return false;
  ++miCalls;
  return true;
}

std::int64_t CPeriodGrid::SleepMs(std::int64_t aiNowMs) const {
  const std::int64_t untilDue = miStartMs + miCalls * miPeriodMs - aiNowMs;
  return untilDue > 0 ? untilDue : StepMs(static_cast<std::uint32_t>(miPeriodMs));
}

CPeriod::CPeriod(const SEnv& aEnv)
    : mEnv(aEnv), mpCallback(std::make_shared<SCallbackState>()) {}

CPeriod::~CPeriod() { DeleteThreadPeriod(); }

void CPeriod::SetCallBack(Callback apCallback, void* apUser) {
  std::lock_guard<std::mutex> lock(mpCallback->mLock);
  mpCallback->mpCallback = apCallback;
  mpCallback->mpUser = apUser;
}

int CPeriod::Start(std::uint32_t auiPeriodMs) {
  DeleteThreadPeriod();
  if (CPeriodGrid::StepMs(auiPeriodMs) == 0) return -1;
  auto run = std::make_shared<SRun>(auiPeriodMs);
  // The thread waits for this hold before its first call, so a callback
  // that stops the timer finds the thread and the run already recorded.
  std::unique_lock<std::mutex> gate(run->mLock);
  try {
    // Default attributes: a real-time policy needs privileges that a desktop
    // user does not have, and the timer would then never run.
    mThread = std::thread(&CPeriod::Run, mpCallback, run, mEnv.mpClock);
  } catch (const std::system_error&) {
    return -1;
  }
  mpRun = std::move(run);
  return 1;
}

void CPeriod::Pause() { mpCallback->mbPaused.store(true); }

int CPeriod::Resume() {
  mpCallback->mbPaused.store(false);
  return 1;
}

void CPeriod::DeleteThreadPeriod() {
  if (!mThread.joinable()) return;
  {
    std::lock_guard<std::mutex> lock(mpRun->mLock);
    mpRun->mbStop = true;
  }
  mpRun->mWake.notify_all();
  bool joined = false;
  if (mThread.get_id() != std::this_thread::get_id()) {
    try {
      mThread.join();
      joined = true;
    } catch (const std::system_error&) {
    }
  }
  if (!joined) {
    LogLine(*mEnv.mpLog, "CPeriod::DeleteThreadPeriod mhThread 线程退出失败 threadID:%u\n",
            static_cast<unsigned>(getpid()));
    // The thread holds its own share of the state and ends after the
    // current call, so it may outlive this object safely.
    mThread.detach();
  }
  mpRun.reset();
}

void CPeriod::CallNow() { mpCallback->Call(); }

void CPeriod::Run(std::shared_ptr<SCallbackState> apCallback, std::shared_ptr<SRun> apRun,
                  const IClock* apClock) {
  std::unique_lock<std::mutex> lock(apRun->mLock);
  CPeriodGrid grid(apRun->muiPeriodMs, apClock->NowMs());
  // The first call comes one step after the start, as a catch-up would.
  std::chrono::milliseconds sleep(CPeriodGrid::StepMs(apRun->muiPeriodMs));
  while (!apRun->mbStop) {
    // A stop wakes the sleep at once.
    if (apRun->mWake.wait_for(lock, sleep, [&] { return apRun->mbStop; })) break;
    lock.unlock();
    if (grid.Due(apClock->NowMs()) && !apCallback->mbPaused.load()) apCallback->Call();
    lock.lock();
    // A call that stopped the timer may have been its owner's last use of
    // it: the clock may be gone with the owner, so it is not read again.
    if (apRun->mbStop) break;
    // Read after the call, which may have taken a while.
    sleep = std::chrono::milliseconds(grid.SleepMs(apClock->NowMs()));
  }
}

}  // namespace avs
