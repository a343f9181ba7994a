#pragma once

#include <cstdint>

#include "RoomKernel/SendResult.h"

struct RKN_STRU_USER_INFO_ITEM;

// The base sub-kernel (id 100) as the client sees it: the room session, chat,
// flowers, broadcasts, user management and room properties, in slot order.
// Texts are zero-terminated GB18030 bytes; a null text counts as empty, and a
// text longer than its field is cut to the field's limit. No operation waits
// for an answer: answers come through `IBaseProcess`. Each request packs one
// record and says what became of it; any thread may call them.
class IBaseKernel {
 public:
  // Keeps the client's version text, login flag and client type for the hall
  // login; sends nothing.
  virtual void SetClientInfo(const char* apVersion, std::uint8_t abyFlag,
                             std::uint8_t abyClientType) = 0;
  // Keeps the room password and the device id for the hall login, then
  // enters the room: connects to its server (dotted IPv4 address and port)
  // and logs in once the connection is up. Entering the room that is already
  // current changes only what was kept.
  virtual void LoginRoom(std::int32_t aiRoomId, const char* apIp, std::uint16_t ausPort,
                         const char* apRoomPassword, const char* apDeviceId) = 0;
  // Leaves the room and closes its connection, when it is the current one.
  virtual void LogoutRoom(std::int32_t aiRoomId) = 0;

  // Flowers for a user (5408).
  virtual roomkernel::ESendResult SendFlowers(std::uint64_t aui64ToId,
                                              std::int32_t aiFlowerIndex) = 0;
  // A chat message to the room (type 0) or to `aui64ToId` (5383). Each text
  // is cut to 1025 bytes; a message whose record exceeds one frame is
  // refused as too long.
  virtual roomkernel::ESendResult SendChat(std::uint8_t aucChatType, std::uint64_t aui64ToId,
                                           const char* apMood, const char* apControl,
                                           const char* apContent) = 0;
  // Hides (1) or shows (0) the own user (5363).
  virtual roomkernel::ESendResult ChangeHermitState(std::int32_t aiState) = 0;
  // Acts on a user (5551); the text (at most 256 bytes) may be null.
  virtual roomkernel::ESendResult OperateOnUser(std::uint64_t aui64UserId, std::int32_t aiOpType,
                                                std::int32_t aiParam, const char* apText) = 0;
  // Asks for the room's black list (5385); the answer reaches OnBlackList.
  virtual roomkernel::ESendResult QueryBlackList() = 0;
  // Asks for the room's IP black list (5387); the answer reaches
  // OnBlackIpList.
  virtual roomkernel::ESendResult QueryBlackIpList() = 0;
  // Switches a state of the current room on (1) or off (0) (5410).
  virtual roomkernel::ESendResult ChangeHallState(std::int32_t aiPropType,
                                                  std::uint8_t aucEnable) = 0;
  // A broadcast to the room (5360); the text is cut to 512 bytes.
  virtual roomkernel::ESendResult SendBroadcast(const char* apText) = 0;
  // Changes the room's properties (5377): topic and welcome text (512 bytes
  // each), password (128) and the lock (1 locked, 0 open).
  virtual roomkernel::ESendResult ChangeRoomProperty(std::int32_t aiLocked, const char* apPassword,
                                                     const char* apTopic,
                                                     const char* apSalutatory) = 0;
  // A general notice to a user (5384).
  virtual roomkernel::ESendResult SendGeneralPack(std::uint64_t aui64UserId,
                                                  std::int32_t aiType) = 0;
  // Changes the own user's information (5554): `aucCount` items of
  // `apItems`, each value cut to 200 bytes. `apItems` may be null only with
  // a count of 0.
  virtual roomkernel::ESendResult ChangeUserInfo(const RKN_STRU_USER_INFO_ITEM* apItems,
                                                 std::uint8_t aucCount) = 0;

 protected:
  // Owned by the room kernel; never deleted through this face.
  ~IBaseKernel() = default;
};
