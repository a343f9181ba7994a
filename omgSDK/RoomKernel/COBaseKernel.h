#pragma once

#include <cstdint>
#include <mutex>
#include <string>

#include "omgSDK/RoomKernel/IOKernelService.h"
#include "omgSDK/RoomKernel/IOMGKernel.h"

// The account server's requests (IOBaseKernel): each packs its record and
// sends it through the kernel (IOKernelService). Any thread may call them.
class COBaseKernel final : public IOKernel, public IOBaseKernel {
 public:
  // Retries of each request (sends in all: one more).
  static constexpr std::uint8_t kLoginRetries = 3;
  static constexpr std::uint8_t kRequestRetries = 2;
  // The login record's protocol: it carries the channel block and the
  // product id.
  static constexpr std::uint8_t kLoginProtocol = 33;
  // Bytes of a profile value and of a saved room's name that fit their
  // fields.
  static constexpr std::size_t kMaxProfileValueBytes = 200;
  static constexpr std::size_t kMaxRoomNameBytes = 40;
  static constexpr std::size_t kMaxProfileItems = 255;

  COBaseKernel() = default;
  COBaseKernel(const COBaseKernel&) = delete;
  COBaseKernel& operator=(const COBaseKernel&) = delete;

  void Login(const char* apUser, const char* apPassword, const char* apVersion,
             const char* apDeviceId, const char* apChannel, int aiProductId) override;
  void GetUserInfo(std::int64_t aiUserId) override;
  void ChgSelfInfo(const STRU_OCHG_INFO_LIST* apList) override;
  void DownHallRoom() override;
  void GetUserValueInfo(std::int64_t aiUserId) override;
  void StoreRoomId(int aiOperation, int aiRoomId, const char* apRoomName) override;
  void ChgStatus(std::uint8_t aucOldStatus, std::uint8_t aucNewStatus) override;
  void Logout() override;

  // Logs in again with the saved name and password digest (a redirect, or
  // an established session that heard nothing for 300 s). False when no
  // digest is kept: never logged in, refused or logged out.
  bool Relogin();

 private:
  // What one login sends and keeps.
  struct SLogin {
    std::string mstrUserName;
    char mszPasswordDigest[33] = {};
    std::string mstrVersion;
    std::string mstrDeviceId;
    std::string mstrChannel;
    std::uint8_t mucGuest = 0;
    std::int32_t miProductId = 0;
  };

  void StartLogin(const SLogin& aLogin);
  // True, with the own user id and session number, when a request may go
  // out: the kernel is open and the login was answered with success.
  // Otherwise logs that `apRequest` was refused.
  bool SessionForRequest(const char* apRequest, std::int64_t* apUserId, std::uint32_t* apSession);

  // Serialises the logins and logouts of the client, the network thread
  // (re-login) and the dispatcher (redirect, end of session).
  std::recursive_mutex mLoginLock;
};
