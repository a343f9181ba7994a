#pragma once

#include <functional>
#include <optional>

#include "client/services/media/QVMediaMusicSource.h"
#include "client/services/media/QVMusicPlayer.h"

namespace qv {

// The music player as the media manager sees it: its ring as a music source,
// and its volume changes passed on to the manager.
class QVMusicPlayerSource final : public QVMediaMusicSource, public QVMusicPlayerDelegate {
 public:
  // `volumeChanged` runs on the main thread with the music's gain.
  QVMusicPlayerSource(QVMusicPlayer& player, std::function<void(float)> volumeChanged);

  void readSourceBufferLock() override { mPlayer.readSourceBufferLock(); }
  void readSourceBufferUnLock() override { mPlayer.readSourceBufferUnLock(); }
  std::optional<Block> readSourceBuffer() override;
  bool setMicAudioFormat(int sampleRate, int channels, int bitsPerSample) override;
  bool startPlayerMusicStatu() const override { return mPlayer.startPlayerMusicStatu(); }
  void stopPlayMuisc() override { mPlayer.stopPlayMuisc(); }

  void OnMusicPlayVolumeChange(float gain) override;

 private:
  QVMusicPlayer& mPlayer;
  const std::function<void(float)> mVolumeChanged;
};

}  // namespace qv
