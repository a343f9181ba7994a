#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "testbed/RoomFrameCodec.h"

// The room records the fake room server reads and writes, in its own code
// (little-endian byte helpers, written from the wire description), so that a
// mistake in the kernel's records is not mirrored here.
//
// Conventions: a body is the uint16 message id and the fields; a text is a
// uint16 count and that many bytes, no terminator.
namespace testbed {

inline constexpr std::uint16_t kMsgRoomData = 5326;
inline constexpr std::uint16_t kMsgVisitorRequest = 5335;
inline constexpr std::uint16_t kMsgVisitorAnswer = 5336;
inline constexpr std::uint16_t kMsgHallLogin = 5372;
inline constexpr std::uint16_t kMsgLoginAnswer = 5516;
inline constexpr std::uint16_t kMsgKeepAlive = 5603;
inline constexpr std::uint16_t kMsgChat = 5383;

// The message id at the front of a body; none for a body under two bytes.
std::optional<std::uint16_t> MessageId(std::span<const std::uint8_t> aBody);

struct VisitorRequest {
  std::string mstrVersion;
};

struct HallLoginItem {
  std::uint32_t muiIndex = 0;
  std::uint32_t muiLength = 0;
  std::string mstrText;
};

struct HallLogin {
  std::string mstrVersion;
  std::uint32_t muiRoomId = 0;
  std::int64_t mi64UserId = 0;
  std::string mstrName;
  std::uint16_t musPhotoNum = 0;
  std::string mstrRoomPassword;
  std::uint8_t mbyClientType = 0;
  std::int32_t miLoginFlag = 0;
  std::string mstrPasswordDigest;
  std::uint8_t mbyReserved = 0;
  std::vector<HallLoginItem> mvecItems;
};

struct KeepAlive {
  std::int64_t mi64UserId = 0;
  std::uint32_t muiRoomId = 0;
};

// Each reads a body of its own id and nothing else: a body of another id,
// one that ends inside a field, a text longer than its limit or than the
// body, or bytes left over give none.
std::optional<VisitorRequest> ParseVisitorRequest(std::span<const std::uint8_t> aBody);
std::optional<HallLogin> ParseHallLogin(std::span<const std::uint8_t> aBody);
std::optional<KeepAlive> ParseKeepAlive(std::span<const std::uint8_t> aBody);

// 5383, both ways: a chat message.
//    0  u16 message id
//    2  u32 room id
//    6  i64 addressee (0 for the room)
//   14  u16 total: bytes of the message part
//   16  message part:
//         u16 mood count, mood
//         u16 control count, control
//         content: total - both counts - 21 bytes
//         i64 from id, i64 to id, u8 chat type
//   16 + total  i64 sender
// Texts are GB18030 bytes of at most 1025, without terminator.
struct ChatRecord {
  std::uint32_t muiRoomId = 0;
  std::int64_t mi64Addressee = 0;
  std::string mstrMood;
  std::string mstrControl;
  std::string mstrContent;
  std::int64_t mi64FromId = 0;
  std::int64_t mi64ToId = 0;
  std::uint8_t mbyChatType = 0;
  std::int64_t mi64Sender = 0;
};

std::optional<ChatRecord> ParseChatRecord(std::span<const std::uint8_t> aBody);
Bytes BuildChatRecord(const ChatRecord& aRecord);

// What the server answers a hall login with (the fields the client reads;
// the others go as zeros and empty texts).
struct LoginAnswer {
  std::uint32_t muiToken = 0;
  std::uint8_t mbyResult = 0;
  std::string mstrReason;
  std::string mstrTopic;
  std::string mstrSalutatory;
  std::string mstrRoomPassword;
  std::uint32_t muiRoomState = 0;
  std::uint64_t mui64RoomProperty = 0;
};

// The envelope that carries every body the room server sends.
Bytes BuildEnvelope(std::span<const std::uint8_t> aInnerBody, std::uint32_t auiField1 = 0);
Bytes BuildVisitorAnswer(std::int64_t ai64VisitorId, const std::string& astrNick,
                         std::uint16_t ausPhotoNum);
Bytes BuildLoginAnswer(const LoginAnswer& aAnswer);

}  // namespace testbed
