#pragma once

#include <cstdint>

#include "RoomKernel/SendResult.h"

// The value-added sub-kernel (id 300) as the client sees it: gifts and the
// site-wide loudspeaker, in slot order. Texts are zero-terminated GB18030
// bytes; a null text counts as empty. Results and notices come through
// `IValueAddedProcess`. Each request packs one record and says what became of
// it; any thread may call them.
class IValueAddedKernel {
 public:
  // Gives `aiCount` of gift `aiGiftId` to a user, with a message of at most
  // 255 bytes (5523).
  virtual roomkernel::ESendResult UseGiftProp(std::uint64_t aui64ToId, std::int32_t aiGiftId,
                                              const char* apText, std::int32_t aiCount) = 0;
  // The same in the extended encoding, with the gift's name (a name of 256
  // bytes or more goes as its first 255 and a zero) and a text (40 bytes, a
  // longer one as its first 40 and a zero) (5586).
  virtual roomkernel::ESendResult UseGiftPropEx(std::uint64_t aui64ToId, std::int32_t aiGiftId,
                                                const char* apGiftName, std::int32_t aiCount,
                                                std::uint8_t aucExtra, const char* apText) = 0;
  // A loudspeaker message to the whole site (5530): its content without the
  // face codes and the control text that places the faces, each cut to 1025
  // bytes.
  virtual roomkernel::ESendResult SendLoudSpeaker(std::uint8_t aucType, const char* apContent,
                                                  const char* apControl) = 0;

 protected:
  // Owned by the room kernel; never deleted through this face.
  ~IValueAddedKernel() = default;
};
