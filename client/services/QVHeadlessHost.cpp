/*
 * Runs the client's launch and quit duties on the main loop without any window: launch() and
 * quit() post work that runs each duty at most once, and run() launches, drives the loop and
 * returns once a quit has run. Posted calls hold only a weak pointer to mAlive, so calls still
 * queued when the host is destroyed are skipped.
 */
#include "client/services/QVHeadlessHost.h"

#include <cassert>

#include "client/model/QVUitily.h"
#include "client/platform/MainLoop.h"
#include "client/platform/ThreadedMainLoop.h"
#include "client/services/QVWebClientManager.h"
#include "client/services/QVWebClientPeers.h"

namespace qv {

QVHeadlessHost::QVHeadlessHost(IMainLoop& loop, QVUitily& uitily, QVWebClientManager& web,
                               QVWebClientPeers* peers)
    : mLoop(loop), mUitily(uitily), mWeb(web), mPeers(peers), mAlive(std::make_shared<QVHeadlessHost*>(this)) {}

QVHeadlessHost::~QVHeadlessHost() = default;

void QVHeadlessHost::launch() {
  std::weak_ptr<QVHeadlessHost*> alive = mAlive;
  mLoop.post([alive] {
    if (const auto host = alive.lock()) (*host)->runLaunch();
  });
}

void QVHeadlessHost::quit(std::function<void()> finished) {
  std::weak_ptr<QVHeadlessHost*> alive = mAlive;
  mLoop.post([alive, finished = std::move(finished)] {
    if (const auto host = alive.lock()) (*host)->runQuit(finished);
  });
}

void QVHeadlessHost::run(ThreadedMainLoop& loop) {
  assert(&loop == &mLoop && loop.isMainThread() && "run() runs the host's own loop on its main thread");
  // Kept so that runQuit can stop this loop; it is cleared after the loop returns, so a later quit
  // stops nothing.
  mRunning = &loop;
  launch();
  loop.run();
  mRunning = nullptr;
}

void QVHeadlessHost::runLaunch() {
  if (mLaunched) return;
  mLaunched = true;
  mUitily.setLimitGiftShow(false);
  mWeb.didFinishLaunching();
  if (mPeers != nullptr) mPeers->openPlayer();
}

// The quit duties run only once, but `finished` and the loop's quit run on every call.
void QVHeadlessHost::runQuit(const std::function<void()>& finished) {
  if (!mQuit) {
    mQuit = true;
    mWeb.applicationWillTerminate();
  }
  if (finished) finished();
  if (mRunning != nullptr) mRunning->quit();
}

}  // namespace qv
