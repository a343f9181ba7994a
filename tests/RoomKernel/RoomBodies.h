#pragma once

#include <cstdint>
#include <string_view>

#include "tests/RoomKernel/RecordWireBuilder.h"

// Room bodies the server sends, built field by field with the tests' own
// little-endian writer (nothing from the record codecs).
namespace roombodies {

using rktest::Bytes;
using rktest::Wire;

// The message part of the chat and loudspeaker records, behind its uint16
// total: mood count and bytes, control count and bytes, the content (its
// count is what the total leaves), from id, to id, chat type.
inline Wire& MessagePart(Wire& aWire, std::string_view aMood, std::string_view aControl,
                         std::string_view aContent, std::int64_t ai64FromId, std::int64_t ai64ToId,
                         std::uint8_t aucChatType) {
  constexpr std::size_t kFixedBytes = 21;
  aWire.U16(aMood.size() + aControl.size() + aContent.size() + kFixedBytes);
  aWire.U16(aMood.size()).Raw(aMood);
  aWire.U16(aControl.size()).Raw(aControl);
  aWire.Raw(aContent);
  return aWire.I64(ai64FromId).I64(ai64ToId).U8(aucChatType);
}

// 5383: room id, addressee, the message part, the sender again.
inline Bytes Chat(std::uint8_t aucChatType, std::int64_t ai64FromId, std::int64_t ai64ToId,
                  std::string_view aMood, std::string_view aControl, std::string_view aContent,
                  std::uint32_t auiRoomId = 0) {
  Wire wire;
  wire.U16(5383).U32(auiRoomId).I64(aucChatType != 0 ? ai64ToId : 0);
  MessagePart(wire, aMood, aControl, aContent, ai64FromId, ai64ToId, aucChatType);
  return wire.I64(ai64FromId).bytes();
}

// 5529: the balance of one user.
inline Bytes Balance(std::int64_t ai64UserId, std::uint32_t auiBalance) {
  return Wire().U16(5529).I64(ai64UserId).U32(auiBalance).U8(0).U32(0).bytes();
}

// 5360: a broadcast; the count includes the zero byte that ends the text.
inline Bytes Broadcast(std::int64_t ai64FromId, std::string_view aText) {
  return Wire().U16(5360).I64(ai64FromId).U16(aText.size() + 1).Raw(aText).U8(0).bytes();
}

}  // namespace roombodies
