/*
 * Exposes the chat-room engine as flat functions. Each one forwards its arguments unchanged to the
 * object TheChatRoomVideo returns and passes back that object's answer. Some wrap the answer in
 * Reported, which logs a failure line naming the function and returns the answer unchanged; the
 * rest fail silently. This layer keeps no state of its own and checks no pointer or index.
 */
#include "avs/room/AvsInterface.h"

#include "avs/base/Log.h"
#include "avs/room/ChatRoomVideo.h"

namespace {

// The room is fetched again on each call; nothing is cached here.
avs::CChatRoomVideo& Room() { return avs::TheChatRoomVideo(); }

// The failure line of the functions that report one.
bool Reported(bool abResult, const char* apName) {
  // Only a false result is logged, through the room's own log, and the result is returned as
  // received.
  if (!abResult) avs::LogLine(Room().Log(), "TEST_INTERFACE -- %s Failed", apName);
  return abResult;
}

}  // namespace

// The open, connect, token and close calls report failure only through their return value; nothing
// is logged here.
bool OpenAvs() { return Room().OpenAvs(); }

// The proxy pointer and server text are handed on as given.
bool OpenAvsWithServer(std::uint64_t userId, const char* serverIp, std::uint16_t port, const STRU_PROXY_INFO* proxy,
                       int mode, std::uint64_t roomId) {
  return Room().OpenAvsWithServer(userId, serverIp, port, proxy, mode, roomId);
}

bool OpenAvsWithSession(std::uint64_t userId, const char* serverIp, std::uint16_t port, int mode,
                        std::uint64_t roomId) {
  return Room().OpenAvsWithSession(userId, serverIp, port, mode, roomId);
}

// Takes the same arguments as OpenAvsWithServer but goes to the room's ConnectAvs.
bool ConnectAvs(std::uint64_t userId, const char* serverIp, std::uint16_t port, const STRU_PROXY_INFO* proxy, int mode,
                std::uint64_t roomId) {
  return Room().ConnectAvs(userId, serverIp, port, proxy, mode, roomId);
}

bool SetAvsToken(std::uint32_t token) { return Room().SetAvsToken(token); }

bool SetAvsTokenWithName(std::uint32_t token, const char* name, int value) {
  return Room().SetAvsTokenWithName(token, name, value);
}

bool CloseAvs() { return Room().CloseAvs(); }

// CreateMic is not logged on failure, while DeleteMic is.
bool CreateMic(std::uint32_t micIndex) { return Room().CreateMic(micIndex); }

bool DeleteMic(std::uint32_t micIndex) { return Reported(Room().DeleteMic(micIndex), "DeleteMic"); }

bool SetMicAudioConf(std::uint32_t micIndex, const STRU_AUDIO_CONFIG* config) {
  return Reported(Room().SetMicAudioConf(micIndex, config), "SetMicAudioConf");
}

// The room's call is made, but its outcome is not passed back to the caller.
void SetMicVideoConf(std::uint32_t micIndex, const STRU_VIDEO_CONFIG* config) {
  Room().SetMicVideoConf(micIndex, config);
}

// The getters fill the caller's structure through the room; their failures are not logged.
bool GetMicAudioConf(std::uint32_t micIndex, STRU_AUDIO_CONFIG* config) {
  return Room().GetMicAudioConf(micIndex, config);
}

bool GetMicVideoConf(std::uint32_t micIndex, STRU_VIDEO_CONFIG* config) {
  return Room().GetMicVideoConf(micIndex, config);
}

void SetMicAudioInfo(std::uint32_t micIndex, const STRU_AUDIO_INFO* info) { Room().SetMicAudioInfo(micIndex, info); }

void SetMicVideoInfo(std::uint32_t micIndex, const STRU_VIDEO_INFO* info) { Room().SetMicVideoInfo(micIndex, info); }

// The two callbacks and their user pointers go to the room together with the mic index.
bool OpenMic(std::uint32_t micIndex, VideoShowCallBack videoShow, void* videoUser, AudioShowCallBack audioShow,
             void* audioUser) {
  return Reported(Room().OpenMic(micIndex, videoShow, videoUser, audioShow, audioUser), "OpenMic");
}

bool CloseMic(std::uint32_t micIndex) { return Reported(Room().CloseMic(micIndex), "CloseMic"); }

bool SetMicAudioRecvState(std::uint32_t micIndex, bool receive, bool localOnly) {
  return Room().SetMicAudioRecvState(micIndex, receive, localOnly);
}

bool SetMicVideoRecvState(std::uint32_t micIndex, bool receive, bool localOnly) {
  return Room().SetMicVideoRecvState(micIndex, receive, localOnly);
}

// All three arguments, the last one included, reach the room as they stand.
bool ReopenMicChannel(std::uint32_t micIndex, int kind, int unused) {
  return Room().ReopenMicChannel(micIndex, kind, unused);
}

bool SetMicHasVideo(std::uint32_t micIndex, bool hasVideo) { return Room().SetMicHasVideo(micIndex, hasVideo); }

// The room's int result is returned unchanged, and both pointers are handed on as given.
int SetMicConfigText(const char* text, int* micCount, char* big) {
  return Room().SetMicConfigText(text, micCount, big);
}

// BeginSpeak and StopSpeak both log on failure; StopSpeak takes no index.
bool BeginSpeak(std::uint32_t micIndex) { return Reported(Room().BeginSpeak(micIndex), "BeginSpeak"); }

bool StopSpeak() { return Reported(Room().StopSpeak(), "StopSpeak"); }

bool PrepareSendDevice(std::uint32_t micIndex) { return Room().PrepareSendDevice(micIndex); }

bool OpenLocalVideo(const char* deviceName, int nameLength, std::uint32_t micIndex) {
  return Reported(Room().OpenLocalVideo(deviceName, nameLength, micIndex), "OpenLocalVideo");
}

// Calls the same room method as OpenLocalVideo with a channel slot added, and unlike it logs
// nothing on failure.
bool OpenLocalVideoAt(const char* deviceName, int nameLength, std::uint32_t micIndex, int channelSlot) {
  return Room().OpenLocalVideo(deviceName, nameLength, micIndex, channelSlot);
}

bool StopLocalVideo() { return Room().StopLocalVideo(); }

// The device calls take a device index rather than a mic index and forward it unchanged.
bool StopDeviceVideo(std::uint32_t deviceIndex) { return Room().StopDeviceVideo(deviceIndex); }

bool CloseDeviceAudio(std::uint32_t deviceIndex) { return Room().CloseDeviceAudio(deviceIndex); }

bool StopDeviceSpeak(std::uint32_t deviceIndex) { return Room().StopDeviceSpeak(deviceIndex); }

bool GetSpeakAudioInfo(STRU_AUDIO_INFO* out) { return Room().GetSpeakAudioInfo(out); }

bool GetSendAudioInfo(std::uint32_t deviceIndex, STRU_AUDIO_INFO* out) {
  return Room().GetSendAudioInfo(deviceIndex, out);
}

bool GetSpeakVideoInfo(STRU_VIDEO_INFO* out) { return Room().GetSpeakVideoInfo(out); }

bool GetSpeakVideoFormat(STRU_VIDEO_INFO* out) { return Room().GetSpeakVideoFormat(out); }

bool GetDeviceVideoFormat(std::uint32_t deviceIndex, STRU_VIDEO_INFO* out) {
  return Room().GetDeviceVideoFormat(deviceIndex, out);
}

bool GetSendVideoInfo(std::uint32_t deviceIndex, STRU_VIDEO_INFO* out) {
  return Room().GetSendVideoInfo(deviceIndex, out);
}

// The kind and allow flags stay ints here and are not narrowed to bool.
bool SetSpeakMediaAllow(int kind, int allow) { return Room().SetSpeakMediaAllow(kind, allow); }

bool SetSendMediaAllow(std::uint32_t deviceIndex, int isAudio, int allow) {
  return Room().SetSendMediaAllow(deviceIndex, isAudio, allow);
}

// The frame sends log every failure, so a caller sending frames steadily gets one line per failed
// frame.
bool SendAudioFrame(std::uint32_t audioChannelId, const void* pcm, std::uint32_t length,
                    std::uint64_t captureTimeMs) {
  return Reported(Room().SendAudioFrame(audioChannelId, pcm, length, captureTimeMs), "SendAudioFrame");
}

bool SendAvsVideoFrame(std::uint32_t videoChannelId, const void* rgb24, std::uint32_t length,
                       std::uint64_t captureTimeMs) {
  return Reported(Room().SendAvsVideoFrame(videoChannelId, rgb24, length, captureTimeMs), "SendAvsVideoFrame");
}

// The callback setters hand each function and user pointer to the room; none of them is logged.
bool SetEventCallBack(AvsEventCallBack callback, void* user) { return Room().SetEventCallBack(callback, user); }

bool SetLocalAudioShowCallBack(int deviceIndex, AudioShowCallBack callback, void* user) {
  return Room().SetLocalAudioShowCallBack(deviceIndex, callback, user);
}

bool SetLocalVideoShowCallBack(std::uint32_t deviceIndex, VideoShowCallBack callback, void* user) {
  return Room().SetLocalVideoShowCallBack(deviceIndex, callback, user);
}

bool SetSpeakAudioShowCallBack(AudioShowCallBack callback, void* user) {
  return Room().SetSpeakAudioShowCallBack(callback, user);
}

bool SetSpeakVideoShowCallBack(VideoShowCallBack callback, void* user) {
  return Room().SetSpeakVideoShowCallBack(callback, user);
}

// The server address, port and id reach the room unchanged.
bool CalcAvsRTT(std::uint64_t userId, const char* serverIp, std::uint16_t port, std::uint64_t serverId) {
  return Room().CalcAvsRTT(userId, serverIp, port, serverId);
}

// The frequency array and its count pass through without a bounds check here.
bool SetEqualizerBands(bool apply, const double* frequencies, int count, double octaveWidth) {
  return Room().SetEqualizerBands(apply, frequencies, count, octaveWidth);
}

bool ResetEqualizer(bool apply) { return Room().ResetEqualizer(apply); }

bool SetEqualizerGain(bool apply, int band, int channel, float gainDb) {
  return Room().SetEqualizerGain(apply, band, channel, gainDb);
}

// The volume setters and getters forward floats and out pointers as given.
bool SetAvsPlayVolume(float volume) { return Room().SetAvsPlayVolume(volume); }

bool GetAvsPlayVolume(float* volume) { return Room().GetAvsPlayVolume(volume); }

bool SetSpeakInputVolume(float volume) { return Room().SetSpeakInputVolume(volume); }

bool GetSpeakInputVolume(float* volume) { return Room().GetSpeakInputVolume(volume); }

// These values pass to the room exactly as given, with no conversion.
bool SetAvsConfigFlags(std::uint8_t first, std::uint8_t second) { return Room().SetAvsConfigFlags(first, second); }

bool SetAvsPeerSwitch(std::uint8_t value) { return Room().SetAvsPeerSwitch(value); }

bool SetAvsTransferTunables(std::uint32_t first, std::uint32_t second) {
  return Room().SetAvsTransferTunables(first, second);
}
