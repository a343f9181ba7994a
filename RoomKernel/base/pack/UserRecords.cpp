#include "RoomKernel/base/pack/UserRecords.h"

using roomkernel::CEntryFields;
using roomkernel::SerializeList;
using roomkernel::SerializeResult;
using roomkernel::WireListCount;

namespace {

// A list whose count, of type Count, travels just before its entries. One cut
// off by the end of the body keeps the entries that arrived whole; the record
// stands, as one whose last fields are missing does.
template <typename Count, typename Entry>
int SerializeUserList(CStandardSerialize& aSerializer, std::vector<Entry>& aEntries) {
  auto count = WireListCount<Count>(aSerializer, aEntries);
  aSerializer.Serialize(count);
  if (aSerializer.Failed()) return -1;
  SerializeList(aSerializer, count, aEntries);
  return SerializeResult(aSerializer);
}

}  // namespace

// 5382 (little-endian):
//    0  u16 message id
//    2  u32 field 1
//    6  i64 user id
//   14  u8  leave type
//   15  text reason (u16 count, at most 500 bytes)
int STRU_CRS_CL_CHATROOM_USER_LEAVE_ID::Serialize(CStandardSerialize& aSerializer) {
  aSerializer.Serialize(muiField1);
  aSerializer.Serialize(mi64UserId);
  aSerializer.Serialize(mbyLeaveType);
  aSerializer.SerializeString(mszReason);
  return SerializeResult(aSerializer);
}

// 5519 (little-endian):
//    0  u16 message id
//    2  u32 field 1
//    6  i64 user id
//   14  text nick (at most 20)
//       u16 field 4
//       u8  field 5
//       u32 state word
//       u8  field 7
//       u32 field 8
//       text field 9 (at most 60)
//       text field 10 (at most 40)
//       text field 11 (at most 100)
//       u8  field 12
//       5 x u32 fields 13 to 17
//       u8  field 18
//       text field 19 (at most 15)
int STRU_ZELL_CRS_CL_USER_INFO_ID::Serialize(CStandardSerialize& aSerializer) {
  aSerializer.Serialize(muiField1);
  aSerializer.Serialize(mi64UserId);
  aSerializer.SerializeString(mszNick);
  aSerializer.Serialize(musField4);
  aSerializer.Serialize(mbyField5);
  aSerializer.Serialize(muiState);
  aSerializer.Serialize(mbyField7);
  aSerializer.Serialize(muiField8);
  aSerializer.SerializeString(mszField9);
  aSerializer.SerializeString(mszField10);
  aSerializer.SerializeString(mszField11);
  aSerializer.Serialize(mbyField12);
  for (std::uint32_t& value : muiFields13To17) aSerializer.Serialize(value);
  aSerializer.Serialize(mbyField18);
  aSerializer.SerializeString(mszField19);
  return SerializeResult(aSerializer);
}

// The fields of 5519 from the user id on, with field 6 (u8) after the state
// word.
void STRU_ZELL_USER_INFO_ITEM::Serialize(CEntryFields& aFields) {
  aFields(mi64UserId);
  aFields(mszNick);
  aFields(musField3);
  aFields(mbyField4);
  aFields(muiState);
  aFields(mbyField6);
  aFields(mbyField7);
  aFields(muiField8);
  aFields(mszField9);
  aFields(mszField10);
  aFields(mszField11);
  aFields(mbyField12);
  for (std::uint32_t& value : muiFields13To17) aFields(value);
  aFields(mbyField18);
  aFields(mszField19);
}

// 5520 (little-endian):
//    0  u16 message id
//    2  u32 field 1
//    6  u16 count
//    8  count x STRU_ZELL_USER_INFO_ITEM
int STRU_ZELL_CRS_CL_USER_INFO_LIST_ID::Serialize(CStandardSerialize& aSerializer) {
  aSerializer.Serialize(muiField1);
  return SerializeUserList<std::uint16_t>(aSerializer, mvecUsers);
}

void STRU_ZELL_USER_INFO_CHG_ITEM::Serialize(CEntryFields& aFields) {
  aFields(mbyType);
  aFields(mszValue);
}

// 5554 (little-endian):
//    0  u16 message id
//    2  i64 user id
//   10  u8  count
//   11  count x (u8 type, text value of at most 200)
int STRU_ZELL_CL_CRS_CHG_USER_INFO_ID::Serialize(CStandardSerialize& aSerializer) {
  aSerializer.Serialize(mi64UserId);
  return SerializeUserList<std::uint8_t>(aSerializer, mvecItems);
}

// 5540 (little-endian):
//    0  u16 message id
//    2  u8  kind
//    3  u8  removal flag
//    4  i64 user id
//   12  u32 level
//   16  u32 value b
//   20  u32 value c
int STRU_ZELL_CRS_CL_USER_IDENTITY_NOTIFY::Serialize(CStandardSerialize& aSerializer) {
  aSerializer.Serialize(mbyKind);
  aSerializer.Serialize(mbyRemoval);
  aSerializer.Serialize(mi64UserId);
  aSerializer.Serialize(muiLevel);
  aSerializer.Serialize(muiValueB);
  aSerializer.Serialize(muiValueC);
  return SerializeResult(aSerializer);
}

// 5533 (little-endian): u16 message id, i64 user id, u32 value.
int STRU_ZELL_CRS_CL_USER_PAIR_NOTIFY::Serialize(CStandardSerialize& aSerializer) {
  aSerializer.Serialize(mi64UserId);
  aSerializer.Serialize(muiValue);
  return SerializeResult(aSerializer);
}

// 5363 (little-endian): u16 message id, i64 user id, u8 kind, u8 state.
int STRU_CL_CRS_CHATROOM_USER_STATE_CHG_ID::Serialize(CStandardSerialize& aSerializer) {
  aSerializer.Serialize(mi64UserId);
  aSerializer.Serialize(mbyKind);
  aSerializer.Serialize(mbyState);
  return SerializeResult(aSerializer);
}

// 5403 (little-endian): u16 message id, i64 user id, u16 first, u8 second.
int STRU_ZELL_CL_CRS_USER_STATE_CHG_ID_390::Serialize(CStandardSerialize& aSerializer) {
  aSerializer.Serialize(mi64UserId);
  aSerializer.Serialize(musFirst);
  aSerializer.Serialize(mbySecond);
  return SerializeResult(aSerializer);
}

// 5411 (little-endian): u16 message id, i64 user id.
int STRU_ZELL_CL_CRS_USER_STATE_RQ::Serialize(CStandardSerialize& aSerializer) {
  aSerializer.Serialize(mi64UserId);
  return SerializeResult(aSerializer);
}

// 5412 (little-endian): u16 message id, i64 user id, u32 state.
int STRU_ZELL_CRS_CL_USER_STATE_RS::Serialize(CStandardSerialize& aSerializer) {
  aSerializer.Serialize(mi64UserId);
  aSerializer.Serialize(muiState);
  return SerializeResult(aSerializer);
}

// 5374 (little-endian): u16 message id, i64 user id, u8 flag.
int STRU_ZELL_CRS_CL_USER_FLAG_NOTIFY::Serialize(CStandardSerialize& aSerializer) {
  aSerializer.Serialize(mi64UserId);
  aSerializer.Serialize(mbyFlag);
  return SerializeResult(aSerializer);
}

// 5421 (little-endian): u16 message id, i64 user id, u8 second, u8 first,
// u8 third.
int STRU_ZELL_CL_CRS_USER_RECV_STATE_CHG_ID::Serialize(CStandardSerialize& aSerializer) {
  aSerializer.Serialize(mi64UserId);
  aSerializer.Serialize(mbySecond);
  aSerializer.Serialize(mbyFirst);
  aSerializer.Serialize(mbyThird);
  return SerializeResult(aSerializer);
}

// 5381 (little-endian): u16 message id, u32, i64 user id, text nick (at most
// 20), u16, u8, u32, u8, u32.
int STRU_ZELL_CRS_RECORD_5381::Serialize(CStandardSerialize& aSerializer) {
  aSerializer.Serialize(muiField1);
  aSerializer.Serialize(mi64UserId);
  aSerializer.SerializeString(mszNick);
  aSerializer.Serialize(musField4);
  aSerializer.Serialize(mbyField5);
  aSerializer.Serialize(muiField6);
  aSerializer.Serialize(mbyField7);
  aSerializer.Serialize(muiField8);
  return SerializeResult(aSerializer);
}

// i64 user id, text nick (at most 20), u16, u8, u32, u8, u8, u32.
void STRU_ZELL_ROOM_USER_ITEM::Serialize(CEntryFields& aFields) {
  aFields(mi64UserId);
  aFields(mszNick);
  aFields(musField3);
  aFields(mbyField4);
  aFields(muiField5);
  aFields(mbyField6);
  aFields(mbyField7);
  aFields(muiField8);
}

template <std::uint16_t Id>
int STRU_ZELL_ROOM_USER_LIST<Id>::Serialize(CStandardSerialize& aSerializer) {
  aSerializer.Serialize(muiField1);
  return SerializeUserList<std::uint16_t>(aSerializer, mvecUsers);
}
template struct STRU_ZELL_ROOM_USER_LIST<5428>;
template struct STRU_ZELL_ROOM_USER_LIST<5430>;

// 5431 (little-endian):
//    0  u16 message id
//    2  i32 count, 0 to 20
//    6  count x i64
// The ids live in the record's 20 slots, so a larger count cannot be taken
// and fails the record rather than being cut: it says the sender is broken.
int STRU_ZELL_CRS_RECORD_5431::Serialize(CStandardSerialize& aSerializer) {
  aSerializer.Serialize(miCount);
  if (miCount < 0 || miCount > kMaxIds) {
    aSerializer.Fail();
    return -1;
  }
  if (!aSerializer.IsLoading()) {
    for (int i = 0; i < miCount; ++i) aSerializer.Serialize(mi64Ids[i]);
    return SerializeResult(aSerializer);
  }
  int idsRead = 0;
  while (idsRead < miCount && aSerializer.Remaining() >= static_cast<int>(sizeof(std::int64_t))) {
    aSerializer.Serialize(mi64Ids[idsRead++]);
  }
  miCount = idsRead;
  return SerializeResult(aSerializer);
}

// 5371 (little-endian): u16 message id, i64 user id, u8.
int STRU_ZELL_CRS_RECORD_5371::Serialize(CStandardSerialize& aSerializer) {
  aSerializer.Serialize(mi64UserId);
  aSerializer.Serialize(mbyField2);
  return SerializeResult(aSerializer);
}
