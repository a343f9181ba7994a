#pragma once

#include <chrono>
#include <string>

#include "client/platform/media/CaptureSources.h"

namespace qv {

// The volume of PulseAudio's default source, asked through the introspection
// API on a short-lived connection. 1 is the source's normal volume (100 % in
// the desktop's mixer); a boost above it reads as 1.
class PulseInputVolume final : public IInputVolume {
 public:
  // `server` as for PulseAudioSource. A server that does not answer within
  // `timeout` counts as none: the room window asks on the main thread.
  explicit PulseInputVolume(std::string server = {},
                            std::chrono::milliseconds timeout = std::chrono::milliseconds(1000));

  std::optional<float> volume() override;
  bool setVolume(float value) override;

 private:
  const std::string mServer;
  const std::chrono::milliseconds mTimeout;
};

}  // namespace qv
