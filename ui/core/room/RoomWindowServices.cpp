/*
 * Implements IRoomWindowServices as a plain forwarder over two managers held by reference. The
 * room delegate, mic queue, mic management and network delay calls go to the room manager; the
 * media delegate and the mic open and close, speaker, gain, input volume, mute and capture device
 * calls go to the media manager. No method adds logic or state, so every answer and return code is
 * the manager's own.
 */
#include "ui/core/room/RoomWindowServices.h"

#include "client/services/media/QVMediaWebclientManger.h"
#include "client/services/room/QVRoomWebClientManager.h"

namespace qv::ui {

// Each delegate setter reaches a different manager, so a window that needs both kinds of callback
// must set both.
void ManagerRoomWindowServices::setRoomDelegate(QVRoomWebClientDelegate* delegate) { mRoom.setDelegate(delegate); }
bool ManagerRoomWindowServices::isOnMic() const { return mRoom.isOnMic(); }
bool ManagerRoomWindowServices::stopSpeak() { return mRoom.stopSpeak(); }
std::int32_t ManagerRoomWindowServices::appleMic() { return mRoom.appleMic(); }
bool ManagerRoomWindowServices::manageMicWithUserID(std::int64_t userID, std::int32_t type, std::int32_t index) {
  return mRoom.manageMicWithUserID(userID, type, index);
}
std::int32_t ManagerRoomWindowServices::ManageMicState(std::uint8_t type, std::int32_t index, bool value) {
  // Unlike the two-argument call in ManagerRoomManageServices, this overload names a single mic by
  // index.
  return mRoom.ManageMicState(type, index, value);
}
void ManagerRoomWindowServices::getAllAvsNetDelay() { mRoom.getAllAvsNetDelay(); }

void ManagerRoomWindowServices::setMediaDelegate(QVMediaWebclientMangerDelegate* delegate) {
  mMedia.setDelegate(delegate);
}
void ManagerRoomWindowServices::openVideoMicOfIndex(std::int32_t micIndex) { mMedia.openVideoMicOfIndex(micIndex); }
void ManagerRoomWindowServices::closeVideoMicOfIndex(std::int32_t micIndex) { mMedia.closeVideoMicOfIndex(micIndex); }
void ManagerRoomWindowServices::openAudioMicOfIndex(std::int32_t micIndex) { mMedia.openAudioMicOfIndex(micIndex); }
void ManagerRoomWindowServices::closeAudioMicOfIndex(std::int32_t micIndex) { mMedia.closeAudioMicOfIndex(micIndex); }
void ManagerRoomWindowServices::setSpeakerType(int type) { mMedia.setSpeakerType(type); }
void ManagerRoomWindowServices::setGain(float gain) { mMedia.setGain(gain); }
float ManagerRoomWindowServices::getDefaultAudioInputDeviceVolume() { return mMedia.getDefaultAudioInputDeviceVolume(); }
bool ManagerRoomWindowServices::setDefaultAudioInputDeviceVolume(float volume) {
  return mMedia.setDefaultAudioInputDeviceVolume(volume);
}
bool ManagerRoomWindowServices::miccrophoneIsMute() const { return mMedia.miccrophoneIsMute(); }
QVCaptureMedia::Devices ManagerRoomWindowServices::captureDevices() { return mMedia.captureDevices(); }
void ManagerRoomWindowServices::setMiccrophoneIsMute(bool mute) { mMedia.setMiccrophoneIsMute(mute); }

}  // namespace qv::ui
