#pragma once

#include <cstdint>

// Records that cross the room kernel's interfaces to the client: built by the
// dispatcher for the process callbacks (ISdkProcess.h), or filled by the
// client as arguments of a request (IBaseKernel.h, IMediaKernel.h).
//
// Each received text is copied into a zero-terminated array of the size the
// client was promised, so a record is whole in itself; a record handed to a
// callback, and any list it belongs to, is valid only during that call.
// Fields named after their position carry what the server sends; the kernel
// gives them no meaning of its own.

// One user's information (5519, and each entry of the list 5520).
struct RKN_STRU_USER_BASE_INFO {
  std::uint64_t mui64UserId = 0;
  char mszName[21] = {};  // the nick, or the user id in decimal when the nick is empty
  std::uint16_t musField3 = 0;
  std::uint8_t mucField4 = 0;
  std::uint32_t muiUserState = 0;
  std::uint32_t muiField6 = 0;
  std::uint8_t mucField7 = 0;  // 1 for a single user; the entry's own byte in a list
  std::uint8_t mucLevel = 0;   // the top byte of the user state
  bool mbStateFlag = false;    // (user state AND 12) equals 8
};

// One entry of the black list (5386).
struct RKN_STRU_BLACK_INFO {
  std::uint64_t mui64UserId = 0;
  std::uint32_t muiValue1 = 0;
  std::uint32_t muiValue2 = 0;
};

// One entry of the IP black list (5388).
struct RKN_STRU_BLACKIP_INFO {
  std::uint64_t mui64Field1 = 0;
  std::uint32_t muiField2 = 0;
  std::uint32_t muiField3 = 0;
  std::uint32_t muiField4 = 0;
};

// One changed attribute of a user: an argument of `IBaseKernel::ChangeUserInfo`
// (the text is the caller's) and an item of `RKN_STRU_USER_INFO_CHG` (the text
// is the kernel's, at most 200 bytes).
struct RKN_STRU_USER_INFO_ITEM {
  std::uint8_t mucInfoType = 0;
  const char* mpValue = nullptr;  // zero-terminated; null reads as empty
};

// A user's changed information (5554).
struct RKN_STRU_USER_INFO_CHG {
  std::uint64_t mui64UserId = 0;
  std::uint8_t mucCount = 0;
  const RKN_STRU_USER_INFO_ITEM* mpItems = nullptr;  // mucCount items
};

// A mic's audio configuration.
struct RKN_STRU_AUDIO_CONFIG {
  std::uint8_t mucCodecType = 0;
  std::int32_t miSamplesPerSec = 0;
  std::uint16_t musKbps = 0;
  std::uint8_t mucChannels = 0;
  std::uint8_t mucBitsPerSample = 0;
};

// A mic's video configuration.
struct RKN_STRU_VIDEO_CONFIG {
  std::uint8_t mucCodecType = 0;
  std::uint8_t mucSizeType = 0;
  std::uint32_t muiBandwidth = 0;
  std::uint8_t mucFps = 0;
};

// One mic of the room (5413).
struct RKN_STRU_MIC_INFO {
  std::uint8_t mucIndex = 0;
  std::uint8_t mucSupportVideo = 0;
  RKN_STRU_AUDIO_CONFIG mAudio{};
  RKN_STRU_VIDEO_CONFIG mVideo{};
  std::uint16_t musMicState = 0;
  std::uint16_t musTimeLength = 0;
  std::uint64_t mui64ManagerId = 0;
  std::uint32_t muiSpeakTime = 0;
};

// The format of a speaker's audio stream.
struct RKN_STRU_AUDIO_INFO {
  std::uint8_t mucCodecType = 0;
  std::int32_t miSamplesPerSec = 0;
  std::uint16_t musBitsPerSec = 0;
  std::uint8_t mucChannels = 0;
  std::uint8_t mucBitsPerSample = 0;
  std::uint32_t muiChannelId = 0;
};

// The format of a speaker's video stream.
struct RKN_STRU_VIDEO_INFO {
  std::uint8_t mucCodecType = 0;
  std::uint8_t mucFps = 0;
  std::uint16_t musWidth = 0;
  std::uint16_t musHeight = 0;
  std::uint16_t musBitDepth = 0;
  std::uint32_t muiChannelId = 0;
};

// A speaker on a mic (5415, both directions).
struct RKN_STRU_SPEAKER_INFO {
  std::uint64_t mui64DestUserId = 0;
  std::uint64_t mui64SpeakerId = 0;
  std::uint8_t mucMicIndex = 0;
  std::uint8_t mucHasAudio = 0;
  std::uint8_t mucHasVideo = 0;
  RKN_STRU_AUDIO_INFO mAudio{};
  RKN_STRU_VIDEO_INFO mVideo{};
};

// One media server of the room (5541).
struct RKN_STRU_AVS_INFO {
  char mszIp[51] = {};
  std::uint32_t muiValue = 0;  // the server's IPv4 address as the list gives it
  std::uint16_t musPort = 0;
};

// A gift message in the room (5528).
struct RKN_STRU_GIFT_MSG_NOTIFY {
  std::uint64_t mui64FirstUserId = 0;
  char mszFirstName[21] = {};
  std::uint8_t maucFirstLevels[5] = {};
  std::uint64_t mui64SecondUserId = 0;
  char mszSecondName[21] = {};
  std::uint8_t maucSecondLevels[5] = {};
  std::uint32_t muiGiftId = 0;
  std::uint32_t muiUseCount = 0;
  char mszText[256] = {};  // the gift's name
  std::uint32_t muiField10 = 0;
};

// A gift with both parties' names and levels (5589). The levels are VIP,
// peer, power and two more.
struct RKN_STRU_GIFT_NOTIFY {
  std::uint64_t mui64FromId = 0;
  char mszFromName[21] = {};
  std::uint8_t maucFromLevels[5] = {};
  std::uint64_t mui64ToId = 0;
  char mszToName[21] = {};
  std::uint8_t maucToLevels[5] = {};
  std::uint32_t muiGiftId = 0;
  std::uint32_t muiUseCount = 0;
  char mszGiftName[256] = {};
  std::uint32_t muiField8 = 0;
  char mszText[41] = {};
};

// A loudspeaker message (5530).
struct RKN_STRU_LOUDSPEAKER_NOTIFY {
  std::uint64_t mui64FromId = 0;
  char mszFromName[21] = {};
  std::uint8_t mucVipLevel = 0;
  std::uint8_t mucPeerLevel = 0;
  std::uint8_t mucPowerLevel = 0;
  std::uint8_t mucWeekStar = 0;
  std::uint8_t mucSeller = 0;
  std::uint8_t mucType = 0;
  char mszControl[1025] = {};
  char mszContent[1025] = {};
};

// A loudspeaker message with the sender's room (5451).
struct RKN_STRU_LOUDSPEAKER2011_NOTIFY {
  static constexpr int kRoomDataBytes = 256;

  std::uint64_t mui64Reserved = 0;  // not filled
  std::uint64_t mui64FromId = 0;
  std::uint64_t mui64SecondUserId = 0;
  char mszSecondName[21] = {};
  char mszFirstName[21] = {};
  std::uint8_t mucVipLevel = 0;
  std::uint8_t mucPeerLevel = 0;
  std::uint8_t mucPowerLevel = 0;
  std::uint8_t mucWeekStar = 0;
  std::uint8_t mucSeller = 0;
  std::uint8_t mucType = 0;
  // The record's room data as it came (int32 room id, then the room name,
  // zero-terminated), zero-filled behind it.
  std::uint8_t maucRoomData[kRoomDataBytes] = {};
  char mszFirstText[1025] = {};   // the message's mood
  char mszSecondText[1025] = {};  // its control string
  char mszThirdText[1025] = {};   // its content
};

// One big award (5535).
struct RKN_STRU_AWARD_INFO {
  std::uint32_t muiAwardCount = 0;
  std::uint32_t muiAwardTimes = 0;
  std::uint64_t mui64Points = 0;
};

// One profession of a user (5590).
struct RKN_STRU_PROFESSION_INFO {
  std::uint8_t mucType = 0;
  std::uint8_t mucLevel = 0;
  std::uint32_t muiGrowValue = 0;
};

// A user's extra data (5590).
struct RKN_STRU_USER_EXTRA_INFO {
  std::uint64_t mui64UserId = 0;
  std::uint8_t mucPeerLevel = 0;
  std::uint8_t mucVipLevel = 0;
  std::uint8_t mucSeller = 0;
  std::uint8_t mucField4 = 0;
  std::uint32_t muiField5 = 0;
  std::uint32_t muiApplaudCount = 0;
  std::uint32_t muiBabyCount = 0;
  std::uint32_t muiMasterCount = 0;
  std::uint32_t muiWealthGodCount = 0;
  std::uint32_t muiProfessionCount = 0;
  const RKN_STRU_PROFESSION_INFO* mpProfessions = nullptr;  // muiProfessionCount entries
};

// A user entering the room (5591).
struct RKN_STRU_USER_INFO {
  std::uint64_t mui64UserId = 0;
  char mszNick[22] = {};
  std::uint16_t musPhotoNum = 0;
  std::uint32_t muiUserState = 0;
  std::uint8_t mucVoiceState = 0;
  std::uint8_t mucPower = 0;
};
