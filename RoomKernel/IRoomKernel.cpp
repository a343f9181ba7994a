#include "RoomKernel/IRoomKernel.h"

#include "RoomKernel/KernelLog.h"
#include "RoomKernel/NetSocket.h"

namespace {

// The frame a body of `aiBodyBytes` makes: 13 bytes of head and tail around
// the body and its 2-byte length, rounded up to whole 8-byte cipher blocks.
constexpr int FrameBytes(int aiBodyBytes) { return (aiBodyBytes + 2 + 7) / 8 * 8 + 13; }

static_assert(FrameBytes(IRoomKernel::kMaxRoomBodyBytes) <= CNetSocket::kMaxFrameLength &&
                  FrameBytes(IRoomKernel::kMaxRoomBodyBytes + 1) > CNetSocket::kMaxFrameLength,
              "the body limit must be the longest body the connection frames");

}  // namespace

roomkernel::ESendResult IRoomKernel::SendPacked(std::uint16_t ausMsgId, const char* apBody,
                                                int aiLength) const {
  if (aiLength < 1) {
    roomkernel::Log("record %u does not fit in %d bytes; not sent", ausMsgId, kSendBufferBytes);
    return roomkernel::kSendTooLong;
  }
  if (aiLength > kMaxRoomBodyBytes) {
    roomkernel::Log("record %u of %d bytes exceeds the %d a frame carries; not sent", ausMsgId,
                    aiLength, kMaxRoomBodyBytes);
    return roomkernel::kSendTooLong;
  }
  if (mpRoomService == nullptr ||
      !mpRoomService->SendData(apBody, static_cast<std::uint16_t>(aiLength))) {
    return roomkernel::kSendNoConnection;
  }
  return roomkernel::kSendQueued;
}
