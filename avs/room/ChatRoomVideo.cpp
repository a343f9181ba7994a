/*
 * Implements the room object behind the flat interface: one endpoint shared by the connection, the
 * probes, up to kMicCount receiving mics and kDeviceCount send devices, with mLock guarding the
 * calls that take it. OpenAvs binds the endpoint to a random port. A join through
 * OpenAvsWithServer, OpenAvsWithSession or ConnectAvs then binds the send devices to the room, and
 * CloseAvs tears everything down; the destructor runs it too. Each mic pairs a slot holding its
 * audio and video configuration with a CMicrophone for its received streams. BeginSpeak sends
 * through device 0 with the speaking mic's slot configuration, and only one mic speaks at a time.
 * Engine and connection events return through the static OnEngineEvent into RouteEvent, which
 * passes them to the host callback held under the separate mEventLock.
 */
#include "avs/room/ChatRoomVideo.h"

#include <cstring>

#include "avs/base/Clock.h"
#include "avs/base/Log.h"
#include "avs/config/MediaConfig.h"
#include "avs/session/EndPoint.h"

namespace avs {
namespace {

// Media kinds told to the server in a receive-state change; they differ from ReopenMicChannel's
// kinds, where 0 is audio and 1 is video.
constexpr std::int32_t kAudioMediaKind = 1;
constexpr std::int32_t kVideoMediaKind = 2;
// Longest server text OpenAvsWithSession accepts: a 19-character text passes, a 20-character one
// is refused.
constexpr std::uint32_t kMaxServerText = 19;

// A zero user id, a null server text or port 0 fails the call before any lock is taken; an empty
// server text still passes.
bool ValidServer(std::uint64_t aui64UserId, const char* apServer, std::uint16_t ausPort) {
  return aui64UserId != 0 && apServer != nullptr && ausPort != 0;
}

}  // namespace

// A null local address is kept as empty text, and CreateEndPoint turns empty text back into null
// for the endpoint. The room's generator is seeded here and reseeded on each OpenAvs and CloseAvs.
CChatRoomVideo::CChatRoomVideo(const SEnv& aEnv, const char* apLocalAddress)
    : mEnv(aEnv),
      mstrLocalAddress(apLocalAddress == nullptr ? "" : apLocalAddress),
      mRandom(TickCount32(*aEnv.mpClock)),
      mConnection(aEnv),
      mProbes(aEnv),
      mParser(*aEnv.mpLog) {
  // Each device draws its stream ids from a generator of its own seeded by
  // the system: the room's generator follows the tick count (it only picks
  // ports), so two engines started on one tick would speak under the same
  // ids, and anyone knowing the time could compute them.
  for (auto& device : mDevices) device = std::make_unique<CSendDevice>(mEnv);
}

// Closing at destruction runs the full teardown of CloseAvs on the process-wide object when the
// program exits.
CChatRoomVideo::~CChatRoomVideo() { CloseAvs(); }

// ---------------------------------------------------------------------
// Opening, joining and closing

void CChatRoomVideo::CreateEndPoint() {
  // The endpoint is made once and kept across calls until CloseAvs releases it, so a second call
  // reuses it; the probes are pointed at the endpoint only when it is made.
  if (mpEndPoint) return;
  mpEndPoint = std::make_unique<CEndPoint>(
      mEnv, mstrLocalAddress.empty() ? nullptr : mstrLocalAddress.c_str(), &mRtcpContinuity);
  mProbes.SetEndPoint(mpEndPoint.get());
}

// Both the endpoint and the connection deliver their events to OnEngineEvent with this object as
// context; the endpoint must already exist.
void CChatRoomVideo::RegisterRouting() {
  mpEndPoint->SetEventCallBack(&CChatRoomVideo::OnEngineEvent, this);
  mConnection.SetEventCallBack(&CChatRoomVideo::OnEngineEvent, this);
}

// Without a room id, as from OpenAvs, the devices are bound to the endpoint only; with one they
// are also bound to that room.
void CChatRoomVideo::AttachDevices(const std::uint64_t* apRoomId) {
  for (auto& device : mDevices) {
    if (apRoomId == nullptr) {
      device->Attach(mpEndPoint.get());
    } else {
      device->Attach(mpEndPoint.get(), *apRoomId);
    }
  }
}

bool CChatRoomVideo::OpenAvs() {
  // The banner is printed before the lock, on every call, even when already open.
  LogLine(*mEnv.mpLog, "%s", kBanner);
  CAutoLock lock(&mLock);
  // A second OpenAvs while open returns true without rebinding.
  if (mbOpen) return true;
  CreateEndPoint();
  // mbOpen is set before binding because CloseAvs returns at once when it is false; on a failed
  // bind the CloseAvs below can then release the new endpoint.
  mbOpen = true;
  mRandom.Seed(TickCount32(*mEnv.mpClock));
  bool bound = false;
  for (int attempt = 0; attempt < kPortTries && !bound; ++attempt) {
    // Each try picks a port in [kFirstPort, kFirstPort + kPortRange); at most kPortTries ports are
    // tried.
    const auto port = static_cast<std::uint16_t>(kFirstPort + mRandom.Rand() % kPortRange);
    bound = mpEndPoint->Open(port);
  }
  if (!bound) {
    // CloseAvs takes mLock again while this call holds it, so mLock must let the same thread lock
    // it twice.
    CloseAvs();
    return false;
  }
  RegisterRouting();
  AttachDevices(nullptr);
  return true;
}

void CChatRoomVideo::ConfigureJoined(std::int32_t aiMode, std::uint64_t aui64UserId, std::uint64_t aui64RoomId) {
  // Settings the host gave before the endpoint existed (peer switch, transfer tunables, config
  // flags, token) are pushed to it here, so they take effect at each join made through
  // OpenAvsWithServer or OpenAvsWithSession.
  mbOpen = true;
  mpEndPoint->SetPeerSwitch(mucPeerSwitch);
  mpEndPoint->SetTransferTunables(muiTunableFirst, muiTunableSecond);
  mpEndPoint->Configure(static_cast<std::uint8_t>(aiMode), mucConfigFirst, mucConfigSecond, mConnection.GetToken(),
                        aui64UserId, aui64RoomId);
  AttachDevices(&aui64RoomId);
}

bool CChatRoomVideo::OpenAvsWithServer(std::uint64_t aui64UserId, const char* apServer, std::uint16_t ausPort,
                                       const STRU_PROXY_INFO* apProxy, std::int32_t aiMode,
                                       std::uint64_t aui64RoomId) {
  if (!ValidServer(aui64UserId, apServer, ausPort)) return false;
  CAutoLock lock(&mLock);
  // Unlike OpenAvs, this call fails when already open rather than returning true.
  if (mbOpen) return false;
  CreateEndPoint();
  // The routing is in place before the join, so its answer reaches the
  // host.
  RegisterRouting();
  if (!mConnection.OpenAndJoin(mpEndPoint.get(), aui64UserId, aui64RoomId, apServer, ausPort, apProxy)) {
    mbOpen = true;  // so that closing releases what the attempt left
    CloseAvs();
    return false;
  }
  ConfigureJoined(aiMode, aui64UserId, aui64RoomId);
  return true;
}

bool CChatRoomVideo::OpenAvsWithSession(std::uint64_t aui64UserId, const char* apServer, std::uint16_t ausPort,
                                        std::int32_t aiMode, std::uint64_t aui64RoomId) {
  if (!ValidServer(aui64UserId, apServer, ausPort)) return false;
  CAutoLock lock(&mLock);
  // Needs an endpoint from an earlier OpenAvs or join; a server text longer than kMaxServerText
  // characters is refused before the connection is asked.
  if (!mpEndPoint || std::strlen(apServer) > kMaxServerText) return false;
  // On failure nothing is undone and mbOpen keeps its value.
  if (!mConnection.Attach(mpEndPoint.get(), aui64UserId, aui64RoomId, apServer, ausPort)) return false;
  ConfigureJoined(aiMode, aui64UserId, aui64RoomId);
  return true;
}

bool CChatRoomVideo::ConnectAvs(std::uint64_t aui64UserId, const char* apServer, std::uint16_t ausPort,
                                const STRU_PROXY_INFO* apProxy, std::int32_t /*aiMode*/,
                                std::uint64_t aui64RoomId) {
  if (!ValidServer(aui64UserId, apServer, ausPort)) return false;
  CAutoLock lock(&mLock);
  // Before OpenAvs there is no endpoint to join with.
  if (!mbOpen || !mpEndPoint) return false;
  // The mode is not used and ConfigureJoined is not run on this path, so the stored tunables and
  // flags are not pushed here.
  if (!mConnection.Join(mpEndPoint.get(), aui64UserId, apServer, ausPort, apProxy, aui64RoomId)) return false;
  // The join made the room session; the send devices announce their media
  // to it (a capability change names the session it changes).
  AttachDevices(&aui64RoomId);
  return true;
}

bool CChatRoomVideo::SetAvsToken(std::uint32_t auiToken) {
  // Kept in the connection without mLock; the endpoint receives the token at the next
  // ConfigureJoined.
  mConnection.SetToken(auiToken);
  return true;
}

bool CChatRoomVideo::SetAvsTokenWithName(std::uint32_t auiToken, const char* apName, std::int32_t aiValue) {
  mConnection.SetLoginName(auiToken, apName, static_cast<std::uint32_t>(aiValue));
  return true;
}

bool CChatRoomVideo::CloseAvs() {
  CAutoLock lock(&mLock);
  // Text-config mode ends on every close, even when nothing is open, so configs set afterwards are
  // accepted again.
  mbConfigsFromText = false;
  // When not open, mics, slots and the event callback stay in place.
  if (!mbOpen) return true;
  mConnection.AliveConnectStop();
  if (mpEndPoint) mpEndPoint->StopProcess();
  // The endpoint is stopped: the reset sends no leave.
  mConnection.Disconnect();
  mProbes.Clear();
  // Devices are closed and mics detached while the endpoint still exists, since both were attached
  // to it; the endpoint is released only afterwards.
  for (auto& device : mDevices) device->Close();
  for (auto& mic : mMics) {
    if (mic) mic->Detach();
  }
  if (mpEndPoint) {
    mpEndPoint->Close();
    mpEndPoint.reset();
  }
  mbOpen = false;
  miSpeakingMic = -1;
  miOtherOpenMics = 0;
  mRandom.Seed(TickCount32(*mEnv.mpClock));
  {
    // The callback pair is cleared under mEventLock, so RaiseToHost on an engine thread reads
    // either the old pair or nulls, never a mix; an event already copied out can still reach the
    // old callback.
    std::lock_guard<std::mutex> eventLock(mEventLock);
    mpEventCallback = nullptr;
    mpEventUser = nullptr;
  }
  // Slots and mics are released last, after the detach above; a later CreateMic starts from empty.
  for (auto& slot : mSlots) slot.reset();
  for (auto& mic : mMics) mic.reset();
  return true;
}

// ---------------------------------------------------------------------
// Mics

bool CChatRoomVideo::Exists(std::uint32_t auiMic) const {
  // A mic counts as present only when both its slot and its CMicrophone exist; the bound check
  // comes first, so the arrays are never indexed out of range.
  return auiMic < kMicCount && mSlots[auiMic] && mMics[auiMic];
}

bool CChatRoomVideo::CreateMic(std::uint32_t auiMic) {
  CAutoLock lock(&mLock);
  // An existing slot or mic at the index makes the call fail, so creating twice needs a DeleteMic
  // in between.
  if (auiMic >= kMicCount || mSlots[auiMic] || mMics[auiMic]) return false;
  mSlots[auiMic] = std::make_unique<STRU_MIC_SLOT>();
  mMics[auiMic] = std::make_unique<CMicrophone>(auiMic, mEnv);
  // In text-config mode the new slot is filled from the parsed text; otherwise it waits for
  // SetMicAudioConf and SetMicVideoConf.
  if (mbConfigsFromText) {
    // Whatever a block lacks stays zero.
    mParser.GetAudioConfig(auiMic, mSlots[auiMic]->mAudio);
    mParser.GetVideoConfig(auiMic, mSlots[auiMic]->mVideo);
  }
  return true;
}

bool CChatRoomVideo::DeleteMic(std::uint32_t auiMic) {
  CAutoLock lock(&mLock);
  // Succeeds when either half exists, so a half-made mic can still be removed.
  if (auiMic >= kMicCount || (!mSlots[auiMic] && !mMics[auiMic])) return false;
  mSlots[auiMic].reset();
  // Deleting the speaking mic also stops the send on device 0.
  if (miSpeakingMic == static_cast<std::int32_t>(auiMic)) {
    miSpeakingMic = -1;
    mDevices[0]->StopSpeak();
  }
  mMics[auiMic].reset();
  return true;
}

bool CChatRoomVideo::SetMicAudioConf(std::uint32_t auiMic, const STRU_AUDIO_CONFIG* apConfig) {
  CAutoLock lock(&mLock);
  // In text-config mode every call returns true, even with a null config, and changes nothing.
  if (mbConfigsFromText) return true;
  if (apConfig == nullptr) {
    LogLine(*mEnv.mpLog, "CChatRoomVideo::SetMicAudioConf 地址无效。");
    return false;
  }
  // Only the slot is needed, so a config can be set before the mic is opened.
  if (auiMic >= kMicCount || !mSlots[auiMic]) return false;
  // An unknown codec leaves the configuration all zero.
  STRU_AUDIO_CONFIG_EX config;
  ToEngineFormat(*apConfig, config);
  mSlots[auiMic]->mAudio = config;
  return true;
}

bool CChatRoomVideo::SetMicVideoConf(std::uint32_t auiMic, const STRU_VIDEO_CONFIG* apConfig) {
  CAutoLock lock(&mLock);
  if (mbConfigsFromText) return true;
  if (apConfig == nullptr || auiMic >= kMicCount || !mSlots[auiMic]) return false;
  STRU_VIDEO_CONFIG_EX config;
  ToEngineFormat(*apConfig, config);
  mSlots[auiMic]->mVideo = config;
  return true;
}

bool CChatRoomVideo::GetMicAudioConf(std::uint32_t auiMic, STRU_AUDIO_CONFIG* apConfig) {
  CAutoLock lock(&mLock);
  if (auiMic >= kMicCount || !mSlots[auiMic]) return false;
  STRU_AUDIO_CONFIG config;
  // The conversion goes into a local first; when a null out pointer or a failed conversion skips
  // the copy, the result is still true and *apConfig is unchanged.
  if (apConfig != nullptr && ToHostFormat(mSlots[auiMic]->mAudio, config)) *apConfig = config;
  return true;
}

bool CChatRoomVideo::GetMicVideoConf(std::uint32_t auiMic, STRU_VIDEO_CONFIG* apConfig) {
  CAutoLock lock(&mLock);
  if (auiMic >= kMicCount || !mSlots[auiMic]) return false;
  STRU_VIDEO_CONFIG config;
  if (apConfig != nullptr && ToHostFormat(mSlots[auiMic]->mVideo, config)) *apConfig = config;
  return true;
}

bool CChatRoomVideo::SetMicAudioInfo(std::uint32_t auiMic, const STRU_AUDIO_INFO* apInfo) {
  CAutoLock lock(&mLock);
  if (apInfo == nullptr || !Exists(auiMic)) return false;
  // The user's own mic receives nothing while the user speaks on it, save
  // mic 0.
  if (miSpeakingMic == static_cast<std::int32_t>(auiMic) && auiMic != 0) return false;
  STRU_AUDIO_INFO_EX stream;
  ToEngineFormat(*apInfo, stream);
  return mMics[auiMic]->SetAudioStream(stream);
}

bool CChatRoomVideo::SetMicVideoInfo(std::uint32_t auiMic, const STRU_VIDEO_INFO* apInfo) {
  CAutoLock lock(&mLock);
  if (apInfo == nullptr || !Exists(auiMic)) return false;
  STRU_VIDEO_INFO_EX stream;
  ToEngineFormat(*apInfo, stream);
  return mMics[auiMic]->SetVideoStream(stream);
}

bool CChatRoomVideo::OpenMic(std::uint32_t auiMic, VideoShowCallBack apVideoShow, void* apVideoUser,
                             AudioShowCallBack apAudioShow, void* apAudioUser) {
  CAutoLock lock(&mLock);
  if (!mbOpen) {
    LogLine(*mEnv.mpLog, "CChatRoomVideo::OpenMic 不能在打开前调用。");
    return false;
  }
  if (!Exists(auiMic)) {
    LogLine(*mEnv.mpLog, "CChatRoomVideo::OpenMic 指定的麦:%u 不存在。\n", auiMic);
    return false;
  }
  CMicrophone& mic = *mMics[auiMic];
  // The callbacks stay set even if Attach below fails.
  mic.SetAudioShowCallBack(apAudioShow, apAudioUser);
  mic.SetVideoShowCallBack(apVideoShow, apVideoUser);
  std::string server;
  std::uint16_t port = 0;
  // The mic is attached to the server and port the connection currently uses.
  mConnection.CurrentServer(&server, &port);
  if (!mic.Attach(mpEndPoint.get(), server, port)) return false;
  if (auiMic != 0) {
    // Several speakers at once: the own voice detection turns stricter.
    if (miOtherOpenMics++ >= 1) mDevices[0]->SetVoiceDetectionMode(2);
  }
  return true;
}

bool CChatRoomVideo::CloseMic(std::uint32_t auiMic) {
  CAutoLock lock(&mLock);
  if (!Exists(auiMic)) {
    LogLine(*mEnv.mpLog, "CChatRoomVideo::CloseMic 指定的麦:%u 不存在。\n", auiMic);
    return false;
  }
  // Closing the speaking mic also stops the send on device 0.
  if (miSpeakingMic == static_cast<std::int32_t>(auiMic)) {
    miSpeakingMic = -1;
    mDevices[0]->StopSpeak();
  }
  mMics[auiMic]->Detach();
  // This mirrors OpenMic. Going from 2 to 1 gives 2 <= 2 and restores mode 0; going from 3 to 2
  // gives 3 <= 2, false, so mode 2 stays. The > 0 check keeps the count from dropping below zero.
  if (auiMic != 0 && miOtherOpenMics > 0) {
    if (miOtherOpenMics-- <= 2) mDevices[0]->SetVoiceDetectionMode(0);
  }
  return true;
}

// Local receiving changes only for an existing mic. Unless abLocalOnly is set, the server is told
// in any case: a missing mic goes with channel id 0 and the result is false.
bool CChatRoomVideo::SetRecvState(std::uint32_t auiMic, bool abAudio, bool abReceive, bool abLocalOnly) {
  CAutoLock lock(&mLock);
  bool result = false;
  std::uint32_t channelId = 0;
  if (Exists(auiMic)) {
    CMicrophone& mic = *mMics[auiMic];
    if (abAudio) {
      mic.SetAudioReceiving(abReceive);
    } else {
      mic.SetVideoReceiving(abReceive);
    }
    channelId = static_cast<std::uint32_t>(abAudio ? mic.AudioChannelId() : mic.VideoChannelId());
    result = true;
  }
  if (!abLocalOnly) {
    mConnection.ChangeUserRecvState(auiMic, channelId, abAudio ? kAudioMediaKind : kVideoMediaKind,
                                    abReceive ? 1 : 0);
  }
  return result;
}

bool CChatRoomVideo::SetMicAudioRecvState(std::uint32_t auiMic, bool abReceive, bool abLocalOnly) {
  return SetRecvState(auiMic, true, abReceive, abLocalOnly);
}

bool CChatRoomVideo::SetMicVideoRecvState(std::uint32_t auiMic, bool abReceive, bool abLocalOnly) {
  return SetRecvState(auiMic, false, abReceive, abLocalOnly);
}

bool CChatRoomVideo::ReopenMicChannel(std::uint32_t auiMic, std::int32_t aiKind, std::int32_t /*aiIgnored*/) {
  CAutoLock lock(&mLock);
  // Kind 0 reopens audio and kind 1 video; any other kind fails.
  if (!Exists(auiMic) || (aiKind != 0 && aiKind != 1)) return false;
  if (aiKind == 1) {
    mMics[auiMic]->ReopenVideoChannel();
  } else {
    mMics[auiMic]->ReopenAudioChannel();
  }
  return true;
}

bool CChatRoomVideo::SetMicHasVideo(std::uint32_t auiMic, bool abHasVideo) {
  CAutoLock lock(&mLock);
  if (auiMic >= kMicCount || !mSlots[auiMic]) return false;
  const std::uint8_t flag = abHasVideo ? 1 : 0;
  // Only a change from 1 to 0 counts; setting 0 again, or going from 0 to 1, leaves sending as it
  // is.
  const bool withdrawn = mSlots[auiMic]->mbyHasVideo == 1 && flag == 0;
  mSlots[auiMic]->mbyHasVideo = flag;
  if (withdrawn && miSpeakingMic == static_cast<std::int32_t>(auiMic)) mDevices[0]->StopSendVideo();
  return true;
}

std::int32_t CChatRoomVideo::SetMicConfigText(const char* apText, std::int32_t* apMicCount, char* apBig) {
  CAutoLock lock(&mLock);
  if (apText == nullptr) return 0;
  // A failed parse turns text-config mode off, so the per-mic setters accept configs again. Mics
  // created before this call keep their slots; only later CreateMic calls read the text.
  mbConfigsFromText = mParser.SetText(apText, apMicCount, apBig);
  return mbConfigsFromText ? 1 : 0;
}

// ---------------------------------------------------------------------
// Speaking and the own streams

void CChatRoomVideo::SilenceMic(std::uint32_t auiMic) {
  // A stream without a channel id removes the mic's session and channels.
  mMics[auiMic]->SetAudioStream(STRU_AUDIO_INFO_EX{});
}

// Mic 0 is skipped; only mics 1 and up switch delay mode.
void CChatRoomVideo::SetLowDelay(bool abOn) {
  for (std::uint32_t mic = 1; mic < kMicCount; ++mic) {
    if (mMics[mic]) mMics[mic]->SetLowDelay(abOn);
  }
}

bool CChatRoomVideo::BeginSpeak(std::uint32_t auiMic) {
  CAutoLock lock(&mLock);
  if (!mbOpen) {
    LogLine(*mEnv.mpLog, "CChatRoomVideo::BeginSpeak  在打开前不能调用这个接口。");
    return false;
  }
  // Only one mic speaks at a time: a second BeginSpeak fails until StopSpeak, CloseMic, DeleteMic
  // or CloseAvs sets miSpeakingMic back to -1.
  if (!Exists(auiMic) || miSpeakingMic != -1) {
    LogLine(*mEnv.mpLog, "CChatRoomVideo::BeginSpeak 麦：%u可能不存在，当前发言的麦%d。\n", auiMic, miSpeakingMic);
    return false;
  }
  // The mic's own received audio is removed before sending starts on it.
  SilenceMic(auiMic);
  const STRU_MIC_SLOT& slot = *mSlots[auiMic];
  // The video config is passed only when the slot's has-video flag is set; otherwise device 0 gets
  // no video config.
  if (!mDevices[0]->BeginSpeak(slot.mAudio, slot.mbyHasVideo != 0 ? &slot.mVideo : nullptr)) {
    LogLine(*mEnv.mpLog, "CChatRoomVideo::BeginSpeak 麦：%u打开麦失败，当前发言的麦%d。\n", auiMic, miSpeakingMic);
    return false;
  }
  SetLowDelay(true);
  miSpeakingMic = static_cast<std::int32_t>(auiMic);
  return true;
}

bool CChatRoomVideo::StopSpeak() {
  CAutoLock lock(&mLock);
  // Both the not-open case and the nobody-speaking case log the same line and fail.
  if (!mbOpen || miSpeakingMic == -1) {
    LogLine(*mEnv.mpLog, "CChatRoomVideo::StopSpeak  在打开前不能调用这个接口 !");
    return false;
  }
  if (!mDevices[0]->StopSpeak()) {
    LogLine(*mEnv.mpLog, "CChatRoomVideo::StopSpeak  停止发言失败 !");
    return false;
  }
  // After speaking on a mic other than 0, the low delay of mics 1 and up is switched off; after
  // speaking on mic 0, that mic's stream is cleared again if it still exists.
  if (miSpeakingMic != 0) {
    SetLowDelay(false);
  } else if (mMics[0]) {
    SilenceMic(0);
  }
  LogLine(*mEnv.mpLog, "CChatRoomVideo::StopSpeak  停止发言11 !");
  miSpeakingMic = -1;
  return true;
}

bool CChatRoomVideo::PrepareSendDevice(std::uint32_t auiMic) {
  CAutoLock lock(&mLock);
  // No speaking mic is recorded and there is no one-speaker check; the device used is the one with
  // the mic's index.
  if (!mbOpen || !Exists(auiMic)) return false;
  SilenceMic(auiMic);
  const STRU_MIC_SLOT& slot = *mSlots[auiMic];
  const bool prepared =
      mDevices[auiMic]->Prepare(slot.mAudio, slot.mbyHasVideo != 0 ? &slot.mVideo : nullptr);
  if (auiMic != 0) SetLowDelay(true);
  return prepared;
}

bool CChatRoomVideo::OpenLocalVideo(const char* /*apDeviceName*/, std::int32_t /*aiNameLength*/,
                                    std::uint32_t auiMic, std::int32_t aiChannelSlot) {
  CAutoLock lock(&mLock);
  if (!mbOpen) {
    LogLine(*mEnv.mpLog, "CChatRoomVideo::OpenLocalVideo 在打开前不能调用这个接口 !");
    return false;
  }
  // The first config that applies is used: the speaking mic's video config if it names a codec,
  // sent only when that mic's has-video flag is set; then auiMic's; then mic 1's. The last two
  // only open the local video and do not send it. The device name and its length are not used.
  const STRU_VIDEO_CONFIG_EX* config = nullptr;
  bool sendVideo = false;
  if (miSpeakingMic != -1) {
    const auto speaking = static_cast<std::uint32_t>(miSpeakingMic);
    // A speaking mic that no longer exists fails the call.
    if (!Exists(speaking)) return false;
    if (mSlots[speaking]->mVideo.mszCodecName[0] != '\0') {
      config = &mSlots[speaking]->mVideo;
      sendVideo = mSlots[speaking]->mbyHasVideo != 0;
    }
  }
  if (config == nullptr && Exists(auiMic) && mSlots[auiMic]->mVideo.mszCodecName[0] != '\0') {
    config = &mSlots[auiMic]->mVideo;
  }
  if (config == nullptr) {
    // Mic 1 is the last resort; without it the call fails, still recording device 0's channel
    // slot.
    if (!Exists(1)) {
      LogLine(*mEnv.mpLog, "CChatRoomVideo::OpenLocalVideo 无法得到视频信息，聊天室配置存在问题!");
      mucLastVideoSlot = mDevices[0]->LastChannelSlot();
      return false;
    }
    if (mSlots[1]->mVideo.mszCodecName[0] == '\0') return false;
    config = &mSlots[1]->mVideo;
  }
  const bool opened = mDevices[0]->OpenLocalVideo(0, config, sendVideo ? 1 : 0, aiChannelSlot);
  // The channel slot device 0 last used is kept even when opening failed.
  mucLastVideoSlot = mDevices[0]->LastChannelSlot();
  return opened;
}

bool CChatRoomVideo::StopLocalVideo() { return StopDeviceVideo(0); }

bool CChatRoomVideo::StopDeviceVideo(std::uint32_t auiDevice) {
  CAutoLock lock(&mLock);
  if (!mbOpen || auiDevice >= kDeviceCount) return false;
  // Only the video channel of the chosen device closes; its audio and speaking state stay.
  return mDevices[auiDevice]->CloseVideoChannel();
}

bool CChatRoomVideo::CloseDeviceAudio(std::uint32_t auiDevice) {
  // Runs without mLock and whether or not the room is open.
  if (auiDevice >= kDeviceCount) return false;
  return mDevices[auiDevice]->CloseAudioChannel();
}

bool CChatRoomVideo::StopDeviceSpeak(std::uint32_t auiDevice) {
  if (auiDevice >= kDeviceCount) return false;
  return mDevices[auiDevice]->StopSpeak();
}

bool CChatRoomVideo::GetSpeakAudioInfo(STRU_AUDIO_INFO* apInfo) {
  CAutoLock lock(&mLock);
  // mLock is held around GetSendAudioInfo, which takes no lock itself.
  return GetSendAudioInfo(0, apInfo);
}

bool CChatRoomVideo::GetSendAudioInfo(std::uint32_t auiDevice, STRU_AUDIO_INFO* apInfo) {
  if (apInfo == nullptr) return false;
  // An out-of-range device yields a zeroed info that keeps only the caller's codec type, and the
  // result is true.
  if (auiDevice >= kDeviceCount) {
    const std::uint8_t codec = apInfo->mbyCodecType;
    *apInfo = STRU_AUDIO_INFO{};
    apInfo->mbyCodecType = codec;
    return true;
  }
  STRU_AUDIO_INFO_EX stream;
  // The info is converted whether or not the device has a channel; the result tells only whether
  // it has one.
  const bool withChannel = mDevices[auiDevice]->GetAudioStream(&stream);
  ToHostFormat(stream, *apInfo);
  return withChannel;
}

bool CChatRoomVideo::DeviceVideo(CSendDevice& aDevice, STRU_VIDEO_INFO* apInfo, bool abAskSize) {
  STRU_VIDEO_INFO_EX stream;
  bool result = aDevice.GetVideoStream(&stream);
  // With abAskSize the width, height and bit depth come from the device's capture format and
  // replace the stream's. A missing format makes the result false, but the info is still written.
  if (abAskSize) {
    std::int16_t width = 0;
    std::int16_t height = 0;
    std::int16_t bitCount = 0;
    if (aDevice.GetVideoFormat(&width, &height, &bitCount)) {
      // The int16 values are cast bit for bit, so a reported -1 would read 65535.
      stream.muiWidth = static_cast<std::uint16_t>(width);
      stream.muiHeight = static_cast<std::uint16_t>(height);
      stream.mwBitCount = static_cast<std::uint16_t>(bitCount);
    } else {
      result = false;
    }
  }
  ToHostFormat(stream, *apInfo);
  return result;
}

bool CChatRoomVideo::SpeakVideo(STRU_VIDEO_INFO* apInfo, bool abAskSize) {
  CAutoLock lock(&mLock);
  if (apInfo == nullptr) return false;
  if (miSpeakingMic != -1) {
    // The own video belongs to the mic only when it was opened with that
    // mic's configuration.
    const auto speaking = static_cast<std::uint32_t>(miSpeakingMic);
    // While someone speaks, the result is false and *apInfo untouched unless device 0's video
    // config equals the speaking mic's slot config; while nobody speaks, device 0 is reported as
    // is.
    if (!Exists(speaking) || !(mSlots[speaking]->mVideo == mDevices[0]->VideoConfig())) return false;
  }
  return DeviceVideo(*mDevices[0], apInfo, abAskSize);
}

bool CChatRoomVideo::GetSpeakVideoInfo(STRU_VIDEO_INFO* apInfo) { return SpeakVideo(apInfo, false); }

bool CChatRoomVideo::GetSpeakVideoFormat(STRU_VIDEO_INFO* apInfo) { return SpeakVideo(apInfo, true); }

bool CChatRoomVideo::GetDeviceVideoFormat(std::uint32_t auiDevice, STRU_VIDEO_INFO* apInfo) {
  if (apInfo == nullptr || auiDevice >= kDeviceCount) return false;
  return DeviceVideo(*mDevices[auiDevice], apInfo, true);
}

bool CChatRoomVideo::GetSendVideoInfo(std::uint32_t auiDevice, STRU_VIDEO_INFO* apInfo) {
  if (apInfo == nullptr || auiDevice >= kDeviceCount) return false;
  return DeviceVideo(*mDevices[auiDevice], apInfo, false);
}

bool CChatRoomVideo::SetSendMediaAllow(std::uint32_t auiDevice, std::int32_t aiIsAudio, std::int32_t aiAllow) {
  // allow must be exactly 0 or 1; any non-zero aiIsAudio means audio.
  if (auiDevice >= kDeviceCount || (aiAllow != 0 && aiAllow != 1)) return false;
  CSendDevice& device = *mDevices[auiDevice];
  const auto allow = static_cast<std::uint32_t>(aiAllow);
  return aiIsAudio != 0 ? device.SetAllowAudio(allow) : device.SetAllowVideo(allow);
}

bool CChatRoomVideo::SetSpeakMediaAllow(std::int32_t aiKind, std::int32_t aiAllow) {
  if (aiKind != 0 && aiKind != 1) return false;
  CAutoLock lock(&mLock);
  // Kind 0 maps to audio (aiIsAudio 1) and kind 1 to video (aiIsAudio 0).
  return SetSendMediaAllow(0, aiKind == 0 ? 1 : 0, aiAllow);
}

bool CChatRoomVideo::SendAudioFrame(std::uint32_t auiAudioId, const void* apPcm, std::uint32_t auiLength,
                                    std::uint64_t aui64CaptureMs) {
  CAutoLock lock(&mLock);
  if (!mbOpen || apPcm == nullptr) return false;
  // The caller chooses the channel id; the frame always goes through device 0.
  return mDevices[0]->SendAudioFrame(auiAudioId, static_cast<const std::uint8_t*>(apPcm), auiLength,
                                     aui64CaptureMs);
}

bool CChatRoomVideo::SendAvsVideoFrame(std::uint32_t auiVideoId, const void* apRgb24, std::uint32_t auiLength,
                                       std::uint64_t aui64CaptureMs) {
  // A null frame fails before the lock is taken.
  if (apRgb24 == nullptr) return false;
  CAutoLock lock(&mLock);
  if (!mbOpen) {
    LogLine(*mEnv.mpLog, "CChatRoomVideo::SendVideoFrame mbOpen not open");
    return false;
  }
  return mDevices[0]->SendVideoFrame(auiVideoId, static_cast<const std::uint8_t*>(apRgb24), auiLength,
                                     aui64CaptureMs);
}

// ---------------------------------------------------------------------
// Callbacks, probe, tunables

bool CChatRoomVideo::SetEventCallBack(AvsEventCallBack apCallback, void* apUser) {
  // Guarded only by mEventLock, the lock RaiseToHost copies the pair under, so setting the
  // callback does not take mLock.
  std::lock_guard<std::mutex> lock(mEventLock);
  mpEventCallback = apCallback;
  mpEventUser = apUser;
  return true;
}

bool CChatRoomVideo::SetLocalAudioShowCallBack(std::int32_t aiDevice, AudioShowCallBack apCallback, void* apUser) {
  // -1 stores a module-wide audio show pair under mLock instead of giving it to a device, and
  // returns false.
  if (aiDevice == -1) {
    CAutoLock lock(&mLock);
    mpModuleAudioShow = apCallback;
    mpModuleAudioUser = apUser;
    return false;
  }
  if (aiDevice < 0 || aiDevice >= static_cast<std::int32_t>(kDeviceCount)) return false;
  return mDevices[static_cast<std::size_t>(aiDevice)]->SetAudioShowCallBack(apCallback, apUser);
}

bool CChatRoomVideo::SetLocalVideoShowCallBack(std::uint32_t auiDevice, VideoShowCallBack apCallback,
                                               void* apUser) {
  if (auiDevice >= kDeviceCount) return false;
  return mDevices[auiDevice]->SetVideoShowCallBack(apCallback, apUser);
}

bool CChatRoomVideo::SetSpeakAudioShowCallBack(AudioShowCallBack apCallback, void* apUser) {
  return SetLocalAudioShowCallBack(0, apCallback, apUser);
}

bool CChatRoomVideo::SetSpeakVideoShowCallBack(VideoShowCallBack apCallback, void* apUser) {
  return SetLocalVideoShowCallBack(0, apCallback, apUser);
}

bool CChatRoomVideo::CalcAvsRTT(std::uint64_t /*aui64UserId*/, const char* apServer, std::uint16_t ausPort,
                                std::uint64_t aui64ServerId) {
  // The user id is not used. The answer comes back through RouteEvent's receiver-report branch,
  // which passes on only reports the probes match.
  return mProbes.Probe(apServer, ausPort, aui64ServerId);
}

bool CChatRoomVideo::SetEqualizerBands(bool abApply, const double* apFrequencies, std::int32_t aiCount,
                                       double adOctaveWidth) {
  // With abApply false the call changes nothing and returns true, as in the other equalizer calls.
  if (!abApply) return true;
  if (apFrequencies == nullptr || aiCount <= 0) return false;
  return mDevices[0]->Equalizer().SetBands(apFrequencies, static_cast<std::uint32_t>(aiCount), adOctaveWidth);
}

bool CChatRoomVideo::ResetEqualizer(bool abApply) {
  if (abApply) mDevices[0]->Equalizer().Reset();
  return true;
}

bool CChatRoomVideo::SetEqualizerGain(bool abApply, std::int32_t aiBand, std::int32_t aiChannel, float afGainDb) {
  if (!abApply) return true;
  // A negative channel is refused before the cast, where -1 would turn into 4294967295.
  if (aiChannel < 0) return false;
  return mDevices[0]->Equalizer().SetGain(aiBand, static_cast<std::uint32_t>(aiChannel), afGainDb);
}

bool CChatRoomVideo::SetAvsPlayVolume(float afVolume) {
  CAutoLock lock(&mLock);
  // Only stored, under mLock, and read back by GetAvsPlayVolume.
  mfPlayVolume = afVolume;
  return true;
}

bool CChatRoomVideo::GetAvsPlayVolume(float* apVolume) {
  if (apVolume == nullptr) return false;
  CAutoLock lock(&mLock);
  *apVolume = mfPlayVolume;
  return true;
}

bool CChatRoomVideo::SetSpeakInputVolume(float afVolume) {
  // Goes straight to device 0 without mLock.
  mDevices[0]->SetInputVolume(afVolume);
  return true;
}

bool CChatRoomVideo::GetSpeakInputVolume(float* apVolume) {
  if (apVolume == nullptr) return false;
  *apVolume = mDevices[0]->GetInputVolume();
  return true;
}

bool CChatRoomVideo::SetAvsConfigFlags(std::uint8_t aucFirst, std::uint8_t aucSecond) {
  CAutoLock lock(&mLock);
  // Stored only; the endpoint receives them at the next ConfigureJoined.
  mucConfigFirst = aucFirst;
  mucConfigSecond = aucSecond;
  return true;
}

bool CChatRoomVideo::SetAvsPeerSwitch(std::uint8_t aucValue) {
  CAutoLock lock(&mLock);
  mucPeerSwitch = aucValue;
  // With no endpoint yet, the value is kept for ConfigureJoined and the call returns true;
  // otherwise the endpoint's result is returned.
  return !mpEndPoint || mpEndPoint->SetPeerSwitch(aucValue);
}

bool CChatRoomVideo::SetAvsTransferTunables(std::uint32_t auiFirst, std::uint32_t auiSecond) {
  CAutoLock lock(&mLock);
  muiTunableFirst = auiFirst;
  muiTunableSecond = auiSecond;
  // Applied at once when an endpoint exists, and again at each ConfigureJoined.
  if (mpEndPoint) mpEndPoint->SetTransferTunables(auiFirst, auiSecond);
  return true;
}

// ---------------------------------------------------------------------
// Event routing

std::int32_t CChatRoomVideo::OnEngineEvent(void* apContext, std::int32_t aiKind, const void* apData) {
  // Static entry for the endpoint and connection callbacks; apContext is the this pointer given in
  // RegisterRouting.
  return static_cast<CChatRoomVideo*>(apContext)->RouteEvent(aiKind, apData);
}

std::int32_t CChatRoomVideo::RouteEvent(std::int32_t aiKind, const void* apData) {
  // Few-media-packet reports go only to the connection, and its return value goes back to the
  // engine; the host never sees them.
  if (aiKind == kTransferEventFewMediaPackets) return mConnection.OnFewPackets();
  if (aiKind == kAvsEventReceiverReport) {
    if (apData == nullptr) return 0;
    // Only the echo of a probe of ours reaches the host, with its round
    // trip filled in.
    STRU_RTT_INFO info = *static_cast<const STRU_RTT_INFO*>(apData);
    // A report that matches no probe is dropped with 0.
    if (!mProbes.Match(info)) return 0;
    RaiseToHost(aiKind, &info);
    return 0;
  }
  // Every other kind reaches the host unchanged, and the engine gets 0.
  RaiseToHost(aiKind, apData);
  return 0;
}

void CChatRoomVideo::RaiseToHost(std::int32_t aiKind, const void* apData) {
  // The pair is copied under mEventLock and the callback runs outside it, so a callback may call
  // SetEventCallBack without deadlock.
  AvsEventCallBack callback = nullptr;
  void* user = nullptr;
  {
    std::lock_guard<std::mutex> lock(mEventLock);
    callback = mpEventCallback;
    user = mpEventUser;
  }
  if (callback != nullptr) callback(user, aiKind, apData);
}

// ---------------------------------------------------------------------
// For the flat interface and tests

bool CChatRoomVideo::IsOpen() {
  // These accessors take mLock, so they wait for any call that holds it.
  CAutoLock lock(&mLock);
  return mbOpen;
}

std::int32_t CChatRoomVideo::SpeakingMic() {
  CAutoLock lock(&mLock);
  return miSpeakingMic;
}

IEndPoint* CChatRoomVideo::EndPoint() {
  CAutoLock lock(&mLock);
  return mpEndPoint.get();
}

std::uint8_t CChatRoomVideo::VoiceDetectionMode() {
  CAutoLock lock(&mLock);
  // Reports device 0's voice detection mode, which OpenMic and CloseMic switch between 2 and 0.
  return mDevices[0]->VoiceDetectionMode();
}

bool CChatRoomVideo::HasMic(std::uint32_t auiMic) {
  CAutoLock lock(&mLock);
  return Exists(auiMic);
}

CChatRoomVideo& TheChatRoomVideo() {
  // Made on the first call, with thread-safe initialisation of function statics, and destroyed at
  // exit, when its destructor runs CloseAvs.
  static CChatRoomVideo room;
  return room;
}

}  // namespace avs
