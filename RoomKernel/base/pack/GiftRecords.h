#pragma once

#include <cstdint>
#include <vector>

#include "RoomKernel/base/pack/ChatRecords.h"
#include "RoomKernel/base/pack/RecordCodec.h"
#include "RoomKernel/base/pack/RecordFields.h"
#include "RoomKernel/base/pack/StandardSerialize.h"

// Room records of the paid features: flowers, the plain gift request and its
// answer and notices, the balance notice, the loudspeaker (a message to every
// room) notices and result, fireworks and the award notices. The extended
// gift request and notices travel in the extensible encoding (ExtRecords.h).
//
// Every body is the uint16 message id and the fields below in order,
// little-endian, nothing between them; "text<=n" is a uint16 count (0 to n)
// and the bytes, kept zero-terminated in n + 1 bytes. `Unpack` reads into a
// cleared record and returns 1, or -1 when the body is malformed (the record
// is then cleared and must be dropped); an award count that is negative or
// whose entries cannot fit in the body is malformed.

// id 5408, both directions, 27 bytes:
// field 1 u32 (0, not read) | to id i64 | from id i64 | field 4 u8 (0, not
// read) | flower index u32
struct STRU_ZELL_CL_CRS_FLOWERS_ID {
  static constexpr std::uint16_t kMsgId = 5408;
  std::uint32_t muiField1 = 0;
  std::int64_t mi64ToId = 0;
  std::int64_t mi64FromId = 0;
  std::uint8_t mucField4 = 0;
  std::uint32_t muiFlowerIndex = 0;

  int Serialize(CStandardSerialize& aSerializer);
  int Pack(char* apBuffer, int aiCapacity) { return PackRecord(*this, apBuffer, aiCapacity); }
  int Unpack(const char* apBody, int aiLength) {
    return roomkernel::UnpackFresh(*this, apBody, aiLength);
  }
};

// id 5523, client to server: from id i64 | to id i64 | gift id u32 |
// text<=255 | count u32
struct STRU_ZELL_CL_CRS_GIFT_PROP_USE_RQ {
  static constexpr std::uint16_t kMsgId = 5523;
  std::int64_t mi64FromId = 0;
  std::int64_t mi64ToId = 0;
  std::uint32_t muiGiftId = 0;
  char mszText[256] = {};  // message sent with the gift
  std::uint32_t muiCount = 0;

  int Serialize(CStandardSerialize& aSerializer);
  int Pack(char* apBuffer, int aiCapacity) { return PackRecord(*this, apBuffer, aiCapacity); }
  int Unpack(const char* apBody, int aiLength) {
    return roomkernel::UnpackFresh(*this, apBody, aiLength);
  }
};

// id 5524, server to client: result u8 | from id i64 (addressee) | to id i64 |
// gift id u32 | gift name text<=255 | count u32 | field 7 u32 (not read)
struct STRU_ZELL_CRS_CL_GIFT_PROP_USE_RS {
  static constexpr std::uint16_t kMsgId = 5524;
  std::uint8_t mucResult = 0;
  std::int64_t mi64FromId = 0;
  std::int64_t mi64ToId = 0;
  std::uint32_t muiGiftId = 0;
  char mszGiftName[256] = {};
  std::uint32_t muiCount = 0;
  std::uint32_t muiField7 = 0;

  int Serialize(CStandardSerialize& aSerializer);
  int Pack(char* apBuffer, int aiCapacity) { return PackRecord(*this, apBuffer, aiCapacity); }
  int Unpack(const char* apBody, int aiLength) {
    return roomkernel::UnpackFresh(*this, apBody, aiLength);
  }
};

// id 5525, server to client: from id i64 | to id i64 | gift id u32 |
// gift name text<=255 | fields 5 to 9 u32 | field 10 text<=20 |
// field 11 text<=20 (neither read)
struct STRU_ZELL_CRS_CL_GIFT_PROP_USE_NOTIFY {
  static constexpr std::uint16_t kMsgId = 5525;
  std::int64_t mi64FromId = 0;
  std::int64_t mi64ToId = 0;
  std::uint32_t muiGiftId = 0;
  char mszGiftName[256] = {};
  std::uint32_t muiField5 = 0;
  std::uint32_t muiField6 = 0;
  std::uint32_t muiField7 = 0;
  std::uint32_t muiField8 = 0;
  std::uint32_t muiField9 = 0;
  char mszField10[21] = {};
  char mszField11[21] = {};

  int Serialize(CStandardSerialize& aSerializer);
  int Pack(char* apBuffer, int aiCapacity) { return PackRecord(*this, apBuffer, aiCapacity); }
  int Unpack(const char* apBody, int aiLength) {
    return roomkernel::UnpackFresh(*this, apBody, aiLength);
  }
};

// Level bytes of a user in a notice: vip, peer, power and two more.
inline constexpr int kNoticeLevelCount = 5;

// id 5528, server to client:
// from id i64 | from name text<=255 | to id i64 | to name text<=255 |
// gift id u32 | gift name text<=255 | use count u32 | field 8 u32 |
// field 9 text<=255 | field 10 u32 | field 11 u32 | field 12 u16 |
// field 13 u32 | field 14 u32 | 5 x u8 from levels | 5 x u8 to levels |
// field 25 u32 | field 26 u32
struct STRU_ZELL_CRS_CL_GIFT_MSG_NOTIFY {
  static constexpr std::uint16_t kMsgId = 5528;
  std::int64_t mi64FromId = 0;
  char mszFromName[256] = {};
  std::int64_t mi64ToId = 0;
  char mszToName[256] = {};
  std::uint32_t muiGiftId = 0;
  char mszGiftName[256] = {};
  std::uint32_t muiUseCount = 0;
  std::uint32_t muiField8 = 0;
  char mszField9[256] = {};
  std::uint32_t muiField10 = 0;  // handed on to the client
  std::uint32_t muiField11 = 0;
  std::uint16_t musField12 = 0;
  std::uint32_t muiField13 = 0;
  std::uint32_t muiField14 = 0;
  std::uint8_t maucFromLevels[kNoticeLevelCount] = {};
  std::uint8_t maucToLevels[kNoticeLevelCount] = {};
  std::uint32_t muiField25 = 0;
  std::uint32_t muiField26 = 0;

  int Serialize(CStandardSerialize& aSerializer);
  int Pack(char* apBuffer, int aiCapacity) { return PackRecord(*this, apBuffer, aiCapacity); }
  int Unpack(const char* apBody, int aiLength) {
    return roomkernel::UnpackFresh(*this, apBody, aiLength);
  }
};

// id 5529, server to client: user id i64 (addressee) | balance u32 |
// field 3 u8 | field 4 u32 (neither read)
struct STRU_ZELL_CRS_CL_BALANCE_NOTIFY {
  static constexpr std::uint16_t kMsgId = 5529;
  std::int64_t mi64UserId = 0;
  std::uint32_t muiBalance = 0;
  std::uint8_t mucField3 = 0;
  std::uint32_t muiField4 = 0;

  int Serialize(CStandardSerialize& aSerializer);
  int Pack(char* apBuffer, int aiCapacity) { return PackRecord(*this, apBuffer, aiCapacity); }
  int Unpack(const char* apBody, int aiLength) {
    return roomkernel::UnpackFresh(*this, apBody, aiLength);
  }
};

// The sender fields that open both loudspeaker notices:
// sender id i64 | sender name text<=20 | field 3 i64 | field 4 text<=20 |
// type u8 | vip level u8 | peer level u8 | power level u8 | week star u8 |
// seller u8
struct STRU_ZELL_LOUDSPEAKER_SENDER {
  std::int64_t mi64SenderId = 0;
  char mszSenderName[21] = {};
  std::int64_t mi64Field3 = 0;
  char mszField4[21] = {};  // a second name (5451 hands it on)
  std::uint8_t mucType = 0;
  std::uint8_t mucVipLevel = 0;
  std::uint8_t mucPeerLevel = 0;
  std::uint8_t mucPowerLevel = 0;
  std::uint8_t mucWeekStar = 0;
  std::uint8_t mucSeller = 0;

  void Serialize(CStandardSerialize& aSerializer);
};

// id 5530, both directions: the sender fields | total u16 | the message
// part (ChatRecords.h), whose length the total gives. The client sends a
// 5-byte content and a 3-byte control as 59 bytes.
struct STRU_ZELL_CRS_CL_LOUDSPEAKER_NOTIFY {
  static constexpr std::uint16_t kMsgId = 5530;
  STRU_ZELL_LOUDSPEAKER_SENDER mstSender{};
  STRU_ZELL_CHAT_MSG mstMsg{};

  int Serialize(CStandardSerialize& aSerializer);
  int Pack(char* apBuffer, int aiCapacity) { return PackRecord(*this, apBuffer, aiCapacity); }
  int Unpack(const char* apBody, int aiLength) {
    return roomkernel::UnpackFresh(*this, apBody, aiLength);
  }
};

// id 5451, server to client: the sender fields | room data count u16 (at
// most 256) | room data (i32 room id, then the room name, zero-terminated) |
// total u16 | the message part
struct STRU_ZELL_CRS_CL_LOUDSPEAKER2011_NOTIFY {
  static constexpr std::uint16_t kMsgId = 5451;
  static constexpr int kMaxRoomDataBytes = 256;
  STRU_ZELL_LOUDSPEAKER_SENDER mstSender{};
  std::uint16_t musRoomDataLength = 0;
  std::uint8_t maucRoomData[kMaxRoomDataBytes] = {};
  STRU_ZELL_CHAT_MSG mstMsg{};

  int Serialize(CStandardSerialize& aSerializer);
  int Pack(char* apBuffer, int aiCapacity) { return PackRecord(*this, apBuffer, aiCapacity); }
  int Unpack(const char* apBody, int aiLength) {
    return roomkernel::UnpackFresh(*this, apBody, aiLength);
  }
};

// id 5531, server to client: result u8
struct STRU_ZELL_CRS_CL_LOUDSPEAKER_RS {
  static constexpr std::uint16_t kMsgId = 5531;
  std::uint8_t mucResult = 0;

  int Serialize(CStandardSerialize& aSerializer);
  int Pack(char* apBuffer, int aiCapacity) { return PackRecord(*this, apBuffer, aiCapacity); }
  int Unpack(const char* apBody, int aiLength) {
    return roomkernel::UnpackFresh(*this, apBody, aiLength);
  }
};

// id 5536, server to client: user id i64 | user name text<=20 | gift id u32 |
// use count u32 | gain point i64
struct STRU_ZELL_CRS_CL_FIREWORKS_NOTIFY {
  static constexpr std::uint16_t kMsgId = 5536;
  std::int64_t mi64UserId = 0;
  char mszUserName[21] = {};
  std::uint32_t muiGiftId = 0;
  std::uint32_t muiUseCount = 0;
  std::int64_t mi64GainPoint = 0;

  int Serialize(CStandardSerialize& aSerializer);
  int Pack(char* apBuffer, int aiCapacity) { return PackRecord(*this, apBuffer, aiCapacity); }
  int Unpack(const char* apBody, int aiLength) {
    return roomkernel::UnpackFresh(*this, apBody, aiLength);
  }
};

// 16 bytes: award count u32 | award times u32 | points i64
struct STRU_ZELL_AWARD_ITEM {
  static constexpr int kWireBytes = 16;
  std::uint32_t muiAwardCount = 0;
  std::uint32_t muiAwardTimes = 0;
  std::int64_t mi64Points = 0;
};

// id 5535, server to client: pack mark u32 | user id i64 |
// user name text<=20 | gift id u32 | field 5 u32 (handed on) | count i32 |
// count x 16-byte entry
struct STRU_ZELL_CRS_CL_AWARD_BIG_SURPRISE_NOTIFY {
  static constexpr std::uint16_t kMsgId = 5535;
  std::uint32_t muiPackMark = 0;
  std::int64_t mi64UserId = 0;
  char mszUserName[21] = {};
  std::uint32_t muiGiftId = 0;
  std::uint32_t muiField5 = 0;
  std::vector<STRU_ZELL_AWARD_ITEM> mvecAwards{};

  int Serialize(CStandardSerialize& aSerializer);
  int Pack(char* apBuffer, int aiCapacity) { return PackRecord(*this, apBuffer, aiCapacity); }
  int Unpack(const char* apBody, int aiLength) {
    return roomkernel::UnpackFresh(*this, apBody, aiLength);
  }
};

// 8 bytes: multiple u32 | times u32
struct STRU_ZELL_AWARD_PROP_ITEM {
  static constexpr int kWireBytes = 8;
  std::uint32_t muiMultiple = 0;
  std::uint32_t muiTimes = 0;
};

// id 5537, server to client: pack mark u32 | user id i64 |
// user name text<=20 | gift id u32 | max times u32 | count i32 |
// count x 8-byte entry
struct STRU_ZELL_CRS_CL_AWARD_PROP_LIST_ID {
  static constexpr std::uint16_t kMsgId = 5537;
  std::uint32_t muiPackMark = 0;
  std::int64_t mi64UserId = 0;
  char mszUserName[21] = {};
  std::uint32_t muiGiftId = 0;
  std::uint32_t muiMaxTimes = 0;
  std::vector<STRU_ZELL_AWARD_PROP_ITEM> mvecAwards{};

  int Serialize(CStandardSerialize& aSerializer);
  int Pack(char* apBuffer, int aiCapacity) { return PackRecord(*this, apBuffer, aiCapacity); }
  int Unpack(const char* apBody, int aiLength) {
    return roomkernel::UnpackFresh(*this, apBody, aiLength);
  }
};

// ---- Records of this family that the client neither sends nor reads ---------

// id 5429: i64 | i64 | u8 | u8 | count u16 (at most 51) | count bytes
struct STRU_ZELL_CRS_RECORD_5429 {
  static constexpr std::uint16_t kMsgId = 5429;
  static constexpr int kMaxDataBytes = 51;
  std::int64_t mi64Field1 = 0;
  std::int64_t mi64Field2 = 0;
  std::uint8_t mucField3 = 0;
  std::uint8_t mucField4 = 0;
  std::uint16_t musDataLength = 0;
  std::uint8_t maucData[kMaxDataBytes] = {};

  int Serialize(CStandardSerialize& aSerializer);
  int Pack(char* apBuffer, int aiCapacity) { return PackRecord(*this, apBuffer, aiCapacity); }
  int Unpack(const char* apBody, int aiLength) {
    return roomkernel::UnpackFresh(*this, apBody, aiLength);
  }
};

// id 5532: i64
struct STRU_ZELL_CRS_RECORD_5532 {
  static constexpr std::uint16_t kMsgId = 5532;
  std::int64_t mi64Field1 = 0;

  int Serialize(CStandardSerialize& aSerializer);
  int Pack(char* apBuffer, int aiCapacity) { return PackRecord(*this, apBuffer, aiCapacity); }
  int Unpack(const char* apBody, int aiLength) {
    return roomkernel::UnpackFresh(*this, apBody, aiLength);
  }
};

// id 5534: u8 | text<=99
struct STRU_ZELL_CRS_RECORD_5534 {
  static constexpr std::uint16_t kMsgId = 5534;
  std::uint8_t mucField1 = 0;
  char mszField2[100] = {};

  int Serialize(CStandardSerialize& aSerializer);
  int Pack(char* apBuffer, int aiCapacity) { return PackRecord(*this, apBuffer, aiCapacity); }
  int Unpack(const char* apBody, int aiLength) {
    return roomkernel::UnpackFresh(*this, apBody, aiLength);
  }
};
