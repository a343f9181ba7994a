#include "omgSDK/RoomKernel/base/pack/ORequestRecords.h"

#include <cstring>

#include "omgSDK/RoomKernel/base/OCommon.h"

// Every body starts with the uint16 message id; the layouts below follow it.
// "text(S)" is a uint16 count below S and that many bytes.

namespace {

// Protocols above these carry the channel block and the product id.
constexpr std::uint8_t kChannelBlockAbove = 20;
constexpr std::uint8_t kProductIdAbove = 21;
// The device id closes the login record this many more times.
constexpr int kDeviceIdRepeats = 5;

}  // namespace

void STRU_ZELL_CL_ACS_LGI_RQ::SetPassword(const char* apClearPassword) {
  const char* text = apClearPassword != nullptr ? apClearPassword : "";
  std::memset(mszPassword, 0, sizeof(mszPassword));
  COCommon::MakeMD5WithBuffer32(reinterpret_cast<const std::uint8_t*>(text),
                                static_cast<unsigned>(std::strlen(text)), mszPassword);
}

// 102 login:
//   text(51) user name | uint8 protocol | text(81) password digest |
//   text(81) device id | text(21) version |
//   protocol > 20: text(51) reserved (empty) | text(21) channel | uint8 guest |
//   protocol > 21: int32 product id |
//   text(81) device id, five times
void STRU_ZELL_CL_ACS_LGI_RQ::Serialize(COStandardSerialize& aSerializer) {
  aSerializer.SerializeString(mszUserName);
  aSerializer.Serialize(mucProtocol);
  aSerializer.SerializeString(mszPassword);
  aSerializer.SerializeString(mszDeviceId);
  aSerializer.SerializeString(mszVersion);
  if (mucProtocol > kChannelBlockAbove) {
    aSerializer.SerializeString(mszReserved);
    aSerializer.SerializeString(mszChannel);
    aSerializer.Serialize(mucGuest);
  }
  if (mucProtocol > kProductIdAbove) {
    aSerializer.Serialize(miProductId);
  }
  // The copies carry nothing new: read back, they go to a scratch field so a
  // peer's differing copy cannot replace the first.
  for (int i = 0; i < kDeviceIdRepeats; ++i) {
    char copy[sizeof(mszDeviceId)];
    std::memcpy(copy, mszDeviceId, sizeof(copy));
    aSerializer.SerializeString(copy);
  }
}

// 500 heartbeat: int64 user id | uint32 session
void STRU_ZELL_CL_ACS_HEARTBEAT_RQ::Serialize(COStandardSerialize& aSerializer) {
  aSerializer.Serialize(miUserId);
  aSerializer.Serialize(muiSession);
}

// 605 user info: int64 user id asked for | uint32 session
void STRU_ZELL_CL_ACS_GETUSERINFO_RQ::Serialize(COStandardSerialize& aSerializer) {
  aSerializer.Serialize(miUserId);
  aSerializer.Serialize(muiSession);
}

// 903 profile change:
//   int64 user id | uint32 session | uint8 count |
//   count x { uint8 item type | text(201) value } | uint8 trail value
void STRU_ZELL_CL_ACS_CHG_SELF_INFO_ID_390::Serialize(COStandardSerialize& aSerializer) {
  constexpr std::size_t kMinItemSize = 1 + 2;
  aSerializer.Serialize(miUserId);
  aSerializer.Serialize(muiSession);
  if (!OSerializeListHead<std::uint8_t>(aSerializer, mItems, kMinItemSize)) {
    return;
  }
  for (auto& item : mItems) {
    aSerializer.Serialize(item.mucType);
    aSerializer.SerializeString(item.mszValue);
  }
  OCheckListEnd(aSerializer);
  aSerializer.Serialize(mucTrailValue);
}

// 801 saved rooms: uint32 session | int64 user id
void STRU_ZELL_CL_ACS_DOWN_HALLROOM_RQ::Serialize(COStandardSerialize& aSerializer) {
  aSerializer.Serialize(muiSession);
  aSerializer.Serialize(miUserId);
}

// 603 user values: uint8 reserved (0) | int64 user id asked for | uint32 session
void STRU_ZELL_CL_ACS_GETUSERVALUEINFO_RQ::Serialize(COStandardSerialize& aSerializer) {
  aSerializer.Serialize(mucReserved);
  aSerializer.Serialize(miUserId);
  aSerializer.Serialize(muiSession);
}

// 901 saved-room change:
//   uint32 session | int64 user id | uint8 operation | int32 room id | text(41) room name
void STRU_ZELL_CL_ACS_STORE_ROOM_ID::Serialize(COStandardSerialize& aSerializer) {
  aSerializer.Serialize(muiSession);
  aSerializer.Serialize(miUserId);
  aSerializer.Serialize(mucOperation);
  aSerializer.Serialize(miRoomId);
  aSerializer.SerializeString(mszRoomName);
}

// 401 status: int64 user id | uint8 old status | uint8 new status | uint32 session
void STRU_ZELL_CL_ACS_CHG_STATUS_CM::Serialize(COStandardSerialize& aSerializer) {
  aSerializer.Serialize(miUserId);
  aSerializer.Serialize(mucOldStatus);
  aSerializer.Serialize(mucNewStatus);
  aSerializer.Serialize(muiSession);
}
