#pragma once

#include <cstdint>
#include <vector>

#include "RoomKernel/base/pack/RecordCodec.h"
#include "RoomKernel/base/pack/RecordFields.h"
#include "RoomKernel/base/pack/StandardSerialize.h"

// Room records of the mics: the mic list, the speakers and their streams, the
// mic queue, applying for and giving a mic, the manager's mic operations,
// time limits and states, the media servers, and private voice chat.
//
// Every body is the uint16 message id and the fields below in order,
// little-endian, nothing between them; "text<=n" is a uint16 count (0 to n)
// and the bytes, kept zero-terminated in n + 1 bytes. `Unpack` reads into a
// cleared record and returns 1, or -1 when the body is malformed (the record
// is then cleared and must be dropped). A list count whose entries cannot all
// fit in the body is malformed; otherwise a list holds the entries that
// arrived whole, up to the first one the body cuts short.

// ---- Format blocks inside mic and speaker entries ---------------------------

// 9 bytes: codec u8 | samples per second i32 | kbit/s u16 | channels u8 |
// bits per sample u8
struct STRU_ZELL_AUDIO_CONFIG {
  std::uint8_t mucCodecType = 0;
  std::int32_t miSamplesPerSec = 0;
  std::uint16_t musKbps = 0;
  std::uint8_t mucChannels = 0;
  std::uint8_t mucBitsPerSample = 0;

  void Serialize(roomkernel::CEntryFields& aFields);
};

// 7 bytes: codec u8 | size type u8 | bandwidth u32 | frames per second u8
struct STRU_ZELL_VIDEO_CONFIG {
  std::uint8_t mucCodecType = 0;
  std::uint8_t mucSizeType = 0;
  std::uint32_t muiBandwidth = 0;
  std::uint8_t mucFps = 0;

  void Serialize(roomkernel::CEntryFields& aFields);
};

// 13 bytes: the audio configuration, then the stream's channel id u32 (its
// RTP synchronisation source).
struct STRU_ZELL_AUDIO_INFO {
  std::uint8_t mucCodecType = 0;
  std::int32_t miSamplesPerSec = 0;
  std::uint16_t musKbps = 0;
  std::uint8_t mucChannels = 0;
  std::uint8_t mucBitsPerSample = 0;
  std::uint32_t muiChannelId = 0;

  void Serialize(roomkernel::CEntryFields& aFields);
};

// 12 bytes: codec u8 | frames per second u8 | width u16 | height u16 |
// bit count u16 | channel id u32
struct STRU_ZELL_VIDEO_INFO {
  std::uint8_t mucCodecType = 0;
  std::uint8_t mucFps = 0;
  std::uint16_t musWidth = 0;
  std::uint16_t musHeight = 0;
  std::uint16_t musBitCount = 0;
  std::uint32_t muiChannelId = 0;

  void Serialize(roomkernel::CEntryFields& aFields);
};

// ---- 5413 mic list ----------------------------------------------------------

// kind u8 | mic index u8 — and, unless kind is kIndexOnly:
// support video u8 | audio config (9) | video config (7, only when support
// video is not 0) | mic state u16 | time length u16 | manager id i64 |
// speak time u32. 28 bytes without video, 35 with.
struct STRU_ZELL_MICROPHONE_ITEM {
  static constexpr std::uint8_t kIndexOnly = 2;
  static constexpr int kMinWireBytes = 2;

  std::uint8_t mucKind = 0;
  std::uint8_t mucMicIndex = 0;
  std::uint8_t mucSupportVideo = 0;
  STRU_ZELL_AUDIO_CONFIG mAudio{};
  STRU_ZELL_VIDEO_CONFIG mVideo{};
  std::uint16_t musMicState = 0;
  std::uint16_t musTimeLength = 0;  // the mic's time limit
  std::int64_t mi64ManagerId = 0;
  std::uint32_t muiSpeakTime = 0;

  void Serialize(roomkernel::CEntryFields& aFields);
};

// id 5413, server to client: count u16 | count x entry
struct STRU_ZELL_CRS_CL_MICROPHONE_LIST_ID {
  static constexpr std::uint16_t kMsgId = 5413;
  std::vector<STRU_ZELL_MICROPHONE_ITEM> mvecItems{};

  int Serialize(CStandardSerialize& aSerializer);
  int Pack(char* apBuffer, int aiCapacity) { return PackRecord(*this, apBuffer, aiCapacity); }
  int Unpack(const char* apBody, int aiLength) {
    return roomkernel::UnpackFresh(*this, apBody, aiLength);
  }
};

// ---- 5415 speakers ----------------------------------------------------------

// destination id i64 | mic index u8 | speaker id i64 — and, unless the
// speaker id is 0: has audio u8 | audio info (13, only when has audio is not
// 0) | has video u8 | video info (12, only when has video is not 0).
// 17 bytes with speaker id 0, 44 with audio and video.
struct STRU_ZELL_SPEAKER_ITEM {
  static constexpr int kMinWireBytes = 17;

  std::int64_t mi64DestUserId = 0;
  std::uint8_t mucMicIndex = 0;
  std::int64_t mi64SpeakerId = 0;
  std::uint8_t mucHasAudio = 0;
  STRU_ZELL_AUDIO_INFO mAudio{};
  std::uint8_t mucHasVideo = 0;
  STRU_ZELL_VIDEO_INFO mVideo{};

  void Serialize(roomkernel::CEntryFields& aFields);
};

// id 5415, both directions: count u8 | count x entry (the client sends one)
struct STRU_ZELL_CL_CRS_SPEAKER_INFO_LIST_ID {
  static constexpr std::uint16_t kMsgId = 5415;
  std::vector<STRU_ZELL_SPEAKER_ITEM> mvecItems{};

  int Serialize(CStandardSerialize& aSerializer);
  int Pack(char* apBuffer, int aiCapacity) { return PackRecord(*this, apBuffer, aiCapacity); }
  int Unpack(const char* apBody, int aiLength) {
    return roomkernel::UnpackFresh(*this, apBody, aiLength);
  }
};

// ---- Mic queue, applying, giving and managing ---------------------------------

// id 5348, server to client: count u8 | count x user id i64, the queue in order
struct STRU_CRS_CL_CHATROOM_MICROPHONE_ORDER_LIST {
  static constexpr std::uint16_t kMsgId = 5348;
  std::vector<std::int64_t> mvecUserIds{};

  int Serialize(CStandardSerialize& aSerializer);
  int Pack(char* apBuffer, int aiCapacity) { return PackRecord(*this, apBuffer, aiCapacity); }
  int Unpack(const char* apBody, int aiLength) {
    return roomkernel::UnpackFresh(*this, apBody, aiLength);
  }
};

// id 5340, client to server: user id i64
struct STRU_CL_CRS_CHATROOM_APPLY_MICROPHONE_RQ {
  static constexpr std::uint16_t kMsgId = 5340;
  std::int64_t mi64UserId = 0;

  int Serialize(CStandardSerialize& aSerializer);
  int Pack(char* apBuffer, int aiCapacity) { return PackRecord(*this, apBuffer, aiCapacity); }
  int Unpack(const char* apBody, int aiLength) {
    return roomkernel::UnpackFresh(*this, apBody, aiLength);
  }
};

// id 5341, server to client: user id i64 (addressee) | result u16
struct STRU_CRS_CL_CHATROOM_APPLY_MICROPHONE_RS {
  static constexpr std::uint16_t kMsgId = 5341;
  std::int64_t mi64UserId = 0;
  std::uint16_t musResult = 0;

  int Serialize(CStandardSerialize& aSerializer);
  int Pack(char* apBuffer, int aiCapacity) { return PackRecord(*this, apBuffer, aiCapacity); }
  int Unpack(const char* apBody, int aiLength) {
    return roomkernel::UnpackFresh(*this, apBody, aiLength);
  }
};

// id 5349, server to client: giver id i64 | user id i64 (addressee, given the mic)
struct STRU_CRS_CL_CHATROOM_GIVE_MICROPHONE_ID {
  static constexpr std::uint16_t kMsgId = 5349;
  std::int64_t mi64GiverId = 0;
  std::int64_t mi64UserId = 0;

  int Serialize(CStandardSerialize& aSerializer);
  int Pack(char* apBuffer, int aiCapacity) { return PackRecord(*this, apBuffer, aiCapacity); }
  int Unpack(const char* apBody, int aiLength) {
    return roomkernel::UnpackFresh(*this, apBody, aiLength);
  }
};

// id 5418, client to server: manager id i64 | type u16 | user id i64 |
// mic index u8
struct STRU_ZELL_CL_CRS_MICROPHONE_MANAGER_RQ {
  static constexpr std::uint16_t kMsgId = 5418;
  std::int64_t mi64ManagerId = 0;
  std::uint16_t musType = 0;
  std::int64_t mi64UserId = 0;
  std::uint8_t mucMicIndex = 0;

  int Serialize(CStandardSerialize& aSerializer);
  int Pack(char* apBuffer, int aiCapacity) { return PackRecord(*this, apBuffer, aiCapacity); }
  int Unpack(const char* apBody, int aiLength) {
    return roomkernel::UnpackFresh(*this, apBody, aiLength);
  }
};

// id 5419, server to client: manager id i64 (addressee) | type u16 |
// result u8 | user id i64
struct STRU_ZELL_CRS_CL_MICROPHONE_MANAGER_RS {
  static constexpr std::uint16_t kMsgId = 5419;
  static constexpr std::uint16_t kTypeGiveMic = 3;
  std::int64_t mi64ManagerId = 0;
  std::uint16_t musType = 0;
  std::uint8_t mucResult = 0;  // 0 success
  std::int64_t mi64UserId = 0;

  int Serialize(CStandardSerialize& aSerializer);
  int Pack(char* apBuffer, int aiCapacity) { return PackRecord(*this, apBuffer, aiCapacity); }
  int Unpack(const char* apBody, int aiLength) {
    return roomkernel::UnpackFresh(*this, apBody, aiLength);
  }
};

// id 5355, client to server: manager id i64 | user id i64 | mic index u8
struct STRU_CL_CRS_CHATROOM_MANAGER_INSERTINTO_MICROFPHONE_RQ {
  static constexpr std::uint16_t kMsgId = 5355;
  std::int64_t mi64ManagerId = 0;
  std::int64_t mi64UserId = 0;
  std::uint8_t mucMicIndex = 0;

  int Serialize(CStandardSerialize& aSerializer);
  int Pack(char* apBuffer, int aiCapacity) { return PackRecord(*this, apBuffer, aiCapacity); }
  int Unpack(const char* apBody, int aiLength) {
    return roomkernel::UnpackFresh(*this, apBody, aiLength);
  }
};

// id 5347, client to server: user id i64
struct STRU_CL_CRS_CHATROOM_STOP_SPEAK_ID {
  static constexpr std::uint16_t kMsgId = 5347;
  std::int64_t mi64UserId = 0;

  int Serialize(CStandardSerialize& aSerializer);
  int Pack(char* apBuffer, int aiCapacity) { return PackRecord(*this, apBuffer, aiCapacity); }
  int Unpack(const char* apBody, int aiLength) {
    return roomkernel::UnpackFresh(*this, apBody, aiLength);
  }
};

// id 5414, server to client: mic index u8 | user id i64 (addressee)
struct STRU_ZELL_CRS_CL_BEGIN_SPEAK_ID {
  static constexpr std::uint16_t kMsgId = 5414;
  std::uint8_t mucMicIndex = 0;
  std::int64_t mi64UserId = 0;

  int Serialize(CStandardSerialize& aSerializer);
  int Pack(char* apBuffer, int aiCapacity) { return PackRecord(*this, apBuffer, aiCapacity); }
  int Unpack(const char* apBody, int aiLength) {
    return roomkernel::UnpackFresh(*this, apBody, aiLength);
  }
};

// ---- Time limits and mic states ---------------------------------------------

// id 5353, client to server: user id i64 | minutes u8 | mic index u8
// (the minutes travel first)
struct STRU_CL_CRS_CHATROOM_MANAGER_TIMELIMIT_CHG_RQ {
  static constexpr std::uint16_t kMsgId = 5353;
  std::int64_t mi64UserId = 0;
  std::uint8_t mucMinutes = 0;
  std::uint8_t mucMicIndex = 0;

  int Serialize(CStandardSerialize& aSerializer);
  int Pack(char* apBuffer, int aiCapacity) { return PackRecord(*this, apBuffer, aiCapacity); }
  int Unpack(const char* apBody, int aiLength) {
    return roomkernel::UnpackFresh(*this, apBody, aiLength);
  }
};

// id 5354, server to client: as 5353; the user id is who changed the limit
struct STRU_CRS_CL_CHATROOM_TIMELIMIT_CHG_ID {
  static constexpr std::uint16_t kMsgId = 5354;
  std::int64_t mi64UserId = 0;
  std::uint8_t mucMinutes = 0;
  std::uint8_t mucMicIndex = 0;

  int Serialize(CStandardSerialize& aSerializer);
  int Pack(char* apBuffer, int aiCapacity) { return PackRecord(*this, apBuffer, aiCapacity); }
  int Unpack(const char* apBody, int aiLength) {
    return roomkernel::UnpackFresh(*this, apBody, aiLength);
  }
};

// id 5420, both directions: user id i64 | mic index u8 | type u16 (which
// state) | state u16 (0 off, 1 on)
struct STRU_ZELL_CL_CRS_MIC_STATE_CONTROL_ID {
  static constexpr std::uint16_t kMsgId = 5420;
  std::int64_t mi64UserId = 0;
  std::uint8_t mucMicIndex = 0;
  std::uint16_t musType = 0;
  std::uint16_t musState = 0;

  int Serialize(CStandardSerialize& aSerializer);
  int Pack(char* apBuffer, int aiCapacity) { return PackRecord(*this, apBuffer, aiCapacity); }
  int Unpack(const char* apBody, int aiLength) {
    return roomkernel::UnpackFresh(*this, apBody, aiLength);
  }
};

// id 5512, server to client: first user id i64 | second user id i64 | value u8
struct STRU_ZELL_CRS_CL_MIC_USER_NOTIFY {
  static constexpr std::uint16_t kMsgId = 5512;
  std::int64_t mi64FirstUserId = 0;
  std::int64_t mi64SecondUserId = 0;
  std::uint8_t mucValue = 0;

  int Serialize(CStandardSerialize& aSerializer);
  int Pack(char* apBuffer, int aiCapacity) { return PackRecord(*this, apBuffer, aiCapacity); }
  int Unpack(const char* apBody, int aiLength) {
    return roomkernel::UnpackFresh(*this, apBody, aiLength);
  }
};

// ---- Media servers --------------------------------------------------------------

// name text<=50 (the server's name, which can hold the network operator's
// name) | address u32 (IPv4, host order) | port u16
struct STRU_ZELL_AVS_ITEM {
  static constexpr int kMinWireBytes = 2 + 4 + 2;

  char mszName[51] = {};
  std::uint32_t muiAddress = 0;
  std::uint16_t musPort = 0;

  void Serialize(roomkernel::CEntryFields& aFields);
};

// id 5541, server to client: list type u32 | count u16 | count x entry
struct STRU_ZELL_CRS_CL_AVS_LIST_ID {
  static constexpr std::uint16_t kMsgId = 5541;
  std::uint32_t muiListType = 0;
  std::vector<STRU_ZELL_AVS_ITEM> mvecItems{};

  int Serialize(CStandardSerialize& aSerializer);
  int Pack(char* apBuffer, int aiCapacity) { return PackRecord(*this, apBuffer, aiCapacity); }
  int Unpack(const char* apBody, int aiLength) {
    return roomkernel::UnpackFresh(*this, apBody, aiLength);
  }
};

// id 5542, client to server: user id i64 | address u32 | port u16
struct STRU_ZELL_CL_CRS_USER_AVS_CHANGE_ID {
  static constexpr std::uint16_t kMsgId = 5542;
  std::int64_t mi64UserId = 0;
  std::uint32_t muiAddress = 0;
  std::uint16_t musPort = 0;

  int Serialize(CStandardSerialize& aSerializer);
  int Pack(char* apBuffer, int aiCapacity) { return PackRecord(*this, apBuffer, aiCapacity); }
  int Unpack(const char* apBody, int aiLength) {
    return roomkernel::UnpackFresh(*this, apBody, aiLength);
  }
};

// ---- Voice chat -------------------------------------------------------------------

// ids 5330 (request, both directions), 5331 (answer, client to server) and
// 5333 (stop, both directions): from id i64 | user id i64 (the other party)
template <std::uint16_t Id>
struct STRU_VOICE_CHAT_RECORD {
  static constexpr std::uint16_t kMsgId = Id;
  std::int64_t mi64FromId = 0;
  std::int64_t mi64UserId = 0;

  int Serialize(CStandardSerialize& aSerializer) {
    aSerializer.Serialize(mi64FromId);
    aSerializer.Serialize(mi64UserId);
    return roomkernel::SerializeResult(aSerializer);
  }
  int Pack(char* apBuffer, int aiCapacity) { return PackRecord(*this, apBuffer, aiCapacity); }
  int Unpack(const char* apBody, int aiLength) {
    return roomkernel::UnpackFresh(*this, apBody, aiLength);
  }
};
using STRU_CL_CRS_VOICE_CHAT_RQ = STRU_VOICE_CHAT_RECORD<5330>;
using STRU_CL_CRS_VOICE_CHAT_RS = STRU_VOICE_CHAT_RECORD<5331>;
using STRU_CL_CRS_VOICE_CHAT_STOP_ID = STRU_VOICE_CHAT_RECORD<5333>;

// id 5332, server to client: answer u8 | first user id i64 | second user id i64
struct STRU_CRS_CL_VOICE_CHAT_RS_ID {
  static constexpr std::uint16_t kMsgId = 5332;
  std::uint8_t mucAnswer = 0;
  std::int64_t mi64FirstUserId = 0;
  std::int64_t mi64SecondUserId = 0;

  int Serialize(CStandardSerialize& aSerializer);
  int Pack(char* apBuffer, int aiCapacity) { return PackRecord(*this, apBuffer, aiCapacity); }
  int Unpack(const char* apBody, int aiLength) {
    return roomkernel::UnpackFresh(*this, apBody, aiLength);
  }
};

// ---- Records of this family that the client neither sends nor reads -----------

// i64 | text<=20 | u32 | u32 | u16 | u8 | u32
struct STRU_ZELL_RECORD_5435_ITEM {
  static constexpr int kMinWireBytes = 8 + 2 + 4 + 4 + 2 + 1 + 4;

  std::int64_t mi64Field1 = 0;
  char mszField2[21] = {};
  std::uint32_t muiField3 = 0;
  std::uint32_t muiField4 = 0;
  std::uint16_t musField5 = 0;
  std::uint8_t mucField6 = 0;
  std::uint32_t muiField7 = 0;

  void Serialize(roomkernel::CEntryFields& aFields);
};

// id 5435: count u8 | count x entry
struct STRU_ZELL_CRS_RECORD_5435 {
  static constexpr std::uint16_t kMsgId = 5435;
  std::vector<STRU_ZELL_RECORD_5435_ITEM> mvecItems{};

  int Serialize(CStandardSerialize& aSerializer);
  int Pack(char* apBuffer, int aiCapacity) { return PackRecord(*this, apBuffer, aiCapacity); }
  int Unpack(const char* apBody, int aiLength) {
    return roomkernel::UnpackFresh(*this, apBody, aiLength);
  }
};

// id 5346: i64 | u8 | i64 | u8
struct STRU_ZELL_CRS_RECORD_5346 {
  static constexpr std::uint16_t kMsgId = 5346;
  std::int64_t mi64Field1 = 0;
  std::uint8_t mucField2 = 0;
  std::int64_t mi64Field3 = 0;
  std::uint8_t mucField4 = 0;

  int Serialize(CStandardSerialize& aSerializer);
  int Pack(char* apBuffer, int aiCapacity) { return PackRecord(*this, apBuffer, aiCapacity); }
  int Unpack(const char* apBody, int aiLength) {
    return roomkernel::UnpackFresh(*this, apBody, aiLength);
  }
};
