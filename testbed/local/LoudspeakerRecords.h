#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "testbed/RoomFrameCodec.h"

// The loudspeaker records of the local room service, written from the wire
// description with the local byte helpers. A loudspeaker carries the chat
// record's message part: u16 mood count, mood, u16 control count, control,
// the content (the rest of the part's length), i64 from id, i64 to id, u8
// chat type; the part's length, a u16 before it, is the three texts + 21.
namespace testbed::local {

inline constexpr std::uint16_t kMsgLoudspeaker = 5530;
inline constexpr std::uint16_t kMsgRoomLoudspeaker = 5451;

struct Loudspeaker {
  std::int64_t mi64FromId = 0;
  std::string mstrFromName;  // GB18030, at most 20 bytes on the wire
  std::uint8_t mucType = 0;
  std::uint8_t mucVipLevel = 0;
  std::uint8_t mucPeerLevel = 0;
  std::uint8_t mucPowerLevel = 0;
  std::string mstrControl;  // GB18030
  std::string mstrContent;  // GB18030
  // The sender's room, which only 5451 carries.
  std::int32_t miRoomId = 0;
  std::string mstrRoomName;  // GB18030, at most 20 bytes
};

// 5530, both ways: sender id i64 | sender name text<=20 | i64 | text<=20 |
// type u8 | vip, peer, power, week star, seller u8 | part length u16 |
// message part. A client sends its own id, an empty name and zero levels.
std::optional<Loudspeaker> ParseLoudspeaker(std::span<const std::uint8_t> aBody);
Bytes BuildLoudspeaker(const Loudspeaker& aLoudspeaker);
// 5451, server to client: the first ten fields of 5530 | room data count u16
// | room data (i32 room id, the room name, a zero) | part length u16 |
// message part.
Bytes BuildRoomLoudspeaker(const Loudspeaker& aLoudspeaker);

// `astrGb18030` cut to at most `auiBytes` without splitting a character.
std::string CutGb18030(const std::string& astrGb18030, std::size_t auiBytes);

}  // namespace testbed::local
