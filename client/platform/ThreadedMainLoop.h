#pragma once

#include <atomic>

#include "client/platform/QueuedMainLoop.h"

namespace qv {

// The main loop of a client without windows: the real clocks, and run() on
// the main thread until quit().
class ThreadedMainLoop final : public QueuedMainLoop {
 public:
  // The constructing thread is the main thread.
  ThreadedMainLoop() = default;

  // Main thread. Runs posted tasks and due delayed calls until quit(); sleeps
  // while there is nothing to do.
  void run();
  // Any thread. Makes run() return after the task it is running, if any;
  // tasks left pending stay queued for a later run().
  void quit();

  MonotonicTime monotonicNow() const override;
  WallTime wallNow() const override;

 private:
  std::atomic<bool> mQuit{false};
};

}  // namespace qv
