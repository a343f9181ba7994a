#include "RoomKernel/base/pack/MicRecords.h"

#include "RoomKernel/base/pack/RecordCounts.h"

using roomkernel::AcceptCount;
using roomkernel::CEntryFields;
using roomkernel::SerializeList;
using roomkernel::SerializeResult;
using roomkernel::WireListCount;

namespace {

// A list whose count of type Count travelled just before its entries.
template <typename Count, typename Entry>
int SerializeCountedList(CStandardSerialize& aSerializer, std::vector<Entry>& aEntries) {
  Count count = WireListCount<Count>(aSerializer, aEntries);
  aSerializer.Serialize(count);
  if (aSerializer.Failed() || !AcceptCount(aSerializer, count, Entry::kMinWireBytes)) {
    return -1;
  }
  // A list cut short by the end of the body keeps the entries before the
  // cut; the record stands, as one whose last fields are missing does.
  SerializeList(aSerializer, count, aEntries);
  return SerializeResult(aSerializer);
}

// The audio configuration's fields, which the audio information repeats
// before its channel id.
template <typename Audio>
void AudioFormatFields(Audio& aAudio, CEntryFields& aFields) {
  aFields(aAudio.mucCodecType);
  aFields(aAudio.miSamplesPerSec);
  aFields(aAudio.musKbps);
  aFields(aAudio.mucChannels);
  aFields(aAudio.mucBitsPerSample);
}

}  // namespace

// ---- Format blocks ------------------------------------------------------------

void STRU_ZELL_AUDIO_CONFIG::Serialize(CEntryFields& aFields) { AudioFormatFields(*this, aFields); }

void STRU_ZELL_VIDEO_CONFIG::Serialize(CEntryFields& aFields) {
  aFields(mucCodecType);
  aFields(mucSizeType);
  aFields(muiBandwidth);
  aFields(mucFps);
}

void STRU_ZELL_AUDIO_INFO::Serialize(CEntryFields& aFields) {
  AudioFormatFields(*this, aFields);
  aFields(muiChannelId);
}

void STRU_ZELL_VIDEO_INFO::Serialize(CEntryFields& aFields) {
  aFields(mucCodecType);
  aFields(mucFps);
  aFields(musWidth);
  aFields(musHeight);
  aFields(musBitCount);
  aFields(muiChannelId);
}

// ---- Mic list -------------------------------------------------------------------

//  0  u8   kind (kIndexOnly: the entry ends after the index)
//  1  u8   mic index
//  2  u8   support video
//  3  9    audio configuration
// 12  7    video configuration, only when support video is not 0
//     u16  mic state
//     u16  time length
//     i64  manager user id
//     u32  speak time
void STRU_ZELL_MICROPHONE_ITEM::Serialize(CEntryFields& aFields) {
  aFields(mucKind);
  aFields(mucMicIndex);
  if (mucKind == kIndexOnly) {
    return;
  }
  aFields(mucSupportVideo);
  mAudio.Serialize(aFields);
  if (mucSupportVideo != 0) {
    mVideo.Serialize(aFields);
  }
  aFields(musMicState);
  aFields(musTimeLength);
  aFields(mi64ManagerId);
  aFields(muiSpeakTime);
}

//  0  u16  message id 5413
//  2  u16  count
//  4  count x mic entry
int STRU_ZELL_CRS_CL_MICROPHONE_LIST_ID::Serialize(CStandardSerialize& aSerializer) {
  return SerializeCountedList<std::uint16_t>(aSerializer, mvecItems);
}

// ---- Speakers ---------------------------------------------------------------------

//  0  i64  destination user id
//  8  u8   mic index
//  9  i64  speaker user id (0: the entry ends here)
// 17  u8   has audio
// 18  13   audio information, only when has audio is not 0
//     u8   has video
//     12   video information, only when has video is not 0
void STRU_ZELL_SPEAKER_ITEM::Serialize(CEntryFields& aFields) {
  aFields(mi64DestUserId);
  aFields(mucMicIndex);
  aFields(mi64SpeakerId);
  if (mi64SpeakerId == 0) {
    return;
  }
  aFields(mucHasAudio);
  if (mucHasAudio != 0) {
    mAudio.Serialize(aFields);
  }
  aFields(mucHasVideo);
  if (mucHasVideo != 0) {
    mVideo.Serialize(aFields);
  }
}

//  0  u16  message id 5415
//  2  u8   count
//  3  count x speaker entry
int STRU_ZELL_CL_CRS_SPEAKER_INFO_LIST_ID::Serialize(CStandardSerialize& aSerializer) {
  return SerializeCountedList<std::uint8_t>(aSerializer, mvecItems);
}

// ---- Mic queue, applying, giving and managing -------------------------------------

//  0  u16  message id 5348
//  2  u8   count
//  3  count x i64 user id
int STRU_CRS_CL_CHATROOM_MICROPHONE_ORDER_LIST::Serialize(CStandardSerialize& aSerializer) {
  std::uint8_t count = WireListCount<std::uint8_t>(aSerializer, mvecUserIds);
  aSerializer.Serialize(count);
  if (aSerializer.Failed() || !AcceptCount(aSerializer, count, sizeof(std::int64_t))) {
    return -1;
  }
  // Every id is there once the count has been accepted.
  if (aSerializer.IsLoading()) {
    mvecUserIds.assign(count, 0);
  }
  for (std::int64_t& userId : mvecUserIds) {
    aSerializer.Serialize(userId);
  }
  return SerializeResult(aSerializer);
}

int STRU_CL_CRS_CHATROOM_APPLY_MICROPHONE_RQ::Serialize(CStandardSerialize& aSerializer) {
  aSerializer.Serialize(mi64UserId);
  return SerializeResult(aSerializer);
}

int STRU_CRS_CL_CHATROOM_APPLY_MICROPHONE_RS::Serialize(CStandardSerialize& aSerializer) {
  aSerializer.Serialize(mi64UserId);
  aSerializer.Serialize(musResult);
  return SerializeResult(aSerializer);
}

int STRU_CRS_CL_CHATROOM_GIVE_MICROPHONE_ID::Serialize(CStandardSerialize& aSerializer) {
  aSerializer.Serialize(mi64GiverId);
  aSerializer.Serialize(mi64UserId);
  return SerializeResult(aSerializer);
}

int STRU_ZELL_CL_CRS_MICROPHONE_MANAGER_RQ::Serialize(CStandardSerialize& aSerializer) {
  aSerializer.Serialize(mi64ManagerId);
  aSerializer.Serialize(musType);
  aSerializer.Serialize(mi64UserId);
  aSerializer.Serialize(mucMicIndex);
  return SerializeResult(aSerializer);
}

int STRU_ZELL_CRS_CL_MICROPHONE_MANAGER_RS::Serialize(CStandardSerialize& aSerializer) {
  aSerializer.Serialize(mi64ManagerId);
  aSerializer.Serialize(musType);
  aSerializer.Serialize(mucResult);
  aSerializer.Serialize(mi64UserId);
  return SerializeResult(aSerializer);
}

int STRU_CL_CRS_CHATROOM_MANAGER_INSERTINTO_MICROFPHONE_RQ::Serialize(
    CStandardSerialize& aSerializer) {
  aSerializer.Serialize(mi64ManagerId);
  aSerializer.Serialize(mi64UserId);
  aSerializer.Serialize(mucMicIndex);
  return SerializeResult(aSerializer);
}

int STRU_CL_CRS_CHATROOM_STOP_SPEAK_ID::Serialize(CStandardSerialize& aSerializer) {
  aSerializer.Serialize(mi64UserId);
  return SerializeResult(aSerializer);
}

int STRU_ZELL_CRS_CL_BEGIN_SPEAK_ID::Serialize(CStandardSerialize& aSerializer) {
  aSerializer.Serialize(mucMicIndex);
  aSerializer.Serialize(mi64UserId);
  return SerializeResult(aSerializer);
}

// ---- Time limits and mic states -----------------------------------------------------

int STRU_CL_CRS_CHATROOM_MANAGER_TIMELIMIT_CHG_RQ::Serialize(CStandardSerialize& aSerializer) {
  aSerializer.Serialize(mi64UserId);
  aSerializer.Serialize(mucMinutes);
  aSerializer.Serialize(mucMicIndex);
  return SerializeResult(aSerializer);
}

int STRU_CRS_CL_CHATROOM_TIMELIMIT_CHG_ID::Serialize(CStandardSerialize& aSerializer) {
  aSerializer.Serialize(mi64UserId);
  aSerializer.Serialize(mucMinutes);
  aSerializer.Serialize(mucMicIndex);
  return SerializeResult(aSerializer);
}

int STRU_ZELL_CL_CRS_MIC_STATE_CONTROL_ID::Serialize(CStandardSerialize& aSerializer) {
  aSerializer.Serialize(mi64UserId);
  aSerializer.Serialize(mucMicIndex);
  aSerializer.Serialize(musType);
  aSerializer.Serialize(musState);
  return SerializeResult(aSerializer);
}

int STRU_ZELL_CRS_CL_MIC_USER_NOTIFY::Serialize(CStandardSerialize& aSerializer) {
  aSerializer.Serialize(mi64FirstUserId);
  aSerializer.Serialize(mi64SecondUserId);
  aSerializer.Serialize(mucValue);
  return SerializeResult(aSerializer);
}

// ---- Media servers -------------------------------------------------------------------

void STRU_ZELL_AVS_ITEM::Serialize(CEntryFields& aFields) {
  aFields(mszName);
  aFields(muiAddress);
  aFields(musPort);
}

//  0  u16  message id 5541
//  2  u32  list type
//  6  u16  count
//  8  count x (text<=50 name, u32 address, u16 port)
int STRU_ZELL_CRS_CL_AVS_LIST_ID::Serialize(CStandardSerialize& aSerializer) {
  aSerializer.Serialize(muiListType);
  return SerializeCountedList<std::uint16_t>(aSerializer, mvecItems);
}

int STRU_ZELL_CL_CRS_USER_AVS_CHANGE_ID::Serialize(CStandardSerialize& aSerializer) {
  aSerializer.Serialize(mi64UserId);
  aSerializer.Serialize(muiAddress);
  aSerializer.Serialize(musPort);
  return SerializeResult(aSerializer);
}

// ---- Voice chat ------------------------------------------------------------------------

int STRU_CRS_CL_VOICE_CHAT_RS_ID::Serialize(CStandardSerialize& aSerializer) {
  aSerializer.Serialize(mucAnswer);
  aSerializer.Serialize(mi64FirstUserId);
  aSerializer.Serialize(mi64SecondUserId);
  return SerializeResult(aSerializer);
}

// ---- Idle records ----------------------------------------------------------------------

void STRU_ZELL_RECORD_5435_ITEM::Serialize(CEntryFields& aFields) {
  aFields(mi64Field1);
  aFields(mszField2);
  aFields(muiField3);
  aFields(muiField4);
  aFields(musField5);
  aFields(mucField6);
  aFields(muiField7);
}

int STRU_ZELL_CRS_RECORD_5435::Serialize(CStandardSerialize& aSerializer) {
  return SerializeCountedList<std::uint8_t>(aSerializer, mvecItems);
}

int STRU_ZELL_CRS_RECORD_5346::Serialize(CStandardSerialize& aSerializer) {
  aSerializer.Serialize(mi64Field1);
  aSerializer.Serialize(mucField2);
  aSerializer.Serialize(mi64Field3);
  aSerializer.Serialize(mucField4);
  return SerializeResult(aSerializer);
}
