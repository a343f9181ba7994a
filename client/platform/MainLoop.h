#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace qv {

// Two clocks: monotonic time measures intervals (delays, time-outs, cool-downs)
// and never jumps; wall time is what dates are made of (stamps kept in the
// settings, date texts) and may step.
using MonotonicTime = std::chrono::steady_clock::time_point;
using WallTime = std::chrono::system_clock::time_point;
using Duration = std::chrono::nanoseconds;

// The loop of the client's main thread. Every manager, every kernel callback
// and every delegate call runs on it; other threads reach it only by posting.
//
// Delayed calls are keyed by an owner (any address the caller owns, usually
// `this`) and a key text, so an owner can cancel one kind of call or all of
// its calls at once (leaving a room drops its time-outs and retries). An owner
// must cancel its calls before it dies.
class IMainLoop {
 public:
  using Task = std::function<void()>;

  virtual ~IMainLoop() = default;

  // Any thread. `task` runs on the main thread, after every task posted
  // before it, never inside this call.
  virtual void post(Task task) = 0;

  // Any thread. `task` runs on the main thread once `delay` has passed on the
  // monotonic clock. Calls fall due in order of their due time, and calls due
  // at the same time in the order they were made. Several calls may be
  // pending under one owner and key.
  virtual void postDelayed(const void* owner, std::string key, Duration delay, Task task) = 0;
  // Any thread. Drops every pending call of `owner` under `key`; other keys and
  // other owners keep theirs. Made on the main thread, it also stops a call
  // that is due but has not run yet.
  virtual void cancelDelayed(const void* owner, std::string_view key) = 0;
  // Any thread. Drops every pending call of `owner`.
  virtual void cancelAllDelayed(const void* owner) = 0;

  virtual bool isMainThread() const = 0;
  virtual MonotonicTime monotonicNow() const = 0;
  virtual WallTime wallNow() const = 0;
};

// The process's main loop. Built on first use as a ThreadedMainLoop whose main
// thread is the calling thread, unless one was installed before.
IMainLoop& defaultMainLoop();
// Installs the process's main loop (the UI's adapter, say). Only before the
// first call of defaultMainLoop(); returns false, and keeps the old one,
// afterwards.
bool setDefaultMainLoop(std::unique_ptr<IMainLoop> loop);

}  // namespace qv
