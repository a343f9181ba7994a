#pragma once

#include <cstdint>
#include <memory>

#include "omgSDK/RoomKernel/OClientTypes.h"

class CEndpoints;
class IClock;
class IOMGProcess;

// The account server's requests. Texts are zero-terminated GB18030 bytes.
// Every request but Login and Logout is refused (with a log line) unless the
// user is logged in. Answers come back only through IOBaseProcess.
class IOBaseKernel {
 public:
  virtual ~IOBaseKernel() = default;

  // Logs out of any previous session, reopens the socket and sends the login
  // request (the password goes out as its MD5 digest; only the digest is
  // kept, for the kernel's own re-logins). A guest logs in with an empty name
  // and an empty password. Answered by OnLoginRet.
  virtual void Login(const char* apUser, const char* apPassword, const char* apVersion,
                     const char* apDeviceId, const char* apChannel, int aiProductId) = 0;
  // Answered by OnUserInfo.
  virtual void GetUserInfo(std::int64_t aiUserId) = 0;
  // Each value is cut to 200 bytes. Answered by OnChgUserInfo.
  virtual void ChgSelfInfo(const STRU_OCHG_INFO_LIST* apList) = 0;
  // Asks for the saved rooms. Answered by OnStoreRoomList.
  virtual void DownHallRoom() = 0;
  // Answered by OnUserValue.
  virtual void GetUserValueInfo(std::int64_t aiUserId) = 0;
  // `aiOperation` 1 adds, 2 removes; the name is cut to 40 bytes. Answered
  // by OnStoreRoom.
  virtual void StoreRoomId(int aiOperation, int aiRoomId, const char* apRoomName) = 0;
  // Sent once, without an answer (0 -> 1 online, 1 -> 0 going offline); a
  // new status of 0 ends the session.
  virtual void ChgStatus(std::uint8_t aucOldStatus, std::uint8_t aucNewStatus) = 0;
  // Stops failover, closes the socket, restores the default session key and
  // forgets the password digest: no re-login follows until the next Login.
  virtual void Logout() = 0;
};

// The face of the account kernel that the client holds.
class IOMGKernel {
 public:
  // Id of the request interface (IOBaseKernel) and of its process object.
  static constexpr int kBaseId = 100;

  // Stops and joins the kernel's threads; answers still queued are dropped.
  // Only for a kernel from CreateOMGKernel.
  virtual ~IOMGKernel() = default;

  // `*appOut` = the IOBaseKernel for id 100, null for any other id; returns
  // whether it is set.
  virtual bool QueryKernel(int aiId, void** appOut) = 0;
  // Keeps `apProcess` for its Notify hook and asks it at once for the
  // IOBaseProcess (id 100). A null process keeps the IOBaseProcess it had.
  // `apProcess` and what it hands out must outlive the kernel or be replaced.
  virtual void SetProcess(IOMGProcess* apProcess) = 0;
  // Runs, on the calling thread, every received datagram queued so far; the
  // IOBaseProcess callbacks run inside this call.
  virtual void RunTasks() = 0;
};

// The process's one account kernel, built on first use from the process's
// endpoints setting (Endpoints.h) and the monotonic clock; never null.
void GetOMGKernel(IOMGKernel** appKernel);

// An account kernel of its own, for a caller that wants to choose its
// endpoints (read once, here) and its clock (which must outlive the kernel),
// and owns it.
std::unique_ptr<IOMGKernel> CreateOMGKernel(const CEndpoints& aEndpoints, const IClock& aClock);
