#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "testbed/RoomFrameCodec.h"

// The room records the local room service needs beyond testbed/RoomRecords.h:
// the user lists, flowers, gifts and the balance, the mic queue and the
// media-server list. Written from the wire description with their own byte
// helpers, like the rest of the testbed. Bodies open with the uint16 message
// id; a text is a uint16 count and its bytes.
namespace testbed::local {

inline constexpr std::uint16_t kMsgUserLeave = 5382;
inline constexpr std::uint16_t kMsgFlowers = 5408;
inline constexpr std::uint16_t kMsgGiftRequest = 5586;
inline constexpr std::uint16_t kMsgGiftNotice = 5587;
inline constexpr std::uint16_t kMsgGiftAnswer = 5524;
inline constexpr std::uint16_t kMsgBalance = 5529;
inline constexpr std::uint16_t kMsgApplyMic = 5340;
inline constexpr std::uint16_t kMsgApplyMicAnswer = 5341;
inline constexpr std::uint16_t kMsgMicQueue = 5348;
inline constexpr std::uint16_t kMsgMediaServers = 5541;
inline constexpr std::uint16_t kMsgUserList = 5591;
inline constexpr std::uint16_t kMsgStopSpeak = 5347;
inline constexpr std::uint16_t kMsgMicList = 5413;
inline constexpr std::uint16_t kMsgBeginSpeak = 5414;
inline constexpr std::uint16_t kMsgSpeakers = 5415;
inline constexpr std::uint16_t kMsgAvsChange = 5542;
inline constexpr std::uint16_t kMsgUserInfoChange = 5554;
inline constexpr std::uint16_t kMsgUserOperation = 5551;
inline constexpr std::uint16_t kMsgUserOperationAnswer = 5362;
inline constexpr std::uint16_t kMsgUserOperationNotice = 5370;

struct RoomUser {
  std::int64_t mi64Id = 0;
  std::string mstrNick;  // GB18030
  std::uint16_t musPhoto = 1;
  std::uint8_t mucPower = 0;
  // The user's state word: 0x800 public chat, 0x1000 private chat, 0x2000
  // flowers allowed; bits 2-3 holding 2 mark a visitor.
  std::uint32_t muiState = 0;
};

// 5591: kind u8 (0 the room's list, 1 one user entering) | count u32 |
// schema u32 (0: none) | per user: length u32 | id i64 | nick (u32 count,
// bytes) | photo u16 | state u32 | voice u8 | power u8.
Bytes BuildUserList(std::uint8_t aucKind, const std::vector<RoomUser>& aUsers);
// 5382: field u32 | user id i64 | leave type u8 | reason text.
Bytes BuildUserLeave(std::int64_t ai64UserId);

// 5408, both ways: field u32 | to id i64 | from id i64 | field u8 | flower
// index u32.
struct Flowers {
  std::int64_t mi64ToId = 0;
  std::int64_t mi64FromId = 0;
  std::uint32_t muiIndex = 0;
};
std::optional<Flowers> ParseFlowers(std::span<const std::uint8_t> aBody);
Bytes BuildFlowers(const Flowers& aFlowers);

// 5554, both ways: user id i64 | count u8 | per item: type u8 (0 photo
// number, 1 name) | value (u16 count, at most 200 bytes, GB18030).
struct UserInfoChange {
  static constexpr std::uint8_t kPhoto = 0;
  static constexpr std::uint8_t kName = 1;
  std::int64_t mi64UserId = 0;
  std::vector<std::pair<std::uint8_t, std::string>> mItems;
};
std::optional<UserInfoChange> ParseUserInfoChange(std::span<const std::uint8_t> aBody);
Bytes BuildUserInfoChange(const UserInfoChange& aChange);

// 5586, client to server, in the extensible encoding (a text is a uint32
// count and its bytes): sender u64 | receiver u64 | gift id u32 | gift name
// text<=256 | count u32 | extra u8 | text<=41 | extension block (u32 length,
// bytes).
struct GiftRequest {
  std::int64_t mi64FromId = 0;
  std::int64_t mi64ToId = 0;
  std::uint32_t muiGiftId = 0;
  std::string mstrGiftName;
  std::uint32_t muiCount = 0;
  std::string mstrText;
};
std::optional<GiftRequest> ParseGiftRequest(std::span<const std::uint8_t> aBody);
// 5524: result u8 | from id i64 | to id i64 | gift id u32 | gift name text |
// count u32 | field u32.
Bytes BuildGiftAnswer(std::uint8_t aucResult, const GiftRequest& aRequest, const std::string& astrGiftName);
// 5587, extensible: sender u64 | receiver u64 | gift id u32 | gift name |
// use count u32 | pack mark u32 | pack's first number u32 | fourth count u32
// | fifth count u32 | sender name | receiver name | extra u8 | text | an
// empty extension block. One notice for the whole pack (its first number 1).
Bytes BuildGiftNotice(const GiftRequest& aRequest, const std::string& astrGiftName, const std::string& astrSender,
                      const std::string& astrReceiver);
// 5529: user id i64 | balance u32 | field u8 | field u32.
Bytes BuildBalance(std::int64_t ai64UserId, std::uint32_t auiBalance);

// 5340, client to server: user id i64.
std::optional<std::int64_t> ParseApplyMic(std::span<const std::uint8_t> aBody);
// 5341: user id i64 | result u16.
Bytes BuildApplyMicAnswer(std::int64_t ai64UserId, std::uint16_t ausResult);
// 5348: count u8 | user ids i64.
Bytes BuildMicQueue(const std::vector<std::int64_t>& aUserIds);

// 5541: list type u32 | count u16 | per server: name text<=50 | address u32
// (host order) | port u16.
struct MediaServer {
  std::string mstrName;
  std::uint32_t muiAddress = 0;
  std::uint16_t musPort = 0;
};
Bytes BuildMediaServers(const std::vector<MediaServer>& aServers);

// A mic's formats. Audio: codec u8 | samples per second i32 | kbit/s u16 |
// channels u8 | bits per sample u8. Video: codec u8 | size type u8 |
// bandwidth u32 | frames per second u8.
struct MicFormats {
  std::uint8_t mucAudioCodec = 4;  // AAC
  std::int32_t miSamplesPerSec = 44100;
  std::uint16_t musKbps = 48;
  std::uint8_t mucChannels = 2;
  std::uint8_t mucBitsPerSample = 16;
  std::uint8_t mucVideoCodec = 7;  // x264
  std::uint8_t mucSizeType = 3;    // 352 x 288
  std::uint32_t muiBandwidth = 400;
  std::uint8_t mucFps = 10;
};
// 5413: count u16 | per mic: kind u8 (1) | index u8 | video u8 (1) | audio
// formats | video formats | state u16 | time length u16 | manager i64 |
// speak time u32.
Bytes BuildMicList(std::uint8_t aucMicCount, const MicFormats& aFormats);
// 5414: mic index u8 | user id i64.
Bytes BuildBeginSpeak(std::uint8_t aucMicIndex, std::int64_t ai64UserId);

// One speaker of a mic; speaker 0 frees it. Audio stream: codec u8 |
// samples per second i32 | kbit/s u16 | channels u8 | bits per sample u8 |
// channel id u32. Video stream: codec u8 | fps u8 | width u16 | height u16 |
// bit count u16 | channel id u32.
struct Speaker {
  std::int64_t mi64DestId = 0;
  std::uint8_t mucMicIndex = 0;
  std::int64_t mi64SpeakerId = 0;
  bool mbHasAudio = false;
  std::uint8_t mucAudioCodec = 0;
  std::int32_t miSamplesPerSec = 0;
  std::uint16_t musKbps = 0;
  std::uint8_t mucChannels = 0;
  std::uint8_t mucBitsPerSample = 0;
  std::uint32_t muiAudioChannel = 0;
  bool mbHasVideo = false;
  std::uint8_t mucVideoCodec = 0;
  std::uint8_t mucFps = 0;
  std::uint16_t musWidth = 0;
  std::uint16_t musHeight = 0;
  std::uint16_t musBitCount = 0;
  std::uint32_t muiVideoChannel = 0;
};
// 5415, both ways: count u8 | per entry: destination i64 | mic index u8 |
// speaker i64 | (speaker not 0) has audio u8 [audio stream] | has video u8
// [video stream].
std::optional<std::vector<Speaker>> ParseSpeakers(std::span<const std::uint8_t> aBody);
Bytes BuildSpeakers(const std::vector<Speaker>& aSpeakers);
// 5347, client to server: user id i64.
std::optional<std::int64_t> ParseStopSpeak(std::span<const std::uint8_t> aBody);

// 5551, client to server: operator i64 | operation u8 | user id i64 |
// parameter u32 | reason text<=256.
struct UserOperation {
  std::int64_t mi64OperatorId = 0;
  std::uint8_t mucType = 0;
  std::int64_t mi64UserId = 0;
  std::uint32_t muiParameter = 0;
  std::string mstrReason;
};
std::optional<UserOperation> ParseUserOperation(std::span<const std::uint8_t> aBody);
// 5362, to the operator: result u8 (0 done) | operator i64 | operation u8 |
// user id i64 | description text<=256.
Bytes BuildUserOperationAnswer(std::uint8_t aucResult, const UserOperation& aOperation,
                               const std::string& astrDescription);
// 5370, to the room: operator i64 | user id i64 | operation u8 |
// description text<=256.
Bytes BuildUserOperationNotice(const UserOperation& aOperation);

}  // namespace testbed::local
