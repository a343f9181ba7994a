#pragma once

#include <condition_variable>
#include <mutex>

#include "RoomKernel/base/Event.h"

// The account kernel's event. Manual-reset events are gates: `Set` opens the
// gate and every waiter runs on until `Reset` closes it again; the kernel's
// network thread and the need-reply manager's two threads park on such gates.
// Auto-reset events are the base layer's latched `CEvent`: a `Set` with no
// waiter is kept for the next `Wait`, never lost.
//
// Every wait rechecks the state under the mutex, so a spurious wake-up never
// ends a wait early and a `Set` that races a `Wait` is never missed.
class COEvent {
 public:
  COEvent() = default;
  COEvent(const COEvent&) = delete;
  COEvent& operator=(const COEvent&) = delete;

  // Chooses the kind and the initial state. Call once, before any other
  // operation. Always true.
  bool Create(bool abManualReset, bool abInitiallySet);
  // Waits until the event is set or `aiMilliseconds` have passed (-1: no
  // limit). Returns 0 when set (an auto-reset event is consumed), -1 on
  // time-out.
  int Wait(int aiMilliseconds);
  void Set();
  void Reset();
  // Kept for the callers' create/close pairing; there is nothing to free.
  void Close() {}

 private:
  bool mbManualReset = true;

  // Manual-reset state.
  std::mutex mMutex;
  std::condition_variable mCondition;
  bool mbSignalled = false;  // guarded by mMutex

  // Auto-reset state.
  CEvent mAutoEvent;
};
