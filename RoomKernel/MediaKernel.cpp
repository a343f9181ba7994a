/*
 * Turns the client's mic, speaker, voice-chat, user-state and media-server requests into wire
 * records and sends each through AutoSendPack, returning its send result. Most requests stamp the
 * sender with the logged-in user's id, read afresh from the service on every call, or 0 without a
 * service. Integer arguments are narrowed to the record's field widths by plain casts that keep
 * their low bits. Speaker announcements convert the client's audio and video descriptions with two
 * local helpers.
 */
#include "RoomKernel/MediaKernel.h"

#include <cassert>

#include "RoomKernel/KernelLog.h"
#include "RoomKernel/RknRecords.h"
#include "RoomKernel/base/pack/MicRecords.h"
#include "RoomKernel/base/pack/UserRecords.h"

namespace {

// Copies the client's audio description field by field into the wire form; the bit-rate value goes
// into musKbps unchanged, with no unit conversion.
STRU_ZELL_AUDIO_INFO WireAudio(const RKN_STRU_AUDIO_INFO& aAudio) {
  STRU_ZELL_AUDIO_INFO wire;
  wire.mucCodecType = aAudio.mucCodecType;
  wire.miSamplesPerSec = aAudio.miSamplesPerSec;
  wire.musKbps = aAudio.musBitsPerSec;
  wire.mucChannels = aAudio.mucChannels;
  wire.mucBitsPerSample = aAudio.mucBitsPerSample;
  wire.muiChannelId = aAudio.muiChannelId;
  return wire;
}

// The same for video: musBitDepth becomes musBitCount as is, and the other fields keep their names
// and values.
STRU_ZELL_VIDEO_INFO WireVideo(const RKN_STRU_VIDEO_INFO& aVideo) {
  STRU_ZELL_VIDEO_INFO wire;
  wire.mucCodecType = aVideo.mucCodecType;
  wire.mucFps = aVideo.mucFps;
  wire.musWidth = aVideo.musWidth;
  wire.musHeight = aVideo.musHeight;
  wire.musBitCount = aVideo.musBitDepth;
  wire.muiChannelId = aVideo.muiChannelId;
  return wire;
}

}  // namespace

CMediaKernel::CMediaKernel(IRoomKernelService* apService) : IRoomKernel(apService) {}

// Without a room kernel nothing is sent anyway (AutoSendPack says so).
std::int64_t CMediaKernel::OwnId() const {
  if (mpRoomService == nullptr) return 0;
  return static_cast<std::int64_t>(mpRoomService->GetUserInfo().muiUserId);
}

roomkernel::ESendResult CMediaKernel::ApplyMic() {
  STRU_CL_CRS_CHATROOM_APPLY_MICROPHONE_RQ record;
  record.mi64UserId = OwnId();
  return AutoSendPack(record);
}

roomkernel::ESendResult CMediaKernel::ManageMic(std::uint64_t aui64UserId, std::int32_t aiType,
                                                std::int32_t aiMicIndex) {
  STRU_ZELL_CL_CRS_MICROPHONE_MANAGER_RQ record;
  record.mi64ManagerId = OwnId();
  // The type and mic index keep only their low bits: a type of 65537 goes out as 1, and a mic
  // index of 257 as 1.
  record.musType = static_cast<std::uint16_t>(aiType);
  record.mi64UserId = static_cast<std::int64_t>(aui64UserId);
  record.mucMicIndex = static_cast<std::uint8_t>(aiMicIndex);
  return AutoSendPack(record);
}

roomkernel::ESendResult CMediaKernel::InsertIntoMic(std::uint64_t aui64UserId,
                                                    std::uint8_t aucMicIndex) {
  STRU_CL_CRS_CHATROOM_MANAGER_INSERTINTO_MICROFPHONE_RQ record;
  record.mi64ManagerId = OwnId();
  record.mi64UserId = static_cast<std::int64_t>(aui64UserId);
  record.mucMicIndex = aucMicIndex;
  return AutoSendPack(record);
}

roomkernel::ESendResult CMediaKernel::StopSpeak() {
  STRU_CL_CRS_CHATROOM_STOP_SPEAK_ID record;
  record.mi64UserId = OwnId();
  return AutoSendPack(record);
}

roomkernel::ESendResult CMediaKernel::ChangeMicTimeLimit(std::int32_t aiMicIndex,
                                                         std::int32_t aiMinutes) {
  STRU_CL_CRS_CHATROOM_MANAGER_TIMELIMIT_CHG_RQ record;
  record.mi64UserId = OwnId();
  // Minutes wrap into one byte: 300 minutes is sent as 44.
  record.mucMinutes = static_cast<std::uint8_t>(aiMinutes);
  record.mucMicIndex = static_cast<std::uint8_t>(aiMicIndex);
  return AutoSendPack(record);
}

roomkernel::ESendResult CMediaKernel::ControlMicState(std::int32_t aiStateType,
                                                      std::int32_t aiMicIndex, std::uint8_t aucOn) {
  STRU_ZELL_CL_CRS_MIC_STATE_CONTROL_ID record;
  record.mi64UserId = OwnId();
  record.mucMicIndex = static_cast<std::uint8_t>(aiMicIndex);
  record.musType = static_cast<std::uint16_t>(aiStateType);
  // Any nonzero switch goes out as 1, so 7 and 1 both turn the state on.
  record.musState = aucOn != 0 ? 1 : 0;
  return AutoSendPack(record);
}

roomkernel::ESendResult CMediaKernel::ChangeUserRecvState(std::int32_t aiFirst,
                                                          std::int32_t aiSecond,
                                                          std::int32_t aiThird) {
  STRU_ZELL_CL_CRS_USER_RECV_STATE_CHG_ID record;
  record.mi64UserId = OwnId();
  // Each value keeps its low byte, so -1 goes out as 255.
  record.mbySecond = static_cast<std::uint8_t>(aiSecond);
  record.mbyFirst = static_cast<std::uint8_t>(aiFirst);
  record.mbyThird = static_cast<std::uint8_t>(aiThird);
  return AutoSendPack(record);
}

roomkernel::ESendResult CMediaKernel::QueryUserState(std::uint64_t aui64UserId) {
  STRU_ZELL_CL_CRS_USER_STATE_RQ record;
  // Only the queried user is named; unlike the other requests, this one carries no sender id.
  record.mi64UserId = static_cast<std::int64_t>(aui64UserId);
  return AutoSendPack(record);
}

roomkernel::ESendResult CMediaKernel::ChangeUserState(std::int32_t aiFirst, std::int32_t aiSecond) {
  STRU_ZELL_CL_CRS_USER_STATE_CHG_ID_390 record;
  record.mi64UserId = OwnId();
  record.musFirst = static_cast<std::uint16_t>(aiFirst);
  record.mbySecond = static_cast<std::uint8_t>(aiSecond);
  return AutoSendPack(record);
}

roomkernel::ESendResult CMediaKernel::SendSpeakerInfo(const RKN_STRU_SPEAKER_INFO* apSpeaker) {
  assert(apSpeaker != nullptr && "a speaker announcement needs the speaker");
  // Where asserts are compiled in, a null speaker stops above; otherwise it is logged and answered
  // with kSendTooLong, with nothing sent.
  if (apSpeaker == nullptr) {
    roomkernel::Log("record %u: no speaker given; not sent",
                    STRU_ZELL_CL_CRS_SPEAKER_INFO_LIST_ID::kMsgId);
    return roomkernel::kSendTooLong;
  }
  STRU_ZELL_CL_CRS_SPEAKER_INFO_LIST_ID record;
  // The list record carries exactly one entry, the given speaker; both media blocks are converted
  // even when their has-flags are zero.
  STRU_ZELL_SPEAKER_ITEM& entry = record.mvecItems.emplace_back();
  entry.mi64DestUserId = static_cast<std::int64_t>(apSpeaker->mui64DestUserId);
  entry.mucMicIndex = apSpeaker->mucMicIndex;
  entry.mi64SpeakerId = static_cast<std::int64_t>(apSpeaker->mui64SpeakerId);
  entry.mucHasAudio = apSpeaker->mucHasAudio;
  entry.mAudio = WireAudio(apSpeaker->mAudio);
  entry.mucHasVideo = apSpeaker->mucHasVideo;
  entry.mVideo = WireVideo(apSpeaker->mVideo);
  return AutoSendPack(record);
}

// The request, answer and stop records share the same two fields, the caller as sender and the
// other user as target, so one template fills all three.
template <typename R>
roomkernel::ESendResult CMediaKernel::SendVoiceChat(std::uint64_t aui64UserId) {
  R record;
  record.mi64FromId = OwnId();
  record.mi64UserId = static_cast<std::int64_t>(aui64UserId);
  return AutoSendPack(record);
}

roomkernel::ESendResult CMediaKernel::RequestVoiceChat(std::uint64_t aui64UserId) {
  return SendVoiceChat<STRU_CL_CRS_VOICE_CHAT_RQ>(aui64UserId);
}

roomkernel::ESendResult CMediaKernel::AnswerVoiceChat(std::uint64_t aui64UserId) {
  return SendVoiceChat<STRU_CL_CRS_VOICE_CHAT_RS>(aui64UserId);
}

roomkernel::ESendResult CMediaKernel::StopVoiceChat(std::uint64_t aui64UserId) {
  return SendVoiceChat<STRU_CL_CRS_VOICE_CHAT_STOP_ID>(aui64UserId);
}

roomkernel::ESendResult CMediaKernel::ChangeAvs(std::uint32_t auiAvsIp, std::uint16_t ausPort) {
  STRU_ZELL_CL_CRS_USER_AVS_CHANGE_ID record;
  record.mi64UserId = OwnId();
  // The 32-bit address and the port are stored as given, without any conversion.
  record.muiAddress = auiAvsIp;
  record.musPort = ausPort;
  return AutoSendPack(record);
}
