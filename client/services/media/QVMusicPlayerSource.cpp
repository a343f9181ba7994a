/*
 * Adapts the music player to the media manager's music-source interface: a read hands out the
 * player's oldest complete ring block with its gain, format changes pass straight through, and
 * volume changes reach the callback given at construction.
 */
#include "client/services/media/QVMusicPlayerSource.h"

#include <utility>

namespace qv {

QVMusicPlayerSource::QVMusicPlayerSource(QVMusicPlayer& player, std::function<void(float)> volumeChanged)
    : mPlayer(player), mVolumeChanged(std::move(volumeChanged)) {}

std::optional<QVMediaMusicSource::Block> QVMusicPlayerSource::readSourceBuffer() {
  const MuiscSourceBuffer* buffer = mPlayer.readSourceBuffer();
  if (buffer == nullptr) return std::nullopt;
  // The pointer points into the player's ring, so the caller must keep the ring lock until it has
  // used the block.
  return Block{buffer->data.data(), buffer->data.size(), buffer->gain};
}

bool QVMusicPlayerSource::setMicAudioFormat(int sampleRate, int channels, int bitsPerSample) {
  return mPlayer.setMicAudioFormat(MusicBlockFormat{sampleRate, channels, bitsPerSample});
}

void QVMusicPlayerSource::OnMusicPlayVolumeChange(float gain) {
  if (mVolumeChanged) mVolumeChanged(gain);
}

}  // namespace qv
