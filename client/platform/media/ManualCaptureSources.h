#pragma once

// Capture sources for tests and benchmarks: nothing is captured; the caller
// hands pictures and chunks over on its own thread, as the device would on
// the source's thread. Any thread may call deliver; stop() waits for a
// delivery in progress, as the product sources do.

#include <cassert>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <vector>

#include "client/platform/media/CaptureSources.h"

namespace qv {

// The two share one shape: `Format` is what open() takes, `Handler` what
// start() takes, and deliver() passes its arguments to the handler.
template <class Source, class Format, class Handler>
class ManualSource final : public Source {
 public:
  // While false, open() answers false (no such device).
  void setAvailable(bool available) {
    std::lock_guard lock(mLock);
    mAvailable = available;
  }
  // The format of the last open(), if any.
  std::optional<Format> openedFormat() const {
    std::lock_guard lock(mLock);
    return mFormat;
  }
  bool isRunning() const {
    std::lock_guard lock(mLock);
    return static_cast<bool>(mHandler);
  }
  // Hands a picture or chunk to the handler; false when the source is not
  // started.
  template <class... Args>
  bool deliver(const Args&... args) {
    std::lock_guard lock(mLock);
    if (!mHandler) return false;
    mHandler(args...);
    return true;
  }

  bool open(const Format& format) override {
    std::lock_guard lock(mLock);
    mFormat = format;
    mOpen = mAvailable;
    return mOpen;
  }
  void start(Handler handler) override {
    std::lock_guard lock(mLock);
    assert(mOpen && "started without a successful open");
    mHandler = std::move(handler);
  }
  void stop() override {
    std::lock_guard lock(mLock);
    mHandler = nullptr;
    mOpen = false;
  }

 private:
  mutable std::mutex mLock;
  bool mAvailable = true;          // guarded by mLock
  std::optional<Format> mFormat;   // guarded by mLock
  bool mOpen = false;              // guarded by mLock
  Handler mHandler;                // guarded by mLock
};

using ManualVideoSource = ManualSource<IVideoSource, VideoCaptureFormat, IVideoSource::FrameHandler>;
using ManualAudioSource = ManualSource<IAudioSource, AudioCaptureFormat, IAudioSource::ChunkHandler>;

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
