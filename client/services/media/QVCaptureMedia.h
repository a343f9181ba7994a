#pragma once

// Captures the camera and the microphone while the user speaks on a room mic
// and hands the results to its delegate, the media manager, which passes them
// to the engine: pictures as packed RGB24 at the speaking mic's size with the
// rows bottom-up, audio as blocks of exactly kAudioBlockBytes of interleaved
// two-channel PCM in the mic's rate and sample size. It also reads and sets
// the volume of the default input device for the room window.
//
// startCapture and stopCapture run on the main thread; the delegate is called
// on the sources' threads (the video and the audio capture queue).

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "avs/video/CImageScaler.h"
#include "client/platform/media/CaptureSources.h"

namespace qv {

class QVMicInfoItem;

// What capture needs of the speaking mic.
struct QVCaptureFormat {
  int videoWidth = 352;  // the picture size to deliver
  int videoHeight = 288;
  int videoFramePerSecond = 8;
  int audioSamplesPerSec = 44100;
  int audioBitsPerSample = 16;
};

class QVCaptureMediaDelegate {
 public:
  virtual ~QVCaptureMediaDelegate() = default;
  // One picture, videoWidth × videoHeight × 3 bytes, on the video capture
  // queue. The bytes are valid only during the call.
  virtual void OnVideoDataBuff(const std::uint8_t* /*buff*/, std::size_t /*buffLen*/,
                               std::uint64_t /*cap_tim*/) {}
  // One full audio block, on the audio capture queue.
  virtual void OnAudioDataBuff(const std::uint8_t* /*buff*/, std::size_t /*buffLen*/,
                               std::uint64_t /*cap_tim*/) {}
};

class QVCaptureMedia {
 public:
  static constexpr std::size_t kAudioBlockBytes = 8192;
  // What the camera is asked for; it may settle on another size.
  static constexpr int kCameraWidth = 352;
  static constexpr int kCameraHeight = 288;
  static constexpr int kAudioChannels = 2;
  // Milliseconds since 1970: the capture time stamped on every picture and
  // block.
  using Clock = std::function<std::uint64_t()>;

  QVCaptureMedia(std::unique_ptr<IVideoSource> video, std::unique_ptr<IAudioSource> audio,
                 std::unique_ptr<IInputVolume> inputVolume, Clock nowMs);
  ~QVCaptureMedia();
  QVCaptureMedia(const QVCaptureMedia&) = delete;
  QVCaptureMedia& operator=(const QVCaptureMedia&) = delete;

  // Built on first use over the system's camera, microphone and input volume.
  static QVCaptureMedia& defaultCaptureMedia();

  // Not owned; `delegate` must outlive the capture it receives. stopCapture
  // clears it, so it is set again before each startCapture.
  void setDelegate(QVCaptureMediaDelegate* delegate);
  QVCaptureMediaDelegate* delegate() const;

  // What the last startCapture could open.
  struct Devices {
    bool camera = false;
    bool microphone = false;
    bool operator==(const Devices&) const = default;
  };

  // Opens the camera and the microphone for `mic` and starts handing pictures
  // and blocks over. Without a camera (none, or one that cannot be set up)
  // the user still speaks: only blocks are handed over. False, with
  // everything stopped, when the microphone is missing or cannot be set up,
  // or the format is unusable. openedDevices() tells which opened.
  bool startCapture(const QVCaptureFormat& mic);
  // The same for the room's mic: its configured picture size, frame rate,
  // sample rate and sample size. False for no mic.
  bool startCapture(const std::shared_ptr<QVMicInfoItem>& mic);
  // Clears the delegate and stops both devices; no delegate call runs once it
  // returns. The buffers, and the part of an audio block already filled, are
  // kept for the next capture.
  void stopCapture();
  // Whether capturing is on (pictures and PCM arriving meanwhile are dropped).
  bool isStartCapture() const;
  // Which devices could be opened for `format` now, each opened and closed
  // again; while capturing, those the capture opened. Main thread.
  Devices probeDevices(const QVCaptureFormat& format);
  // Main thread.
  Devices openedDevices() const { return mOpened; }

  int getVideoWidth() const;
  int getVideoHeight() const;

  // 0.5 when the device cannot be asked.
  float getDefaultAudioInputDeviceVolume();
  // Clamped to 0..1. False, with nothing set, when the device cannot be asked.
  bool setDefaultAudioInputDeviceVolume(float value);

  // Copies `height` rows of `width` × 3 bytes from `src` to `dst` in reverse
  // order (the last source row becomes the first), each side with its own
  // distance between rows.
  static void RGB24UpDown(const std::uint8_t* src, std::size_t srcBytesPerRow, std::uint8_t* dst,
                          std::size_t dstBytesPerRow, int width, int height);

 private:
  void captureVideoFrame(const VideoFrame& frame);
  void captureAudioChunk(const std::uint8_t* bytes, std::size_t length);

  const std::unique_ptr<IVideoSource> mVideo;
  const std::unique_ptr<IAudioSource> mAudio;
  const std::unique_ptr<IInputVolume> mInputVolume;
  const Clock mNowMs;

  // Read on the capture threads without a lock: set on the main thread only
  // while the sources are stopped, or cleared before stopping them.
  std::atomic<QVCaptureMediaDelegate*> mDelegate{nullptr};
  std::atomic<bool> mStartCapture{false};
  Devices mOpened;  // main thread

  mutable std::mutex mCaptureBufferLock;
  int mVideoWidth = kCameraWidth;               // guarded by mCaptureBufferLock
  int mVideoHeight = kCameraHeight;             // guarded by mCaptureBufferLock
  std::vector<std::uint8_t> mCaptureBuffer;     // guarded by mCaptureBufferLock
  std::vector<std::uint8_t> mInterpolateBuffer; // guarded by mCaptureBufferLock
  avs::CImageScaler mScaler;                    // guarded by mCaptureBufferLock

  std::mutex mCaptureBufferAudioLock;
  std::array<std::uint8_t, kAudioBlockBytes> mAudioBlock{};  // guarded by mCaptureBufferAudioLock
  std::size_t mAudioBlockSize = 0;                           // guarded by mCaptureBufferAudioLock
};

}  // namespace qv
