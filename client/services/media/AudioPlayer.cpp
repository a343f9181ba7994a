#include "client/services/media/AudioPlayer.h"

#include <new>

namespace qv {
namespace {

// Fresh pool buffers are handed out until this many blocks are queued; from
// then on a played buffer is taken back first, so a source keeps a short queue
// (low latency) while the pool still absorbs bursts.
constexpr ALint kRecycleFromQueued = 7;

class SystemAudioDeviceFactory final : public IAudioDeviceFactory {
 public:
  ALCdevice* openDevice(const char* name) override { return alcOpenDevice(name); }
};

AudioPlayerSource* sourceAt(AudioPlayer* player, int index) {
  if (player == nullptr || index < 0 || index >= player->count) return nullptr;
  return &player->sources[index];
}

// OpenAL takes only whole sample frames; a block is cut to them so a stray
// odd length cannot make the buffer fill fail (which would replay the
// buffer's old audio when it is recycled).
ALsizei wholeFrames(int length, ALenum format) {
  int frameBytes = 1;
  switch (format) {
    case AL_FORMAT_STEREO16: frameBytes = 4; break;
    case AL_FORMAT_MONO16:
    case AL_FORMAT_STEREO8: frameBytes = 2; break;
    default: break;
  }
  return length - length % frameBytes;
}

}  // namespace

IAudioDeviceFactory& systemAudioDeviceFactory() {
  static SystemAudioDeviceFactory factory;
  return factory;
}

AudioPlayer* AudioPlayerCreate(const char* deviceName, int sourceCount, IAudioDeviceFactory& factory) {
  if (sourceCount < 0) sourceCount = 0;
  std::unique_ptr<AudioPlayer> player(new (std::nothrow) AudioPlayer);
  if (!player) return nullptr;
  player->sources.reset(new (std::nothrow) AudioPlayerSource[sourceCount]);
  if (!player->sources) return nullptr;
  player->count = sourceCount;

  player->device = factory.openDevice(deviceName);
  if (player->device != nullptr) {
    const std::vector<ALCint> attributes = factory.contextAttributes();
    player->context =
        alcCreateContext(player->device, attributes.empty() ? nullptr : attributes.data());
    if (player->context != nullptr) alcMakeContextCurrent(player->context);
  }
  if (player->context == nullptr) return player.release();
  for (int i = 0; i < sourceCount; ++i) alGenSources(1, &player->sources[i].source);
  return player.release();
}

int AudioPlayerInitSource(AudioPlayer* player, int sourceIndex, int bufferCount) {
  AudioPlayerSource* source = sourceAt(player, sourceIndex);
  if (source == nullptr || bufferCount < 0) return 0;
  std::lock_guard lock(source->lock);
  if (player->context != nullptr && !source->buffers.empty()) {
    alDeleteBuffers(static_cast<ALsizei>(source->buffers.size()), source->buffers.data());
  }
  source->bufferCount = bufferCount;
  source->nextFree = bufferCount;
  source->buffers.assign(bufferCount, 0);
  if (player->context != nullptr && bufferCount > 0) alGenBuffers(bufferCount, source->buffers.data());
  return 1;
}

int AudioPlayerSetSourceFormat(AudioPlayer* player, int sourceIndex, int frequency, int channels,
                               int bitsPerSample) {
  AudioPlayerSource* source = sourceAt(player, sourceIndex);
  if (source == nullptr) return 0;
  std::lock_guard lock(source->lock);
  source->frequency = frequency;
  if (bitsPerSample == 16) {
    if (channels == 2) source->format = AL_FORMAT_STEREO16;
    if (channels == 1) source->format = AL_FORMAT_MONO16;
  } else if (bitsPerSample == 8) {
    if (channels == 2) source->format = AL_FORMAT_STEREO8;
    if (channels == 1) source->format = AL_FORMAT_MONO8;
  }
  return 1;
}

ALint AudioPlayerQueue(AudioPlayer* player, int sourceIndex, const void* bytes, int length) {
  AudioPlayerSource* source = sourceAt(player, sourceIndex);
  if (source == nullptr || player->context == nullptr || bytes == nullptr) return 0;
  std::lock_guard lock(source->lock);
  const ALsizei usable = wholeFrames(length, source->format);
  if (usable <= 0 || source->bufferCount <= 0) return 0;
  const ALuint name = source->source;

  ALint state = 0;
  alGetSourcei(name, AL_SOURCE_STATE, &state);
  if (state != AL_PLAYING && source->playing) {
    // It ran dry since we started it: everything it held has been played, so
    // the whole pool is free again.
    source->playing = false;
    ALint processed = 0;
    alGetSourcei(name, AL_BUFFERS_PROCESSED, &processed);
    for (ALint i = 0; i < processed; ++i) {
      ALuint buffer = 0;
      alSourceUnqueueBuffers(name, 1, &buffer);
    }
    source->nextFree = source->bufferCount;
  }

  ALint processed = 0;
  ALint queued = 0;
  alGetSourcei(name, AL_BUFFERS_PROCESSED, &processed);
  alGetSourcei(name, AL_BUFFERS_QUEUED, &queued);
  if (processed > 0 && queued >= kRecycleFromQueued) {
    ALuint buffer = 0;
    alSourceUnqueueBuffers(name, 1, &buffer);
    alBufferData(buffer, source->format, bytes, usable, source->frequency);
    alSourceQueueBuffers(name, 1, &buffer);
  } else {
    if (queued <= 0 && source->nextFree == 0) source->nextFree = source->bufferCount;
    // With nextFree at 0 every buffer is queued and none played yet: the
    // block is dropped rather than waiting on a real-time thread.
    if (source->nextFree > 0) {
      --source->nextFree;
      ALuint buffer = source->buffers[source->nextFree];
      alGetError();
      alBufferData(buffer, source->format, bytes, usable, source->frequency);
      if (alGetError() == AL_NO_ERROR) alSourceQueueBuffers(name, 1, &buffer);
    }
  }

  alGetSourcei(name, AL_SOURCE_STATE, &state);
  if (state == AL_PLAYING) return state;
  source->playing = true;
  alSourcePlay(name);
  return state;
}

void AudioPlayerSetSourceGain(AudioPlayer* player, int sourceIndex, float gain) {
  AudioPlayerSource* source = sourceAt(player, sourceIndex);
  if (source == nullptr || player->context == nullptr) return;
  alSourcef(source->source, AL_GAIN, gain);
}

void AudioPlayerSetMicGain(AudioPlayer* player, float gain) {
  if (player == nullptr) return;
  for (int i = 1; i < player->count; ++i) AudioPlayerSetSourceGain(player, i, gain);
}

void AudioPlayerDestroy(AudioPlayer* player) {
  if (player == nullptr) return;
  std::unique_ptr<AudioPlayer> owned(player);
  if (player->context != nullptr) {
    for (int i = 0; i < player->count; ++i) {
      AudioPlayerSource& source = player->sources[i];
      // The source first: deleting it releases the buffers it still holds.
      alDeleteSources(1, &source.source);
      if (!source.buffers.empty()) {
        alDeleteBuffers(static_cast<ALsizei>(source.buffers.size()), source.buffers.data());
      }
    }
    if (alcGetCurrentContext() == player->context) alcMakeContextCurrent(nullptr);
    alcDestroyContext(player->context);
  }
  if (player->device != nullptr) alcCloseDevice(player->device);
}

void MixPcm16(std::int16_t* dst, const std::int16_t* src, int count, float gain) {
  for (int i = 0; i < count; ++i) {
    float sum = static_cast<float>(src[i]) * gain + static_cast<float>(dst[i]);
    // Held to ±32767 before the conversion, which truncates as the integer
    // cut would and keeps an out-of-range float from reaching the cast; -32768
    // is never produced. Written as selects so the loop vectorises.
    sum = sum < 32767.0f ? sum : 32767.0f;
    sum = sum > -32767.0f ? sum : -32767.0f;
    dst[i] = static_cast<std::int16_t>(sum);
  }
}

}  // namespace qv
