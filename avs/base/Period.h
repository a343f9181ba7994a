#pragma once

#include <cstdint>
#include <memory>
#include <thread>

#include "avs/base/Env.h"

namespace avs {

// The grid a periodic timer keeps: call k is due at start + k × period, so
// the calls do not drift; after a call that overran, the missed calls follow
// one step apart until the grid is reached again.
class CPeriodGrid {
 public:
  // The spacing of the calls that catch up after an overrun: the largest n
  // from 9 down to 1 that divides the period (so 50 and 20 ms give 5 ms,
  // 7 ms gives 7 ms, 13 ms gives 1 ms); 0 for a period of 0.
  static std::uint32_t StepMs(std::uint32_t auiPeriodMs);

  CPeriodGrid(std::uint32_t auiPeriodMs, std::int64_t aiStartMs)
      : miPeriodMs(auiPeriodMs), miStartMs(aiStartMs) {}

  // One look at the clock after a step: true when the next call is due, and
  // the grid then moves on to the call after it.
  bool Due(std::int64_t aiNowMs);
  // How long the timer thread sleeps after a look at `aiNowMs`: until the
  // next call is due, or one step when it is due already (catching up).
  std::int64_t SleepMs(std::int64_t aiNowMs) const;

 private:
  std::int64_t miPeriodMs;
  std::int64_t miStartMs;
  std::int64_t miCalls = 0;  // calls due so far, paused ones included
};

// A thread that calls one function every period (the video output, the
// audio pump, the recorder). Ticks that fall while paused are skipped, not
// made up later. Between calls the thread sleeps until the next one is
// due: an engine showing sixteen video streams has sixteen of these, and
// looking at the clock every few milliseconds in each cost more than the
// calls themselves.
//
// The callback runs on the timer's own thread. All other operations belong
// to the owner's thread(s), except that Pause and Resume may come from any
// thread.
class CPeriod {
 public:
  using Callback = void (*)(void* apUser);

  // `aEnv.mpClock` paces the calls; `aEnv`'s objects must outlive the timer.
  explicit CPeriod(const SEnv& aEnv = SEnv());
  // Stops the thread.
  ~CPeriod();
  CPeriod(const CPeriod&) = delete;
  CPeriod& operator=(const CPeriod&) = delete;

  // `apUser` is passed to every call; both may change while the timer runs.
  void SetCallBack(Callback apCallback, void* apUser);
  // Starts the thread with the first call one step from now. A running
  // thread is stopped first. 1, or -1 when the period is 0 (it would never
  // sleep) or the thread cannot be created.
  int Start(std::uint32_t auiPeriodMs);
  // A pause holds across a stop and a new Start until Resume.
  void Pause();
  // Always 1.
  int Resume();
  // Stops and joins the thread; nothing when none runs. Called from the
  // callback itself it cannot join: the line is printed, and the thread ends
  // on its own once the callback returns.
  void DeleteThreadPeriod();
  // Calls the callback at once on the calling thread, when a callback and a
  // user are set.
  void CallNow();

  bool IsRunning() const { return mThread.joinable(); }

 private:
  struct SCallbackState;
  struct SRun;
  static void Run(std::shared_ptr<SCallbackState> apCallback, std::shared_ptr<SRun> apRun,
                  const IClock* apClock);

  SEnv mEnv;
  // Shared with the thread, which may outlive a stop from inside a callback.
  std::shared_ptr<SCallbackState> mpCallback;
  std::shared_ptr<SRun> mpRun;
  std::thread mThread;
};

}  // namespace avs
