#pragma once

// Generated capture for the console and the local service's scripted
// speaker: a moving test picture and a steady tone, paced as a camera and a
// microphone would deliver them, so a room can be spoken to without devices.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "client/platform/media/CaptureSources.h"

namespace qv::console {

// The test picture of frame `frame`: eight colour bars with a white square
// that moves one step a frame and a dark band that crosses the bars, packed
// RGB24, rows top-down, width × height × 3 bytes.
std::vector<std::uint8_t> testPicture(int width, int height, std::uint64_t frame);

// A sine of `hz` at a quarter of full scale, as interleaved 16-bit PCM of
// `channels` channels (the same sample on each); its phase carries over from
// block to block.
class ToneGenerator {
 public:
  static constexpr double kHz = 440.0;
  static constexpr double kAmplitude = 0.25;

  ToneGenerator(int samplesPerSecond, int channels, double hz = kHz);
  // `frames` sample frames.
  std::vector<std::int16_t> next(std::size_t frames);

 private:
  const int mSamplesPerSecond;
  const int mChannels;
  const double mHz;
  std::uint64_t mFrame = 0;
};

// Calls a tick every period on a thread of its own, at the times a clock
// would give (late ticks are not made up in a burst), until stopped.
class PacedThread {
 public:
  ~PacedThread();
  void start(std::chrono::microseconds period, std::function<void()> tick);
  // Returns once no tick runs; never from inside a tick.
  void stop();

 private:
  std::mutex mLock;
  std::condition_variable mWake;
  bool mStopping = false;  // guarded by mLock
  std::thread mThread;
};

// A camera that shows the test picture at the asked size and frame rate.
class GeneratedVideoSource final : public IVideoSource {
 public:
  bool open(const VideoCaptureFormat& format) override;
  void start(FrameHandler handler) override;
  void stop() override;

 private:
  VideoCaptureFormat mFormat;
  std::uint64_t mFrame = 0;  // the pacing thread's
  PacedThread mPacer;
};

// A microphone that hears the tone: 16-bit PCM in the asked rate and
// channels, in chunks of 20 ms.
class GeneratedAudioSource final : public IAudioSource {
 public:
  static constexpr auto kChunk = std::chrono::milliseconds(20);

  bool open(const AudioCaptureFormat& format) override;
  void start(ChunkHandler handler) override;
  void stop() override;

 private:
  AudioCaptureFormat mFormat;
  std::unique_ptr<ToneGenerator> mTone;  // the pacing thread's once started
  PacedThread mPacer;
};

// A source that is either of two, chosen while it is stopped: the console
// speaks with generated capture or with the devices.
template <class Source, class Format, class Handler>
class ChoosableSource final : public Source {
 public:
  ChoosableSource(std::unique_ptr<Source> generated, std::unique_ptr<Source> device)
      : mGenerated(std::move(generated)), mDevice(std::move(device)) {}
  // Takes effect at the next open().
  void useDevice(bool device) { mUseDevice.store(device); }

  bool open(const Format& format) override {
    mOpened = mUseDevice.load() ? mDevice.get() : mGenerated.get();
    return mOpened->open(format);
  }
  void start(Handler handler) override { mOpened->start(std::move(handler)); }
  void stop() override {
    mGenerated->stop();
    mDevice->stop();
  }

 private:
  const std::unique_ptr<Source> mGenerated;
  const std::unique_ptr<Source> mDevice;
  std::atomic<bool> mUseDevice{false};
  Source* mOpened = nullptr;  // capture's calling thread (the main thread)
};

using ChoosableVideoSource = ChoosableSource<IVideoSource, VideoCaptureFormat, IVideoSource::FrameHandler>;
using ChoosableAudioSource = ChoosableSource<IAudioSource, AudioCaptureFormat, IAudioSource::ChunkHandler>;

}  // namespace qv::console
