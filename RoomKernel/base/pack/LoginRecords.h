#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "RoomKernel/base/pack/RecordCodec.h"
#include "RoomKernel/base/pack/RecordFields.h"
#include "RoomKernel/base/pack/StandardSerialize.h"

// Room records that open and keep a room connection: the envelope around
// every server body, the visitor-id request and answer, the hall login and
// its answers, the keep-alive and its idle siblings, and the key-exchange
// and cipher records that lead to the AES envelope.
//
// Every record: `Pack` writes the message id and the fields and returns the
// body length, or -1 when the record does not fit (then nothing is sent);
// `Unpack` reads a body into a cleared record and returns 1, or -1 when the
// body is malformed (the record is then cleared and must be dropped). Fields
// named by their position carry what the server sends; the client gives them
// no meaning of its own.

namespace roomkernel {

// The longest body a room envelope may carry.
inline constexpr int kMaxEnvelopeBodyBytes = 10240;

// Fills a record's text field of S bytes from a caller's text. A text of S
// bytes or more fills the whole array without a terminator; packing then cuts
// it to S - 1 bytes on a character boundary, as it does for every text field.
template <std::size_t S>
void SetTextField(char (&aField)[S], std::string_view aText) {
  const std::size_t count = aText.size() < S ? aText.size() : S;
  aText.copy(aField, count);
  if (count < S) aField[count] = '\0';
}

}  // namespace roomkernel

// 5326, server to client: the envelope of every body the room server sends.
// The inner body starts with its own message id.
struct STRU_ZELL_CRS_CL_ROOM_DATA_ID {
  static constexpr std::uint16_t kMsgId = 5326;

  std::uint32_t muiField1 = 0;  // not read
  // At most kMaxEnvelopeBodyBytes; its size is the wire length field.
  std::vector<char> mvecBody;

  int Serialize(CStandardSerialize& aSerializer);
  int Pack(char* apBuffer, int aiCapacity) { return PackRecord(*this, apBuffer, aiCapacity); }
  int Unpack(const char* apBody, int aiLength) {
    return roomkernel::UnpackFresh(*this, apBody, aiLength);
  }
};

// 5335, client to server: asks for a visitor identity; sent in place of the
// hall login while the user has no id.
struct STRU_ZELL_COM_GAS_APPLY_VISITOR_ID_RQ {
  static constexpr std::uint16_t kMsgId = 5335;
  static constexpr char kVersion[] = "1.01";

  char mszVersion[11] = {};

  int Serialize(CStandardSerialize& aSerializer);
  int Pack(char* apBuffer, int aiCapacity) { return PackRecord(*this, apBuffer, aiCapacity); }
  int Unpack(const char* apBody, int aiLength) {
    return roomkernel::UnpackFresh(*this, apBody, aiLength);
  }
};

// 5336, server to client: the visitor identity granted.
struct STRU_ZELL_COM_GAS_APPLY_VISITOR_ID_RS {
  static constexpr std::uint16_t kMsgId = 5336;

  std::int64_t mi64VisitorId = 0;
  char mszNick[21] = {};
  std::uint16_t musPhotoNum = 0;

  int Serialize(CStandardSerialize& aSerializer);
  int Pack(char* apBuffer, int aiCapacity) { return PackRecord(*this, apBuffer, aiCapacity); }
  int Unpack(const char* apBody, int aiLength) {
    return roomkernel::UnpackFresh(*this, apBody, aiLength);
  }
};

// One item of the hall login: a text with the room reserved for it.
struct STRU_ZELL_LOGIN_HALL_ITEM {
  // Index, length and an empty text's count.
  static constexpr int kMinWireBytes = 4 + 4 + 2;
  // A received item may reserve no more than one body holds.
  static constexpr std::uint32_t kMaxLength = roomkernel::kMaxEnvelopeBodyBytes;

  std::uint32_t muiIndex = 0;
  // Bytes reserved for the text; a received item reserves 1 to kMaxLength.
  std::uint32_t muiLength = 0;
  // At most muiLength bytes go on the wire; a longer text is cut.
  std::string mstrText;
};

// 5372, client to server: the hall login, sent as soon as the room-server
// connection is up (and again once a visitor id was granted).
struct STRU_ZELL_CL_CRS_LOGIN_HALL_RQ_2007 {
  static constexpr std::uint16_t kMsgId = 5372;
  // The login always carries this many items; the last holds the device id.
  static constexpr std::size_t kItemCount = 17;

  char mszVersion[11] = {};
  std::uint32_t muiRoomId = 0;
  std::int64_t mi64UserId = 0;
  char mszName[21] = {};
  std::uint16_t musPhotoNum = 0;
  char mszRoomPassword[129] = {};
  std::uint8_t mbyClientType = 0;
  std::int32_t miLoginFlag = 0;  // 1 or 0
  // Characters 5 to 28 of the lower-case hex MD5 of the account password.
  char mszPasswordDigest[33] = {};
  std::uint8_t mbyReserved = 0;  // always 0
  // Its size is the wire's uint8 item count. A received list holds the items
  // that arrived whole.
  std::vector<STRU_ZELL_LOGIN_HALL_ITEM> mvecItems;

  int Serialize(CStandardSerialize& aSerializer);
  int Pack(char* apBuffer, int aiCapacity) { return PackRecord(*this, apBuffer, aiCapacity); }
  int Unpack(const char* apBody, int aiLength) {
    return roomkernel::UnpackFresh(*this, apBody, aiLength);
  }
};

// 5516, server to client: the answer to the hall login (the room login).
// Result 0 is success; otherwise the reason says why.
struct STRU_ZELL_CRS_CL_LOGIN_HALL_RS_EX {
  static constexpr std::uint16_t kMsgId = 5516;

  std::uint32_t muiToken = 0;  // the room token for the media engine
  std::uint8_t mbyResult = 0;
  std::uint32_t muiField3 = 0;  // not read
  std::uint32_t muiField4 = 0;  // not read
  char mszReason[257] = {};
  char mszField6[64] = {};      // not read
  std::uint16_t musField7 = 0;  // not read
  char mszTopic[513] = {};
  char mszSalutatory[513] = {};
  char mszRoomPassword[129] = {};
  char mszField11[21] = {};  // not read
  std::uint32_t muiRoomState = 0;
  std::uint8_t mbyField13 = 0;  // not read
  char mszField14[257] = {};    // not read
  std::uint64_t mui64RoomProperty = 0;

  int Serialize(CStandardSerialize& aSerializer);
  int Pack(char* apBuffer, int aiCapacity) { return PackRecord(*this, apBuffer, aiCapacity); }
  int Unpack(const char* apBody, int aiLength) {
    return roomkernel::UnpackFresh(*this, apBody, aiLength);
  }
};

// 5426: the earlier form of the room login answer; neither sent nor read.
// Fields 1 to 12 as in 5516.
struct STRU_ZELL_CRS_CL_LOGIN_HALL_RS {
  static constexpr std::uint16_t kMsgId = 5426;

  std::uint32_t muiToken = 0;
  std::uint8_t mbyResult = 0;
  std::uint32_t muiField3 = 0;
  std::uint32_t muiField4 = 0;
  char mszReason[257] = {};
  char mszField6[64] = {};
  std::uint16_t musField7 = 0;
  char mszTopic[513] = {};
  char mszSalutatory[513] = {};
  char mszRoomPassword[129] = {};
  char mszField11[21] = {};
  std::uint32_t muiRoomState = 0;
  std::uint32_t muiField13 = 0;
  std::uint8_t mbyField14 = 0;
  char mszField15[257] = {};

  int Serialize(CStandardSerialize& aSerializer);
  int Pack(char* apBuffer, int aiCapacity) { return PackRecord(*this, apBuffer, aiCapacity); }
  int Unpack(const char* apBody, int aiLength) {
    return roomkernel::UnpackFresh(*this, apBody, aiLength);
  }
};

// 5603, client to server: the room keep-alive, every 30 s while a room is
// current.
struct STRU_ZELL_CL_CRS_KEEP_ALIVE_ID {
  static constexpr std::uint16_t kMsgId = 5603;

  std::int64_t mi64UserId = 0;
  std::uint32_t muiRoomId = 0;

  int Serialize(CStandardSerialize& aSerializer);
  int Pack(char* apBuffer, int aiCapacity) { return PackRecord(*this, apBuffer, aiCapacity); }
  int Unpack(const char* apBody, int aiLength) {
    return roomkernel::UnpackFresh(*this, apBody, aiLength);
  }
};

// The idle siblings of the keep-alive: an int64 and a uint32 lead each (5600
// has only the int64); neither sent nor read.
struct STRU_ZELL_CRS_RECORD_5600 {
  static constexpr std::uint16_t kMsgId = 5600;

  std::int64_t mi64Field1 = 0;

  int Serialize(CStandardSerialize& aSerializer);
  int Pack(char* apBuffer, int aiCapacity) { return PackRecord(*this, apBuffer, aiCapacity); }
  int Unpack(const char* apBody, int aiLength) {
    return roomkernel::UnpackFresh(*this, apBody, aiLength);
  }
};

struct STRU_ZELL_CRS_RECORD_5601 {
  static constexpr std::uint16_t kMsgId = 5601;

  std::int64_t mi64Field1 = 0;
  std::uint32_t muiField2 = 0;
  std::uint32_t muiField3 = 0;

  int Serialize(CStandardSerialize& aSerializer);
  int Pack(char* apBuffer, int aiCapacity) { return PackRecord(*this, apBuffer, aiCapacity); }
  int Unpack(const char* apBody, int aiLength) {
    return roomkernel::UnpackFresh(*this, apBody, aiLength);
  }
};

// 5602, 5605 and 5606 share the keep-alive's two fields.
template <std::uint16_t Id>
struct STRU_ZELL_CRS_ID_ROOM_RECORD {
  static constexpr std::uint16_t kMsgId = Id;

  std::int64_t mi64Field1 = 0;
  std::uint32_t muiField2 = 0;

  int Serialize(CStandardSerialize& aSerializer) {
    aSerializer.Serialize(mi64Field1);
    aSerializer.Serialize(muiField2);
    return roomkernel::SerializeResult(aSerializer);
  }
  int Pack(char* apBuffer, int aiCapacity) { return PackRecord(*this, apBuffer, aiCapacity); }
  int Unpack(const char* apBody, int aiLength) {
    return roomkernel::UnpackFresh(*this, apBody, aiLength);
  }
};
using STRU_ZELL_CRS_RECORD_5602 = STRU_ZELL_CRS_ID_ROOM_RECORD<5602>;
using STRU_ZELL_CRS_RECORD_5605 = STRU_ZELL_CRS_ID_ROOM_RECORD<5605>;
using STRU_ZELL_CRS_RECORD_5606 = STRU_ZELL_CRS_ID_ROOM_RECORD<5606>;

struct STRU_ZELL_CRS_RECORD_5604 {
  static constexpr std::uint16_t kMsgId = 5604;

  std::int64_t mi64Field1 = 0;
  std::uint32_t muiField2 = 0;
  std::int64_t mi64Field3 = 0;

  int Serialize(CStandardSerialize& aSerializer);
  int Pack(char* apBuffer, int aiCapacity) { return PackRecord(*this, apBuffer, aiCapacity); }
  int Unpack(const char* apBody, int aiLength) {
    return roomkernel::UnpackFresh(*this, apBody, aiLength);
  }
};

struct STRU_ZELL_CRS_RECORD_5607 {
  static constexpr std::uint16_t kMsgId = 5607;

  std::int64_t mi64Field1 = 0;
  std::uint32_t muiField2 = 0;
  std::uint32_t muiField3 = 0;
  char mszField4[257] = {};

  int Serialize(CStandardSerialize& aSerializer);
  int Pack(char* apBuffer, int aiCapacity) { return PackRecord(*this, apBuffer, aiCapacity); }
  int Unpack(const char* apBody, int aiLength) {
    return roomkernel::UnpackFresh(*this, apBody, aiLength);
  }
};

// 5507, client to server: one step of the key exchange. Kind 1 opens it with
// the client's prime; kind 2 answers the server's value with the client's
// public value.
struct STRU_ZELL_CL_CRS_KEY_EXCHANGE_ID {
  static constexpr std::uint16_t kMsgId = 5507;
  static constexpr std::uint32_t kOpen = 1;
  static constexpr std::uint32_t kReply = 2;

  std::uint32_t muiKind = 0;
  std::int64_t mi64UserId = 0;
  std::uint32_t muiWordCount = 0;  // 32-bit words of the number: 4
  // The number's bytes; their count is the wire's byte count.
  std::vector<std::uint8_t> mvecValue;

  int Serialize(CStandardSerialize& aSerializer);
  int Pack(char* apBuffer, int aiCapacity) { return PackRecord(*this, apBuffer, aiCapacity); }
  int Unpack(const char* apBody, int aiLength) {
    return roomkernel::UnpackFresh(*this, apBody, aiLength);
  }
};

// 5508, server to client: the server's step of the key exchange. Kind 1
// carries the server's public value.
struct STRU_ZELL_CRS_CL_KEY_EXCHANGE_ID {
  static constexpr std::uint16_t kMsgId = 5508;

  std::uint32_t muiKind = 0;
  std::int64_t mi64UserId = 0;     // not read
  std::uint8_t mbyField3 = 0;      // not read
  std::uint32_t muiWordCount = 0;  // not read
  // The server's value; its size is the wire's byte count.
  std::vector<std::uint8_t> mvecValue;

  int Serialize(CStandardSerialize& aSerializer);
  int Pack(char* apBuffer, int aiCapacity) { return PackRecord(*this, apBuffer, aiCapacity); }
  int Unpack(const char* apBody, int aiLength) {
    return roomkernel::UnpackFresh(*this, apBody, aiLength);
  }
};

// 5509, server to client: a room body enciphered with the agreed AES key.
struct STRU_ZELL_CRS_CL_CIPHER_DATA_ID {
  static constexpr std::uint16_t kMsgId = 5509;
  static constexpr int kMaxCipherBytes = 6144;

  // At most kMaxCipherBytes; its size is the wire's byte count.
  std::vector<std::uint8_t> mvecCipher;

  int Serialize(CStandardSerialize& aSerializer);
  int Pack(char* apBuffer, int aiCapacity) { return PackRecord(*this, apBuffer, aiCapacity); }
  int Unpack(const char* apBody, int aiLength) {
    return roomkernel::UnpackFresh(*this, apBody, aiLength);
  }
};
