#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "client/platform/NetworkMonitor.h"

namespace qv {

class IMainLoop;
class NotificationCenter;

// Network statuses. 1 never comes from a reading but is handled like 0.
inline constexpr int kNetworkNotReachable = 0;
inline constexpr int kNetworkReachable = 2;

// Posted on the main thread at every reported change; the object is the
// status as an int.
inline constexpr char kReachabilityChangedNotification[] = "MYReachabilityChangedNotification";

// 2 when the flags say reachable without a connection to set up, else 0.
int networkStatusFromFlags(ReachabilityFlags flags);

// The media manager's side of a change: any reachable network counts as the
// "mobile network" whose settings (stop receiving video, sound tips) apply.
class QVWWANObserver {
 public:
  virtual ~QVWWANObserver() = default;
  virtual void isWWANEnd() {}
  virtual void isWWANStart() {}
};

// The window in front, as the web-service manager's delegate.
class QVNetworkStatusDelegate {
 public:
  virtual ~QVNetworkStatusDelegate() = default;
  virtual void OnNetWorkStatus(int /*status*/) {}
};

// The network watch of the settings object: a test of whether the network is
// there, made before every request, and a notifier that reports changes.
//
// The test and the notifier read the interfaces and routes of this machine
// (INetworkMonitor); no host name is looked up, so the test never waits on a
// name server and the probe needs no public host.
class QVUitilyReachability {
 public:
  // `monitor`, `loop` and `notifications` must outlive this object. Reads the
  // status once (setNetworkStatus).
  QVUitilyReachability(INetworkMonitor& monitor, IMainLoop& loop,
                       NotificationCenter& notifications);
  // Stops the notifier; changes still on their way to the main thread are
  // dropped.
  ~QVUitilyReachability();
  QVUitilyReachability(const QVUitilyReachability&) = delete;
  QVUitilyReachability& operator=(const QVUitilyReachability&) = delete;

  // The hosts the client talks to: a route to one of them also counts as a
  // network (INetworkMonitor::setServerHosts). Any thread.
  void setServerHosts(const std::vector<std::string>& hosts) { mMonitor.setServerHosts(hosts); }
  // Reads the status into networkType(): 0 when it cannot be read.
  void setNetworkStatus();
  // Once at launch: starts the notifier.
  void detectionReachabilityChanged();
  // Main thread. Every change the monitor reports reaches
  // postReachabilityChangedNotification() on the main loop. False when the
  // monitor cannot watch, or watches already.
  bool startNotifier();
  void stopNotifier();
  // Any thread. The status now (0 or 2), also kept in networkType(); 0 when
  // it cannot be read, networkType() then staying as it was.
  int examineNetWorkStatus();
  // Main thread: the handling of one reported status.
  void postReachabilityChangedNotification(int status);

  // Any thread.
  bool isWWANStatu() const { return mIsWWANStatu.load(); }
  void setIsWWANStatu(bool on) { mIsWWANStatu.store(on); }
  int networkType() const { return mNetworkType.load(); }
  void setNetworkType(int status) { mNetworkType.store(status); }

  // Main thread. Not owned; null when nobody listens.
  void setWWANObserver(QVWWANObserver* observer) { mWWANObserver = observer; }
  void setNetworkStatusDelegate(QVNetworkStatusDelegate* delegate) { mStatusDelegate = delegate; }

 private:
  INetworkMonitor& mMonitor;
  IMainLoop& mLoop;
  NotificationCenter& mNotifications;
  // Written by the test from whichever thread is about to send.
  std::atomic<int> mNetworkType{kNetworkNotReachable};
  // Read by capture and the traffic counters off the main thread.
  std::atomic<bool> mIsWWANStatu{false};
  QVWWANObserver* mWWANObserver = nullptr;            // main thread
  QVNetworkStatusDelegate* mStatusDelegate = nullptr;  // main thread
  // Changes posted to the main loop run only while this lives.
  std::shared_ptr<QVUitilyReachability*> mAlive;
};

}  // namespace qv
