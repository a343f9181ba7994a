// The room manager's mics, speakers and media servers: the user's requests,
// the room server's reports, and what they ask of the media manager.

#include <memory>
#include <string>
#include <utility>

#include "RoomKernel/IMediaKernel.h"
#include "client/model/QVAVSInfoItem.h"
#include "client/model/QVCurrentRoomItem.h"
#include "client/model/QVCurrentUserItem.h"
#include "client/model/QVMicInfoItem.h"
#include "client/model/QVPublicNoticeMessageItem.h"
#include "client/model/QVSession.h"
#include "client/platform/Log.h"
#include "client/services/room/QVRoomMediaPeer.h"
#include "client/services/room/QVRoomWebClientDelegate.h"
#include "client/services/room/QVRoomWebClientManager.h"

namespace qv {
namespace {

// The name of a mic's placeholder speaker once a manager closed the mic.
constexpr char kClosedMicName[] = "当前麦上无人";
// Powers that may not switch mics: up to 5, and exactly 254.
constexpr std::int32_t kHighestPowerWithoutSwitches = 5;
// ManageMicState refuses powers up to 5 (negatives included) and exactly 254; 6 to 253 and
// anything from 255 up may switch. Example: a temporary manager (4) is refused, a manager (6)
// allowed, the owner (254) refused.
constexpr std::int32_t kPowerThatMayNotManage = 254;
// Bits per pixel of the pictures the user sends.
constexpr std::uint16_t kSpeakerBitDepth = 24;
// The speaker record names nobody in particular as its target.
constexpr std::uint64_t kSpeakerToRoom = 0;
// The mic whose video switch is the room's.
constexpr std::int32_t kRoomVideoMic = 0;

// What became of a request the media kernel was asked to send.
bool sent(roomkernel::ESendResult result, const char* request) {
  // Every result other than kSendQueued is logged. Only kSendTooLong gets its own reason; any
  // other failure is logged as no room connection.
  if (result == roomkernel::kSendQueued) return true;
  Log("%s not sent: %s", request, result == roomkernel::kSendTooLong ? "too long" : "no room connection");
  return false;
}

}  // namespace

// True only while the user is on a mic and the media peer's speaker mic has this index. Callers
// use it so that a report about some other mic never stops the user's own speaking.
bool QVRoomWebClientManager::mediaSpeaksOn(std::int32_t micIndex) const {
  // Once the user has stopped, the room server's word that the mic is free
  // is only its answer, not another stop to send.
  if (!mIsOnMic) return false;
  // With no media peer, or no speaker mic set on it, the answer is false.
  const std::shared_ptr<QVMicInfoItem> speaking = mMedia != nullptr ? mMedia->speakerMicInfoItem() : nullptr;
  return speaking && speaking->micIndex() == micIndex;
}

// mMedia is checked when the posted task runs, not when it is posted, so a peer gone by then is
// simply skipped.
void QVRoomWebClientManager::postToMedia(std::function<void(QVRoomMediaPeer&)> call) {
  sessionPoster().post([call = std::move(call)](QVRoomWebClientManager& manager) {
    if (manager.mMedia != nullptr) call(*manager.mMedia);
  });
}

// Requests.

std::int32_t QVRoomWebClientManager::appleMic() {
  // An existing mic is answered as kMicRequested without sending anything. The order of checks
  // after that is guest, hidden, queue, then kernel.
  if (mIsOnMic) return kMicRequested;
  const std::shared_ptr<QVCurrentUserItem> self = currentUser();
  if (!self || self->isGuest()) return kMicGuest;
  if (self->isHermitState()) return kMicHidden;
  const std::shared_ptr<QVCurrentRoomItem> room = currentRoom();
  // The request is refused only once the queue already holds more than kMaxMicQueue users, so at
  // exactly kMaxMicQueue it is still sent.
  if (room && room->micOrderList().size() > kMaxMicQueue) return kMicQueueFull;
  // The atomic pointer is loaded once into a local, so the null check and the call use the same
  // pointer.
  IMediaKernel* const kernel = mMediaKernel.load();
  if (kernel == nullptr) return kMicNoKernel;
  // Every send failure, including one that is too long, is reported to the caller as kNoNetwork.
  return sent(kernel->ApplyMic(), "mic application") ? kMicRequested : kNoNetwork;
}

// No power check is made locally; any refusal must come from the room server.
bool QVRoomWebClientManager::manageMicWithUserID(std::int64_t userID, std::int32_t type, std::int32_t index) {
  IMediaKernel* const kernel = mMediaKernel.load();
  return kernel != nullptr && sent(kernel->ManageMic(static_cast<std::uint64_t>(userID), type, index), "mic management");
}

// Local flags and the media speaker are cleared before the kernel is asked. The user is therefore
// stopped locally even when the request is not sent, and the delegate is told later through the
// poster either way.
bool QVRoomWebClientManager::stopSpeak() {
  sessionPoster().post([](QVRoomWebClientManager& manager) {
    if (manager.mDelegate != nullptr) manager.mDelegate->OnStopSpeak();
  });
  mIsOnMic = false;
  mIsApplyMic = false;
  if (mMedia != nullptr) mMedia->stopSpeaker();
  IMediaKernel* const kernel = mMediaKernel.load();
  return kernel != nullptr && sent(kernel->StopSpeak(), "stop speaking");
}

// Builds the speaker record from the mic's stored audio and video settings and always declares
// both audio and video.
std::int32_t QVRoomWebClientManager::sendSpeakerInfoWithIndex(std::int32_t index) {
  // Any thread: the room only through its locked look-ups.
  const std::shared_ptr<QVCurrentRoomItem> room = currentRoom();
  const std::shared_ptr<QVMicInfoItem> mic = room ? room->micInfoItemWithMicIndex(index) : nullptr;
  if (!mic) return kSpeakerNoMic;
  RKN_STRU_SPEAKER_INFO speaker;
  speaker.mui64DestUserId = kSpeakerToRoom;
  speaker.mui64SpeakerId = static_cast<std::uint64_t>(mSession.currentUserID());
  speaker.mucMicIndex = static_cast<std::uint8_t>(index);
  speaker.mucHasAudio = 1;
  speaker.mucHasVideo = 1;
  speaker.mAudio.mucCodecType = mic->audioCodecType();
  speaker.mAudio.miSamplesPerSec = mic->audioSamplesPerSec();
  speaker.mAudio.musBitsPerSec = mic->audioBitsPerSec();
  speaker.mAudio.mucChannels = mic->audioChannels();
  speaker.mAudio.mucBitsPerSample = mic->audioBitsPerSample();
  speaker.mAudio.muiChannelId = mic->audioChannelID();
  speaker.mVideo.mucCodecType = mic->videoCodecType();
  speaker.mVideo.mucFps = mic->videoFramePerSecond();
  // Width and height are narrowed to 16 bits, so values above 65535 would wrap.
  speaker.mVideo.musWidth = static_cast<std::uint16_t>(mic->getMicCifigWidth());
  speaker.mVideo.musHeight = static_cast<std::uint16_t>(mic->getMicCifigHeight());
  speaker.mVideo.musBitDepth = kSpeakerBitDepth;
  speaker.mVideo.muiChannelId = mic->videoChannelID();
  IMediaKernel* const kernel = mMediaKernel.load();
  if (kernel == nullptr) return kNoNetwork;
  return sent(kernel->SendSpeakerInfo(&speaker), "speaker info") ? kSpeakerInfoSent : kNoNetwork;
}

// Power is checked before the network, so a user without power gets kMicNoPower even offline.
std::int32_t QVRoomWebClientManager::ManageMicState(std::uint8_t type, std::int32_t index, bool value) {
  const std::shared_ptr<QVCurrentUserItem> self = currentUser();
  const std::int32_t power = self ? self->power() : 0;
  if (power <= kHighestPowerWithoutSwitches || power == kPowerThatMayNotManage) return kMicNoPower;
  if (networkIsDown()) return kNoNetwork;
  IMediaKernel* const kernel = mMediaKernel.load();
  if (kernel == nullptr) return kNoNetwork;
  return sent(kernel->ControlMicState(type, index, value ? 1 : 0), "mic state") ? kMicRequested : kNoNetwork;
}

// Sends for every mic index from 0 to kMicCount-1, even after a failure. The result is the first
// answer that is not kMicRequested, or kMicRequested if every answer was. Example: with power 4
// each call gives kMicNoPower, and so does the whole.
std::int32_t QVRoomWebClientManager::ManageMicState(std::uint8_t type, bool value) {
  std::int32_t result = kMicRequested;
  for (std::int32_t index = 0; index < kMicCount; ++index) {
    const std::int32_t one = ManageMicState(type, index, value);
    if (result == kMicRequested) result = one;
  }
  return result;
}

// Fails without sending when there is no kernel or the room has no selected media server.
bool QVRoomWebClientManager::ChangeAvsNodify() {
  // A media-engine thread: the room only through its locked look-ups.
  IMediaKernel* const kernel = mMediaKernel.load();
  const std::shared_ptr<QVCurrentRoomItem> room = currentRoom();
  const std::shared_ptr<QVAVSInfoItem> server = room ? room->selectedAvsInfoItem() : nullptr;
  if (kernel == nullptr || !server) return false;
  return sent(kernel->ChangeAvs(static_cast<std::uint32_t>(server->avsIp()), server->voicePort()),
              "media-server change");
}

// Starts one round-trip measurement per listed server, tagged with the room's id; nothing happens
// without a room or a media peer.
void QVRoomWebClientManager::getAllAvsNetDelay() {
  const std::shared_ptr<QVCurrentRoomItem> room = currentRoom();
  if (!room || mMedia == nullptr) return;
  for (const std::shared_ptr<QVAVSInfoItem>& server : room->avsInfoList()) {
    mMedia->CalcRTTAvs(server->avsInet_aton(), server->voicePort(), room->ID());
  }
}

void QVRoomWebClientManager::OnCalcTRR(std::shared_ptr<QVAVSInfoItem> server) {
  // The server item is moved into the task, and the delegate receives it on the posted thread.
  post([server = std::move(server)](QVRoomWebClientManager& manager) {
    if (manager.mDelegate != nullptr) manager.mDelegate->OnCalcTRR(server);
  });
}

void QVRoomWebClientManager::OnNetworkLostRateWithMicIndex(std::int32_t micIndex) {
  post([micIndex](QVRoomWebClientManager& manager) {
    if (manager.mDelegate != nullptr) manager.mDelegate->OnNetworkLostRateWithMicIndex(micIndex);
  });
}

// The room server's reports.

void QVRoomWebClientManager::OnMicOrderList(const std::vector<std::int64_t>& userIDs) {
  // Replaces the whole queue and keeps the server's order. Example: ids [7, 9, 3], where 9 has
  // left, become the queue [7, 3].
  const std::shared_ptr<QVCurrentRoomItem> room = currentRoom();
  if (!room) return;
  QVCurrentRoomItem::UserList queue;
  for (const std::int64_t id : userIDs) {
    // Someone who is not (or no longer) in the room does not wait here.
    if (std::shared_ptr<QVUserItem> user = room->userItemWithId(id)) queue.push_back(std::move(user));
  }
  room->setMicOrderList(std::move(queue));
  if (mDelegate != nullptr) mDelegate->OnMicOrderList();
}

void QVRoomWebClientManager::OnMicItem(std::uint8_t index, std::uint8_t supportVideo, std::uint16_t micState,
                                       std::uint16_t timeLen, std::int64_t managerUserID, std::uint32_t speakTime,
                                       const RKN_STRU_AUDIO_CONFIG& audioConfig,
                                       const RKN_STRU_VIDEO_CONFIG& videoConfig) {
  // Out-of-range indexes are dropped before any item is built, so the room only ever holds mics
  // from 0 to kMicCount-1.
  if (index >= kMicCount) {
    Log("mic %u ignored: a room has mics 0 to %d", static_cast<unsigned>(index), kMicCount - 1);
    return;
  }
  const std::shared_ptr<QVCurrentRoomItem> room = currentRoom();
  if (!room) return;
  // speakTime is narrowed to int for the item.
  const std::shared_ptr<QVMicInfoItem> mic =
      QVMicInfoItem::initWithMicIndex(index, supportVideo != 0, micState, timeLen, managerUserID,
                                      static_cast<int>(speakTime), &mSession);
  mic->setVideoCodecType(videoConfig.mucCodecType);
  mic->setVideoSizeType(videoConfig.mucSizeType);
  mic->setVideoBandWidth(videoConfig.muiBandwidth);
  mic->setVideoFramePerSecond(videoConfig.mucFps);
  mic->setAudioCodecType(audioConfig.mucCodecType);
  mic->setAudioSamplesPerSec(audioConfig.miSamplesPerSec);
  mic->setAudioChannels(audioConfig.mucChannels);
  mic->setAudioBitsPerSec(audioConfig.musKbps);
  mic->setAudioBitsPerSample(audioConfig.mucBitsPerSample);
  room->addMicInfoItem(mic);
  // The media peer is asked to create the mic only after the room holds its item.
  postToMedia([index](QVRoomMediaPeer& media) { media.createAvsMicWithNumber(index); });
}

void QVRoomWebClientManager::OnMicCount() {
  // Only the delegate is told here; the 0 is passed as is.
  if (mDelegate != nullptr) mDelegate->OnMicList(0);
}

// Example: mic 2 is held by user 5 and the report names speaker 8, so 8 is placed and media opens
// mic 2. If the current user was 5 and was speaking on mic 2, that speaking is stopped first. The
// same report of 8 again shows a placeholder, and media closes mic 2.
void QVRoomWebClientManager::OnDstUserID(std::int64_t /*dstUserID*/, std::int64_t speakerID, std::uint8_t micIndex,
                                         const RKN_STRU_VIDEO_INFO& videoInfo, const RKN_STRU_AUDIO_INFO& audioInfo) {
  if (micIndex >= kMicCount) return;
  const std::shared_ptr<QVCurrentRoomItem> room = currentRoom();
  const std::shared_ptr<QVMicInfoItem> mic = room ? room->micInfoItemWithMicIndex(micIndex) : nullptr;
  if (!mic) {
    Log("speaker of mic %u ignored: the room has not listed that mic", static_cast<unsigned>(micIndex));
    return;
  }
  const std::int64_t self = mSession.currentUserID();
  const std::shared_ptr<QVUserItem> current = mic->speakerUserItem();
  // An id of 0 from the session means no current user, so it never counts as speaking.
  const bool selfWasSpeaking = self != 0 && current && current->ID() == self;
  // Id 0 is nobody.
  const std::shared_ptr<QVUserItem> speaker = speakerID != 0 ? room->userItemWithId(speakerID) : nullptr;

  if (speaker && !(current && current->ID() == speaker->ID())) {
    speaker->setMicIndex(micIndex);
    // When the new speaker is the current user, nothing is stopped.
    if (selfWasSpeaking && speaker->ID() != self && mediaSpeaksOn(micIndex)) stopSpeak();
    room->addSpeakerItem(speaker);
    speaker->setVideoInfo(videoInfo);
    speaker->setAudioInfo(audioInfo);
    postToMedia([micIndex](QVRoomMediaPeer& media) { media.openAvsMicWithIndexNum(micIndex); });
    return;
  }
  // Nobody in the room, or a repeat of the one already there: the mic is
  // free.
  if (selfWasSpeaking && mediaSpeaksOn(micIndex)) stopSpeak();
  // This placeholder is named kNobodyName, unlike the kClosedMicName one placed when a manager
  // closes a mic.
  auto nobody = std::make_shared<QVUserItem>(&mSession);
  nobody->setMicIndex(micIndex);
  nobody->setName(QVMicInfoItem::kNobodyName);
  room->addSpeakerItem(std::move(nobody));
  postToMedia([micIndex](QVRoomMediaPeer& media) { media.closeAvsMicWithNum(micIndex); });
}

void QVRoomWebClientManager::OnSpeakerList() {
  if (mDelegate != nullptr) mDelegate->OnSpeakerList();
}

void QVRoomWebClientManager::OnApplyMicRs(std::uint8_t result) {
  // Any answer but 0 is the user's place in the queue.
  if (result != 0) {
    if (const std::shared_ptr<QVCurrentRoomItem> room = currentRoom()) {
      room->sendPrivateTipMessage("你的上麦请求已经被接受，你现在位置是" + std::to_string(result));
    }
    // An answer of 0 sends no tip and leaves mIsApplyMic as it was.
    mIsApplyMic = true;
  }
  if (mDelegate != nullptr) mDelegate->OnApplyMicRs(result);
}

void QVRoomWebClientManager::OnBeginSpeak(std::uint8_t micIndex) {
  // The flags are set before the mic lookup, so an unknown index still marks the user as on mic
  // but starts no media.
  mIsOnMic = true;
  mIsApplyMic = false;
  const std::shared_ptr<QVCurrentRoomItem> room = currentRoom();
  const std::shared_ptr<QVMicInfoItem> mic = room ? room->micInfoItemWithMicIndex(micIndex) : nullptr;
  if (!mic) return;
  // The speaker mic is set at once so mediaSpeaksOn sees it immediately, while startSpeaker runs
  // later through the poster.
  if (mMedia != nullptr) mMedia->setSpeakerMicInfoItem(mic);
  postToMedia([mic](QVRoomMediaPeer& media) { media.startSpeaker(mic); });
  if (mDelegate != nullptr) mDelegate->OnBeginSpeak(micIndex);
}

void QVRoomWebClientManager::OnGiveMic(std::int64_t /*firstUserID*/, std::int64_t /*secondUserID*/) {}

void QVRoomWebClientManager::OnMicTimeChanged(std::int64_t operatorID, std::uint8_t index, std::uint32_t minute) {
  if (mDelegate == nullptr) return;
  // This notice goes to the public chat, unlike the private-chat notices elsewhere in these files.
  mDelegate->OnPublicChatNotify(QVPublicNoticeMessageItem::initWithManagerID(
      operatorID, 0, QVPublicNoticeMessageItem::kManagerDid,
      "将" + std::to_string(index) + "麦的麦时修改为：" + std::to_string(minute) + "分钟。", &mSession));
}

void QVRoomWebClientManager::OnManageMicStateNotify(std::int64_t operatorID, std::uint8_t index, std::uint8_t type,
                                                    bool state) {
  Log("mic state: mic %u, type %u, %s, by %lld", static_cast<unsigned>(index), static_cast<unsigned>(type),
      state ? "on" : "off", static_cast<long long>(operatorID));
  const std::shared_ptr<QVCurrentRoomItem> room = currentRoom();
  // Every report is logged, even for a missing room or an unknown type; any type other than video
  // and audio stops after the log.
  if (!room) return;
  std::int32_t noticeType = 0;
  std::string text;
  if (type == kMicStateVideo) {
    // Every mic's video state is stored, but only mic 0 goes on to tell the delegate and the room.
    room->setVideoOpenState(state, index);
    // The first mic's video switch is the room's; the others are not told.
    if (index != kRoomVideoMic) return;
    if (mDelegate != nullptr) mDelegate->OnManageMicStateNotify(state);
    room->setOpenVideo(state);
    noticeType = QVPublicNoticeMessageItem::kManagerSaid;
    text = state ? "开启了视频功能！" : "关闭了视频功能！";
  } else if (type == kMicStateAudio) {
    room->setMicOpenState(state, index);
    noticeType = QVPublicNoticeMessageItem::kPlainText;
    if (state) {
      text = std::to_string(index) + "麦已经被打开！";
    } else {
      // Closing a mic puts a kClosedMicName placeholder on it as its speaker.
      auto nobody = std::make_shared<QVUserItem>(&mSession);
      nobody->setMicIndex(index);
      nobody->setName(kClosedMicName);
      room->addSpeakerItem(std::move(nobody));
      text = std::to_string(index) + "麦已经被关闭！";
      // The user's own speaking is stopped only if the media peer is speaking on the closed mic.
      if (mediaSpeaksOn(index)) stopSpeak();
      if (mDelegate != nullptr) mDelegate->OnSpeakerList();
    }
  } else {
    return;
  }
  if (mDelegate != nullptr) {
    mDelegate->OnPrivateChatNotify(
        QVPublicNoticeMessageItem::initWithManagerID(operatorID, 0, noticeType, text, &mSession));
  }
}

void QVRoomWebClientManager::OnAVSChangedType(std::uint32_t /*type*/, const std::vector<QVAvsEntry>& avsList) {
  const std::shared_ptr<QVCurrentRoomItem> room = currentRoom();
  if (!room) return;
  QVCurrentRoomItem::AvsList servers;
  servers.reserve(avsList.size());
  for (const QVAvsEntry& entry : avsList) {
    // The address is narrowed to a 32-bit signed value for the item.
    servers.push_back(QVAVSInfoItem::initWithName(entry.name, static_cast<std::int32_t>(entry.address), entry.port));
  }
  // The list is replaced as a whole, not merged with the one before.
  room->setAvsInfoList(std::move(servers));
  if (mDelegate != nullptr) mDelegate->OnAVSChangedType();
  // Even an empty list asks for a join: the media manager decides.
  postToMedia([](QVRoomMediaPeer& media) { media.createAvsMeaia(); });
}

}  // namespace qv
