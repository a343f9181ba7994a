#pragma once

// The media engine as the client reaches it: a table of the engine's flat
// functions (the records and callback types that cross them are the
// engine's, avs/HostRecords.h). The engine fills the table with its
// functions (defaultMediaEngine); tests fill it with
// a recording fake. A default-made table is an engine that is not there:
// every function fails (false) or does nothing, so the client runs without
// one.
//
// Every function works on the engine's one process-wide object. A failing
// call prints its own console line and answers false; nothing else is
// reported. The callbacks are called on the engine's threads.

#include <cstdint>

#include "avs/HostRecords.h"

// Kind 3 of the event callback: a pointer to the uint16 join state, 1 when
// joined (0 when no answer came in time).
inline constexpr int kAvsEventJoinResult = 3;

namespace qv {

// The flat functions the client calls, under the engine's own names and
// signatures.
struct QVMediaEngine {
  // Opening, joining and closing.
  bool (*OpenAvs)() = [] { return false; };
  bool (*SetAvsToken)(std::uint32_t token) = [](std::uint32_t) { return false; };
  // userId, the server's IPv4 text, its port, the proxy (null), a mode the
  // engine ignores (1), roomId. The outcome comes later as event kind 3.
  bool (*ConnectAvs)(std::uint64_t userId, const char* serverIp, std::uint16_t port, const STRU_PROXY_INFO* proxy,
                     int mode, std::uint64_t roomId) =
      [](std::uint64_t, const char*, std::uint16_t, const STRU_PROXY_INFO*, int, std::uint64_t) { return false; };
  bool (*CloseAvs)() = [] { return false; };

  // Mics, by index 0..15.
  bool (*CreateMic)(std::uint32_t micIndex) = [](std::uint32_t) { return false; };
  bool (*DeleteMic)(std::uint32_t micIndex) = [](std::uint32_t) { return false; };
  bool (*SetMicAudioConf)(std::uint32_t micIndex, const STRU_AUDIO_CONFIG* config) =
      [](std::uint32_t, const STRU_AUDIO_CONFIG*) { return false; };
  void (*SetMicVideoConf)(std::uint32_t micIndex, const STRU_VIDEO_CONFIG* config) =
      [](std::uint32_t, const STRU_VIDEO_CONFIG*) {};
  // The stream of the user who speaks on the mic.
  void (*SetMicAudioInfo)(std::uint32_t micIndex, const STRU_AUDIO_INFO* info) =
      [](std::uint32_t, const STRU_AUDIO_INFO*) {};
  void (*SetMicVideoInfo)(std::uint32_t micIndex, const STRU_VIDEO_INFO* info) =
      [](std::uint32_t, const STRU_VIDEO_INFO*) {};
  bool (*OpenMic)(std::uint32_t micIndex, VideoShowCallBack videoShow, void* videoUser, AudioShowCallBack audioShow,
                  void* audioUser) = [](std::uint32_t, VideoShowCallBack, void*, AudioShowCallBack, void*) {
    return false;
  };
  bool (*CloseMic)(std::uint32_t micIndex) = [](std::uint32_t) { return false; };
  // localOnly true: only the engine's own receiving changes.
  bool (*SetMicAudioRecvState)(std::uint32_t micIndex, bool receive, bool localOnly) =
      [](std::uint32_t, bool, bool) { return false; };
  bool (*SetMicVideoRecvState)(std::uint32_t micIndex, bool receive, bool localOnly) =
      [](std::uint32_t, bool, bool) { return false; };

  // Speaking and the own streams (send device 0).
  bool (*BeginSpeak)(std::uint32_t micIndex) = [](std::uint32_t) { return false; };
  bool (*StopSpeak)() = [] { return false; };
  bool (*OpenLocalVideo)(const char* deviceName, int nameLength, std::uint32_t micIndex) =
      [](const char*, int, std::uint32_t) { return false; };
  bool (*StopLocalVideo)() = [] { return false; };
  bool (*GetSpeakAudioInfo)(STRU_AUDIO_INFO* out) = [](STRU_AUDIO_INFO*) { return false; };
  bool (*GetSpeakVideoInfo)(STRU_VIDEO_INFO* out) = [](STRU_VIDEO_INFO*) { return false; };
  bool (*SendAudioFrame)(std::uint32_t audioChannelId, const void* pcm, std::uint32_t length,
                         std::uint64_t captureTimeMs) = [](std::uint32_t, const void*, std::uint32_t, std::uint64_t) {
    return false;
  };
  bool (*SendAvsVideoFrame)(std::uint32_t videoChannelId, const void* rgb24, std::uint32_t length,
                            std::uint64_t captureTimeMs) =
      [](std::uint32_t, const void*, std::uint32_t, std::uint64_t) { return false; };

  // Callbacks and the round-trip probe.
  bool (*SetEventCallBack)(AvsEventCallBack callback, void* user) = [](AvsEventCallBack, void*) { return false; };
  bool (*SetLocalAudioShowCallBack)(int deviceIndex, AudioShowCallBack callback, void* user) =
      [](int, AudioShowCallBack, void*) { return false; };
  bool (*SetLocalVideoShowCallBack)(std::uint32_t deviceIndex, VideoShowCallBack callback, void* user) =
      [](std::uint32_t, VideoShowCallBack, void*) { return false; };
  // The answer comes as event kind 6.
  bool (*CalcAvsRTT)(std::uint64_t userId, const char* serverIp, std::uint16_t port, std::uint64_t serverId) =
      [](std::uint64_t, const char*, std::uint16_t, std::uint64_t) { return false; };
};

// The process's engine: the engine's own flat functions.
const QVMediaEngine& defaultMediaEngine();

}  // namespace qv
