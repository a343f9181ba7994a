#include "RoomKernel/IRoomKernel.h"

#include "RoomKernel/KernelLog.h"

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
