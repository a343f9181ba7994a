#pragma once

// Reads the audio of one music file with FFmpeg and hands the decoded samples
// to a tap delegate, in the decoder's own sample format: the format first
// (again whenever it changes), then each decoded frame, then the end of the
// track. By default the frames are paced to real time on a thread of their
// own, so the music player's ring fills as fast as the music plays; pacing
// can be turned off (tests, benchmarks) and run() decodes on the calling
// thread.
//
// The file is outside input: only the "file" protocol and a list of audio
// containers are allowed, so a file cannot make the demuxer open addresses or
// other files (play-lists, concatenation lists).

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

struct AVFrame;

namespace qv {

// The receiver of the tapped samples. Called on the decoding thread.
class MYAudioTabProcessorDelegate {
 public:
  virtual ~MYAudioTabProcessorDelegate() = default;
  // The samples that follow: `bitsPerChannel` is the source's real sample
  // size (24 for 24-bit sources held in 32-bit words); non-interleaved means
  // one buffer per channel. False refuses them: the decoder stops.
  virtual bool setOplayerFrame(int /*sampleRate*/, int /*channels*/, int /*bitsPerChannel*/,
                               bool /*isFloat*/, bool /*isNonInterleaved*/) {
    return true;
  }
  // `frames` frames. Interleaved: every channel in `left`, `right` null.
  // Non-interleaved: the first channel in `left`, the second in `right` (null
  // for mono); further channels are not passed.
  virtual void putOplayerData(const void* /*left*/, const void* /*right*/, std::uint32_t /*frames*/) {}
  // Every sample of the track has been handed over.
  virtual void finishOplayerData() {}
};

class MusicDecoder {
 public:
  struct Options {
    // Hand frames over no faster than they play.
    bool pacing = true;
  };

  // `delegate` must outlive the decoder.
  MusicDecoder(MYAudioTabProcessorDelegate& delegate, Options options);
  // Stops and joins the thread.
  ~MusicDecoder();
  MusicDecoder(const MusicDecoder&) = delete;
  MusicDecoder& operator=(const MusicDecoder&) = delete;

  // Opens the file's best audio stream and its decoder. False when the file
  // cannot be read, is not an allowed container or has no decodable audio.
  bool open(const std::string& path);
  // The audio stream's length in whole seconds (0 when unknown or shorter
  // than a second). Valid after open.
  std::int64_t durationSeconds() const { return mDurationSeconds; }

  // Decodes on a new thread. Once per decoder, after a successful open.
  void start();
  // Decodes the whole track on the calling thread (or until requestStop).
  void run();
  // Any thread: the decoding loop ends at the next frame. No wait.
  void requestStop();
  // Any thread but the decoding one: requestStop, then waits for the thread.
  void stop();
  // Any thread. A paused decoder hands nothing over until resumed.
  void setPaused(bool paused);

  // Seconds of audio handed over so far.
  double positionSeconds() const { return mPosition.load(); }
  // Every sample of the track has been handed over (the end of the file,
  // or a read error that ends it early); not after a stop or a refusal.
  bool reachedEnd() const { return mReachedEnd.load(); }

 private:
  struct Codec;

  void decodeLoop();
  // False when decoding should end.
  bool deliver(const AVFrame& frame);
  bool waitForTurn(double position);

  MYAudioTabProcessorDelegate& mDelegate;
  const Options mOptions;
  std::unique_ptr<Codec> mCodec;
  std::int64_t mDurationSeconds = 0;
  std::thread mThread;

  // The reported format, to report it again when a frame brings another.
  int mFormat = -1;
  int mRate = 0;
  int mChannels = 0;

  std::atomic<double> mPosition{0.0};
  std::atomic<bool> mReachedEnd{false};

  std::mutex mPaceLock;
  std::condition_variable mPaceWake;
  bool mStopRequested = false;  // guarded by mPaceLock
  bool mPaused = false;         // guarded by mPaceLock
  // Wall time at which position 0 would have played, for pacing.
  std::chrono::steady_clock::time_point mAnchor;  // guarded by mPaceLock
  bool mAnchored = false;                         // guarded by mPaceLock
};

}  // namespace qv
