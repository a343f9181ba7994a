#pragma once

#include <cstdint>

// The base sub-kernel (id 100) as the client sees it: the room session, chat,
// flowers, user management and room properties. Its requests are added here
// in slot order as the room records that carry them are built. Texts are
// zero-terminated GB18030 bytes; a null text counts as empty. No operation
// waits for an answer: answers come through `IBaseProcess`.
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

 protected:
  // Owned by the room kernel; never deleted through this face.
  ~IBaseKernel() = default;
};
