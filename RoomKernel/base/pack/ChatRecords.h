#pragma once

#include <cstdint>
#include <vector>

#include "RoomKernel/base/pack/RecordCodec.h"
#include "RoomKernel/base/pack/RecordFields.h"
#include "RoomKernel/base/pack/StandardSerialize.h"

// Room chat records: the chat message, its idle twin, the general notice from
// one user to another, the room broadcast and the text lists.
//
// Every record: `Pack` writes the message id and the fields and returns the
// body length, or -1 when the record does not fit (then nothing is sent);
// `Unpack` reads a body into a cleared record and returns 1, or -1 when the
// body is malformed (the record is then cleared and must be dropped).

// The message part of the chat records (5383, 5553) and of the loudspeaker
// records (5530, 5451). Its last text carries no count of its own: the
// enclosing record's total field, written just before the part, gives the
// length of the whole part, and the content is what the rest leaves.
//
//   u16 mood count (at most 1025)
//   mood count bytes: mood
//   u16 control count (at most 1025)
//   control count bytes: control string (text runs and face positions)
//   total - mood count - control count - 21 bytes: content (at most 1025)
//   i64 from id
//   i64 to id (0 for none)
//   u8  chat type (0 public)
//
// The texts are kept zero-terminated; on the wire they have no terminator.
// An enclosing record moves the part like this:
//
//   std::uint16_t total = aSerializer.IsLoading() ? 0 : mstMsg.TotalLength();
//   aSerializer.Serialize(total);
//   mstMsg.Serialize(aSerializer, total);
struct STRU_ZELL_CHAT_MSG {
  static constexpr int kMaxTextBytes = 1025;
  // The part's bytes besides its texts: two uint16 counts, two ids, the type.
  static constexpr int kFixedBytes = 21;

  char mszMood[kMaxTextBytes + 1] = {};
  char mszControl[kMaxTextBytes + 1] = {};
  char mszContent[kMaxTextBytes + 1] = {};
  std::int64_t mi64FromId = 0;
  std::int64_t mi64ToId = 0;
  std::uint8_t mbyChatType = 0;

  // The value of the enclosing total field for this part when written: its
  // texts (each cut to 1025 bytes) and the 21 fixed bytes.
  std::uint16_t TotalLength() const;
  // `ausTotal` is the enclosing total field: the value read just before, or
  // TotalLength() when writing. Returns 1, or -1 when the record failed.
  int Serialize(CStandardSerialize& aSerializer, std::uint16_t ausTotal);
};

// 5383, both directions: a chat message. Sent by the base kernel's chat
// operation; every one received goes to the client without an addressee test.
struct STRU_ZELL_CL_CRS_DATA_ID_350 {
  static constexpr std::uint16_t kMsgId = 5383;

  std::uint32_t muiRoomId = 0;
  std::int64_t mi64Addressee = 0;  // to id of a non-public chat, else 0; not read
  STRU_ZELL_CHAT_MSG mstMsg;
  std::int64_t mi64Sender = 0;  // the sender's user id again; not read

  int Serialize(CStandardSerialize& aSerializer);
  int Pack(char* apBuffer, int aiCapacity) { return PackRecord(*this, apBuffer, aiCapacity); }
  int Unpack(const char* apBody, int aiLength) {
    return roomkernel::UnpackFresh(*this, apBody, aiLength);
  }
};

// 5553: the chat message with a widened first field; neither sent nor read.
struct STRU_ZELL_CRS_RECORD_5553 {
  static constexpr std::uint16_t kMsgId = 5553;

  std::int64_t mi64Field1 = 0;
  std::int64_t mi64Field2 = 0;
  STRU_ZELL_CHAT_MSG mstMsg;
  std::int64_t mi64Field5 = 0;

  int Serialize(CStandardSerialize& aSerializer);
  int Pack(char* apBuffer, int aiCapacity) { return PackRecord(*this, apBuffer, aiCapacity); }
  int Unpack(const char* apBody, int aiLength) {
    return roomkernel::UnpackFresh(*this, apBody, aiLength);
  }
};

// The message part of the general notice (5384). Like the chat part, its data
// has no count of its own: the enclosing total field gives 18 + data count.
//
//   i64 from id
//   i64 to id
//   u16 type
//   total - 18 bytes: data (at most 1025)
struct STRU_ZELL_GENERAL_MSG {
  static constexpr int kMaxDataBytes = 1025;
  // The part's bytes besides its data: two ids and the type.
  static constexpr int kFixedBytes = 18;

  std::int64_t mi64FromId = 0;
  std::int64_t mi64ToId = 0;
  std::uint16_t musType = 0;
  std::uint16_t musDataLength = 0;  // bytes of mbyData in use
  std::uint8_t mbyData[kMaxDataBytes] = {};

  // The value of the enclosing total field for this part.
  std::uint16_t TotalLength() const;
  // As STRU_ZELL_CHAT_MSG::Serialize. A data length over 1025 fails writing.
  int Serialize(CStandardSerialize& aSerializer, std::uint16_t ausTotal);
};

// 5384, both directions: a general notice from one user to another. Sent with
// no data; received ones are for this user only when the to id is its own.
struct STRU_ZELL_CL_CRS_GENERAL_PACK_350 {
  static constexpr std::uint16_t kMsgId = 5384;

  std::uint32_t muiRoomId = 0;
  std::int64_t mi64Target = 0;  // the addressee's user id; not read
  STRU_ZELL_GENERAL_MSG mstMsg;
  std::int64_t mi64Sender = 0;  // the sender's user id again; not read

  int Serialize(CStandardSerialize& aSerializer);
  int Pack(char* apBuffer, int aiCapacity) { return PackRecord(*this, apBuffer, aiCapacity); }
  int Unpack(const char* apBody, int aiLength) {
    return roomkernel::UnpackFresh(*this, apBody, aiLength);
  }
};

// 5360, both directions: a room broadcast. The text travels with its
// terminating zero, which the count includes.
//
//   i64 from id
//   u16 count (at most 513)
//   count bytes: text and its zero byte
struct STRU_CL_CRS_CHATROOM_BROADCAST_RQ {
  static constexpr std::uint16_t kMsgId = 5360;
  static constexpr int kMaxTextBytes = 512;  // without the zero byte

  std::int64_t mi64FromId = 0;
  // Room for a received count of 513 whose last byte is not zero.
  char mszText[kMaxTextBytes + 2] = {};

  int Serialize(CStandardSerialize& aSerializer);
  int Pack(char* apBuffer, int aiCapacity) { return PackRecord(*this, apBuffer, aiCapacity); }
  int Unpack(const char* apBody, int aiLength) {
    return roomkernel::UnpackFresh(*this, apBody, aiLength);
  }
};

// One entry of the text lists: name (text of at most 40), text (at most 100).
struct STRU_ZELL_TEXT_PAIR_ITEM {
  static constexpr int kMinWireBytes = 2 + 2;

  char mszName[41] = {};
  char mszText[101] = {};

  void Serialize(roomkernel::CEntryFields& aFields);
};

// 5424, server to client: a title and two lists of name/text pairs.
//
//   text title (at most 50)
//   u16 first count
//   u16 second count
//   first count x STRU_ZELL_TEXT_PAIR_ITEM
//   second count x STRU_ZELL_TEXT_PAIR_ITEM
struct STRU_ZELL_CRS_CL_TEXT_LISTS_ID {
  static constexpr std::uint16_t kMsgId = 5424;

  char mszTitle[51] = {};
  // The counts on the wire are the sizes; a received list holds the entries
  // that arrived whole.
  std::vector<STRU_ZELL_TEXT_PAIR_ITEM> mvecFirst;
  std::vector<STRU_ZELL_TEXT_PAIR_ITEM> mvecSecond;

  int Serialize(CStandardSerialize& aSerializer);
  int Pack(char* apBuffer, int aiCapacity) { return PackRecord(*this, apBuffer, aiCapacity); }
  int Unpack(const char* apBody, int aiLength) {
    return roomkernel::UnpackFresh(*this, apBody, aiLength);
  }
};
