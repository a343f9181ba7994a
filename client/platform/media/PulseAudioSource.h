#pragma once

#include <atomic>
#include <cstddef>
#include <string>
#include <thread>

#include "client/platform/media/CaptureSources.h"

struct pa_simple;

namespace qv {

// The default PulseAudio recording device through the simple API, read on a
// thread of the source's own in chunks of about 20 ms.
class PulseAudioSource final : public IAudioSource {
 public:
  // `server` names the sound server (empty: the user's default); tests point
  // it at one that is not there.
  explicit PulseAudioSource(std::string server = {});
  ~PulseAudioSource() override;
  PulseAudioSource(const PulseAudioSource&) = delete;
  PulseAudioSource& operator=(const PulseAudioSource&) = delete;

  bool open(const AudioCaptureFormat& format) override;
  void start(ChunkHandler handler) override;
  void stop() override;

 private:
  void readLoop(ChunkHandler handler);

  const std::string mServer;
  pa_simple* mStream = nullptr;
  std::size_t mChunkBytes = 0;
  std::atomic<bool> mStopping{false};
  std::thread mThread;
};

}  // namespace qv
