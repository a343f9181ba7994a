#pragma once

#include <cstdint>
#include <vector>

#include "RoomKernel/base/pack/RecordCodec.h"
#include "RoomKernel/base/pack/RecordFields.h"
#include "RoomKernel/base/pack/StandardSerialize.h"

// Room records by which a user with enough power acts on other users (the
// operation, its result to the operator and the notice to the room), the
// black list and IP black list, the room properties and the hall state.
//
// Every record: `Pack` writes the message id and the fields and returns the
// body length, or -1 when the record does not fit (then nothing is sent);
// `Unpack` reads a body into a cleared record and returns 1, or -1 when the
// body is malformed (the record is then cleared and must be dropped).

// 5551, client to server: act on a user.
struct STRU_CL_CRS_OPERATION_ON_USER_RQ {
  static constexpr std::uint16_t kMsgId = 5551;

  std::int64_t mi64OperatorId = 0;  // the own user
  std::uint8_t mbyOperation = 0;
  std::int64_t mi64UserId = 0;  // the user acted on
  std::uint32_t muiParameter = 0;
  char mszText[257] = {};  // the reason; empty when none is given

  int Serialize(CStandardSerialize& aSerializer);
  int Pack(char* apBuffer, int aiCapacity) { return PackRecord(*this, apBuffer, aiCapacity); }
  int Unpack(const char* apBody, int aiLength) {
    return roomkernel::UnpackFresh(*this, apBody, aiLength);
  }
};

// 5362, server to client: the result of an operation, for its operator.
struct STRU_CRS_CL_OPERATION_ON_USER_RS {
  static constexpr std::uint16_t kMsgId = 5362;

  std::uint8_t mbyResult = 0;
  std::int64_t mi64OperatorId = 0;  // the addressee
  std::uint8_t mbyOperation = 0;
  std::int64_t mi64UserId = 0;  // the user acted on
  char mszDescription[257] = {};

  int Serialize(CStandardSerialize& aSerializer);
  int Pack(char* apBuffer, int aiCapacity) { return PackRecord(*this, apBuffer, aiCapacity); }
  int Unpack(const char* apBody, int aiLength) {
    return roomkernel::UnpackFresh(*this, apBody, aiLength);
  }
};

// 5370, server to client: a user was acted on, told to the whole room.
struct STRU_CRS_CL_OPERATION_ON_USER_NOTIFY {
  static constexpr std::uint16_t kMsgId = 5370;

  std::int64_t mi64OperatorId = 0;
  std::int64_t mi64UserId = 0;  // the user acted on
  std::uint8_t mbyOperation = 0;
  char mszDescription[257] = {};

  int Serialize(CStandardSerialize& aSerializer);
  int Pack(char* apBuffer, int aiCapacity) { return PackRecord(*this, apBuffer, aiCapacity); }
  int Unpack(const char* apBody, int aiLength) {
    return roomkernel::UnpackFresh(*this, apBody, aiLength);
  }
};

// 5385, client to server: asks for the room's black list (answer 5386).
struct STRU_ZELL_CL_CRS_BLACK_QUERY_RQ {
  static constexpr std::uint16_t kMsgId = 5385;

  std::int64_t mi64UserId = 0;  // the own user

  int Serialize(CStandardSerialize& aSerializer);
  int Pack(char* apBuffer, int aiCapacity) { return PackRecord(*this, apBuffer, aiCapacity); }
  int Unpack(const char* apBody, int aiLength) {
    return roomkernel::UnpackFresh(*this, apBody, aiLength);
  }
};

// One entry of the black list: a user id and two values handed on as they are.
struct STRU_ZELL_BLACK_ITEM {
  static constexpr int kMinWireBytes = 8 + 4 + 4;

  std::int64_t mi64UserId = 0;
  std::uint32_t muiValue1 = 0;
  std::uint32_t muiValue2 = 0;

  void Serialize(roomkernel::CEntryFields& aFields);
};

// 5386, server to client: the black list, for the user who asked.
//
//   i64 user id (the addressee)
//   i16 count: 0 or less means none
//   count x (i64 user id, u32, u32), only when count is 1 or more
struct STRU_ZELL_CRS_CL_BLACK_QUERY_RS {
  static constexpr std::uint16_t kMsgId = 5386;

  std::int64_t mi64UserId = 0;
  // The count on the wire is the size; a received list holds the entries
  // that arrived whole.
  std::vector<STRU_ZELL_BLACK_ITEM> mvecEntries;

  int Serialize(CStandardSerialize& aSerializer);
  int Pack(char* apBuffer, int aiCapacity) { return PackRecord(*this, apBuffer, aiCapacity); }
  int Unpack(const char* apBody, int aiLength) {
    return roomkernel::UnpackFresh(*this, apBody, aiLength);
  }
};

// 5387, client to server: asks for the room's IP black list (answer 5388).
struct STRU_ZELL_CL_CRS_BLACKIP_LIST_RQ {
  static constexpr std::uint16_t kMsgId = 5387;

  std::int64_t mi64UserId = 0;  // the own user

  int Serialize(CStandardSerialize& aSerializer);
  int Pack(char* apBuffer, int aiCapacity) { return PackRecord(*this, apBuffer, aiCapacity); }
  int Unpack(const char* apBody, int aiLength) {
    return roomkernel::UnpackFresh(*this, apBody, aiLength);
  }
};

// One entry of the IP black list: four values handed on as they are.
struct STRU_ZELL_BLACKIP_ITEM {
  static constexpr int kMinWireBytes = 8 + 3 * 4;

  std::int64_t mi64Field1 = 0;
  std::uint32_t muiField2 = 0;
  std::uint32_t muiField3 = 0;
  std::uint32_t muiField4 = 0;

  void Serialize(roomkernel::CEntryFields& aFields);
};

// 5388, server to client: the IP black list, for the user who asked.
//
//   i64 user id (the addressee)
//   i16 count: 0 or less means none
//   count x (i64, u32, u32, u32), only when count is 1 or more
struct STRU_ZELL_CRS_CL_BLACKIP_LIST_RS {
  static constexpr std::uint16_t kMsgId = 5388;

  std::int64_t mi64UserId = 0;
  // As in 5386.
  std::vector<STRU_ZELL_BLACKIP_ITEM> mvecEntries;

  int Serialize(CStandardSerialize& aSerializer);
  int Pack(char* apBuffer, int aiCapacity) { return PackRecord(*this, apBuffer, aiCapacity); }
  int Unpack(const char* apBody, int aiLength) {
    return roomkernel::UnpackFresh(*this, apBody, aiLength);
  }
};

// 5377 (client to server, a change of the room's properties) and 5378 (server
// to client, the same fields telling who changed them).
//
//   i64 user id
//   text topic (at most 512)
//   text salutatory (at most 512): the welcome text
//   text password (at most 128)
//   u8  locked: 1 locked, 0 open
template <std::uint16_t Id>
struct STRU_ROOM_PROPERTY_CHG {
  static constexpr std::uint16_t kMsgId = Id;

  std::int64_t mi64UserId = 0;
  char mszTopic[513] = {};
  char mszSalutatory[513] = {};
  char mszPassword[129] = {};
  std::uint8_t mbyLocked = 0;

  int Serialize(CStandardSerialize& aSerializer);
  int Pack(char* apBuffer, int aiCapacity) { return PackRecord(*this, apBuffer, aiCapacity); }
  int Unpack(const char* apBody, int aiLength) {
    return roomkernel::UnpackFresh(*this, apBody, aiLength);
  }
};
using STRU_CL_CRS_CHATROOM_PROPERTY_CHG_RQ = STRU_ROOM_PROPERTY_CHG<5377>;
using STRU_CRS_CL_CHATROOM_PROPERTY_CHG_ID = STRU_ROOM_PROPERTY_CHG<5378>;
extern template struct STRU_ROOM_PROPERTY_CHG<5377>;
extern template struct STRU_ROOM_PROPERTY_CHG<5378>;

// 5379, server to client: the topic and welcome text changed.
struct STRU_CRS_CL_CHATROOM_TOPIC_CHG_ID {
  static constexpr std::uint16_t kMsgId = 5379;

  std::int64_t mi64UserId = 0;  // who changed them
  char mszTopic[513] = {};
  char mszSalutatory[513] = {};

  int Serialize(CStandardSerialize& aSerializer);
  int Pack(char* apBuffer, int aiCapacity) { return PackRecord(*this, apBuffer, aiCapacity); }
  int Unpack(const char* apBody, int aiLength) {
    return roomkernel::UnpackFresh(*this, apBody, aiLength);
  }
};

// 5410, both directions: a state of the current room switched on or off.
struct STRU_ZELL_CL_CRS_HALL_STAT_CHG_ID {
  static constexpr std::uint16_t kMsgId = 5410;
  static constexpr int kMaxDataBytes = 256;

  std::int64_t mi64UserId = 0;  // the own user when sending
  std::uint32_t muiRoomId = 0;
  std::uint16_t musPropertyType = 0;
  std::uint32_t muiValue = 0;                // 1 on, 0 off
  std::uint16_t musDataLength = 0;           // 0 when the client sends
  std::uint8_t mbyData[kMaxDataBytes] = {};  // not read

  int Serialize(CStandardSerialize& aSerializer);
  int Pack(char* apBuffer, int aiCapacity) { return PackRecord(*this, apBuffer, aiCapacity); }
  int Unpack(const char* apBody, int aiLength) {
    return roomkernel::UnpackFresh(*this, apBody, aiLength);
  }
};
