#pragma once

// The camera and the microphone as capture sees them: a source is opened for
// a format, then started with a handler that it calls with every picture or
// chunk of PCM on a thread of its own (the video and audio capture queues),
// until it is stopped. The system's input volume stands beside them.
//
// Product sources: V4l2VideoSource, PulseAudioSource, PulseInputVolume.
// Tests drive ManualVideoSource and ManualAudioSource.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>

namespace qv {

// One camera picture: packed RGB24, rows top-down, each row `bytesPerRow`
// bytes from the next (drivers may pad a row past width × 3). Valid only
// during the handler call.
struct VideoFrame {
  const std::uint8_t* data = nullptr;
  std::size_t size = 0;  // bytes readable at data
  int width = 0;
  int height = 0;
  std::size_t bytesPerRow = 0;
};

// Whether a driver's picture can be read as it claims: a positive size, and
// every row of width × 3 bytes lies within the bytes given. A picture that
// fails is dropped before a single row is read.
inline bool isWellFormedFrame(const VideoFrame& frame) {
  if (frame.data == nullptr || frame.width <= 0 || frame.height <= 0) return false;
  const std::size_t rowBytes = static_cast<std::size_t>(frame.width) * 3;
  if (frame.bytesPerRow < rowBytes || frame.size < rowBytes) return false;
  return (frame.size - rowBytes) / frame.bytesPerRow >= static_cast<std::size_t>(frame.height - 1);
}

struct VideoCaptureFormat {
  int width = 0;
  int height = 0;
  int framesPerSecond = 0;
};

// Linear interleaved PCM, little-endian; 8-bit samples are unsigned.
struct AudioCaptureFormat {
  int samplesPerSecond = 0;
  int channels = 0;
  int bitsPerSample = 0;
};

class IVideoSource {
 public:
  using FrameHandler = std::function<void(const VideoFrame&)>;

  virtual ~IVideoSource() = default;
  // Opens the first camera and asks it for `format`; the camera may settle on
  // another size, which the frames carry. False when there is no camera or it
  // cannot be set up; nothing stays open then.
  virtual bool open(const VideoCaptureFormat& format) = 0;
  // After a successful open: frames reach `handler` one at a time on the
  // source's thread until stop().
  virtual void start(FrameHandler handler) = 0;
  // No handler call is running or will run once this returns; the device is
  // closed. Harmless when nothing is open. Never from inside the handler.
  virtual void stop() = 0;
};

class IAudioSource {
 public:
  using ChunkHandler = std::function<void(const std::uint8_t* bytes, std::size_t length)>;

  virtual ~IAudioSource() = default;
  // Opens the default microphone for `format`. False when there is none or it
  // does not take the format; nothing stays open then.
  virtual bool open(const AudioCaptureFormat& format) = 0;
  // As IVideoSource::start, with chunks of PCM of whatever size the device
  // hands over.
  virtual void start(ChunkHandler handler) = 0;
  // As IVideoSource::stop.
  virtual void stop() = 0;
};

// The volume of the system's default input device, 0 to 1.
class IInputVolume {
 public:
  virtual ~IInputVolume() = default;
  // Nothing when there is no such device or it cannot be asked.
  virtual std::optional<float> volume() = 0;
  // `value` is within 0..1. Whether the device took it.
  virtual bool setVolume(float value) = 0;
};

}  // namespace qv
