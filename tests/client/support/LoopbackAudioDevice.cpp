/*
 * Opens an OpenAL loopback device through the extension's functions, looked up by name on each
 * use. It renders a given number of frames into a scratch buffer, so queued audio advances only
 * when a test asks.
 */
#include "tests/client/support/LoopbackAudioDevice.h"

#include <AL/alext.h>

#include <cassert>

namespace qv {
namespace {

LPALCLOOPBACKOPENDEVICESOFT openLoopback() {
  return reinterpret_cast<LPALCLOOPBACKOPENDEVICESOFT>(
      alcGetProcAddress(nullptr, "alcLoopbackOpenDeviceSOFT"));
}

LPALCRENDERSAMPLESSOFT renderSamples() {
  return reinterpret_cast<LPALCRENDERSAMPLESSOFT>(alcGetProcAddress(nullptr, "alcRenderSamplesSOFT"));
}

}  // namespace

bool LoopbackAudioDevice::available() {
  return alcIsExtensionPresent(nullptr, "ALC_SOFT_loopback") == ALC_TRUE && openLoopback() != nullptr &&
         renderSamples() != nullptr;
}

ALCdevice* LoopbackAudioDevice::openDevice(const char* /*name*/) {
  // The requested name is ignored; the device is kept for render().
  mDevice = openLoopback()(nullptr);
  return mDevice;
}

std::vector<ALCint> LoopbackAudioDevice::contextAttributes() {
  return {ALC_FORMAT_CHANNELS_SOFT, ALC_STEREO_SOFT, ALC_FORMAT_TYPE_SOFT, ALC_SHORT_SOFT,
          ALC_FREQUENCY,            kFrequency,      0};
}

void LoopbackAudioDevice::render(int frames) {
  assert(mDevice != nullptr && "rendering before a player opened the device");
  // Two 16-bit samples per stereo frame, so 441 frames need 882 shorts.
  mOutput.resize(static_cast<std::size_t>(frames) * 2);
  renderSamples()(mDevice, mOutput.data(), frames);
}

}  // namespace qv
