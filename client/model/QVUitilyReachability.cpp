/*
 * Turns monitor flags into the int statuses 0 and 2 and delivers changes on the main loop. The
 * monitor's callback converts the flags and posts the status to the loop. The posted task reaches
 * this object only through a weak pointer, so changes that arrive after destruction are dropped.
 */
#include "client/model/QVUitilyReachability.h"

#include <cassert>

#include "client/platform/MainLoop.h"
#include "client/platform/NotificationCenter.h"

namespace qv {

int networkStatusFromFlags(ReachabilityFlags flags) {
  const bool reachable = (flags & kReachabilityReachable) != 0;
  const bool needsConnection = (flags & kReachabilityConnectionRequired) != 0;
  // For example, reachable with connection-required set gives 0, while reachable alone gives 2.
  return reachable && !needsConnection ? kNetworkReachable : kNetworkNotReachable;
}

QVUitilyReachability::QVUitilyReachability(INetworkMonitor& monitor, IMainLoop& loop,
                                           NotificationCenter& notifications)
    : mMonitor(monitor),
      mLoop(loop),
      mNotifications(notifications),
      mAlive(std::make_shared<QVUitilyReachability*>(this)) {
  // Reading once here gives networkType() a real value before the notifier starts.
  setNetworkStatus();
}

QVUitilyReachability::~QVUitilyReachability() { stopNotifier(); }

void QVUitilyReachability::setNetworkStatus() {
  const std::optional<ReachabilityFlags> flags = mMonitor.readFlags();
  mNetworkType.store(flags ? networkStatusFromFlags(*flags) : kNetworkNotReachable);
}

void QVUitilyReachability::detectionReachabilityChanged() { startNotifier(); }

bool QVUitilyReachability::startNotifier() {
  // Only the weak pointer and the loop are captured, never this, so the callbacks hold nothing
  // that dies with the object.
  std::weak_ptr<QVUitilyReachability*> alive = mAlive;
  IMainLoop& loop = mLoop;
  return mMonitor.start([alive, &loop](ReachabilityFlags flags) {
    const int status = networkStatusFromFlags(flags);
    loop.post([alive, status] {
      if (const std::shared_ptr<QVUitilyReachability*> watch = alive.lock()) {
        (*watch)->postReachabilityChangedNotification(status);
      }
    });
  });
}

void QVUitilyReachability::stopNotifier() { mMonitor.stop(); }

int QVUitilyReachability::examineNetWorkStatus() {
  const std::optional<ReachabilityFlags> flags = mMonitor.readFlags();
  if (!flags) return kNetworkNotReachable;
  const int status = networkStatusFromFlags(*flags);
  mNetworkType.store(status);
  return status;
}

void QVUitilyReachability::postReachabilityChangedNotification(int status) {
  assert(mLoop.isMainThread());
  mNotifications.post(kReachabilityChangedNotification, status);
  // A status of 1 takes the unreachable branch. A value other than 0, 1 or 2 touches neither the
  // observer nor the WWAN flag.
  if (status == kNetworkNotReachable || status == 1) {
    if (mWWANObserver != nullptr) mWWANObserver->isWWANEnd();
    mIsWWANStatu.store(false);
  } else if (status == kNetworkReachable) {
    // End is sent before start, so an observer already in the mobile-network state leaves it
    // before entering it again.
    if (mWWANObserver != nullptr) mWWANObserver->isWWANEnd();
    mIsWWANStatu.store(true);
    if (mWWANObserver != nullptr) mWWANObserver->isWWANStart();
  }
  // The window hears only of a status that differs from the last one kept.
  if (mNetworkType.load() != status && mStatusDelegate != nullptr) {
    mNetworkType.store(status);
    mStatusDelegate->OnNetWorkStatus(status);
  }
  mNetworkType.store(status);
}

}  // namespace qv
