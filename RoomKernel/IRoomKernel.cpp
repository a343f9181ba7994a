#include "RoomKernel/IRoomKernel.h"

#include "RoomKernel/KernelLog.h"

void IRoomKernel::ReportUnsent(std::uint16_t ausMsgId) {
  roomkernel::Log("record %u does not fit in %d bytes; not sent", ausMsgId, kSendBufferBytes);
}
