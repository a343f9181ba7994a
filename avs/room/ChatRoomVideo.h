#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "avs/HostRecords.h"
#include "avs/base/Env.h"
#include "avs/base/Lock.h"
#include "avs/base/Random.h"
#include "avs/config/CMicConfigParser.h"
#include "avs/device/Microphone.h"
#include "avs/device/SendDevice.h"
#include "avs/probe/MediaServerProbeList.h"
#include "avs/rtcp/RtcpReporter.h"
#include "avs/server/RtpCommunication.h"

namespace avs {

class CEndPoint;

// One mic's configuration as the room gives it. A slot and its microphone
// always exist together.
struct STRU_MIC_SLOT {
  STRU_VIDEO_CONFIG_EX mVideo;
  STRU_AUDIO_CONFIG_EX mAudio;
  std::uint8_t mbyHasVideo = 0;  // set only by SetMicHasVideo
};

// The engine as its host sees it: one object that opens the endpoint, joins
// the room's media server, keeps sixteen mic slots (each a microphone that
// receives the speaker on that mic), sends the user's own audio and video
// through send device 0 (of sixteen), measures round trips to media servers
// and hands the engine's events to the host. The flat interface
// (AvsInterface.h) forwards to the process's one instance; tests make their
// own.
//
// Operations are named as the flat functions they serve and answer as
// those do; mic and device indexes run 0 to 15.
//
// Threads: one recursive lock serialises the host's calls, opening, closing
// and every mic and device change, from any thread. Not under it: the event
// routing (the engine's receive, RTCP and alive threads), SetEventCallBack,
// CalcAvsRTT and the pass-throughs to a single send device (equalizer,
// volumes, SetSendMediaAllow, the device-index getters, CloseDeviceAudio,
// StopDeviceSpeak). The host's event callback may call back in, except
// CloseAvs, which waits for the threads that call it.
class CChatRoomVideo {
 public:
  static constexpr std::uint32_t kMicCount = 16;
  static constexpr std::uint32_t kDeviceCount = 16;
  // OpenAvs binds a random port in kFirstPort .. kFirstPort + kPortRange - 1.
  static constexpr int kPortTries = 100;
  static constexpr std::uint16_t kFirstPort = 5000;
  static constexpr std::uint16_t kPortRange = 500;
  static constexpr char kBanner[] = "avs 音视频模块版本号：1.0.2.3";

  // `aEnv`'s objects must outlive the object. `apLocalAddress`: the address
  // the endpoint binds (null: every address of the machine).
  explicit CChatRoomVideo(const SEnv& aEnv = SEnv(), const char* apLocalAddress = nullptr);
  // CloseAvs.
  ~CChatRoomVideo();
  CChatRoomVideo(const CChatRoomVideo&) = delete;
  CChatRoomVideo& operator=(const CChatRoomVideo&) = delete;

  // --- Opening, joining and closing ---
  bool OpenAvs();
  bool OpenAvsWithServer(std::uint64_t aui64UserId, const char* apServer, std::uint16_t ausPort,
                         const STRU_PROXY_INFO* apProxy, std::int32_t aiMode, std::uint64_t aui64RoomId);
  bool OpenAvsWithSession(std::uint64_t aui64UserId, const char* apServer, std::uint16_t ausPort,
                          std::int32_t aiMode, std::uint64_t aui64RoomId);
  // Starts the join; its outcome comes as event 3. Also gives the send
  // devices the room session, whose capability mask gates what they send.
  bool ConnectAvs(std::uint64_t aui64UserId, const char* apServer, std::uint16_t ausPort,
                  const STRU_PROXY_INFO* apProxy, std::int32_t aiMode, std::uint64_t aui64RoomId);
  bool SetAvsToken(std::uint32_t auiToken);
  bool SetAvsTokenWithName(std::uint32_t auiToken, const char* apName, std::int32_t aiValue);
  // Sends no leave: the endpoint stops before the connection is reset.
  bool CloseAvs();

  // --- Mics ---
  bool CreateMic(std::uint32_t auiMic);
  bool DeleteMic(std::uint32_t auiMic);
  bool SetMicAudioConf(std::uint32_t auiMic, const STRU_AUDIO_CONFIG* apConfig);
  bool SetMicVideoConf(std::uint32_t auiMic, const STRU_VIDEO_CONFIG* apConfig);
  bool GetMicAudioConf(std::uint32_t auiMic, STRU_AUDIO_CONFIG* apConfig);
  bool GetMicVideoConf(std::uint32_t auiMic, STRU_VIDEO_CONFIG* apConfig);
  bool SetMicAudioInfo(std::uint32_t auiMic, const STRU_AUDIO_INFO* apInfo);
  bool SetMicVideoInfo(std::uint32_t auiMic, const STRU_VIDEO_INFO* apInfo);
  bool OpenMic(std::uint32_t auiMic, VideoShowCallBack apVideoShow, void* apVideoUser,
               AudioShowCallBack apAudioShow, void* apAudioUser);
  bool CloseMic(std::uint32_t auiMic);
  bool SetMicAudioRecvState(std::uint32_t auiMic, bool abReceive, bool abLocalOnly);
  bool SetMicVideoRecvState(std::uint32_t auiMic, bool abReceive, bool abLocalOnly);
  bool ReopenMicChannel(std::uint32_t auiMic, std::int32_t aiKind, std::int32_t aiIgnored);
  bool SetMicHasVideo(std::uint32_t auiMic, bool abHasVideo);
  // 1 when parsed: from then on CreateMic takes the configurations from the
  // text and the per-mic setters are ignored, until CloseAvs.
  std::int32_t SetMicConfigText(const char* apText, std::int32_t* apMicCount, char* apBig);

  // --- Speaking and the own streams ---
  bool BeginSpeak(std::uint32_t auiMic);
  bool StopSpeak();
  bool PrepareSendDevice(std::uint32_t auiMic);
  // `aiChannelSlot` -1: the endpoint's next free slot.
  bool OpenLocalVideo(const char* apDeviceName, std::int32_t aiNameLength, std::uint32_t auiMic,
                      std::int32_t aiChannelSlot = -1);
  bool StopLocalVideo();
  bool StopDeviceVideo(std::uint32_t auiDevice);
  bool CloseDeviceAudio(std::uint32_t auiDevice);
  bool StopDeviceSpeak(std::uint32_t auiDevice);
  bool GetSpeakAudioInfo(STRU_AUDIO_INFO* apInfo);
  bool GetSendAudioInfo(std::uint32_t auiDevice, STRU_AUDIO_INFO* apInfo);
  bool GetSpeakVideoInfo(STRU_VIDEO_INFO* apInfo);
  bool GetSpeakVideoFormat(STRU_VIDEO_INFO* apInfo);
  bool GetDeviceVideoFormat(std::uint32_t auiDevice, STRU_VIDEO_INFO* apInfo);
  bool GetSendVideoInfo(std::uint32_t auiDevice, STRU_VIDEO_INFO* apInfo);
  // Kind 0 audio, 1 video; allow 0 or 1.
  bool SetSpeakMediaAllow(std::int32_t aiKind, std::int32_t aiAllow);
  bool SetSendMediaAllow(std::uint32_t auiDevice, std::int32_t aiIsAudio, std::int32_t aiAllow);
  bool SendAudioFrame(std::uint32_t auiAudioId, const void* apPcm, std::uint32_t auiLength,
                      std::uint64_t aui64CaptureMs);
  bool SendAvsVideoFrame(std::uint32_t auiVideoId, const void* apRgb24, std::uint32_t auiLength,
                         std::uint64_t aui64CaptureMs);

  // --- Callbacks, probe, tunables ---
  bool SetEventCallBack(AvsEventCallBack apCallback, void* apUser);
  // -1 keeps a module-wide callback that nothing calls (false).
  bool SetLocalAudioShowCallBack(std::int32_t aiDevice, AudioShowCallBack apCallback, void* apUser);
  bool SetLocalVideoShowCallBack(std::uint32_t auiDevice, VideoShowCallBack apCallback, void* apUser);
  bool SetSpeakAudioShowCallBack(AudioShowCallBack apCallback, void* apUser);
  bool SetSpeakVideoShowCallBack(VideoShowCallBack apCallback, void* apUser);
  bool CalcAvsRTT(std::uint64_t aui64UserId, const char* apServer, std::uint16_t ausPort,
                  std::uint64_t aui64ServerId);
  bool SetEqualizerBands(bool abApply, const double* apFrequencies, std::int32_t aiCount,
                         double adOctaveWidth);
  bool ResetEqualizer(bool abApply);
  bool SetEqualizerGain(bool abApply, std::int32_t aiBand, std::int32_t aiChannel, float afGainDb);
  // Kept for the host to read back: the host mixes the mics' audio itself.
  bool SetAvsPlayVolume(float afVolume);
  bool GetAvsPlayVolume(float* apVolume);
  bool SetSpeakInputVolume(float afVolume);
  bool GetSpeakInputVolume(float* apVolume);
  bool SetAvsConfigFlags(std::uint8_t aucFirst, std::uint8_t aucSecond);
  bool SetAvsPeerSwitch(std::uint8_t aucValue);
  bool SetAvsTransferTunables(std::uint32_t auiFirst, std::uint32_t auiSecond);

  // --- For the flat interface and tests ---
  ILogSink& Log() const { return *mEnv.mpLog; }
  bool IsOpen();
  std::int32_t SpeakingMic();
  // Null while closed. Valid until CloseAvs.
  IEndPoint* EndPoint();
  CSendDevice& Device(std::uint32_t auiDevice) { return *mDevices[auiDevice]; }
  CRtpCommunication& Connection() { return mConnection; }
  std::uint8_t VoiceDetectionMode();
  bool HasMic(std::uint32_t auiMic);
  std::size_t PendingProbes() { return mProbes.PendingCount(); }

 private:
  // The engine's event routing, registered with the endpoint and the
  // media-server connection.
  static std::int32_t OnEngineEvent(void* apContext, std::int32_t aiKind, const void* apData);
  std::int32_t RouteEvent(std::int32_t aiKind, const void* apData);
  void RaiseToHost(std::int32_t aiKind, const void* apData);

  // Under mLock.
  bool Exists(std::uint32_t auiMic) const;
  void CreateEndPoint();
  void RegisterRouting();
  void AttachDevices(const std::uint64_t* apRoomId);
  void ConfigureJoined(std::int32_t aiMode, std::uint64_t aui64UserId, std::uint64_t aui64RoomId);
  void SilenceMic(std::uint32_t auiMic);
  void SetLowDelay(bool abOn);
  bool SetRecvState(std::uint32_t auiMic, bool abAudio, bool abReceive, bool abLocalOnly);
  bool SpeakVideo(STRU_VIDEO_INFO* apInfo, bool abAskSize);
  static bool DeviceVideo(CSendDevice& aDevice, STRU_VIDEO_INFO* apInfo, bool abAskSize);

  const SEnv mEnv;
  const std::string mstrLocalAddress;
  // Picks the port to bind; seeded from the tick count at every open and
  // close. Stream ids never come from it.
  CRandom mRandom;
  // Outlives the end points, which go at every close.
  CRtcpContinuity mRtcpContinuity;

  CCriticalSection mLock;
  std::unique_ptr<CEndPoint> mpEndPoint;  // guarded by mLock
  bool mbOpen = false;                    // guarded by mLock
  std::array<std::unique_ptr<STRU_MIC_SLOT>, kMicCount> mSlots;  // guarded by mLock
  std::array<std::unique_ptr<CMicrophone>, kMicCount> mMics;     // guarded by mLock
  CRtpCommunication mConnection;
  std::int32_t miSpeakingMic = -1;    // guarded by mLock
  std::int32_t miOtherOpenMics = 0;   // guarded by mLock; open mics besides mic 0
  AudioShowCallBack mpModuleAudioShow = nullptr;  // guarded by mLock; never called
  void* mpModuleAudioUser = nullptr;              // guarded by mLock
  std::array<std::unique_ptr<CSendDevice>, kDeviceCount> mDevices;
  CMediaServerProbeList mProbes;
  std::uint8_t mucConfigFirst = 0;     // guarded by mLock
  std::uint8_t mucConfigSecond = 0;    // guarded by mLock
  std::uint32_t muiTunableFirst = 1;   // guarded by mLock
  std::uint32_t muiTunableSecond = 100;  // guarded by mLock
  std::uint8_t mucPeerSwitch = 1;      // guarded by mLock
  CMicConfigParser mParser;            // guarded by mLock
  bool mbConfigsFromText = false;      // guarded by mLock
  std::uint8_t mucLastVideoSlot = 0;   // guarded by mLock
  float mfPlayVolume = 1.0f;           // guarded by mLock

  // The host's event callback, read by the routing on engine threads.
  std::mutex mEventLock;
  AvsEventCallBack mpEventCallback = nullptr;  // guarded by mEventLock
  void* mpEventUser = nullptr;                 // guarded by mEventLock
};

// The process's one object, behind the flat interface.
CChatRoomVideo& TheChatRoomVideo();

}  // namespace avs
