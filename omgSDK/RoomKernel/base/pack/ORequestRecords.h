#pragma once

#include <cstdint>
#include <vector>

#include "omgSDK/RoomKernel/base/pack/ORecordCodec.h"

// Records the client sends to the account server. Each also reads back with
// Unpack. Texts are zero-terminated GB18030 bytes; every field starts zero.
// Wire layouts are drawn above each Serialize in ORequestRecords.cpp.

// Login request.
struct STRU_ZELL_CL_ACS_LGI_RQ {
  static constexpr std::uint16_t kMsgId = 102;
  // The protocol the client speaks; above 20 the record carries the channel
  // block, above 21 also the product id.
  static constexpr std::uint8_t kProtocol = 33;

  char mszUserName[51] = {};
  std::uint8_t mucProtocol = 0;
  // MD5 of the clear password as 32 lower-case hex characters (SetPassword).
  char mszPassword[81] = {};
  char mszVersion[21] = {};
  char mszDeviceId[81] = {};
  char mszReserved[51] = {};  // always empty
  char mszChannel[21] = {};
  std::uint8_t mucGuest = 0;  // 1 for a guest login
  std::int32_t miProductId = 0;

  // Fills the password field with the digest of `apClearPassword` (null:
  // empty). The clear text is not kept.
  void SetPassword(const char* apClearPassword);

  void Serialize(COStandardSerialize& aSerializer);
  int Pack(char* apBuffer, int aiLength) { return OPackRecord(*this, apBuffer, aiLength); }
  int Unpack(const char* apBuffer, int aiLength) {
    return OUnpackRecord(*this, apBuffer, aiLength);
  }
};

// Heartbeat, every 30 s while logged in.
struct STRU_ZELL_CL_ACS_HEARTBEAT_RQ {
  static constexpr std::uint16_t kMsgId = 500;

  std::int64_t miUserId = 0;
  std::uint32_t muiSession = 0;

  void Serialize(COStandardSerialize& aSerializer);
  int Pack(char* apBuffer, int aiLength) { return OPackRecord(*this, apBuffer, aiLength); }
  int Unpack(const char* apBuffer, int aiLength) {
    return OUnpackRecord(*this, apBuffer, aiLength);
  }
};

// Asks for one user's profile.
struct STRU_ZELL_CL_ACS_GETUSERINFO_RQ {
  static constexpr std::uint16_t kMsgId = 605;

  std::int64_t miUserId = 0;  // the user asked for
  std::uint32_t muiSession = 0;

  void Serialize(COStandardSerialize& aSerializer);
  int Pack(char* apBuffer, int aiLength) { return OPackRecord(*this, apBuffer, aiLength); }
  int Unpack(const char* apBuffer, int aiLength) {
    return OUnpackRecord(*this, apBuffer, aiLength);
  }
};

// One changed profile item.
struct STRU_OCHG_SELF_INFO_ITEM {
  std::uint8_t mucType = 0;
  char mszValue[201] = {};
};

// Changes the user's own profile.
struct STRU_ZELL_CL_ACS_CHG_SELF_INFO_ID_390 {
  static constexpr std::uint16_t kMsgId = 903;

  std::int64_t miUserId = 0;
  std::uint32_t muiSession = 0;
  std::vector<STRU_OCHG_SELF_INFO_ITEM> mItems;  // at most 255 (uint8 count)
  std::uint8_t mucTrailValue = 0;                // the client sends 8

  void Serialize(COStandardSerialize& aSerializer);
  int Pack(char* apBuffer, int aiLength) { return OPackRecord(*this, apBuffer, aiLength); }
  int Unpack(const char* apBuffer, int aiLength) {
    return OUnpackRecord(*this, apBuffer, aiLength);
  }
};

// Asks for the user's saved rooms.
struct STRU_ZELL_CL_ACS_DOWN_HALLROOM_RQ {
  static constexpr std::uint16_t kMsgId = 801;

  std::uint32_t muiSession = 0;
  std::int64_t miUserId = 0;

  void Serialize(COStandardSerialize& aSerializer);
  int Pack(char* apBuffer, int aiLength) { return OPackRecord(*this, apBuffer, aiLength); }
  int Unpack(const char* apBuffer, int aiLength) {
    return OUnpackRecord(*this, apBuffer, aiLength);
  }
};

// Asks for one user's service values.
struct STRU_ZELL_CL_ACS_GETUSERVALUEINFO_RQ {
  static constexpr std::uint16_t kMsgId = 603;

  std::uint8_t mucReserved = 0;  // always 0
  std::int64_t miUserId = 0;     // the user asked for
  std::uint32_t muiSession = 0;

  void Serialize(COStandardSerialize& aSerializer);
  int Pack(char* apBuffer, int aiLength) { return OPackRecord(*this, apBuffer, aiLength); }
  int Unpack(const char* apBuffer, int aiLength) {
    return OUnpackRecord(*this, apBuffer, aiLength);
  }
};

// Adds a room to or removes it from the saved rooms; the server also sends it
// to report such a change.
struct STRU_ZELL_CL_ACS_STORE_ROOM_ID {
  static constexpr std::uint16_t kMsgId = 901;
  static constexpr std::uint8_t kAdd = 1;
  static constexpr std::uint8_t kRemove = 2;

  std::int64_t miUserId = 0;
  std::int32_t miRoomId = 0;
  std::uint8_t mucOperation = 0;  // kAdd or kRemove
  char mszRoomName[41] = {};
  std::uint32_t muiSession = 0;

  void Serialize(COStandardSerialize& aSerializer);
  int Pack(char* apBuffer, int aiLength) { return OPackRecord(*this, apBuffer, aiLength); }
  int Unpack(const char* apBuffer, int aiLength) {
    return OUnpackRecord(*this, apBuffer, aiLength);
  }
};

// Changes the user's online status; the server also sends it (new status 0
// ends the session).
struct STRU_ZELL_CL_ACS_CHG_STATUS_CM {
  static constexpr std::uint16_t kMsgId = 401;

  std::int64_t miUserId = 0;
  std::uint8_t mucOldStatus = 0;
  std::uint8_t mucNewStatus = 0;
  std::uint32_t muiSession = 0;

  void Serialize(COStandardSerialize& aSerializer);
  int Pack(char* apBuffer, int aiLength) { return OPackRecord(*this, apBuffer, aiLength); }
  int Unpack(const char* apBuffer, int aiLength) {
    return OUnpackRecord(*this, apBuffer, aiLength);
  }
};
