/*
 * Holds the process's shared client state. The signed-in user item sits behind a mutex. The
 * environment (loop, notifications, settings and image hosts) is fixed at construction. The hall
 * and room delegates are set from the main thread. The entered room is reached only through the
 * current user, so replacing the user replaces the room too. Work for a delegate is posted to the
 * main loop and looks up the delegate only when it runs.
 */
#include "client/model/QVSession.h"

#include <cassert>

#include "RoomKernel/base/Endpoints.h"
#include "client/model/QVCurrentRoomItem.h"
#include "client/model/QVCurrentUserItem.h"
#include "client/model/QVUitily.h"
#include "client/platform/MainLoop.h"
#include "client/platform/NotificationCenter.h"

namespace qv {

QVSession::QVSession(const QVSessionEnvironment& environment) : mEnvironment(environment) {
  // loop(), notifications() and uitily() dereference these pointers with no check, so a missing
  // one is caught here in debug builds.
  assert(environment.loop != nullptr && environment.notifications != nullptr && environment.uitily != nullptr);
}

QVSession& QVSession::defaultSession() {
  // Never destroyed: items held by the process's managers may outlive any
  // static destructor order.
  static QVSession* session = new QVSession(QVSessionEnvironment{
      &defaultMainLoop(), &defaultNotificationCenter(), &QVUitily::defaultUitily(),
      QVImageHosts::fromEndpoints(ProcessEndpoints())});
  return *session;
}

std::shared_ptr<QVCurrentUserItem> QVSession::currentUserItem() const {
  std::lock_guard lock(mLock);
  return mCurrentUserItem;
}

void QVSession::setCurrentUserItem(std::shared_ptr<QVCurrentUserItem> user) {
  // Declared before the lock guard so it is destroyed after the guard unlocks; if it holds the old
  // user's last reference, that user is released without mLock held.
  std::shared_ptr<QVCurrentUserItem> previous;
  std::lock_guard lock(mLock);
  previous = std::move(mCurrentUserItem);  // released after the lock, below
  mCurrentUserItem = std::move(user);
}

std::int64_t QVSession::currentUserID() const {
  // The local copy keeps the user alive after currentUserItem() has released the lock.
  const std::shared_ptr<QVCurrentUserItem> user = currentUserItem();
  return user ? user->ID() : 0;
}

std::shared_ptr<QVCurrentRoomItem> QVSession::currentRoomItem() const {
  const std::shared_ptr<QVCurrentUserItem> user = currentUserItem();
  return user ? user->currentRoomItem() : nullptr;
}

template <typename Delegate>
void QVSession::postToDelegate(Delegate* QVSession::*delegate, std::function<void(Delegate&)> call) {
  // The delegate is read when the call runs: the one set at that time.
  loop().post([this, delegate, call = std::move(call)] {
    if (this->*delegate != nullptr) call(*(this->*delegate));
  });
}

void QVSession::postToHallDelegate(std::function<void(QVHallDelegate&)> call) {
  postToDelegate(&QVSession::mHallDelegate, std::move(call));
}

void QVSession::postToRoomDelegate(std::function<void(QVRoomStateDelegate&)> call) {
  postToDelegate(&QVSession::mRoomDelegate, std::move(call));
}

}  // namespace qv
