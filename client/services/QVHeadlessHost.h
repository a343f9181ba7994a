#pragma once

#include <functional>
#include <memory>

namespace qv {

class IMainLoop;
class QVUitily;
class QVWebClientManager;
class QVWebClientPeers;
class ThreadedMainLoop;

// The client without windows: it runs the launch duties when it starts and
// the quit duties when it stops, on the client's main loop and in the order
// the application's delegate runs them, so that the whole client can be
// driven (by a test, a console) with no user interface at all.
//
// Launch: the settings' "limitGiftShow" off, the web-service manager's
// launch duties, the media manager's audio player opened. Quit: the
// web-service manager's quit duties (online-time report, logout, player
// closed, temporary files purged).
class QVHeadlessHost {
 public:
  // `loop`, `uitily` and `web` must outlive the host; `peers` may be null.
  QVHeadlessHost(IMainLoop& loop, QVUitily& uitily, QVWebClientManager& web, QVWebClientPeers* peers);
  // Duties not run yet are dropped.
  ~QVHeadlessHost();
  QVHeadlessHost(const QVHeadlessHost&) = delete;
  QVHeadlessHost& operator=(const QVHeadlessHost&) = delete;

  // Any thread. The launch duties run on the main loop, once.
  void launch();
  // Any thread. The quit duties run on the main loop, once (after the
  // launch, when that was asked for first); then `finished` runs there, and
  // run() returns.
  void quit(std::function<void()> finished = {});

  // On the main thread of `loop` (the loop the host was made with): launches,
  // runs the loop until quit() has run the quit duties, and returns.
  void run(ThreadedMainLoop& loop);

  // Main thread.
  bool hasLaunched() const { return mLaunched; }
  bool hasQuit() const { return mQuit; }

 private:
  void runLaunch();
  void runQuit(const std::function<void()>& finished);

  IMainLoop& mLoop;
  QVUitily& mUitily;
  QVWebClientManager& mWeb;
  QVWebClientPeers* const mPeers;
  bool mLaunched = false;                 // main thread
  bool mQuit = false;                     // main thread
  ThreadedMainLoop* mRunning = nullptr;   // main thread; the loop run() runs
  // Posted duties run only while this lives.
  std::shared_ptr<QVHeadlessHost*> mAlive;
};

}  // namespace qv
