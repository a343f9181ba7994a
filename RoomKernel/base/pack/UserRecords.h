#pragma once

#include <cstdint>
#include <vector>

#include "RoomKernel/base/pack/RecordCodec.h"
#include "RoomKernel/base/pack/RecordFields.h"
#include "RoomKernel/base/pack/StandardSerialize.h"

// Room records about users: leaving, user information singly and in lists,
// changes of it, identity, peer and seller notices, the hidden (hermit) state
// and the media-related user states, with the idle records of the family.
//
// Every record: `Pack` writes the message id and the fields and returns the
// body length, or -1 when the record does not fit (then nothing is sent);
// `Unpack` reads a body into a cleared record and returns 1, or -1 when the
// body is malformed (the record is then cleared and must be dropped). Fields
// named by their position carry what the server sends; the client gives them
// no meaning of its own.

// 5382, server to client: a user left the room.
struct STRU_CRS_CL_CHATROOM_USER_LEAVE_ID {
  static constexpr std::uint16_t kMsgId = 5382;

  std::uint32_t muiField1 = 0;  // not read
  std::int64_t mi64UserId = 0;
  std::uint8_t mbyLeaveType = 0;
  char mszReason[501] = {};

  int Serialize(CStandardSerialize& aSerializer);
  int Pack(char* apBuffer, int aiCapacity) { return PackRecord(*this, apBuffer, aiCapacity); }
  int Unpack(const char* apBody, int aiLength) {
    return roomkernel::UnpackFresh(*this, apBody, aiLength);
  }
};

// 5519, server to client: one user's information. The client hands on the
// user id, nick, fields 4 and 5, the state word and field 8.
struct STRU_ZELL_CRS_CL_USER_INFO_ID {
  static constexpr std::uint16_t kMsgId = 5519;

  std::uint32_t muiField1 = 0;  // not read
  std::int64_t mi64UserId = 0;
  char mszNick[21] = {};
  std::uint16_t musField4 = 0;
  std::uint8_t mbyField5 = 0;
  // Its top byte is the user's level; masked with 12 it tells one more flag.
  std::uint32_t muiState = 0;
  std::uint8_t mbyField7 = 0;  // not read
  std::uint32_t muiField8 = 0;
  char mszField9[61] = {};                // not read
  char mszField10[41] = {};               // not read
  char mszField11[101] = {};              // not read
  std::uint8_t mbyField12 = 0;            // not read
  std::uint32_t muiFields13To17[5] = {};  // not read
  std::uint8_t mbyField18 = 0;            // not read
  char mszField19[16] = {};               // not read

  int Serialize(CStandardSerialize& aSerializer);
  int Pack(char* apBuffer, int aiCapacity) { return PackRecord(*this, apBuffer, aiCapacity); }
  int Unpack(const char* apBody, int aiLength) {
    return roomkernel::UnpackFresh(*this, apBody, aiLength);
  }
};

// One entry of the user list (5520): the fields of 5519 from the user id on,
// with one more byte (field 6) after the state word.
struct STRU_ZELL_USER_INFO_ITEM {
  // Seven integers before the texts, three empty texts, seven integers after,
  // and the empty last text.
  static constexpr int kMinWireBytes = 8 + 2 + 2 + 1 + 4 + 1 + 1 + 4 + 3 * 2 + 1 + 5 * 4 + 1 + 2;

  std::int64_t mi64UserId = 0;
  char mszNick[21] = {};
  std::uint16_t musField3 = 0;
  std::uint8_t mbyField4 = 0;
  std::uint32_t muiState = 0;  // as the state word of 5519
  std::uint8_t mbyField6 = 0;
  std::uint8_t mbyField7 = 0;  // not read
  std::uint32_t muiField8 = 0;
  char mszField9[61] = {};                // not read
  char mszField10[41] = {};               // not read
  char mszField11[101] = {};              // not read
  std::uint8_t mbyField12 = 0;            // not read
  std::uint32_t muiFields13To17[5] = {};  // not read
  std::uint8_t mbyField18 = 0;            // not read
  char mszField19[16] = {};               // not read

  void Serialize(roomkernel::CEntryFields& aFields);
};

// 5520, server to client: a list of users' information.
//
//   u32 field 1 (not read)
//   u16 count
//   count x STRU_ZELL_USER_INFO_ITEM
struct STRU_ZELL_CRS_CL_USER_INFO_LIST_ID {
  static constexpr std::uint16_t kMsgId = 5520;

  std::uint32_t muiField1 = 0;  // not read
  // The count on the wire is the size; a received list holds the entries
  // that arrived whole.
  std::vector<STRU_ZELL_USER_INFO_ITEM> mvecUsers;

  int Serialize(CStandardSerialize& aSerializer);
  int Pack(char* apBuffer, int aiCapacity) { return PackRecord(*this, apBuffer, aiCapacity); }
  int Unpack(const char* apBody, int aiLength) {
    return roomkernel::UnpackFresh(*this, apBody, aiLength);
  }
};

// One changed attribute of 5554: type (the client sends 0 and 1), value.
struct STRU_ZELL_USER_INFO_CHG_ITEM {
  static constexpr int kMinWireBytes = 1 + 2;

  std::uint8_t mbyType = 0;
  char mszValue[201] = {};

  void Serialize(roomkernel::CEntryFields& aFields);
};

// 5554, both directions: a user's information changed.
//
//   i64 user id (the own user's when sending)
//   u8  count
//   count x STRU_ZELL_USER_INFO_CHG_ITEM
struct STRU_ZELL_CL_CRS_CHG_USER_INFO_ID {
  static constexpr std::uint16_t kMsgId = 5554;

  std::int64_t mi64UserId = 0;
  // Up to 255 items; the count on the wire is the size.
  std::vector<STRU_ZELL_USER_INFO_CHG_ITEM> mvecItems;

  int Serialize(CStandardSerialize& aSerializer);
  int Pack(char* apBuffer, int aiCapacity) { return PackRecord(*this, apBuffer, aiCapacity); }
  int Unpack(const char* apBody, int aiLength) {
    return roomkernel::UnpackFresh(*this, apBody, aiLength);
  }
};

// 5540, server to client: a user's peer level (kind 0), identity (kind 1) or
// seller mark (kind 2) was granted (removal flag 0) or withdrawn.
struct STRU_ZELL_CRS_CL_USER_IDENTITY_NOTIFY {
  static constexpr std::uint16_t kMsgId = 5540;

  std::uint8_t mbyKind = 0;
  std::uint8_t mbyRemoval = 0;
  std::int64_t mi64UserId = 0;
  std::uint32_t muiLevel = 0;
  std::uint32_t muiValueB = 0;  // kind 1 only
  std::uint32_t muiValueC = 0;  // kind 1 only

  int Serialize(CStandardSerialize& aSerializer);
  int Pack(char* apBuffer, int aiCapacity) { return PackRecord(*this, apBuffer, aiCapacity); }
  int Unpack(const char* apBody, int aiLength) {
    return roomkernel::UnpackFresh(*this, apBody, aiLength);
  }
};

// 5533, server to client: a user id and a value, handed on.
struct STRU_ZELL_CRS_CL_USER_PAIR_NOTIFY {
  static constexpr std::uint16_t kMsgId = 5533;

  std::int64_t mi64UserId = 0;
  std::uint32_t muiValue = 0;

  int Serialize(CStandardSerialize& aSerializer);
  int Pack(char* apBuffer, int aiCapacity) { return PackRecord(*this, apBuffer, aiCapacity); }
  int Unpack(const char* apBody, int aiLength) {
    return roomkernel::UnpackFresh(*this, apBody, aiLength);
  }
};

// 5363, both directions: a user's state changed; kind 1 is the hidden
// (hermit) state, the only kind the client sends or reads.
struct STRU_CL_CRS_CHATROOM_USER_STATE_CHG_ID {
  static constexpr std::uint16_t kMsgId = 5363;
  static constexpr std::uint8_t kKindHermit = 1;

  std::int64_t mi64UserId = 0;
  std::uint8_t mbyKind = 0;
  std::uint8_t mbyState = 0;  // 0 off, else on

  int Serialize(CStandardSerialize& aSerializer);
  int Pack(char* apBuffer, int aiCapacity) { return PackRecord(*this, apBuffer, aiCapacity); }
  int Unpack(const char* apBody, int aiLength) {
    return roomkernel::UnpackFresh(*this, apBody, aiLength);
  }
};

// 5403, client to server: the own user's media state changed.
struct STRU_ZELL_CL_CRS_USER_STATE_CHG_ID_390 {
  static constexpr std::uint16_t kMsgId = 5403;

  std::int64_t mi64UserId = 0;
  std::uint16_t musFirst = 0;
  std::uint8_t mbySecond = 0;

  int Serialize(CStandardSerialize& aSerializer);
  int Pack(char* apBuffer, int aiCapacity) { return PackRecord(*this, apBuffer, aiCapacity); }
  int Unpack(const char* apBody, int aiLength) {
    return roomkernel::UnpackFresh(*this, apBody, aiLength);
  }
};

// 5411, client to server: asks for another user's state (answer 5412).
struct STRU_ZELL_CL_CRS_USER_STATE_RQ {
  static constexpr std::uint16_t kMsgId = 5411;

  std::int64_t mi64UserId = 0;  // the user asked about

  int Serialize(CStandardSerialize& aSerializer);
  int Pack(char* apBuffer, int aiCapacity) { return PackRecord(*this, apBuffer, aiCapacity); }
  int Unpack(const char* apBody, int aiLength) {
    return roomkernel::UnpackFresh(*this, apBody, aiLength);
  }
};

// 5412, server to client: a user's state.
struct STRU_ZELL_CRS_CL_USER_STATE_RS {
  static constexpr std::uint16_t kMsgId = 5412;

  std::int64_t mi64UserId = 0;
  std::uint32_t muiState = 0;

  int Serialize(CStandardSerialize& aSerializer);
  int Pack(char* apBuffer, int aiCapacity) { return PackRecord(*this, apBuffer, aiCapacity); }
  int Unpack(const char* apBody, int aiLength) {
    return roomkernel::UnpackFresh(*this, apBody, aiLength);
  }
};

// 5374, server to client: a user's flag.
struct STRU_ZELL_CRS_CL_USER_FLAG_NOTIFY {
  static constexpr std::uint16_t kMsgId = 5374;

  std::int64_t mi64UserId = 0;
  std::uint8_t mbyFlag = 0;

  int Serialize(CStandardSerialize& aSerializer);
  int Pack(char* apBuffer, int aiCapacity) { return PackRecord(*this, apBuffer, aiCapacity); }
  int Unpack(const char* apBody, int aiLength) {
    return roomkernel::UnpackFresh(*this, apBody, aiLength);
  }
};

// 5421, client to server: the own user's receive state changed. The media
// kernel's three arguments travel in the order second, first, third.
struct STRU_ZELL_CL_CRS_USER_RECV_STATE_CHG_ID {
  static constexpr std::uint16_t kMsgId = 5421;

  std::int64_t mi64UserId = 0;
  std::uint8_t mbySecond = 0;
  std::uint8_t mbyFirst = 0;
  std::uint8_t mbyThird = 0;

  int Serialize(CStandardSerialize& aSerializer);
  int Pack(char* apBuffer, int aiCapacity) { return PackRecord(*this, apBuffer, aiCapacity); }
  int Unpack(const char* apBody, int aiLength) {
    return roomkernel::UnpackFresh(*this, apBody, aiLength);
  }
};

// The idle records below are neither sent nor read by the client; they are
// part of the protocol all the same.

// 5381: a user's short information.
struct STRU_ZELL_CRS_RECORD_5381 {
  static constexpr std::uint16_t kMsgId = 5381;

  std::uint32_t muiField1 = 0;
  std::int64_t mi64UserId = 0;
  char mszNick[21] = {};
  std::uint16_t musField4 = 0;
  std::uint8_t mbyField5 = 0;
  std::uint32_t muiField6 = 0;
  std::uint8_t mbyField7 = 0;
  std::uint32_t muiField8 = 0;

  int Serialize(CStandardSerialize& aSerializer);
  int Pack(char* apBuffer, int aiCapacity) { return PackRecord(*this, apBuffer, aiCapacity); }
  int Unpack(const char* apBody, int aiLength) {
    return roomkernel::UnpackFresh(*this, apBody, aiLength);
  }
};

// One entry of the room user lists 5428 and 5430.
struct STRU_ZELL_ROOM_USER_ITEM {
  static constexpr int kMinWireBytes = 8 + 2 + 2 + 1 + 4 + 1 + 1 + 4;

  std::int64_t mi64UserId = 0;
  char mszNick[21] = {};
  std::uint16_t musField3 = 0;
  std::uint8_t mbyField4 = 0;
  std::uint32_t muiField5 = 0;
  std::uint8_t mbyField6 = 0;
  std::uint8_t mbyField7 = 0;
  std::uint32_t muiField8 = 0;

  void Serialize(roomkernel::CEntryFields& aFields);
};

// 5428 and 5430: room user lists of one shape.
//
//   u32 field 1
//   u16 count
//   count x STRU_ZELL_ROOM_USER_ITEM
template <std::uint16_t Id>
struct STRU_ZELL_ROOM_USER_LIST {
  static constexpr std::uint16_t kMsgId = Id;

  std::uint32_t muiField1 = 0;
  std::vector<STRU_ZELL_ROOM_USER_ITEM> mvecUsers;

  int Serialize(CStandardSerialize& aSerializer);
  int Pack(char* apBuffer, int aiCapacity) { return PackRecord(*this, apBuffer, aiCapacity); }
  int Unpack(const char* apBody, int aiLength) {
    return roomkernel::UnpackFresh(*this, apBody, aiLength);
  }
};
using STRU_ZELL_CRS_RECORD_5428 = STRU_ZELL_ROOM_USER_LIST<5428>;
using STRU_ZELL_CRS_RECORD_5430 = STRU_ZELL_ROOM_USER_LIST<5430>;
extern template struct STRU_ZELL_ROOM_USER_LIST<5428>;
extern template struct STRU_ZELL_ROOM_USER_LIST<5430>;

// 5431: up to 20 user ids.
//
//   i32 count (0 to 20)
//   count x i64
//
// A count below 0 or above 20 fails the record (reading and writing); a
// received list holds the ids that arrived whole, and miCount says how many.
struct STRU_ZELL_CRS_RECORD_5431 {
  static constexpr std::uint16_t kMsgId = 5431;
  static constexpr int kMaxIds = 20;

  std::int32_t miCount = 0;
  std::int64_t mi64Ids[kMaxIds] = {};

  int Serialize(CStandardSerialize& aSerializer);
  int Pack(char* apBuffer, int aiCapacity) { return PackRecord(*this, apBuffer, aiCapacity); }
  int Unpack(const char* apBody, int aiLength) {
    return roomkernel::UnpackFresh(*this, apBody, aiLength);
  }
};

// 5371: a user id and a byte.
struct STRU_ZELL_CRS_RECORD_5371 {
  static constexpr std::uint16_t kMsgId = 5371;

  std::int64_t mi64UserId = 0;
  std::uint8_t mbyField2 = 0;

  int Serialize(CStandardSerialize& aSerializer);
  int Pack(char* apBuffer, int aiCapacity) { return PackRecord(*this, apBuffer, aiCapacity); }
  int Unpack(const char* apBody, int aiLength) {
    return roomkernel::UnpackFresh(*this, apBody, aiLength);
  }
};
