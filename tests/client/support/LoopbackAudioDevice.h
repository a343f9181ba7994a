#pragma once

#include <AL/alc.h>

#include <vector>

#include "client/services/media/AudioPlayer.h"

namespace qv {

// An OpenAL device that plays only when told to (ALC_SOFT_loopback): the
// test renders a number of sample frames and exactly that much of each
// source's queue is played, so a buffer is processed when the test says.
// The device renders 44100 Hz 16-bit stereo, the player's own format, so one
// frame of a block is one frame of output.
class LoopbackAudioDevice final : public IAudioDeviceFactory {
 public:
  static constexpr int kFrequency = 44100;

  // Whether this OpenAL has the extension at all.
  static bool available();

  ALCdevice* openDevice(const char* name) override;
  std::vector<ALCint> contextAttributes() override;

  // Plays `frames` sample frames of the device opened last.
  void render(int frames);

 private:
  ALCdevice* mDevice = nullptr;
  std::vector<short> mOutput;
};

}  // namespace qv
