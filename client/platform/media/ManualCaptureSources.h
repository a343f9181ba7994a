#pragma once

// Capture sources for tests and benchmarks: nothing is captured; the caller
// hands pictures and chunks over on its own thread, as the device would on
// the source's thread. Any thread may call deliver; stop() waits for a
// delivery in progress, as the product sources do.

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <vector>

#include "client/platform/media/CaptureSources.h"

namespace qv {

class ManualVideoSource final : public IVideoSource {
 public:
  // The next open() answers false (no camera).
  void setAvailable(bool available);
  // The format of the last open(), if any.
  std::optional<VideoCaptureFormat> openedFormat() const;
  bool isRunning() const;
  // Hands `frame` to the handler; false when the source is not started.
  bool deliver(const VideoFrame& frame);

  bool open(const VideoCaptureFormat& format) override;
  void start(FrameHandler handler) override;
  void stop() override;

 private:
  mutable std::mutex mLock;
  bool mAvailable = true;                      // guarded by mLock
  std::optional<VideoCaptureFormat> mFormat;   // guarded by mLock
  bool mOpen = false;                          // guarded by mLock
  FrameHandler mHandler;                       // guarded by mLock
};

class ManualAudioSource final : public IAudioSource {
 public:
  void setAvailable(bool available);
  std::optional<AudioCaptureFormat> openedFormat() const;
  bool isRunning() const;
  // Hands `length` bytes to the handler; false when the source is not
  // started.
  bool deliver(const std::uint8_t* bytes, std::size_t length);

  bool open(const AudioCaptureFormat& format) override;
  void start(ChunkHandler handler) override;
  void stop() override;

 private:
  mutable std::mutex mLock;
  bool mAvailable = true;                      // guarded by mLock
  std::optional<AudioCaptureFormat> mFormat;   // guarded by mLock
  bool mOpen = false;                          // guarded by mLock
  ChunkHandler mHandler;                       // guarded by mLock
};

// Remembers what was set; answers nothing while unavailable.
class ManualInputVolume final : public IInputVolume {
 public:
  void setAvailable(bool available);
  std::optional<float> lastSet() const;

  std::optional<float> volume() override;
  bool setVolume(float value) override;

 private:
  mutable std::mutex mLock;
  bool mAvailable = true;         // guarded by mLock
  float mVolume = 0.5f;           // guarded by mLock
  std::optional<float> mLastSet;  // guarded by mLock
};

// A test picture whose rows can be told apart after flipping and copying:
// every pixel of row r reads (r & 0xff, r >> 8, kRowMark), and the padding
// past width × 3 in each row is kPadByte, so padding or a misaligned row read
// as pixels breaks the pattern.
struct RowNumberedPicture {
  static constexpr std::uint8_t kRowMark = 0x5a;
  static constexpr std::uint8_t kPadByte = 0xee;

  RowNumberedPicture(int width, int height, std::size_t bytesPerRow);
  VideoFrame frame() const;
  // The row number that a row of packed RGB24 carries, or -1 when its pixels
  // disagree or are not row-numbered.
  static int rowNumberOf(const std::uint8_t* row, int width);

  int width;
  int height;
  std::size_t bytesPerRow;
  std::vector<std::uint8_t> bytes;
};

}  // namespace qv
