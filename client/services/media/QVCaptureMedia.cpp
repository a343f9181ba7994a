/*
 * Runs capture for the speaking mic: startCapture opens the camera at a fixed request size and the
 * microphone in the mic's format, then starts both sources, whose callbacks land in
 * captureVideoFrame and captureAudioChunk on the sources' threads. Pictures are flipped bottom-up
 * and, when the camera's size differs from the mic's, scaled to it before the delegate gets them;
 * audio is cut into blocks of kAudioBlockBytes. mStartCapture gates both callbacks, and two
 * separate locks keep the picture state and the audio block apart from each other and from the
 * main thread's size changes.
 */
#include "client/services/media/QVCaptureMedia.h"

#include <algorithm>
#include <chrono>
#include <cstring>

#include "client/model/QVMicInfoItem.h"
#include "client/platform/Log.h"
#include "client/platform/media/PulseAudioSource.h"
#include "client/platform/media/PulseInputVolume.h"
#include "client/platform/media/V4l2VideoSource.h"

namespace qv {
namespace {

using avs::CImageScaler;

// Resized buffers start zeroed, as a fresh allocation would.
void resizeZeroed(std::vector<std::uint8_t>& buffer, std::size_t size) {
  // Only a size change reallocates; a buffer of the same size keeps the previous picture's bytes
  // until they are overwritten.
  if (buffer.size() != size) buffer.assign(size, 0);
}

// Wall-clock milliseconds since the epoch, the default capture stamp.
std::uint64_t systemNowMs() {
  return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                        std::chrono::system_clock::now().time_since_epoch())
                                        .count());
}

// The mic's configuration, as capture needs it.
QVCaptureFormat captureFormatOf(const QVMicInfoItem& mic) {
  QVCaptureFormat format;
  format.videoWidth = mic.getMicCifigWidth();
  format.videoHeight = mic.getMicCifigHeight();
  format.videoFramePerSecond = mic.videoFramePerSecond();
  format.audioSamplesPerSec = mic.audioSamplesPerSec();
  format.audioBitsPerSample = mic.audioBitsPerSample();
  return format;
}

}  // namespace

QVCaptureMedia::QVCaptureMedia(std::unique_ptr<IVideoSource> video, std::unique_ptr<IAudioSource> audio,
                               std::unique_ptr<IInputVolume> inputVolume, Clock nowMs)
    : mVideo(std::move(video)),
      mAudio(std::move(audio)),
      mInputVolume(std::move(inputVolume)),
      mNowMs(std::move(nowMs)) {}

QVCaptureMedia::~QVCaptureMedia() { stopCapture(); }

QVCaptureMedia& QVCaptureMedia::defaultCaptureMedia() {
  // Never destroyed: capture threads may still be winding down at exit.
  static QVCaptureMedia* const media =
      new QVCaptureMedia(std::make_unique<V4l2VideoSource>(), std::make_unique<PulseAudioSource>(),
                         std::make_unique<PulseInputVolume>(), systemNowMs);
  return *media;
}

void QVCaptureMedia::setDelegate(QVCaptureMediaDelegate* delegate) { mDelegate.store(delegate); }

QVCaptureMediaDelegate* QVCaptureMedia::delegate() const { return mDelegate.load(); }

bool QVCaptureMedia::startCapture(const std::shared_ptr<QVMicInfoItem>& mic) {
  if (!mic) return false;
  return startCapture(captureFormatOf(*mic));
}

bool QVCaptureMedia::startCapture(const QVCaptureFormat& mic) {
  // Cleared first, so a refused format reports nothing opened.
  mOpened = {};
  if (mic.videoWidth <= 0 || mic.videoHeight <= 0) return false;
  // A capture still running is set up anew for this mic.
  mStartCapture.store(false);
  mVideo->stop();
  mAudio->stop();
  {
    // The size is written under the picture lock, so a picture being processed never sees half of
    // it.
    std::lock_guard lock(mCaptureBufferLock);
    mVideoWidth = mic.videoWidth;
    mVideoHeight = mic.videoHeight;
  }
  // Without a camera the user is still heard: a missing picture should not
  // cost the voice.
  mOpened.camera = mVideo->open({kCameraWidth, kCameraHeight, mic.videoFramePerSecond});
  if (!mOpened.camera) Log("capture: no camera could be opened; sound only");
  mOpened.microphone = mAudio->open({mic.audioSamplesPerSec, kAudioChannels, mic.audioBitsPerSample});
  if (!mOpened.microphone) {
    Log("capture: no microphone could be opened for %d Hz, %d bits", mic.audioSamplesPerSec,
        mic.audioBitsPerSample);
    // This also clears the delegate, so it must be set again before a retry.
    stopCapture();
    return false;
  }
  if (mOpened.camera) mVideo->start([this](const VideoFrame& frame) { captureVideoFrame(frame); });
  mAudio->start([this](const std::uint8_t* bytes, std::size_t length) { captureAudioChunk(bytes, length); });
  // Set only after both sources have started; anything delivered before this is dropped.
  mStartCapture.store(true);
  return true;
}

void QVCaptureMedia::stopCapture() {
  mDelegate.store(nullptr);
  mStartCapture.store(false);
  mVideo->stop();
  mAudio->stop();
}

bool QVCaptureMedia::isStartCapture() const { return mStartCapture.load(); }

QVCaptureMedia::Devices QVCaptureMedia::probeDevices(const QVCaptureFormat& format) {
  // While capturing, the running devices are not opened a second time; what the capture opened is
  // returned instead.
  if (mStartCapture.load()) return mOpened;
  Devices found;
  // Each device is stopped right after its open, so probing leaves nothing running.
  found.camera = mVideo->open({kCameraWidth, kCameraHeight, format.videoFramePerSecond});
  mVideo->stop();
  found.microphone = mAudio->open({format.audioSamplesPerSec, kAudioChannels, format.audioBitsPerSample});
  mAudio->stop();
  return found;
}

int QVCaptureMedia::getVideoWidth() const {
  std::lock_guard lock(mCaptureBufferLock);
  return mVideoWidth;
}

int QVCaptureMedia::getVideoHeight() const {
  std::lock_guard lock(mCaptureBufferLock);
  return mVideoHeight;
}

float QVCaptureMedia::getDefaultAudioInputDeviceVolume() {
  // An unreadable volume reads as the middle value.
  return mInputVolume->volume().value_or(0.5f);
}

bool QVCaptureMedia::setDefaultAudioInputDeviceVolume(float value) {
  // The read serves as a check that the device can be asked at all.
  if (!mInputVolume->volume()) return false;
  return mInputVolume->setVolume(std::clamp(value, 0.0f, 1.0f));
}

void QVCaptureMedia::RGB24UpDown(const std::uint8_t* src, std::size_t srcBytesPerRow, std::uint8_t* dst,
                                 std::size_t dstBytesPerRow, int width, int height) {
  // Both row strides must be at least width × 3. Source row height − 1 − r goes to destination row
  // r, e.g. with 288 rows, row 287 becomes row 0.
  const std::size_t rowBytes = static_cast<std::size_t>(width) * 3;
  for (int row = 0; row < height; ++row) {
    std::memcpy(dst + dstBytesPerRow * row, src + srcBytesPerRow * (height - 1 - row), rowBytes);
  }
}

void QVCaptureMedia::captureVideoFrame(const VideoFrame& frame) {
  if (!mStartCapture.load()) return;
  if (!isWellFormedFrame(frame)) {
    Log("capture: dropped a %dx%d picture of %zu bytes with %zu bytes per row", frame.width,
        frame.height, frame.size, frame.bytesPerRow);
    return;
  }
  std::lock_guard lock(mCaptureBufferLock);
  // The size is read once under the lock, which stays held through the delegate call, so a
  // startCapture cannot change it mid-picture.
  const int width = mVideoWidth;
  const int height = mVideoHeight;
  const std::size_t deliveredRowBytes = static_cast<std::size_t>(width) * 3;
  const std::uint8_t* picture = nullptr;
  // Same size: flipped straight into a packed buffer with no scaling.
  if (frame.width == width && frame.height == height) {
    resizeZeroed(mCaptureBuffer, deliveredRowBytes * height);
    RGB24UpDown(frame.data, frame.bytesPerRow, mCaptureBuffer.data(), deliveredRowBytes, width, height);
    picture = mCaptureBuffer.data();
  } else {
    // The scaler keeps its rows 4-byte aligned; the flipped picture is laid
    // out for it, and the result packed afterwards when the width needs it.
    const std::size_t sourceRowBytes = CImageScaler::RowBytes(frame.width, CImageScaler::kFormatRGB24);
    const std::size_t scaledRowBytes = CImageScaler::RowBytes(width, CImageScaler::kFormatRGB24);
    resizeZeroed(mCaptureBuffer, sourceRowBytes * frame.height);
    RGB24UpDown(frame.data, frame.bytesPerRow, mCaptureBuffer.data(), sourceRowBytes, frame.width,
                frame.height);
    resizeZeroed(mInterpolateBuffer, scaledRowBytes * height);
    if (!mScaler.Scale(mCaptureBuffer.data(), frame.width, frame.height, mInterpolateBuffer.data(), width,
                       height, CImageScaler::kFormatRGB24)) {
      Log("capture: could not scale a %dx%d picture to %dx%d", frame.width, frame.height, width, height);
      return;
    }
    // Padding exists only when width × 3 is not a multiple of 4, e.g. 352 gives 1056 bytes and
    // needs no packing, while 350 gives 1050. Row 0 is already in place; later rows move down in
    // ascending order with memmove since the ranges can overlap, and each row's source lies past
    // every row already written.
    if (scaledRowBytes != deliveredRowBytes) {
      for (int row = 1; row < height; ++row) {
        std::memmove(mInterpolateBuffer.data() + deliveredRowBytes * row,
                     mInterpolateBuffer.data() + scaledRowBytes * row, deliveredRowBytes);
      }
    }
    picture = mInterpolateBuffer.data();
  }
  if (QVCaptureMediaDelegate* delegate = mDelegate.load()) {
    // The stamp is taken at delivery, after flipping and scaling; the picture is valid only during
    // the call.
    delegate->OnVideoDataBuff(picture, deliveredRowBytes * height, mNowMs());
  }
}

void QVCaptureMedia::captureAudioChunk(const std::uint8_t* bytes, std::size_t length) {
  // Null chunks, and any chunk while capture is off, are ignored; the partly filled block is kept
  // either way.
  if (!mStartCapture.load() || bytes == nullptr) return;
  std::lock_guard lock(mCaptureBufferAudioLock);
  // A block that fills up waits for the next bytes before it is handed over.
  while (length > 0) {
    // e.g. chunks of 3000 bytes: the third fills the block to 8192 with 808 bytes left, so the
    // loop then hands the full block over, empties it and copies the 808.
    if (mAudioBlockSize == kAudioBlockBytes) {
      if (QVCaptureMediaDelegate* delegate = mDelegate.load()) {
        delegate->OnAudioDataBuff(mAudioBlock.data(), kAudioBlockBytes, mNowMs());
      }
      mAudioBlockSize = 0;
    }
    const std::size_t taken = std::min(length, kAudioBlockBytes - mAudioBlockSize);
    std::memcpy(mAudioBlock.data() + mAudioBlockSize, bytes, taken);
    mAudioBlockSize += taken;
    bytes += taken;
    length -= taken;
  }
}

}  // namespace qv
