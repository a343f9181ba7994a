#include "omgSDK/RoomKernel/base/pack/OAnswerRecords.h"

// Every body starts with the uint16 message id; the layouts below follow it.
// "text(S)" is a uint16 count below S and that many bytes.

// 103/104 login answer:
//   uint8 reserved | uint8 result | int64 user id | uint32 session |
//   text(256) reason | uint8 is new
void STRU_ZELL_ACS_CL_LGI_RS::Serialize(COStandardSerialize& aSerializer) {
  aSerializer.Serialize(mucReserved);
  aSerializer.Serialize(mucResult);
  aSerializer.Serialize(miUserId);
  aSerializer.Serialize(muiSession);
  aSerializer.SerializeString(mszReason);
  aSerializer.Serialize(mucIsNew);
}

// 501 heartbeat answer: int64 | uint32 | uint16
void STRU_ZELL_ACS_CL_HEARTBEAT_RS::Serialize(COStandardSerialize& aSerializer) {
  aSerializer.Serialize(miUserId);
  aSerializer.Serialize(muiSession);
  aSerializer.Serialize(musValue);
}

// 606 user info:
//   int64 user id | text(21) name | uint16 photo number | bool sex |
//   int32 total online time | uint16 birth year | uint8 birth month |
//   uint8 birth day | uint8 country | text(21) province | text(21) city |
//   text(401) introduction | text(401) mood | text(21) blood type
void STRU_ZELL_ACS_CL_GETUSERINFO_RS::Serialize(COStandardSerialize& aSerializer) {
  aSerializer.Serialize(miUserId);
  aSerializer.SerializeString(mszName);
  aSerializer.Serialize(musPhotoNumber);
  aSerializer.Serialize(mbSex);
  aSerializer.Serialize(miTotalOnlineTime);
  aSerializer.Serialize(musBirthYear);
  aSerializer.Serialize(mucBirthMonth);
  aSerializer.Serialize(mucBirthDay);
  aSerializer.Serialize(mucCountry);
  aSerializer.SerializeString(mszProvince);
  aSerializer.SerializeString(mszCity);
  aSerializer.SerializeString(mszIntroduction);
  aSerializer.SerializeString(mszMood);
  aSerializer.SerializeString(mszBloodType);
}

// 1 redirect:
//   int64 reserved | uint8 reserved | 4 bytes IPv4 address, first octet first |
//   uint16 port
void STRU_ZELL_ACS_CL_REDIRECT::Serialize(COStandardSerialize& aSerializer) {
  aSerializer.Serialize(miReserved);
  aSerializer.Serialize(mucReserved);
  // The serializer moves integers little-endian, so the address goes through
  // it byte-swapped to come out first octet first.
  std::uint32_t wire = __builtin_bswap32(muiAddress);
  if (aSerializer.Serialize(wire) == 1 && aSerializer.IsLoading()) {
    muiAddress = __builtin_bswap32(wire);
  }
  aSerializer.Serialize(musPort);
}

// 802 saved rooms:
//   uint8 result | uint8 count | count x { text(41) room name | int32 room id }
void STRU_ZELL_ACS_CL_DOWN_HALLROOM_RS::Serialize(COStandardSerialize& aSerializer) {
  constexpr std::size_t kMinItemSize = 2 + 4;
  aSerializer.Serialize(mucResult);
  if (!OSerializeListHead<std::uint8_t>(aSerializer, mItems, kMinItemSize)) {
    return;
  }
  for (auto& item : mItems) {
    aSerializer.SerializeString(item.mszRoomName);
    aSerializer.Serialize(item.miRoomId);
  }
  OCheckListEnd(aSerializer);
}

// 604 user values:
//   int64 user id | uint32 value sum | uint16 count |
//   count x { uint8 service type | uint8 level | int32 grow value }
void STRU_ZELL_ACS_CL_GETUSERVALUEINFO_RS::Serialize(COStandardSerialize& aSerializer) {
  constexpr std::size_t kItemSize = 1 + 1 + 4;
  aSerializer.Serialize(miUserId);
  aSerializer.Serialize(muiValueSum);
  if (!OSerializeListHead<std::uint16_t>(aSerializer, mItems, kItemSize)) {
    return;
  }
  for (auto& item : mItems) {
    aSerializer.Serialize(item.mucServiceType);
    aSerializer.Serialize(item.mucLevel);
    aSerializer.Serialize(item.miGrowValue);
  }
  OCheckListEnd(aSerializer);
}

// 902 profile-change answer: int64 user id | uint8 result | uint8 option
void STRU_ZELL_ACS_CL_CHG_SELF_INFO_RS::Serialize(COStandardSerialize& aSerializer) {
  aSerializer.Serialize(miUserId);
  aSerializer.Serialize(mucResult);
  aSerializer.Serialize(mucOption);
}
