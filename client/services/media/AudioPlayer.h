#pragma once

// The player of the room's audio: one OpenAL source per stream (the music the
// user sends on source 0, the received audio of mic N on source N), each with
// a fixed pool of buffers. Blocks of PCM arrive one by one from other threads;
// each is copied into a pool buffer and queued, and a source that is not
// playing is started again, so playback begins with the first block and
// resumes by itself after running dry. Beside it, the mixer that adds the
// music into the outgoing microphone block.
//
// A flat interface over one player handle: the media manager creates it at
// launch and destroys it at quit, both on the main thread; every other call
// may come from any thread, one source's queue from several at once (source 0
// takes the music and, while someone speaks on mic 0, that mic's audio).
// Callers stop using the handle before AudioPlayerDestroy.

#include <AL/al.h>
#include <AL/alc.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace qv {

struct AudioPlayerSource {
  std::mutex lock;  // serialises the queueing state machine of this source
  // The pool: buffers[nextFree - 1] is the next one handed out while nextFree
  // is above 0; the rest have been handed out since the last reset.
  std::vector<ALuint> buffers;  // guarded by lock
  int nextFree = 0;             // guarded by lock
  int bufferCount = 0;          // guarded by lock
  ALuint source = 0;            // set once at creation
  int frequency = 0;            // guarded by lock
  ALenum format = 0;            // guarded by lock
  // Started by the player and not yet seen stopped.
  bool playing = false;  // guarded by lock
};

struct AudioPlayer {
  ALCdevice* device = nullptr;
  ALCcontext* context = nullptr;
  std::unique_ptr<AudioPlayerSource[]> sources;
  int count = 0;
};

// Where the player's device comes from: the system's playback devices in the
// product, a device that renders on demand in tests.
class IAudioDeviceFactory {
 public:
  virtual ~IAudioDeviceFactory() = default;
  // The device called `name` (null: the default one), or null.
  virtual ALCdevice* openDevice(const char* name) = 0;
  // Attributes of the context made on a device from openDevice (terminated
  // by 0), or empty for the device's defaults.
  virtual std::vector<ALCint> contextAttributes() { return {}; }
};

// alcOpenDevice.
IAudioDeviceFactory& systemAudioDeviceFactory();

// Opens the device and makes a context on it current, then makes
// `sourceCount` sources. A player whose device did not open is still
// returned: every call on it does nothing. Null only when memory ran out.
AudioPlayer* AudioPlayerCreate(const char* deviceName, int sourceCount,
                               IAudioDeviceFactory& factory = systemAudioDeviceFactory());
// Gives the source a pool of `bufferCount` buffers. Returns 1.
int AudioPlayerInitSource(AudioPlayer* player, int sourceIndex, int bufferCount);
// 16 or 8 bits, 1 or 2 channels; another combination keeps the old format.
// The frequency is taken as it is. Returns 1.
int AudioPlayerSetSourceFormat(AudioPlayer* player, int sourceIndex, int frequency, int channels,
                               int bitsPerSample);
// Queues one block on the source and starts the source when it is not
// playing. Returns the state read after queueing: AL_PLAYING when the source
// was already playing, else the state it had before this call started it.
// A block that finds every pool buffer queued and unplayed is dropped.
ALint AudioPlayerQueue(AudioPlayer* player, int sourceIndex, const void* bytes, int length);
void AudioPlayerSetSourceGain(AudioPlayer* player, int sourceIndex, float gain);
// The gain of every source but source 0 (the received mics).
void AudioPlayerSetMicGain(AudioPlayer* player, float gain);
// Deletes the sources and buffers, closes the context and the device, frees
// the player. Null is ignored.
void AudioPlayerDestroy(AudioPlayer* player);

// Adds `gain` × src[i] to dst[i] for `count` samples, in single precision,
// truncated toward zero and held within -32767..32767.
void MixPcm16(std::int16_t* dst, const std::int16_t* src, int count, float gain);

}  // namespace qv
