#pragma once

#include <cstdint>
#include <string>

#include "RoomKernel/IBaseKernel.h"
#include "RoomKernel/IRoomKernel.h"
#include "RoomKernel/base/Lock.h"

// The base sub-kernel: the room session and room requests of `IBaseKernel`
// and the hall login that the room kernel sends when a room's connection
// comes up. Each request builds its record from the arguments, the user block
// and the current room, and sends it at once.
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
  roomkernel::ESendResult SendFlowers(std::uint64_t aui64ToId, std::int32_t aiFlowerIndex) override;
  roomkernel::ESendResult SendChat(std::uint8_t aucChatType, std::uint64_t aui64ToId,
                                   const char* apMood, const char* apControl,
                                   const char* apContent) override;
  roomkernel::ESendResult ChangeHermitState(std::int32_t aiState) override;
  roomkernel::ESendResult OperateOnUser(std::uint64_t aui64UserId, std::int32_t aiOpType,
                                        std::int32_t aiParam, const char* apText) override;
  roomkernel::ESendResult QueryBlackList() override;
  roomkernel::ESendResult QueryBlackIpList() override;
  roomkernel::ESendResult ChangeHallState(std::int32_t aiPropType, std::uint8_t aucEnable) override;
  roomkernel::ESendResult SendBroadcast(const char* apText) override;
  roomkernel::ESendResult ChangeRoomProperty(std::int32_t aiLocked, const char* apPassword,
                                             const char* apTopic,
                                             const char* apSalutatory) override;
  roomkernel::ESendResult SendGeneralPack(std::uint64_t aui64UserId, std::int32_t aiType) override;
  roomkernel::ESendResult ChangeUserInfo(const RKN_STRU_USER_INFO_ITEM* apItems,
                                         std::uint8_t aucCount) override;

  // Logs in to the current room: the visitor-id request while the user has
  // no id, else the hall login with the user block and what was kept.
  void LoginHall();

 private:
  // The user id of the user block, as the requests carry it.
  std::int64_t OwnId() const;
  std::uint32_t CurrentRoomId() const;

  COCriticalSection mLock;
  std::string mstrRoomPassword;    // guarded by mLock
  std::string mstrClientVersion;   // guarded by mLock
  std::uint8_t mbyLoginFlag = 0;   // guarded by mLock
  std::uint8_t mbyClientType = 0;  // guarded by mLock
  std::string mstrDeviceId;        // guarded by mLock
};
