#pragma once

#include <cstdint>

#include "avs/HostRecords.h"
#include "avs/base/Env.h"
#include "avs/base/Lock.h"
#include "avs/channel/ChannelParams.h"

namespace avs {

// What the microphones and the send devices share: the host's audio and
// video show callbacks, and the two show procedures that the engine's
// channels call with each block or frame (the device as user). A procedure
// lets the device process the data first (DealAudioShow, DealVideoShow)
// and then hands it to the host.
//
// Threads: the procedures run on the channels' threads (video output timer,
// audio pump, capture) under the device's audio or video lock; the setters
// take the same lock, so a callback is never replaced while it runs.
class CMediaDevice {
 public:
  // Console lines go to `aEnv.mpLog`, which must outlive the device.
  explicit CMediaDevice(const SEnv& aEnv);
  virtual ~CMediaDevice() = default;
  CMediaDevice(const CMediaDevice&) = delete;
  CMediaDevice& operator=(const CMediaDevice&) = delete;

  // The channels' procedures (AudioShowProc, VideoShowProc) with the device
  // as `apDevice`. Always 1.
  static std::int32_t AudioShowCallBackProc(void* apDevice, const STRU_AUDIO_SHOW_DATA* apBlock);
  static std::int32_t VideoShowCallBackProc(void* apDevice, const STRU_VIDEO_SHOW_DATA* apFrame);

  bool SetAudioShowCallBack(AudioShowCallBack apCallback, void* apUser);
  bool SetVideoShowCallBack(VideoShowCallBack apCallback, void* apUser);
  void GetAudioShowCallBack(AudioShowCallBack* apCallback, void** apUser);
  void GetVideoShowCallBack(VideoShowCallBack* apCallback, void** apUser);

  virtual void Close() {}

 protected:
  // Process a block or frame in place before the host sees it; false holds
  // it back.
  virtual bool DealAudioShow(STRU_AUDIO_SHOW_DATA& /*aBlock*/) { return true; }
  virtual bool DealVideoShow(const STRU_VIDEO_SHOW_DATA& /*aFrame*/) { return true; }

  // Tell the host that a stream ended: its callback gets a null block or
  // frame.
  void AudioEndNotice();
  void VideoEndNotice();

  const SEnv mEnv;
  // Held while the audio (video) callback is set or called, and by what a
  // derived device's DealAudioShow (DealVideoShow) reads.
  CCriticalSection mAudioLock;
  CCriticalSection mVideoLock;

 private:
  AudioShowCallBack mpAudioCallback = nullptr;  // guarded by mAudioLock
  void* mpAudioUser = nullptr;                  // guarded by mAudioLock
  VideoShowCallBack mpVideoCallback = nullptr;  // guarded by mVideoLock
  void* mpVideoUser = nullptr;                  // guarded by mVideoLock
};

}  // namespace avs
