#pragma once

#include <cstdint>

#include "RoomKernel/IRoomKernel.h"
#include "RoomKernel/IValueAddedKernel.h"

// The value-added sub-kernel: each request of `IValueAddedKernel` fills one
// gift or loudspeaker record from its arguments and the own user id, and
// sends it at once. Holds nothing between calls, so any thread may call it.
class CValueAddedKernel final : private IRoomKernel, public IValueAddedKernel {
 public:
  // `apService` (the room kernel) must outlive this object.
  explicit CValueAddedKernel(IRoomKernelService* apService);
  CValueAddedKernel(const CValueAddedKernel&) = delete;
  CValueAddedKernel& operator=(const CValueAddedKernel&) = delete;

  roomkernel::ESendResult UseGiftProp(std::uint64_t aui64ToId, std::int32_t aiGiftId,
                                      const char* apText, std::int32_t aiCount) override;
  roomkernel::ESendResult UseGiftPropEx(std::uint64_t aui64ToId, std::int32_t aiGiftId,
                                        const char* apGiftName, std::int32_t aiCount,
                                        std::uint8_t aucExtra, const char* apText) override;
  roomkernel::ESendResult SendLoudSpeaker(std::uint8_t aucType, const char* apContent,
                                          const char* apControl) override;

 private:
  // The user id of the user block, as the requests carry it.
  std::int64_t OwnId() const;
};
