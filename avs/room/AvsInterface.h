#pragma once

#include <cstdint>

#include "avs/HostRecords.h"

// The engine's flat interface: plain functions over the process's one
// chat-room video object (avs/room/ChatRoomVideo.h), which is made on the
// first call and closed at exit. Results are truth values (true: done);
// mic and device indexes run 0 to 15, and 16 or more fails. Results and
// events come back through the callbacks the host registers, on the
// engine's threads; a callback must not call back in for the mic or device
// it serves. The functions marked so print "TEST_INTERFACE -- <name>
// Failed" when they fail.

// --- Opening, joining and closing ---
// Prints the module banner on every call. True when open.
bool OpenAvs();
// Opens and joins in one step, waiting for the server; false when open.
bool OpenAvsWithServer(std::uint64_t userId, const char* serverIp, std::uint16_t port, const STRU_PROXY_INFO* proxy,
                       int mode, std::uint64_t roomId);
// Registers the room session at the server on the existing endpoint,
// without a join.
bool OpenAvsWithSession(std::uint64_t userId, const char* serverIp, std::uint16_t port, int mode,
                        std::uint64_t roomId);
// Starts the join (after OpenAvs); the outcome comes as event kind 3.
bool ConnectAvs(std::uint64_t userId, const char* serverIp, std::uint16_t port, const STRU_PROXY_INFO* proxy, int mode,
                std::uint64_t roomId);
bool SetAvsToken(std::uint32_t token);
bool SetAvsTokenWithName(std::uint32_t token, const char* name, int value);
// Deletes every mic and clears the event callback.
bool CloseAvs();

// --- Mics ---
bool CreateMic(std::uint32_t micIndex);
bool DeleteMic(std::uint32_t micIndex);  // prints on failure
// Ignored (true) once a mic-config text was applied.
bool SetMicAudioConf(std::uint32_t micIndex, const STRU_AUDIO_CONFIG* config);  // prints on failure
void SetMicVideoConf(std::uint32_t micIndex, const STRU_VIDEO_CONFIG* config);
bool GetMicAudioConf(std::uint32_t micIndex, STRU_AUDIO_CONFIG* config);
bool GetMicVideoConf(std::uint32_t micIndex, STRU_VIDEO_CONFIG* config);
void SetMicAudioInfo(std::uint32_t micIndex, const STRU_AUDIO_INFO* info);
void SetMicVideoInfo(std::uint32_t micIndex, const STRU_VIDEO_INFO* info);
bool OpenMic(std::uint32_t micIndex, VideoShowCallBack videoShow, void* videoUser, AudioShowCallBack audioShow,
             void* audioUser);  // prints on failure
bool CloseMic(std::uint32_t micIndex);  // prints on failure
bool SetMicAudioRecvState(std::uint32_t micIndex, bool receive, bool localOnly);
bool SetMicVideoRecvState(std::uint32_t micIndex, bool receive, bool localOnly);
// Kind 0 audio, 1 video.
bool ReopenMicChannel(std::uint32_t micIndex, int kind, int unused);
bool SetMicHasVideo(std::uint32_t micIndex, bool hasVideo);
// 1 when parsed.
int SetMicConfigText(const char* text, int* micCount, char* big);

// --- Speaking and the own streams (send device 0 unless an index is given) ---
bool BeginSpeak(std::uint32_t micIndex);  // prints on failure
bool StopSpeak();                         // prints on failure
bool PrepareSendDevice(std::uint32_t micIndex);
bool OpenLocalVideo(const char* deviceName, int nameLength, std::uint32_t micIndex);  // prints on failure
// `channelSlot` -1: as OpenLocalVideo.
bool OpenLocalVideoAt(const char* deviceName, int nameLength, std::uint32_t micIndex, int channelSlot);
bool StopLocalVideo();
bool StopDeviceVideo(std::uint32_t deviceIndex);
bool CloseDeviceAudio(std::uint32_t deviceIndex);
bool StopDeviceSpeak(std::uint32_t deviceIndex);
bool GetSpeakAudioInfo(STRU_AUDIO_INFO* out);
bool GetSendAudioInfo(std::uint32_t deviceIndex, STRU_AUDIO_INFO* out);
bool GetSpeakVideoInfo(STRU_VIDEO_INFO* out);
bool GetSpeakVideoFormat(STRU_VIDEO_INFO* out);
bool GetDeviceVideoFormat(std::uint32_t deviceIndex, STRU_VIDEO_INFO* out);
bool GetSendVideoInfo(std::uint32_t deviceIndex, STRU_VIDEO_INFO* out);
// Kind 0 audio, 1 video; allow 0 or 1.
bool SetSpeakMediaAllow(int kind, int allow);
bool SetSendMediaAllow(std::uint32_t deviceIndex, int isAudio, int allow);
bool SendAudioFrame(std::uint32_t audioChannelId, const void* pcm, std::uint32_t length,
                    std::uint64_t captureTimeMs);  // prints on failure
bool SendAvsVideoFrame(std::uint32_t videoChannelId, const void* rgb24, std::uint32_t length,
                       std::uint64_t captureTimeMs);  // prints on failure

// --- Callbacks, probe and tunables ---
bool SetEventCallBack(AvsEventCallBack callback, void* user);
bool SetLocalAudioShowCallBack(int deviceIndex, AudioShowCallBack callback, void* user);
bool SetLocalVideoShowCallBack(std::uint32_t deviceIndex, VideoShowCallBack callback, void* user);
bool SetSpeakAudioShowCallBack(AudioShowCallBack callback, void* user);
bool SetSpeakVideoShowCallBack(VideoShowCallBack callback, void* user);
// The answer comes as event kind 6.
bool CalcAvsRTT(std::uint64_t userId, const char* serverIp, std::uint16_t port, std::uint64_t serverId);
bool SetEqualizerBands(bool apply, const double* frequencies, int count, double octaveWidth);
bool ResetEqualizer(bool apply);
bool SetEqualizerGain(bool apply, int band, int channel, float gainDb);
bool SetAvsPlayVolume(float volume);
bool GetAvsPlayVolume(float* volume);
bool SetSpeakInputVolume(float volume);
bool GetSpeakInputVolume(float* volume);
bool SetAvsConfigFlags(std::uint8_t first, std::uint8_t second);
bool SetAvsPeerSwitch(std::uint8_t value);
bool SetAvsTransferTunables(std::uint32_t first, std::uint32_t second);
