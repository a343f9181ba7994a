/*
 * Produces the picture and tone the console captures in place of devices. testPicture draws one
 * RGB24 frame of eight colour bars, a darkened band moving down and a white square moving right,
 * both stepped by the frame number. ToneGenerator yields interleaved 16-bit sine samples from a
 * running frame count, so consecutive chunks join without a phase jump. PacedThread calls a tick
 * at a fixed period on its own thread; each generated source must be opened before start, which
 * builds a pacer from the opened format and hands every new frame or chunk to the handler until
 * stop.
 */
#include "client/console/GeneratedMedia.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

namespace qv::console {
namespace {

// White, yellow, cyan, green, magenta, red, blue, black.
constexpr std::array<std::array<std::uint8_t, 3>, 8> kBars = {{{235, 235, 235},
                                                               {235, 235, 16},
                                                               {16, 235, 235},
                                                               {16, 235, 16},
                                                               {235, 16, 235},
                                                               {235, 16, 16},
                                                               {16, 16, 235},
                                                               {16, 16, 16}}};

}  // namespace

std::vector<std::uint8_t> testPicture(int width, int height, std::uint64_t frame) {
  if (width <= 0 || height <= 0) return {};
  std::vector<std::uint8_t> picture(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 3);
  // The square's side is a quarter of the shorter side, at least 4: 320x240 gives 60. It moves 4
  // pixels a frame, wrapping over width minus side: frame 70 gives 280 % 260 = 20. The band moves
  // 2 rows a frame over the height and is height/12 rows tall, 20 at 240.
  const int square = std::max(4, std::min(width, height) / 4);
  const int squareX = static_cast<int>((frame * 4) % static_cast<std::uint64_t>(std::max(1, width - square)));
  const int squareY = (height - square) / 2;
  const int bandY = static_cast<int>((frame * 2) % static_cast<std::uint64_t>(height));
  const int bandHeight = std::max(2, height / 12);
  for (int y = 0; y < height; ++y) {
    const bool inBand = y >= bandY && y < bandY + bandHeight;
    for (int x = 0; x < width; ++x) {
      // x * 8 / width maps columns onto the eight bars: at width 320, x 0 to 39 is bar 0 and x 319
      // is bar 7.
      std::array<std::uint8_t, 3> colour = kBars[static_cast<std::size_t>(x * 8 / width)];
      if (inBand) {
        // The band darkens the bars to a third; the square is drawn over it afterwards, so it
        // stays white.
        for (std::uint8_t& c : colour) c = static_cast<std::uint8_t>(c / 3);
      }
      if (x >= squareX && x < squareX + square && y >= squareY && y < squareY + square) colour = {255, 255, 255};
      // Row-major, 3 bytes a pixel, no row padding, matching the stride of width * 3 given with
      // each frame.
      std::uint8_t* pixel = &picture[(static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + x) * 3];
      std::copy(colour.begin(), colour.end(), pixel);
    }
  }
  return picture;
}

ToneGenerator::ToneGenerator(int samplesPerSecond, int channels, double hz)
    : mSamplesPerSecond(samplesPerSecond), mChannels(channels), mHz(hz) {}

std::vector<std::int16_t> ToneGenerator::next(std::size_t frames) {
  std::vector<std::int16_t> samples(frames * static_cast<std::size_t>(mChannels));
  for (std::size_t i = 0; i < frames; ++i, ++mFrame) {
    // The phase comes from the absolute frame count kept across calls, so the next chunk continues
    // the wave where this one ended.
    const double phase = 2 * std::numbers::pi * mHz * static_cast<double>(mFrame) / mSamplesPerSecond;
    // Full scale 32767 scaled by kAmplitude; the same value is written to every channel of the
    // frame.
    const auto value = static_cast<std::int16_t>(std::lround(kAmplitude * 32767 * std::sin(phase)));
    std::fill_n(samples.begin() + static_cast<std::ptrdiff_t>(i * static_cast<std::size_t>(mChannels)), mChannels,
                value);
  }
  return samples;
}

PacedThread::~PacedThread() { stop(); }

void PacedThread::start(std::chrono::microseconds period, std::function<void()> tick) {
  // Any running thread is stopped first, so one pacer runs at most one thread; mStopping is reset
  // under the lock before the new thread reads it.
  stop();
  {
    std::lock_guard lock(mLock);
    mStopping = false;
  }
  mThread = std::thread([this, period, tick = std::move(tick)] {
    // due starts at now, so the first tick runs at once.
    auto due = std::chrono::steady_clock::now();
    std::unique_lock lock(mLock);
    while (!mStopping) {
      // The tick runs unlocked so stop() can set mStopping and notify meanwhile; the loop then
      // ends at its next check.
      lock.unlock();
      tick();
      lock.lock();
      due += period;
      // Behind by more than a period (a loaded machine): start again from now.
      if (const auto now = std::chrono::steady_clock::now(); now > due + period) due = now;
      // The predicate lets stop() end the wait at once and ignores spurious wakeups.
      mWake.wait_until(lock, due, [this] { return mStopping; });
    }
  });
}

void PacedThread::stop() {
  {
    std::lock_guard lock(mLock);
    mStopping = true;
  }
  mWake.notify_all();
  // Joins only a started thread, so calling stop again, or from the destructor, is harmless.
  if (mThread.joinable()) mThread.join();
}

bool GeneratedVideoSource::open(const VideoCaptureFormat& format) {
  if (format.width <= 0 || format.height <= 0) return false;
  mFormat = format;
  // A rate of zero or less becomes 10 a second, a 100000 µs period at start.
  if (mFormat.framesPerSecond <= 0) mFormat.framesPerSecond = 10;
  return true;
}

void GeneratedVideoSource::start(FrameHandler handler) {
  // Integer division: 30 frames a second gives 33333 µs.
  const auto period = std::chrono::microseconds(1'000'000 / mFormat.framesPerSecond);
  mPacer.start(period, [this, handler = std::move(handler)] {
    // mFrame advances once per tick to move the picture; the frame points into this local vector,
    // valid only until the handler returns.
    const std::vector<std::uint8_t> picture = testPicture(mFormat.width, mFormat.height, mFrame++);
    VideoFrame frame{picture.data(), picture.size(), mFormat.width, mFormat.height,
                     static_cast<std::size_t>(mFormat.width) * 3};
    handler(frame);
  });
}

void GeneratedVideoSource::stop() { mPacer.stop(); }

bool GeneratedAudioSource::open(const AudioCaptureFormat& format) {
  // Only 16-bit PCM is accepted, matching the int16 samples the tone produces.
  if (format.bitsPerSample != 16 || format.channels <= 0 || format.samplesPerSecond <= 0) return false;
  mFormat = format;
  mTone = std::make_unique<ToneGenerator>(format.samplesPerSecond, format.channels);
  return true;
}

void GeneratedAudioSource::start(ChunkHandler handler) {
  // Frames per chunk are the rate times kChunk's count over 1000: 48000 a second and a count of 20
  // give 960.
  const auto frames = static_cast<std::size_t>(mFormat.samplesPerSecond * kChunk.count() / 1000);
  mPacer.start(kChunk, [this, frames, handler = std::move(handler)] {
    const std::vector<std::int16_t> chunk = mTone->next(frames);
    // The handler gets bytes: 960 stereo frames are 1920 samples, 3840 bytes.
    handler(reinterpret_cast<const std::uint8_t*>(chunk.data()), chunk.size() * sizeof(std::int16_t));
  });
}

void GeneratedAudioSource::stop() { mPacer.stop(); }

}  // namespace qv::console
