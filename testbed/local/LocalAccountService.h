#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "testbed/omg/FakeAccountServer.h"

namespace testbed::local {

// The account server of the local service over FakeAccountServer: members
// log in with a name and password from a small user table, guests without;
// it answers heartbeats, profiles, store rooms and service values, and
// reports a logout (the status change to offline).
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

  const std::vector<User> mUsers;
  const std::function<void(const std::string&)> mLog;
  FakeAccountServer mServer;  // the service thread's only
  std::uint32_t muiNextSession = 7001;
  // What members changed since the start (texts in GB18030, as sent); the
  // service thread's only.
  struct Profile {
    std::string mstrNick;
    std::string mstrMood;
    std::vector<OmgSavedRoom> mSavedRooms;  // the latest first
  };
  std::map<std::int64_t, Profile> mProfiles;
  std::atomic<bool> mbStop{false};
  std::thread mThread;
};

}  // namespace testbed::local
