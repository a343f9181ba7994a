/*
 * Holds the process's single main loop behind a lock; the first defaultMainLoop() call fixes it,
 * building a ThreadedMainLoop when none was installed.
 */
#include "client/platform/MainLoop.h"

#include <mutex>

#include "client/platform/ThreadedMainLoop.h"

namespace qv {

namespace {
std::mutex gDefaultLoopLock;
std::unique_ptr<IMainLoop> gDefaultLoop;  // guarded by gDefaultLoopLock; lives to the end
bool gDefaultLoopUsed = false;            // guarded by gDefaultLoopLock
}  // namespace

IMainLoop& defaultMainLoop() {
  std::lock_guard lock(gDefaultLoopLock);
  if (!gDefaultLoop) gDefaultLoop = std::make_unique<ThreadedMainLoop>();
  // Set even for an installed loop, so a loop already handed out is never replaced.
  gDefaultLoopUsed = true;
  return *gDefaultLoop;
}

bool setDefaultMainLoop(std::unique_ptr<IMainLoop> loop) {
  std::lock_guard lock(gDefaultLoopLock);
  if (gDefaultLoopUsed || !loop) return false;
  gDefaultLoop = std::move(loop);
  return true;
}

}  // namespace qv
