#include "ui/qt/QtMainLoop.h"

#include <QCoreApplication>
#include <QMetaObject>

#include <cassert>
#include <chrono>

namespace qv::ui {

namespace {
// Tasks run per turn of Qt's event loop before its own events (input,
// painting) get their turn; a task that keeps posting cannot freeze windows.
constexpr int kTasksPerTurn = 200;
}  // namespace

QtMainLoop::QtMainLoop(const Clock* clock) : mClock(clock) {
  mTimer.setSingleShot(true);
  mTimer.setTimerType(Qt::PreciseTimer);
  QObject::connect(&mTimer, &QTimer::timeout, &mContext, [this] { runReady(); });
}

QtMainLoop::~QtMainLoop() = default;

void QtMainLoop::post(Task task) {
  QueuedMainLoop::post(std::move(task));
  schedule();
}

void QtMainLoop::postDelayed(const void* owner, std::string key, Duration delay, Task task) {
  QueuedMainLoop::postDelayed(owner, std::move(key), delay, std::move(task));
  // The timer belongs to the GUI thread: the run re-arms it there.
  schedule();
}

MonotonicTime QtMainLoop::monotonicNow() const {
  return mClock ? mClock->monotonicNow() : std::chrono::steady_clock::now();
}

WallTime QtMainLoop::wallNow() const { return mClock ? mClock->wallNow() : std::chrono::system_clock::now(); }

void QtMainLoop::clockChanged() { schedule(); }

void QtMainLoop::schedule() {
  if (mScheduled.exchange(true)) return;
  QMetaObject::invokeMethod(&mContext, [this] { runReady(); }, Qt::QueuedConnection);
}

void QtMainLoop::runReady() {
  assert(isMainThread() && "the loop runs on the GUI thread");
  // Cleared first: a post made by a task below queues the next run.
  mScheduled = false;
  for (int ran = 0; ran < kTasksPerTurn; ++ran) {
    std::optional<Task> task = takeNext(monotonicNow());
    if (!task) {
      armTimer();
      return;
    }
    (*task)();
  }
  schedule();
}

void QtMainLoop::armTimer() {
  const std::optional<MonotonicTime> due = nextDue();
  if (!due) {
    mTimer.stop();
    return;
  }
  const Duration wait = *due - monotonicNow();
  if (wait <= Duration::zero()) {
    schedule();
    return;
  }
  // Rounded up: a timer that fires early only re-arms itself.
  const auto waitMs = std::chrono::ceil<std::chrono::milliseconds>(wait);
  mTimer.start(std::chrono::milliseconds(waitMs));
}

}  // namespace qv::ui
