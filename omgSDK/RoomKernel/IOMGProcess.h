#pragma once

#include <cstdint>

#include "omgSDK/RoomKernel/OClientTypes.h"

// What the client implements to hear from the account kernel.

// The answers of the account server. Every callback runs inside
// IOMGKernel::RunTasks, on the thread that calls it (the client's main
// thread). Texts are zero-terminated GB18030 bytes and, like the arrays, are
// valid only during the call.
class IOBaseProcess {
 public:
  virtual ~IOBaseProcess() = default;

  // A login answer. `aucResult` 1 is success; `aucIsNew` is 0 on failure.
  virtual void OnLoginRet(std::uint8_t aucResult, std::int64_t aiUserId, const char* apReason,
                          std::uint8_t aucIsNew) = 0;
  virtual void OnUserInfo(std::int64_t aiUserId, const char* apName, std::uint16_t ausPhotoNumber,
                          bool abSex, std::int32_t aiTotalOnlineTime, std::uint16_t ausBirthYear,
                          std::uint8_t aucBirthMonth, std::uint8_t aucBirthDay,
                          std::uint8_t aucCountry, const char* apProvince, const char* apCity,
                          const char* apIntroduction, const char* apMood,
                          const char* apBloodType) = 0;
  // A profile change was answered; `aucResult` 1 is saved.
  virtual void OnChgUserInfo(std::uint8_t aucResult, std::uint8_t aucOption,
                             std::int64_t aiUserId) = 0;
  // The saved rooms; only for an answer that carries the list.
  virtual void OnStoreRoomList(const STRU_OSTORE_ROOM_INFO* apItems, int aiCount) = 0;
  // A user's service values; `aiCount` may be 0. `auiValueSum` is the balance.
  virtual void OnUserValue(std::int64_t aiUserId, std::uint32_t auiValueSum,
                           const STRU_OUSER_VALUE_INFO* apItems, int aiCount) = 0;
  // A saved room was changed: `aucOperation` 11 added, 12 removed, other
  // values a failure.
  virtual void OnStoreRoom(std::int64_t aiUserId, int aiRoomId, std::uint8_t aucOperation,
                           const char* apRoomName) = 0;
  // The server ended the session (status 0: the login was taken over
  // elsewhere). The kernel logs out right after this returns.
  virtual void OnStatusChg(std::int64_t aiUserId, std::uint8_t aucNewStatus) = 0;
};

// The client's root object, handed to IOMGKernel::SetProcess.
class IOMGProcess {
 public:
  virtual ~IOMGProcess() = default;

  // Sets `*appOut` to the object for `aiId` (100: the IOBaseProcess) and
  // returns whether there is one. Asked only from SetProcess.
  virtual bool QueryProcess(int aiId, void** appOut) = 0;
  // Called on the kernel's network thread each time a received datagram was
  // queued. Must return at once: it only arranges for RunTasks to run on the
  // main thread soon, and never runs the tasks itself.
  virtual void Notify() = 0;
};
