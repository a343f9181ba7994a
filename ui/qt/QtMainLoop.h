#pragma once

#include <QObject>
#include <QTimer>

#include <atomic>
#include <optional>

#include "client/platform/QueuedMainLoop.h"

namespace qv::ui {

// The client's main loop on Qt's event loop: posted tasks and delayed calls
// run on the GUI thread between Qt's own events, so managers, kernel
// callbacks and windows share one thread. Posts from any thread wake the
// event loop; a precise single-shot timer waits for the next delayed call.
class QtMainLoop final : public QueuedMainLoop {
 public:
  // A source of time other than the real clocks: tests step a manual clock
  // and call clockChanged().
  class Clock {
   public:
    virtual ~Clock() = default;
    virtual MonotonicTime monotonicNow() const = 0;
    virtual WallTime wallNow() const = 0;
  };

  // On the GUI thread, which becomes the main thread. `clock` (null for the
  // real clocks) must outlive the loop. A QCoreApplication must exist while
  // tasks are to run.
  explicit QtMainLoop(const Clock* clock = nullptr);
  ~QtMainLoop() override;

  void post(Task task) override;
  void postDelayed(const void* owner, std::string key, Duration delay, Task task) override;
  MonotonicTime monotonicNow() const override;
  WallTime wallNow() const override;

  // Main thread. The injected clock moved: what fell due runs from Qt's
  // event loop.
  void clockChanged();
  // When the next delayed call falls due, if any.
  using QueuedMainLoop::nextDue;
  // Whether a run is waiting in Qt's event queue; false once everything
  // runnable at the clock's time has run.
  bool runScheduled() const { return mScheduled.load(); }

 private:
  void schedule();
  void runReady();
  void armTimer();

  const Clock* const mClock;
  // Receives the queued runs; its death drops any still queued.
  QObject mContext;
  QTimer mTimer;
  // Set while a run is queued, so that a burst of posts queues one run.
  std::atomic<bool> mScheduled{false};
};

}  // namespace qv::ui
