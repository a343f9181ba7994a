#pragma once

#include <cstdint>
#include <vector>

#include "omgSDK/RoomKernel/OClientTypes.h"
#include "omgSDK/RoomKernel/base/pack/ORecordCodec.h"

// Records the account server sends. Each also packs (for tests and fake
// servers). Texts are zero-terminated GB18030 bytes; every field starts zero.
// Wire layouts are drawn above each Serialize in OAnswerRecords.cpp. The
// saved-room change (901) and the status message (401) come back in the
// request records (ORequestRecords.h).

// Login answer, message 103 or 104.
struct STRU_ZELL_ACS_CL_LGI_RS {
  static constexpr std::uint16_t kMsgId = 103;
  static constexpr std::uint16_t kMsgIdAlternate = 104;
  static constexpr std::uint8_t kSuccess = 1;

  std::uint8_t mucReserved = 0;
  std::uint8_t mucResult = 0;  // kSuccess or a refusal code
  std::int64_t miUserId = 0;
  std::uint32_t muiSession = 0;
  char mszReason[256] = {};
  std::uint8_t mucIsNew = 0;

  void Serialize(COStandardSerialize& aSerializer);
  int Pack(char* apBuffer, int aiLength) { return OPackRecord(*this, apBuffer, aiLength); }
  int Unpack(const char* apBuffer, int aiLength) {
    return OUnpackRecord(*this, apBuffer, aiLength);
  }
};

// Heartbeat answer; its arrival is what counts, its fields are not used.
struct STRU_ZELL_ACS_CL_HEARTBEAT_RS {
  static constexpr std::uint16_t kMsgId = 501;

  std::int64_t miUserId = 0;
  std::uint32_t muiSession = 0;
  std::uint16_t musValue = 0;

  void Serialize(COStandardSerialize& aSerializer);
  int Pack(char* apBuffer, int aiLength) { return OPackRecord(*this, apBuffer, aiLength); }
  int Unpack(const char* apBuffer, int aiLength) {
    return OUnpackRecord(*this, apBuffer, aiLength);
  }
};

// One user's profile.
struct STRU_ZELL_ACS_CL_GETUSERINFO_RS {
  static constexpr std::uint16_t kMsgId = 606;

  std::int64_t miUserId = 0;
  char mszName[21] = {};
  std::uint16_t musPhotoNumber = 0;
  bool mbSex = false;
  std::int32_t miTotalOnlineTime = 0;
  std::uint16_t musBirthYear = 0;
  std::uint8_t mucBirthMonth = 0;
  std::uint8_t mucBirthDay = 0;
  std::uint8_t mucCountry = 0;
  char mszProvince[21] = {};
  char mszCity[21] = {};
  char mszIntroduction[401] = {};
  char mszMood[401] = {};
  char mszBloodType[21] = {};

  void Serialize(COStandardSerialize& aSerializer);
  int Pack(char* apBuffer, int aiLength) { return OPackRecord(*this, apBuffer, aiLength); }
  int Unpack(const char* apBuffer, int aiLength) {
    return OUnpackRecord(*this, apBuffer, aiLength);
  }
};

// Sends the client to another account-server address during a login.
struct STRU_ZELL_ACS_CL_REDIRECT {
  static constexpr std::uint16_t kMsgId = 1;

  std::int64_t miReserved = 0;
  std::uint8_t mucReserved = 0;
  // IPv4 address in host order (1.2.3.4 is 0x01020304); on the wire its
  // bytes travel in network order, first octet first.
  std::uint32_t muiAddress = 0;
  std::uint16_t musPort = 0;

  void Serialize(COStandardSerialize& aSerializer);
  int Pack(char* apBuffer, int aiLength) { return OPackRecord(*this, apBuffer, aiLength); }
  int Unpack(const char* apBuffer, int aiLength) {
    return OUnpackRecord(*this, apBuffer, aiLength);
  }
};

// One saved room.
struct STRU_OHALLROOM_ITEM {
  std::int32_t miRoomId = 0;
  char mszRoomName[41] = {};
};

// The user's saved rooms.
struct STRU_ZELL_ACS_CL_DOWN_HALLROOM_RS {
  static constexpr std::uint16_t kMsgId = 802;
  static constexpr std::uint8_t kListFollows = 1;

  std::uint8_t mucResult = 0;               // kListFollows, or no list to report
  std::vector<STRU_OHALLROOM_ITEM> mItems;  // at most 255 (uint8 count)

  void Serialize(COStandardSerialize& aSerializer);
  int Pack(char* apBuffer, int aiLength) { return OPackRecord(*this, apBuffer, aiLength); }
  int Unpack(const char* apBuffer, int aiLength) {
    return OUnpackRecord(*this, apBuffer, aiLength);
  }
};

// One user's service values.
struct STRU_ZELL_ACS_CL_GETUSERVALUEINFO_RS {
  static constexpr std::uint16_t kMsgId = 604;

  std::int64_t miUserId = 0;
  std::uint32_t muiValueSum = 0;
  std::vector<STRU_OUSER_VALUE_INFO> mItems;  // at most 65535 (uint16 count)

  void Serialize(COStandardSerialize& aSerializer);
  int Pack(char* apBuffer, int aiLength) { return OPackRecord(*this, apBuffer, aiLength); }
  int Unpack(const char* apBuffer, int aiLength) {
    return OUnpackRecord(*this, apBuffer, aiLength);
  }
};

// Answer to a profile change.
struct STRU_ZELL_ACS_CL_CHG_SELF_INFO_RS {
  static constexpr std::uint16_t kMsgId = 902;

  std::int64_t miUserId = 0;
  std::uint8_t mucResult = 0;
  std::uint8_t mucOption = 0;

  void Serialize(COStandardSerialize& aSerializer);
  int Pack(char* apBuffer, int aiLength) { return OPackRecord(*this, apBuffer, aiLength); }
  int Unpack(const char* apBuffer, int aiLength) {
    return OUnpackRecord(*this, apBuffer, aiLength);
  }
};
