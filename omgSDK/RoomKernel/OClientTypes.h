#pragma once

#include <cstdint>

// Values that cross between the account kernel and the client, in both
// directions. Texts are zero-terminated GB18030 bytes.

// One profile item for IOBaseKernel::ChgSelfInfo.
struct STRU_OCHG_INFO_ITEM {
  // 1 photo number, 2 nickname, 3 sex, 5 birthday, 8 country, 9 province,
  // 10 city, 11 self-introduction, 12 mood, 13 blood type; sent as one byte.
  int miType = 0;
  const char* mpszValue = nullptr;  // cut to 200 bytes when sent
};

// The items of one profile change; the kernel copies them before it returns.
struct STRU_OCHG_INFO_LIST {
  int miCount = 0;  // 0 to 255
  const STRU_OCHG_INFO_ITEM* mpItems = nullptr;
};

// One saved room, handed to IOBaseProcess::OnStoreRoomList.
struct STRU_OSTORE_ROOM_INFO {
  std::int32_t miRoomId = 0;
  const char* mpszRoomName = nullptr;  // valid during the callback only
};

// One service value of a user, handed to IOBaseProcess::OnUserValue as the
// server sent it.
struct STRU_OUSER_VALUE_INFO {
  std::uint8_t mucServiceType = 0;  // 1 VIP, 2 peer
  std::uint8_t mucLevel = 0;
  std::int32_t miGrowValue = 0;
};
