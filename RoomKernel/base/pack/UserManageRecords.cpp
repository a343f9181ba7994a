#include "RoomKernel/base/pack/UserManageRecords.h"

using roomkernel::CEntryFields;
using roomkernel::SerializeList;
using roomkernel::SerializeResult;
using roomkernel::WireListCount;

namespace {

// The black lists send a signed count; the server says "none" with 0 or any
// negative value, so only a positive count is a list.
template <typename Entry>
int SerializeSignedList(CStandardSerialize& aSerializer, std::vector<Entry>& aEntries) {
  auto count = WireListCount<std::int16_t>(aSerializer, aEntries);
  aSerializer.Serialize(count);
  if (aSerializer.Failed()) return -1;
  if (count > 0) {
    SerializeList(aSerializer, static_cast<std::size_t>(count), aEntries);
  } else {
    aEntries.clear();
  }
  return SerializeResult(aSerializer);
}

}  // namespace

// 5551 (little-endian):
//    0  u16 message id
//    2  i64 operator id
//   10  u8  operation type
//   11  i64 user id
//   19  u32 parameter
//   23  text reason (u16 count, at most 256 bytes)
int STRU_CL_CRS_OPERATION_ON_USER_RQ::Serialize(CStandardSerialize& aSerializer) {
  aSerializer.Serialize(mi64OperatorId);
  aSerializer.Serialize(mbyOperation);
  aSerializer.Serialize(mi64UserId);
  aSerializer.Serialize(muiParameter);
  aSerializer.SerializeString(mszText);
  return SerializeResult(aSerializer);
}

// 5362 (little-endian):
//    0  u16 message id
//    2  u8  result
//    3  i64 operator id
//   11  u8  operation type
//   12  i64 user id
//   20  text description (at most 256)
int STRU_CRS_CL_OPERATION_ON_USER_RS::Serialize(CStandardSerialize& aSerializer) {
  aSerializer.Serialize(mbyResult);
  aSerializer.Serialize(mi64OperatorId);
  aSerializer.Serialize(mbyOperation);
  aSerializer.Serialize(mi64UserId);
  aSerializer.SerializeString(mszDescription);
  return SerializeResult(aSerializer);
}

// 5370 (little-endian):
//    0  u16 message id
//    2  i64 operator id
//   10  i64 user id
//   18  u8  operation type
//   19  text description (at most 256)
int STRU_CRS_CL_OPERATION_ON_USER_NOTIFY::Serialize(CStandardSerialize& aSerializer) {
  aSerializer.Serialize(mi64OperatorId);
  aSerializer.Serialize(mi64UserId);
  aSerializer.Serialize(mbyOperation);
  aSerializer.SerializeString(mszDescription);
  return SerializeResult(aSerializer);
}

// 5385 (little-endian): u16 message id, i64 user id.
int STRU_ZELL_CL_CRS_BLACK_QUERY_RQ::Serialize(CStandardSerialize& aSerializer) {
  aSerializer.Serialize(mi64UserId);
  return SerializeResult(aSerializer);
}

void STRU_ZELL_BLACK_ITEM::Serialize(CEntryFields& aFields) {
  aFields(mi64UserId);
  aFields(muiValue1);
  aFields(muiValue2);
}

// 5386 (little-endian):
//    0  u16 message id
//    2  i64 user id
//   10  i16 count
//   12  count x 16-byte entries
int STRU_ZELL_CRS_CL_BLACK_QUERY_RS::Serialize(CStandardSerialize& aSerializer) {
  aSerializer.Serialize(mi64UserId);
  return SerializeSignedList(aSerializer, mvecEntries);
}

// 5387 (little-endian): u16 message id, i64 user id.
int STRU_ZELL_CL_CRS_BLACKIP_LIST_RQ::Serialize(CStandardSerialize& aSerializer) {
  aSerializer.Serialize(mi64UserId);
  return SerializeResult(aSerializer);
}

void STRU_ZELL_BLACKIP_ITEM::Serialize(CEntryFields& aFields) {
  aFields(mi64Field1);
  aFields(muiField2);
  aFields(muiField3);
  aFields(muiField4);
}

// 5388 (little-endian):
//    0  u16 message id
//    2  i64 user id
//   10  i16 count
//   12  count x 20-byte entries
int STRU_ZELL_CRS_CL_BLACKIP_LIST_RS::Serialize(CStandardSerialize& aSerializer) {
  aSerializer.Serialize(mi64UserId);
  return SerializeSignedList(aSerializer, mvecEntries);
}

// 5377 and 5378 (little-endian):
//    0  u16 message id
//    2  i64 user id
//   10  text topic (at most 512)
//       text salutatory (at most 512)
//       text password (at most 128)
//       u8  locked
template <std::uint16_t Id>
int STRU_ROOM_PROPERTY_CHG<Id>::Serialize(CStandardSerialize& aSerializer) {
  aSerializer.Serialize(mi64UserId);
  aSerializer.SerializeString(mszTopic);
  aSerializer.SerializeString(mszSalutatory);
  aSerializer.SerializeString(mszPassword);
  aSerializer.Serialize(mbyLocked);
  return SerializeResult(aSerializer);
}
template struct STRU_ROOM_PROPERTY_CHG<5377>;
template struct STRU_ROOM_PROPERTY_CHG<5378>;

// 5379 (little-endian):
//    0  u16 message id
//    2  i64 user id
//   10  text topic (at most 512)
//       text salutatory (at most 512)
int STRU_CRS_CL_CHATROOM_TOPIC_CHG_ID::Serialize(CStandardSerialize& aSerializer) {
  aSerializer.Serialize(mi64UserId);
  aSerializer.SerializeString(mszTopic);
  aSerializer.SerializeString(mszSalutatory);
  return SerializeResult(aSerializer);
}

// 5410 (little-endian):
//    0  u16 message id
//    2  i64 user id
//   10  u32 room id
//   14  u16 property type
//   16  u32 value
//   20  u16 data count (at most 256)
//   22  data count bytes
int STRU_ZELL_CL_CRS_HALL_STAT_CHG_ID::Serialize(CStandardSerialize& aSerializer) {
  aSerializer.Serialize(mi64UserId);
  aSerializer.Serialize(muiRoomId);
  aSerializer.Serialize(musPropertyType);
  aSerializer.Serialize(muiValue);
  aSerializer.Serialize(musDataLength);
  aSerializer.SerializeRaw(mbyData, musDataLength, kMaxDataBytes);
  return SerializeResult(aSerializer);
}
