#pragma once

#include <array>
#include <cstdint>

#include "RoomKernel/IKernelService.h"

// The room kernel as its sub-kernels (base, media, value-added) see it: the
// user block, the room-server connection and the current room. Any thread
// may call it.
class IRoomKernelService {
 public:
  virtual void SetLastError(std::uint32_t auiCode) = 0;
  // A copy of the kernel's user block.
  virtual STRU_KERNEL_USER_INFO GetUserInfo() = 0;
  // Frames and queues one record body on the room-server connection; false
  // when it could not be queued.
  virtual bool SendData(const char* apBody, std::uint16_t ausLength) = 0;
  // Makes `aiRoomId` the current room and connects to its server, unless it
  // is already current. A connection to another room is closed first.
  virtual void EnterRoom(int aiRoomId, const char* apIp, std::uint16_t ausPort) = 0;
  // Leaves `aiRoomId` and closes its connection, when it is the current room.
  virtual void LeaveRoom(int aiRoomId) = 0;
  // 0 while no room is current.
  virtual int GetCurrRoomID() const = 0;

 protected:
  ~IRoomKernelService() = default;
};

// What every sub-kernel shares: the room kernel's service face and the send
// helper that packs a record behind its message id.
class IRoomKernel {
 public:
  // The largest body a sub-kernel sends.
  static constexpr int kSendBufferBytes = 6144;

 protected:
  // `apService` (the room kernel) must outlive this object.
  explicit IRoomKernel(IRoomKernelService* apService) : mpRoomService(apService) {}
  ~IRoomKernel() = default;

  // Packs `aRecord` (message id and fields) and sends it. A record that does
  // not fit in kSendBufferBytes is not sent at all: a cut one would be
  // misread by the server. True when the body was queued.
  template <typename R>
  bool AutoSendPack(R& aRecord) const {
    if (mpRoomService == nullptr) return false;
    std::array<char, kSendBufferBytes> buffer;
    const int length = aRecord.Pack(buffer.data(), kSendBufferBytes);
    if (length < 1 || length > kSendBufferBytes) {
      ReportUnsent(R::kMsgId);
      return false;
    }
    return mpRoomService->SendData(buffer.data(), static_cast<std::uint16_t>(length));
  }

  IRoomKernelService* const mpRoomService;

 private:
  static void ReportUnsent(std::uint16_t ausMsgId);
};
