#pragma once

#include <cstdint>
#include <string>

#include "RoomKernel/IBaseKernel.h"
#include "RoomKernel/IRoomKernel.h"
#include "RoomKernel/base/Lock.h"

// The base sub-kernel: the room session requests of `IBaseKernel` and the
// hall login that the room kernel sends when a room's connection comes up.
//
// Threads: the client calls the operations on its threads; `LoginHall` runs
// on the network thread (connection up) or the main thread (visitor answer).
// What `SetClientInfo` and `LoginRoom` keep is guarded by mLock, so the
// network thread finds it whole.
class CBaseKernel final : private IRoomKernel, public IBaseKernel {
 public:
  // `apService` (the room kernel) must outlive this object.
  explicit CBaseKernel(IRoomKernelService* apService);
  CBaseKernel(const CBaseKernel&) = delete;
  CBaseKernel& operator=(const CBaseKernel&) = delete;

  void SetClientInfo(const char* apVersion, std::uint8_t abyFlag,
                     std::uint8_t abyClientType) override;
  void LoginRoom(std::int32_t aiRoomId, const char* apIp, std::uint16_t ausPort,
                 const char* apRoomPassword, const char* apDeviceId) override;
  void LogoutRoom(std::int32_t aiRoomId) override;

  // Logs in to the current room: the visitor-id request while the user has
  // no id, else the hall login with the user block and what was kept.
  void LoginHall();

 private:
  COCriticalSection mLock;
  std::string mstrRoomPassword;    // guarded by mLock
  std::string mstrClientVersion;   // guarded by mLock
  std::uint8_t mbyLoginFlag = 0;   // guarded by mLock
  std::uint8_t mbyClientType = 0;  // guarded by mLock
  std::string mstrDeviceId;        // guarded by mLock
};
