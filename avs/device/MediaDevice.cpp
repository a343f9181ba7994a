/*
 * Passes decoded audio blocks and video frames from the engine's channels to the host's show
 * callbacks. Each static procedure takes its lock, lets DealAudioShow or DealVideoShow process the
 * data or hold it back, and then calls the host callback if one is set.
 */
#include "avs/device/MediaDevice.h"

#include "avs/base/Log.h"

namespace avs {

CMediaDevice::CMediaDevice(const SEnv& aEnv) : mEnv(aEnv) {}

std::int32_t CMediaDevice::AudioShowCallBackProc(void* apDevice, const STRU_AUDIO_SHOW_DATA* apBlock) {
  auto* self = static_cast<CMediaDevice*>(apDevice);
  // A null device or null data is dropped. Every path answers 1, so the channel cannot tell a
  // delivered block from a dropped one.
  if (self == nullptr || apBlock == nullptr) return 1;
  // The record is the caller's; the samples are shared and processed in
  // place.
  STRU_AUDIO_SHOW_DATA block = *apBlock;
  // The lock covers both processing and the host call, so SetAudioShowCallBack waits until this
  // block has been delivered.
  CAutoLock lock(&self->mAudioLock);
  if (!self->DealAudioShow(block)) {
    LogLine(*self->mEnv.mpLog, "CMediaDevice::AudioShowCallBackProc DealAudioShow 失败");
    return 1;
  }
  if (self->mpAudioCallback != nullptr) {
    // The host gets the samples and size from the copy, after any change DealAudioShow made.
    self->mpAudioCallback(self->mpAudioUser, block.mpSamples, block.muiSize);
  }
  return 1;
}

std::int32_t CMediaDevice::VideoShowCallBackProc(void* apDevice, const STRU_VIDEO_SHOW_DATA* apFrame) {
  auto* self = static_cast<CMediaDevice*>(apDevice);
  if (self == nullptr || apFrame == nullptr) return 1;
  CAutoLock lock(&self->mVideoLock);
  // There is no copy here: DealVideoShow only reads the frame, and the host gets the channel's own
  // pointer.
  if (!self->DealVideoShow(*apFrame)) {
    LogLine(*self->mEnv.mpLog, "CMediaDevice::VideoShowCallBackProc DealAudioShow 失败");
    return 1;
  }
  if (self->mpVideoCallback != nullptr) self->mpVideoCallback(self->mpVideoUser, apFrame);
  return 1;
}

bool CMediaDevice::SetAudioShowCallBack(AudioShowCallBack apCallback, void* apUser) {
  CAutoLock lock(&mAudioLock);
  mpAudioCallback = apCallback;
  mpAudioUser = apUser;
  return true;
}

bool CMediaDevice::SetVideoShowCallBack(VideoShowCallBack apCallback, void* apUser) {
  CAutoLock lock(&mVideoLock);
  mpVideoCallback = apCallback;
  mpVideoUser = apUser;
  return true;
}

void CMediaDevice::GetAudioShowCallBack(AudioShowCallBack* apCallback, void** apUser) {
  CAutoLock lock(&mAudioLock);
  if (apCallback != nullptr) *apCallback = mpAudioCallback;
  if (apUser != nullptr) *apUser = mpAudioUser;
}

void CMediaDevice::GetVideoShowCallBack(VideoShowCallBack* apCallback, void** apUser) {
  CAutoLock lock(&mVideoLock);
  if (apCallback != nullptr) *apCallback = mpVideoCallback;
  if (apUser != nullptr) *apUser = mpVideoUser;
}

void CMediaDevice::AudioEndNotice() {
  CAutoLock lock(&mAudioLock);
  // A null sample pointer with size 0 tells the host that the stream has ended.
  if (mpAudioCallback != nullptr) mpAudioCallback(mpAudioUser, nullptr, 0);
}

void CMediaDevice::VideoEndNotice() {
  CAutoLock lock(&mVideoLock);
  if (mpVideoCallback != nullptr) mpVideoCallback(mpVideoUser, nullptr);
}

}  // namespace avs
