#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

namespace qv {

// What the media manager takes from the music player: the ring of music
// blocks it sends while the user speaks, read on the capture audio queue.
// The defaults are a player with no music.
class QVMediaMusicSource {
 public:
  // One block of the ring, in the format last given to setMicAudioFormat
  // (the speaking mic's, so it mixes with the microphone block), and the gain
  // to mix it with. Valid while the ring lock is held.
  struct Block {
    const std::uint8_t* data = nullptr;
    std::size_t length = 0;
    float gain = 1;
  };

  virtual ~QVMediaMusicSource() = default;
  // The ring lock, held while a block is read and used.
  virtual void readSourceBufferLock() {}
  virtual void readSourceBufferUnLock() {}
  // The next complete block, taken out of the ring; none when nothing plays
  // or the block is not complete.
  virtual std::optional<Block> readSourceBuffer() { return std::nullopt; }
  // The speaking mic's audio format; false keeps the old one. Any thread.
  virtual bool setMicAudioFormat(int /*sampleRate*/, int /*channels*/, int /*bitsPerSample*/) { return true; }
  // Music is playing.
  virtual bool startPlayerMusicStatu() const { return false; }
  // Main thread.
  virtual void stopPlayMuisc() {}
};

}  // namespace qv
