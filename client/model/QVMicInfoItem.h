#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "client/model/QVLockedFields.h"

namespace qv {

class QVSession;
class QVUserItem;

// One microphone position ("mic") of the entered room: its index and state
// bits, the stream formats the room server announced for it, the user
// speaking on it, the user's own stream ids while speaking on it, and the
// local switches for hearing and seeing it.
//
// Any thread: the room manager fills it on the main thread while the engine's
// and capture's threads read it; every property is read and written under
// the item's lock.
class QVMicInfoItem : private QVLockedFields {
 public:
  // Bits of the state word.
  static constexpr int kMicOpenBit = 2;
  static constexpr int kVideoOpenBit = 4;
  // The name of the placeholder speaker of a mic nobody holds.
  static constexpr char kNobodyName[] = "此麦当前无人";

  QVMicInfoItem() = default;
  QVMicInfoItem(const QVMicInfoItem&) = delete;
  QVMicInfoItem& operator=(const QVMicInfoItem&) = delete;

  // A mic as the room server lists it, with a placeholder speaker on it
  // (named kNobodyName, holding the mic's index). The formats keep their
  // defaults until the room manager sets them. `session` (may be null) must
  // outlive the placeholder.
  static std::shared_ptr<QVMicInfoItem> initWithMicIndex(int micIndex, bool supportVideo, int micState,
                                                         int micTimeLen, std::int64_t managerUserID,
                                                         int deltaSpeakTime, QVSession* session = nullptr);

  // The picture size of videoSizeType: 1 128x96, 2 176x144, 3 352x288,
  // 4 264x216, 5 576x432, any other 352x288. Capture delivers this size.
  int getMicCifigWidth() const;
  int getMicCifigHeight() const;

  bool getMicStateOpenState() const;
  bool getVideoStateOpenState() const;
  // Sets or clears one state bit; the others stay.
  void switchMicOpenState(bool open);
  void switchVideoOpenState(bool open);

  std::string description() const;

  int micIndex() const { return locked(mMicIndex); }
  void setMicIndex(int value) { assign(mMicIndex, value); }
  bool supportVideo() const { return locked(mSupportVideo); }
  void setSupportVideo(bool value) { assign(mSupportVideo, value); }
  int micState() const { return locked(mMicState); }
  void setMicState(int value) { assign(mMicState, value); }
  int micTimeLen() const { return locked(mMicTimeLen); }
  void setMicTimeLen(int value) { assign(mMicTimeLen, value); }
  std::int64_t managerUserID() const { return locked(mManagerUserID); }
  void setManagerUserID(std::int64_t value) { assign(mManagerUserID, value); }
  int deltaSpeakTime() const { return locked(mDeltaSpeakTime); }
  void setDeltaSpeakTime(int value) { assign(mDeltaSpeakTime, value); }

  int videoWidth() const { return locked(mVideoWidth); }
  void setVideoWidth(int value) { assign(mVideoWidth, value); }
  int videoHeight() const { return locked(mVideoHeight); }
  void setVideoHeight(int value) { assign(mVideoHeight, value); }
  int videoFormat() const { return locked(mVideoFormat); }
  void setVideoFormat(int value) { assign(mVideoFormat, value); }
  std::uint8_t videoCodecType() const { return locked(mVideoCodecType); }
  void setVideoCodecType(std::uint8_t value) { assign(mVideoCodecType, value); }
  std::uint8_t videoSizeType() const { return locked(mVideoSizeType); }
  void setVideoSizeType(std::uint8_t value) { assign(mVideoSizeType, value); }
  std::uint32_t videoBandWidth() const { return locked(mVideoBandWidth); }
  void setVideoBandWidth(std::uint32_t value) { assign(mVideoBandWidth, value); }
  std::uint8_t videoFramePerSecond() const { return locked(mVideoFramePerSecond); }
  void setVideoFramePerSecond(std::uint8_t value) { assign(mVideoFramePerSecond, value); }

  std::uint8_t audioCodecType() const { return locked(mAudioCodecType); }
  void setAudioCodecType(std::uint8_t value) { assign(mAudioCodecType, value); }
  int audioSamplesPerSec() const { return locked(mAudioSamplesPerSec); }
  void setAudioSamplesPerSec(int value) { assign(mAudioSamplesPerSec, value); }
  // Kilobits per second.
  std::uint16_t audioBitsPerSec() const { return locked(mAudioBitsPerSec); }
  void setAudioBitsPerSec(std::uint16_t value) { assign(mAudioBitsPerSec, value); }
  std::uint8_t audioChannels() const { return locked(mAudioChannels); }
  void setAudioChannels(std::uint8_t value) { assign(mAudioChannels, value); }
  std::uint8_t audioBitsPerSample() const { return locked(mAudioBitsPerSample); }
  void setAudioBitsPerSample(std::uint8_t value) { assign(mAudioBitsPerSample, value); }

  // The user's own streams while the user speaks on this mic.
  std::uint32_t audioChannelID() const { return locked(mAudioChannelID); }
  void setAudioChannelID(std::uint32_t value) { assign(mAudioChannelID, value); }
  std::uint32_t videoChannelID() const { return locked(mVideoChannelID); }
  void setVideoChannelID(std::uint32_t value) { assign(mVideoChannelID, value); }

  std::shared_ptr<QVUserItem> speakerUserItem() const { return locked(mSpeakerUserItem); }
  void setSpeakerUserItem(std::shared_ptr<QVUserItem> user) { assign(mSpeakerUserItem, std::move(user)); }

  // Whether the user wants to hear and to see this mic.
  bool localAudioOpenState() const { return locked(mLocalAudioOpenState); }
  void setLocalAudioOpenState(bool value) { assign(mLocalAudioOpenState, value); }
  bool localVideoOpenState() const { return locked(mLocalVideoOpenState); }
  void setLocalVideoOpenState(bool value) { assign(mLocalVideoOpenState, value); }

 private:
  void switchStateBit(int bit, bool on);

  // Guarded by the fields lock.
  int mMicIndex = 1;
  bool mSupportVideo = false;
  int mMicState = 0;
  int mMicTimeLen = 0;
  std::int64_t mManagerUserID = 0;
  int mDeltaSpeakTime = 0;
  int mVideoWidth = 176;
  int mVideoHeight = 144;
  int mVideoFormat = 16;
  std::uint8_t mVideoCodecType = 28;
  std::uint8_t mVideoSizeType = 2;
  std::uint32_t mVideoBandWidth = 20;
  std::uint8_t mVideoFramePerSecond = 8;
  std::uint8_t mAudioCodecType = 2;
  int mAudioSamplesPerSec = 44100;
  std::uint16_t mAudioBitsPerSec = 20;
  std::uint8_t mAudioChannels = 2;
  std::uint8_t mAudioBitsPerSample = 16;
  std::uint32_t mAudioChannelID = 0;
  std::uint32_t mVideoChannelID = 0;
  std::shared_ptr<QVUserItem> mSpeakerUserItem;
  bool mLocalAudioOpenState = true;
  bool mLocalVideoOpenState = true;
};

}  // namespace qv
