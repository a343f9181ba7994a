#pragma once

// The media-server control packets: the payload of a reliable RTP packet of
// payload type 104 (avs/transfer/ReliableFormat.h). Every packet starts with
// its uint16 type; all fields are little-endian and follow one another
// without padding. Offsets below count from the type at offset 0.
//
// Fields in [brackets] are optional: a packet that ends before them reads
// with them left 0, and a buffer too short for them writes a shorter packet.
// Every other field that does not fit fails the whole packet.
//
//   type 1    STRU_AVS_ALIVE          to server, 16 bytes
//             2 user id u64 | 10 alive kind u16 | [12 token u32]
//   type 11   STRU_AVS_JOIN_RQ        to server, 16 bytes
//             [2 user id u64 | 10 constant 734 u16 | 12 token u32]
//   type 20   STRU_AVS_JOIN_STATE     from server, 12 bytes
//             2 user id u64 | 10 join state u16
//   type 21   STRU_AVS_JOIN_RS        from server, 16 bytes
//             2 user id u64 | 10 join state u16 | 12 token u32
//   type 30   STRU_AVS_LEAVE          to server, 14 bytes
//             2 user id u64 | [10 token u32]
//   type 70   STRU_AVS_ALIVE_RS       from server, 20 bytes
//             2 user id u64 | 10 u16 | 12 u32 | 16 u32
//   type 71   STRU_AVS_TOKEN_NOTIFY   from server, 24 bytes
//             2 user id u64 | 10 join state u16 | 12 new token u32 | 16 u32 | 20 u32
//   type 100  STRU_AVS_RECV_STATE_RQ  to server, 30 bytes
//   type 101  STRU_AVS_RECV_STATE_RS  from server, 30 bytes
//             2 user id u64 | 10 mic u32 | 14 channel id u32 | 18 media kind u32
//             | 22 state u32 | 26 change counter u32
//   type 102  STRU_AVS_JOIN_NAME_RS   from server, 84 bytes
//             2 user id u64 | 10 u16 | 12 token u32 | 16 name 64 bytes | 80 join state u32
//   type 103  STRU_AVS_JOIN_NAME_RQ   to server, 84 bytes
//             2 user id u64 | 10 constant 734 u16 | 12 token u32 | 16 name 64 bytes
//             | 80 extra value u32
//   type 104  STRU_AVS_MIC_NOTIFY_RS  to server, 14 bytes
//             2 user id u64 | 10 sequence number of the acknowledged notice u32
//
// Packets of types 2, 3, 4, 5, 10 and a second layout of type 20 belong to
// the protocol but this engine neither sends nor reads them; they are kept
// so that their layout stays on record:
//
//   type 2    2 u64 | 10 u16 | 12 u16 | 14 u16 | 16 u32                    20 bytes
//   type 3    2 u8 | 3 u8 | 4 u32 | 8 u8                                    9 bytes
//   type 4    2 u32 | 6 u32                                                10 bytes
//   type 5    2 u64                                                        10 bytes
//   type 10   2 u64 | [10 u16]                                             12 bytes
//   type 20   2 u16 | 4 u64 | 12 u8 | 13 u32 | 17 u16 | 19 u16 | 21 u16    23 bytes
//
// The mic notice is not a control packet: it is an RTP packet of payload
// type 106 whose sequence number names it, its payload handed on unread.

#include <cstddef>
#include <cstdint>
#include <span>

#include "avs/server/ByteStream.h"

namespace avs {

// Packet types.
inline constexpr std::uint16_t kAvsAlive = 1;
inline constexpr std::uint16_t kAvsJoinRq = 11;
inline constexpr std::uint16_t kAvsJoinState = 20;
inline constexpr std::uint16_t kAvsJoinRs = 21;
inline constexpr std::uint16_t kAvsLeave = 30;
inline constexpr std::uint16_t kAvsAliveRs = 70;
inline constexpr std::uint16_t kAvsTokenNotify = 71;
inline constexpr std::uint16_t kAvsRecvStateRq = 100;
inline constexpr std::uint16_t kAvsRecvStateRs = 101;
inline constexpr std::uint16_t kAvsJoinNameRs = 102;
inline constexpr std::uint16_t kAvsJoinNameRq = 103;
inline constexpr std::uint16_t kAvsMicNotifyRs = 104;

// What every join request carries in its constant field.
inline constexpr std::uint16_t kAvsJoinConstant = 734;
// Alive kinds: the regular one, and the one sent while a silent link is
// watched.
inline constexpr std::uint16_t kAvsAliveRegular = 1;
inline constexpr std::uint16_t kAvsAliveWatch = 100;
// Join state of an accepted join.
inline constexpr std::uint16_t kAvsJoined = 1;
// Media kinds of a receive-state change.
inline constexpr std::uint32_t kAvsMediaAudio = 1;
inline constexpr std::uint32_t kAvsMediaVideo = 2;
inline constexpr std::size_t kAvsNameSize = 64;

struct STRU_AVS_ALIVE {
  static constexpr std::uint16_t kType = kAvsAlive;
  std::uint64_t mui64UserId = 0;
  std::uint16_t musKind = 0;
  std::uint32_t muiToken = 0;
  void Body(CByteStream& aStream);
  bool operator==(const STRU_AVS_ALIVE&) const = default;
};

struct STRU_AVS_PACKET_2 {
  static constexpr std::uint16_t kType = 2;
  std::uint64_t mui64Value = 0;
  std::uint16_t musValue1 = 0;
  std::uint16_t musValue2 = 0;
  std::uint16_t musValue3 = 0;
  std::uint32_t muiValue = 0;
  void Body(CByteStream& aStream);
  bool operator==(const STRU_AVS_PACKET_2&) const = default;
};

struct STRU_AVS_PACKET_3 {
  static constexpr std::uint16_t kType = 3;
  std::uint8_t mucValue1 = 0;
  std::uint8_t mucValue2 = 0;
  std::uint32_t muiValue = 0;
  std::uint8_t mucValue3 = 0;
  void Body(CByteStream& aStream);
  bool operator==(const STRU_AVS_PACKET_3&) const = default;
};

struct STRU_AVS_PACKET_4 {
  static constexpr std::uint16_t kType = 4;
  std::uint32_t muiValue1 = 0;
  std::uint32_t muiValue2 = 0;
  void Body(CByteStream& aStream);
  bool operator==(const STRU_AVS_PACKET_4&) const = default;
};

struct STRU_AVS_PACKET_5 {
  static constexpr std::uint16_t kType = 5;
  std::uint64_t mui64Value = 0;
  void Body(CByteStream& aStream);
  bool operator==(const STRU_AVS_PACKET_5&) const = default;
};

struct STRU_AVS_PACKET_10 {
  static constexpr std::uint16_t kType = 10;
  std::uint64_t mui64Value = 0;
  std::uint16_t musValue = 0;
  void Body(CByteStream& aStream);
  bool operator==(const STRU_AVS_PACKET_10&) const = default;
};

struct STRU_AVS_JOIN_RQ {
  static constexpr std::uint16_t kType = kAvsJoinRq;
  std::uint64_t mui64UserId = 0;
  std::uint16_t musConstant = 0;
  std::uint32_t muiToken = 0;
  void Body(CByteStream& aStream);
  bool operator==(const STRU_AVS_JOIN_RQ&) const = default;
};

struct STRU_AVS_PACKET_20 {
  static constexpr std::uint16_t kType = 20;
  std::uint16_t musValue1 = 0;
  std::uint64_t mui64Value = 0;
  std::uint8_t mucValue = 0;
  std::uint32_t muiValue = 0;
  std::uint16_t musValue2 = 0;
  std::uint16_t musValue3 = 0;
  std::uint16_t musValue4 = 0;
  void Body(CByteStream& aStream);
  bool operator==(const STRU_AVS_PACKET_20&) const = default;
};

struct STRU_AVS_JOIN_STATE {
  static constexpr std::uint16_t kType = kAvsJoinState;
  std::uint64_t mui64UserId = 0;
  std::uint16_t musJoinState = 0;
  void Body(CByteStream& aStream);
  bool operator==(const STRU_AVS_JOIN_STATE&) const = default;
};

struct STRU_AVS_JOIN_RS {
  static constexpr std::uint16_t kType = kAvsJoinRs;
  std::uint64_t mui64UserId = 0;
  std::uint16_t musJoinState = 0;
  std::uint32_t muiToken = 0;
  void Body(CByteStream& aStream);
  bool operator==(const STRU_AVS_JOIN_RS&) const = default;
};

struct STRU_AVS_LEAVE {
  static constexpr std::uint16_t kType = kAvsLeave;
  std::uint64_t mui64UserId = 0;
  std::uint32_t muiToken = 0;
  void Body(CByteStream& aStream);
  bool operator==(const STRU_AVS_LEAVE&) const = default;
};

struct STRU_AVS_ALIVE_RS {
  static constexpr std::uint16_t kType = kAvsAliveRs;
  std::uint64_t mui64UserId = 0;
  std::uint16_t musValue = 0;
  std::uint32_t muiValue1 = 0;
  std::uint32_t muiValue2 = 0;
  void Body(CByteStream& aStream);
  bool operator==(const STRU_AVS_ALIVE_RS&) const = default;
};

struct STRU_AVS_TOKEN_NOTIFY {
  static constexpr std::uint16_t kType = kAvsTokenNotify;
  std::uint64_t mui64UserId = 0;
  std::uint16_t musJoinState = 0;
  std::uint32_t muiNewToken = 0;
  std::uint32_t muiValue1 = 0;
  std::uint32_t muiValue2 = 0;
  void Body(CByteStream& aStream);
  bool operator==(const STRU_AVS_TOKEN_NOTIFY&) const = default;
};

// The fields of a receive-state change and of its answer.
struct SAvsRecvStateFields {
  std::uint64_t mui64UserId = 0;
  std::uint32_t muiMic = 0;
  std::uint32_t muiChannelId = 0;
  std::uint32_t muiMediaKind = 0;  // kAvsMediaAudio or kAvsMediaVideo
  std::uint32_t muiState = 0;      // 1 receive, 0 do not
  std::uint32_t muiCounter = 0;    // the change's number for its mic and kind
  void Body(CByteStream& aStream);
  bool operator==(const SAvsRecvStateFields&) const = default;
};

struct STRU_AVS_RECV_STATE_RQ : SAvsRecvStateFields {
  static constexpr std::uint16_t kType = kAvsRecvStateRq;
  bool operator==(const STRU_AVS_RECV_STATE_RQ&) const = default;
};

struct STRU_AVS_RECV_STATE_RS : SAvsRecvStateFields {
  static constexpr std::uint16_t kType = kAvsRecvStateRs;
  bool operator==(const STRU_AVS_RECV_STATE_RS&) const = default;
};

struct STRU_AVS_JOIN_NAME_RS {
  static constexpr std::uint16_t kType = kAvsJoinNameRs;
  std::uint64_t mui64UserId = 0;
  std::uint16_t musValue = 0;
  std::uint32_t muiToken = 0;
  std::uint8_t mName[kAvsNameSize] = {};
  std::uint32_t muiJoinState = 0;  // its low 16 bits are the state
  void Body(CByteStream& aStream);
  bool operator==(const STRU_AVS_JOIN_NAME_RS&) const = default;
};

struct STRU_AVS_JOIN_NAME_RQ {
  static constexpr std::uint16_t kType = kAvsJoinNameRq;
  std::uint64_t mui64UserId = 0;
  std::uint16_t musConstant = 0;
  std::uint32_t muiToken = 0;
  std::uint8_t mName[kAvsNameSize] = {};  // zero-filled after the text
  std::uint32_t muiExtraValue = 0;
  void Body(CByteStream& aStream);
  bool operator==(const STRU_AVS_JOIN_NAME_RQ&) const = default;
};

struct STRU_AVS_MIC_NOTIFY_RS {
  static constexpr std::uint16_t kType = kAvsMicNotifyRs;
  std::uint64_t mui64UserId = 0;
  std::uint32_t muiSequence = 0;
  void Body(CByteStream& aStream);
  bool operator==(const STRU_AVS_MIC_NOTIFY_RS&) const = default;
};

// Writes the type and the body of `aRecord` into `aBuffer`: the packet's
// length, or -1 when a field that is not optional does not fit.
template <typename Record>
std::int32_t SerializeControl(Record aRecord, std::span<std::uint8_t> aBuffer) {
  CByteStream stream(aBuffer);
  std::uint16_t type = Record::kType;
  stream.U16(&type);
  aRecord.Body(stream);
  return stream.Failed() ? -1 : static_cast<std::int32_t>(stream.Position());
}

// Reads `aBytes` into `aRecord` with its layout, whatever type they name
// (the caller has chosen the layout by the type): 1, or -1 when a field that
// is not optional is missing. The fields read before it keep their values.
template <typename Record>
std::int32_t DeserializeControl(Record& aRecord, std::span<const std::uint8_t> aBytes) {
  CByteStream stream(aBytes);
  std::uint16_t type = 0;
  stream.U16(&type);
  aRecord.Body(stream);
  return stream.Failed() ? -1 : 1;
}

}  // namespace avs
