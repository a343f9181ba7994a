#pragma once

#include <cstdint>

#include "client/services/media/QVCaptureMedia.h"

namespace qv {
class QVMediaWebclientManger;
class QVMediaWebclientMangerDelegate;
class QVRoomWebClientDelegate;
class QVRoomWebClientManager;
}  // namespace qv

namespace qv::ui {

// What the room window asks of the room manager and the media manager. The
// application passes the process's managers (ManagerRoomWindowServices);
// tests pass a recorder. Main thread only.
class IRoomWindowServices {
 public:
  virtual ~IRoomWindowServices() = default;

  // The room manager.
  virtual void setRoomDelegate(QVRoomWebClientDelegate* delegate) = 0;
  virtual bool isOnMic() const = 0;
  virtual bool stopSpeak() = 0;
  // -1 sent, 1003 a guest, 1004 hidden, 10 no media sub-kernel, 11 the queue
  // is full, 1001 no network.
  virtual std::int32_t appleMic() = 0;
  // Type 1 takes the mic for `userID`, type 2 sends its speaker back.
  virtual bool manageMicWithUserID(std::int64_t userID, std::int32_t type, std::int32_t index) = 0;
  virtual std::int32_t ManageMicState(std::uint8_t type, std::int32_t index, bool value) = 0;
  virtual void getAllAvsNetDelay() = 0;

  // The media manager. Once setMediaDelegate returns, no frame reaches the
  // delegate it replaced.
  virtual void setMediaDelegate(QVMediaWebclientMangerDelegate* delegate) = 0;
  virtual void openVideoMicOfIndex(std::int32_t micIndex) = 0;
  virtual void closeVideoMicOfIndex(std::int32_t micIndex) = 0;
  virtual void openAudioMicOfIndex(std::int32_t micIndex) = 0;
  virtual void closeAudioMicOfIndex(std::int32_t micIndex) = 0;
  virtual void setSpeakerType(int type) = 0;
  virtual void setGain(float gain) = 0;
  virtual float getDefaultAudioInputDeviceVolume() = 0;
  virtual bool setDefaultAudioInputDeviceVolume(float volume) = 0;
  virtual bool miccrophoneIsMute() const = 0;
  virtual void setMiccrophoneIsMute(bool mute) = 0;
  // Which of the camera and the microphone could be captured now.
  virtual QVCaptureMedia::Devices captureDevices() = 0;
};

// The room window's services over the two managers, which must outlive it.
class ManagerRoomWindowServices final : public IRoomWindowServices {
 public:
  ManagerRoomWindowServices(QVRoomWebClientManager& room, QVMediaWebclientManger& media)
      : mRoom(room), mMedia(media) {}

  void setRoomDelegate(QVRoomWebClientDelegate* delegate) override;
  bool isOnMic() const override;
  bool stopSpeak() override;
  std::int32_t appleMic() override;
  bool manageMicWithUserID(std::int64_t userID, std::int32_t type, std::int32_t index) override;
  std::int32_t ManageMicState(std::uint8_t type, std::int32_t index, bool value) override;
  void getAllAvsNetDelay() override;

  void setMediaDelegate(QVMediaWebclientMangerDelegate* delegate) override;
  void openVideoMicOfIndex(std::int32_t micIndex) override;
  void closeVideoMicOfIndex(std::int32_t micIndex) override;
  void openAudioMicOfIndex(std::int32_t micIndex) override;
  void closeAudioMicOfIndex(std::int32_t micIndex) override;
  void setSpeakerType(int type) override;
  void setGain(float gain) override;
  float getDefaultAudioInputDeviceVolume() override;
  bool setDefaultAudioInputDeviceVolume(float volume) override;
  bool miccrophoneIsMute() const override;
  void setMiccrophoneIsMute(bool mute) override;
  QVCaptureMedia::Devices captureDevices() override;

 private:
  QVRoomWebClientManager& mRoom;
  QVMediaWebclientManger& mMedia;
};

}  // namespace qv::ui
