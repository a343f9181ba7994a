#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

#include "client/model/QVImageHosts.h"

namespace qv {

class IMainLoop;
class NotificationCenter;
class QVBaseMessageItem;
class QVCurrentRoomItem;
class QVCurrentUserItem;
class QVUitily;

// What the hall's lists tell the window in front. Every method is optional.
class QVHallDelegate {
 public:
  virtual ~QVHallDelegate() = default;
  // The theme tree was rebuilt.
  virtual void OnRefreshThemeList() {}
  // The rooms of the theme `nodeID` were rebuilt.
  virtual void OnRoomListRefresh(std::int64_t /*nodeID*/) {}
  // User counts and lock flags of the theme's rooms changed.
  virtual void OnUpdateRoomDynamicInfoView(std::int64_t /*nodeID*/) {}
};

// What the entered room tells the room window (by way of the room manager,
// whose delegate it is). Every method is optional.
class QVRoomStateDelegate {
 public:
  virtual ~QVRoomStateDelegate() = default;
  // A user was added to the room: here, the peer of a private message who
  // was not listed.
  virtual void OnUserEnter(std::int64_t /*userID*/) {}
  // A private-chat peer went to the front of the recent list.
  virtual void OnRecentUserListRefresh() {}
  // A line for the private chat: here, a local tip.
  virtual void OnPrivateChatNotify(const std::shared_ptr<QVBaseMessageItem>& /*message*/) {}
};

// What the model items work with.
struct QVSessionEnvironment {
  IMainLoop* loop = nullptr;                  // must outlive the session
  NotificationCenter* notifications = nullptr;  // must outlive the session
  QVUitily* uitily = nullptr;                 // must outlive the session
  QVImageHosts imageHosts;
};

// The state of the running client that model items reach: the signed-in user
// (the root of the session state, rebuilt by each login answer, nothing
// before the first), and through it the entered room; the settings object,
// the main loop and notifications; the hall's delegate. Items that need it
// are given it when they are made, and it outlives them.
class QVSession {
 public:
  explicit QVSession(const QVSessionEnvironment& environment);
  QVSession(const QVSession&) = delete;
  QVSession& operator=(const QVSession&) = delete;

  // The process's session, on the process's main loop, notification centre,
  // settings object and endpoints.
  static QVSession& defaultSession();

  IMainLoop& loop() const { return *mEnvironment.loop; }
  NotificationCenter& notifications() const { return *mEnvironment.notifications; }
  QVUitily& uitily() const { return *mEnvironment.uitily; }
  const QVImageHosts& imageHosts() const { return mEnvironment.imageHosts; }

  // Any thread.
  std::shared_ptr<QVCurrentUserItem> currentUserItem() const;
  void setCurrentUserItem(std::shared_ptr<QVCurrentUserItem> user);
  // 0 while no one is signed in.
  std::int64_t currentUserID() const;
  // The signed-in user's entered room; nothing when there is none.
  std::shared_ptr<QVCurrentRoomItem> currentRoomItem() const;

  // Main thread. Not owned; the window sets it when it opens and clears it
  // when it closes.
  void setHallDelegate(QVHallDelegate* delegate) { mHallDelegate = delegate; }
  QVHallDelegate* hallDelegate() const { return mHallDelegate; }
  // Any thread. Runs `call` later on the main thread with the hall delegate
  // set at that time; nothing when none is set then.
  void postToHallDelegate(std::function<void(QVHallDelegate&)> call);

  // The same for the room window. Main thread; not owned: the room manager
  // sets it with its own delegate.
  void setRoomDelegate(QVRoomStateDelegate* delegate) { mRoomDelegate = delegate; }
  QVRoomStateDelegate* roomDelegate() const { return mRoomDelegate; }
  // Any thread.
  void postToRoomDelegate(std::function<void(QVRoomStateDelegate&)> call);

 private:
  template <typename Delegate>
  void postToDelegate(Delegate* QVSession::*delegate, std::function<void(Delegate&)> call);

  const QVSessionEnvironment mEnvironment;
  mutable std::mutex mLock;
  std::shared_ptr<QVCurrentUserItem> mCurrentUserItem;  // guarded by mLock
  QVHallDelegate* mHallDelegate = nullptr;              // main thread
  QVRoomStateDelegate* mRoomDelegate = nullptr;         // main thread
};

}  // namespace qv
