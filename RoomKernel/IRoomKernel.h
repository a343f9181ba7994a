#pragma once

#include <array>
#include <cstdint>

#include "RoomKernel/IKernelService.h"
#include "RoomKernel/SendResult.h"
#include "RoomKernel/base/pack/ExtCodec.h"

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
  // Every record is packed into a buffer of this size.
  static constexpr int kSendBufferBytes = 6144;
  // The longest body one room frame carries: a frame may not exceed 2560
  // bytes, its head and tail take 13, and its cipher is the body and a
  // 2-byte length rounded up to whole 8-byte blocks (2542 + 2 = 2544 bytes;
  // 2543 would take 2552 and a 2565-byte frame).
  static constexpr int kMaxRoomBodyBytes = 2542;

 protected:
  // `apService` (the room kernel) must outlive this object.
  explicit IRoomKernel(IRoomKernelService* apService) : mpRoomService(apService) {}
  ~IRoomKernel() = default;

  // Packs `aRecord` (message id and fields) and sends it. A record that does
  // not fit in the buffer, or whose body would not fit in one frame, is not
  // sent at all (a cut one would be misread by the server, and the frame
  // codec would drop a long one after the caller was told it was queued).
  template <typename R>
  roomkernel::ESendResult AutoSendPack(R& aRecord) const {
    std::array<char, kSendBufferBytes> buffer;
    const int length = aRecord.Pack(buffer.data(), kSendBufferBytes);
    return SendPacked(R::kMsgId, buffer.data(), length);
  }

  // The same for a record of the extended encoding, which writes its own
  // message id first. The writer holds small records inline; what a larger
  // one grew to is freed on return.
  template <Dp::Record R>
  roomkernel::ESendResult AutoSendPackEx(const R& aRecord) const {
    Dp::Writer writer;
    aRecord.save(writer);
    // The records are bounded by their fields' capacities, far below the
    // range of an int; anything past one frame is refused below.
    return SendPacked(R::kMsgId, reinterpret_cast<const char*>(writer.data()),
                      static_cast<int>(writer.size()));
  }

  IRoomKernelService* const mpRoomService;

 private:
  // `aiLength` is what the record's Pack returned.
  roomkernel::ESendResult SendPacked(std::uint16_t ausMsgId, const char* apBody,
                                     int aiLength) const;
};
