#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "testbed/omg/FakeAccountServer.h"

namespace testbed::local {

// The account server of the local service over FakeAccountServer: members
// log in with a name and password from a small user table, guests without;
// it answers heartbeats, profiles, store rooms and service values, and
// reports a logout (the status change to offline). It is the service's one
// record of its members: the room server names a member as it says, and
// hears each nick or photo that changes (a profile change here, or a photo
// taken by the upload service).
class CLocalAccountService {
 public:
  struct User {
    std::int64_t mi64Id = 0;
    std::string mstrName;      // the login name
    std::string mstrPassword;  // clear, for the table; the client sends its MD5
    std::string mstrNick;      // UTF-8
    std::uint32_t muiBalance = 0;
  };

  CLocalAccountService(std::vector<User> aUsers, std::function<void(const std::string&)> aLog);
  ~CLocalAccountService();
  CLocalAccountService(const CLocalAccountService&) = delete;
  CLocalAccountService& operator=(const CLocalAccountService&) = delete;

  // A member's name and photo as the service keeps them now.
  struct Face {
    std::string mstrNick;  // GB18030
    std::uint16_t musPhoto = 0;
  };
  static constexpr std::uint16_t kStartPhoto = 1;
  // Nothing for one who is not a member. Any thread.
  std::optional<Face> FaceOf(std::int64_t ai64Id) const;
  // The upload service's: a member's new photo. Any thread.
  void SetPhoto(std::int64_t ai64Id, std::uint16_t ausPhoto);
  // Hears each change of a member's nick or photo, on the thread that made
  // it; set before the change may happen.
  void SetFaceObserver(std::function<void(std::int64_t, const Face&)> aObserver);

  const std::string& Address() const { return mServer.Address(); }
  std::uint16_t Port() const { return mServer.Port(); }
  bool IsBound() const { return mServer.IsBound(); }

 private:
  void Serve();
  void Handle(const OmgRequest& aRequest);
  void OnLogin(const OmgRequest& aRequest);
  void OnSavedRoomChange(const OmgRequest& aRequest);
  void OnProfileChange(const OmgRequest& aRequest);
  const User* FindById(std::int64_t ai64Id) const;
  // Tells the observer the member's face as it is now; mProfilesLock is not
  // held.
  void FaceChanged(std::int64_t ai64Id);

  const std::vector<User> mUsers;
  const std::function<void(const std::string&)> mLog;
  FakeAccountServer mServer;  // the service thread's only
  std::uint32_t muiNextSession = 7001;
  // What members changed since the start (texts in GB18030, as sent).
  struct Profile {
    std::string mstrNick;
    std::string mstrMood;
    std::optional<std::uint16_t> mPhoto;
    std::vector<OmgSavedRoom> mSavedRooms;  // the latest first
  };
  mutable std::mutex mProfilesLock;
  std::map<std::int64_t, Profile> mProfiles;  // guarded by mProfilesLock
  // Held while the observer runs, so that once it is replaced the old one
  // runs no more.
  std::mutex mObserverLock;
  std::function<void(std::int64_t, const Face&)> mFaceObserver;  // guarded by mObserverLock
  std::atomic<bool> mbStop{false};
  std::thread mThread;
};

}  // namespace testbed::local
