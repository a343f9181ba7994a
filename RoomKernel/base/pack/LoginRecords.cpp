#include "RoomKernel/base/pack/LoginRecords.h"

#include <algorithm>
#include <limits>

using roomkernel::SerializeResult;
using roomkernel::WireListCount;

namespace {

// Moves a byte run whose count travels just before it as a `Count`. Reading:
// a count above `auiBound` or beyond the body fails the record before any
// memory is taken for it; a body that ends before the count reads as an empty
// run. Writing: a run longer than `auiBound` fails the record.
template <typename Count, typename Byte>
void SerializeCountedBytes(CStandardSerialize& aSerializer, std::vector<Byte>& aBytes,
                           std::size_t auiBound) {
  static_assert(sizeof(Byte) == 1);
  const std::size_t bound = std::min<std::size_t>(auiBound, std::numeric_limits<Count>::max());
  if (!aSerializer.IsLoading()) {
    if (aBytes.size() > bound) {
      aSerializer.Fail();
      return;
    }
    auto count = static_cast<Count>(aBytes.size());
    aSerializer.Serialize(count);
    aSerializer.SerializeRaw(aBytes.data(), static_cast<int>(aBytes.size()));
    return;
  }
  Count count = 0;
  aSerializer.Serialize(count);
  if (count > bound || count > static_cast<std::size_t>(aSerializer.Remaining())) {
    aSerializer.Fail();
    return;
  }
  aBytes.resize(count);
  aSerializer.SerializeRaw(aBytes.data(), static_cast<int>(count));
}

// The text of a hall-login item: a uint16 count of at most the item's length,
// then the bytes. Written cut to the length (and to what a uint16 count can
// say) on a character boundary, like every other text field.
void SerializeItemText(CStandardSerialize& aSerializer, STRU_ZELL_LOGIN_HALL_ITEM& aItem) {
  if (aSerializer.IsLoading()) {
    std::uint16_t count = 0;
    aSerializer.Serialize(count);
    if (count > aItem.muiLength || count > aSerializer.Remaining()) {
      aSerializer.Fail();
      return;
    }
    aItem.mstrText.resize(count);
    aSerializer.SerializeRaw(aItem.mstrText.data(), count);
    return;
  }
  const std::size_t limit = std::min<std::size_t>(aItem.muiLength, 0xFFFF);
  std::string& text = aItem.mstrText;
  if (text.size() <= limit) {
    aSerializer.SerializeString(text.data(), static_cast<int>(text.size()) + 1);
    return;
  }
  // One byte more than the limit and no terminator: the serializer cuts that
  // on a character boundary.
  std::vector<char> field(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(limit) + 1);
  aSerializer.SerializeString(field.data(), static_cast<int>(field.size()));
}

// One hall-login item; false when the body ended before it was whole.
bool SerializeItem(CStandardSerialize& aSerializer, STRU_ZELL_LOGIN_HALL_ITEM& aItem) {
  if (aSerializer.IsLoading() &&
      aSerializer.Remaining() < STRU_ZELL_LOGIN_HALL_ITEM::kMinWireBytes) {
    return false;
  }
  aSerializer.Serialize(aItem.muiIndex);
  aSerializer.Serialize(aItem.muiLength);
  // An item that reserves nothing, or more than a body holds, cannot be
  // read; the record is refused rather than a text field of that size made.
  if (aSerializer.IsLoading() &&
      (aItem.muiLength < 1 || aItem.muiLength > STRU_ZELL_LOGIN_HALL_ITEM::kMaxLength)) {
    aSerializer.Fail();
    return false;
  }
  SerializeItemText(aSerializer, aItem);
  return !aSerializer.Failed();
}

// Fields 1 to 12 of the room login answers 5516 and 5426.
template <typename R>
void SerializeLoginAnswerHead(CStandardSerialize& aSerializer, R& aRecord) {
  aSerializer.Serialize(aRecord.muiToken);
  aSerializer.Serialize(aRecord.mbyResult);
  aSerializer.Serialize(aRecord.muiField3);
  aSerializer.Serialize(aRecord.muiField4);
  aSerializer.SerializeString(aRecord.mszReason);
  aSerializer.SerializeString(aRecord.mszField6);
  aSerializer.Serialize(aRecord.musField7);
  aSerializer.SerializeString(aRecord.mszTopic);
  aSerializer.SerializeString(aRecord.mszSalutatory);
  aSerializer.SerializeString(aRecord.mszRoomPassword);
  aSerializer.SerializeString(aRecord.mszField11);
  aSerializer.Serialize(aRecord.muiRoomState);
}

}  // namespace

// 5326 (little-endian):
//    0  u16 message id
//    2  u32 field 1
//    6  u16 length: at most 10240
//    8  length bytes: the inner body
int STRU_ZELL_CRS_CL_ROOM_DATA_ID::Serialize(CStandardSerialize& aSerializer) {
  aSerializer.Serialize(muiField1);
  SerializeCountedBytes<std::uint16_t>(aSerializer, mvecBody, roomkernel::kMaxEnvelopeBodyBytes);
  return SerializeResult(aSerializer);
}

// 5335 (little-endian):
//    0  u16 message id
//    2  text version (u16 count, at most 10 bytes)
int STRU_ZELL_COM_GAS_APPLY_VISITOR_ID_RQ::Serialize(CStandardSerialize& aSerializer) {
  aSerializer.SerializeString(mszVersion);
  return SerializeResult(aSerializer);
}

// 5336 (little-endian):
//    0  u16 message id
//    2  i64 visitor id
//   10  text nick (u16 count, at most 20 bytes)
//       u16 photo number
int STRU_ZELL_COM_GAS_APPLY_VISITOR_ID_RS::Serialize(CStandardSerialize& aSerializer) {
  aSerializer.Serialize(mi64VisitorId);
  aSerializer.SerializeString(mszNick);
  aSerializer.Serialize(musPhotoNum);
  return SerializeResult(aSerializer);
}

// 5372 (little-endian):
//    0  u16 message id
//    2  text version (at most 10)
//       u32 room id
//       i64 user id
//       text name (at most 20)
//       u16 photo number
//       text room password (at most 128)
//       u8  client type
//       i32 login flag
//       text password digest (at most 32)
//       u8  0
//       u8  item count
//       item count x { u32 index; u32 length; text (at most length) }
int STRU_ZELL_CL_CRS_LOGIN_HALL_RQ_2007::Serialize(CStandardSerialize& aSerializer) {
  aSerializer.SerializeString(mszVersion);
  aSerializer.Serialize(muiRoomId);
  aSerializer.Serialize(mi64UserId);
  aSerializer.SerializeString(mszName);
  aSerializer.Serialize(musPhotoNum);
  aSerializer.SerializeString(mszRoomPassword);
  aSerializer.Serialize(mbyClientType);
  aSerializer.Serialize(miLoginFlag);
  aSerializer.SerializeString(mszPasswordDigest);
  aSerializer.Serialize(mbyReserved);
  auto count = WireListCount<std::uint8_t>(aSerializer, mvecItems);
  aSerializer.Serialize(count);
  if (aSerializer.Failed()) return -1;

  if (!aSerializer.IsLoading()) {
    for (STRU_ZELL_LOGIN_HALL_ITEM& item : mvecItems) SerializeItem(aSerializer, item);
    return SerializeResult(aSerializer);
  }
  // Memory for no more items than the rest of the body could hold; the list
  // ends at the first item the body cut off.
  mvecItems.reserve(std::min<std::size_t>(count, static_cast<std::size_t>(aSerializer.Remaining()) /
                                                     STRU_ZELL_LOGIN_HALL_ITEM::kMinWireBytes));
  for (int i = 0; i < count; ++i) {
    STRU_ZELL_LOGIN_HALL_ITEM item;
    if (!SerializeItem(aSerializer, item)) break;
    mvecItems.push_back(std::move(item));
  }
  return SerializeResult(aSerializer);
}

// 5516 (little-endian):
//    0  u16 message id
//    2  u32 token
//    6  u8  result
//    7  u32 field 3
//   11  u32 field 4
//   15  text reason (at most 256)
//       text field 6 (at most 63)
//       u16 field 7
//       text topic (at most 512)
//       text salutatory (at most 512)
//       text room password (at most 128)
//       text field 11 (at most 20)
//       u32 room state
//       u8  field 13
//       text field 14 (at most 256)
//       u64 room property
int STRU_ZELL_CRS_CL_LOGIN_HALL_RS_EX::Serialize(CStandardSerialize& aSerializer) {
  SerializeLoginAnswerHead(aSerializer, *this);
  aSerializer.Serialize(mbyField13);
  aSerializer.SerializeString(mszField14);
  aSerializer.Serialize(mui64RoomProperty);
  return SerializeResult(aSerializer);
}

// 5426 (little-endian): fields 1 to 12 as 5516, then
//       u32 field 13
//       u8  field 14
//       text field 15 (at most 256)
int STRU_ZELL_CRS_CL_LOGIN_HALL_RS::Serialize(CStandardSerialize& aSerializer) {
  SerializeLoginAnswerHead(aSerializer, *this);
  aSerializer.Serialize(muiField13);
  aSerializer.Serialize(mbyField14);
  aSerializer.SerializeString(mszField15);
  return SerializeResult(aSerializer);
}

// 5603 (little-endian):
//    0  u16 message id
//    2  i64 user id
//   10  u32 room id
int STRU_ZELL_CL_CRS_KEEP_ALIVE_ID::Serialize(CStandardSerialize& aSerializer) {
  aSerializer.Serialize(mi64UserId);
  aSerializer.Serialize(muiRoomId);
  return SerializeResult(aSerializer);
}

// 5600: i64.
int STRU_ZELL_CRS_RECORD_5600::Serialize(CStandardSerialize& aSerializer) {
  aSerializer.Serialize(mi64Field1);
  return SerializeResult(aSerializer);
}

// 5601: i64, u32, u32.
int STRU_ZELL_CRS_RECORD_5601::Serialize(CStandardSerialize& aSerializer) {
  aSerializer.Serialize(mi64Field1);
  aSerializer.Serialize(muiField2);
  aSerializer.Serialize(muiField3);
  return SerializeResult(aSerializer);
}

// 5604: i64, u32, i64.
int STRU_ZELL_CRS_RECORD_5604::Serialize(CStandardSerialize& aSerializer) {
  aSerializer.Serialize(mi64Field1);
  aSerializer.Serialize(muiField2);
  aSerializer.Serialize(mi64Field3);
  return SerializeResult(aSerializer);
}

// 5607: i64, u32, u32, text (at most 256).
int STRU_ZELL_CRS_RECORD_5607::Serialize(CStandardSerialize& aSerializer) {
  aSerializer.Serialize(mi64Field1);
  aSerializer.Serialize(muiField2);
  aSerializer.Serialize(muiField3);
  aSerializer.SerializeString(mszField4);
  return SerializeResult(aSerializer);
}

// 5507 (little-endian):
//    0  u16 message id
//    2  u32 kind
//    6  i64 user id
//   14  u32 word count
//   18  u32 byte count
//   22  byte count bytes: the number
int STRU_ZELL_CL_CRS_KEY_EXCHANGE_ID::Serialize(CStandardSerialize& aSerializer) {
  aSerializer.Serialize(muiKind);
  aSerializer.Serialize(mi64UserId);
  aSerializer.Serialize(muiWordCount);
  SerializeCountedBytes<std::uint32_t>(aSerializer, mvecValue, roomkernel::kMaxEnvelopeBodyBytes);
  return SerializeResult(aSerializer);
}

// 5508 (little-endian):
//    0  u16 message id
//    2  u32 kind
//    6  i64 user id
//   14  u8  field 3
//   15  u32 word count
//   19  u32 byte count
//   23  byte count bytes: the server's value
int STRU_ZELL_CRS_CL_KEY_EXCHANGE_ID::Serialize(CStandardSerialize& aSerializer) {
  aSerializer.Serialize(muiKind);
  aSerializer.Serialize(mi64UserId);
  aSerializer.Serialize(mbyField3);
  aSerializer.Serialize(muiWordCount);
  SerializeCountedBytes<std::uint32_t>(aSerializer, mvecValue, roomkernel::kMaxEnvelopeBodyBytes);
  return SerializeResult(aSerializer);
}

// 5509 (little-endian):
//    0  u16 message id
//    2  u32 byte count: at most 6144
//    6  byte count bytes: AES cipher text
int STRU_ZELL_CRS_CL_CIPHER_DATA_ID::Serialize(CStandardSerialize& aSerializer) {
  SerializeCountedBytes<std::uint32_t>(aSerializer, mvecCipher, kMaxCipherBytes);
  return SerializeResult(aSerializer);
}
