#pragma once

// Plays music files from a play-list into the room. The current file is
// decoded (MusicDecoder) in real time; its samples are converted to the
// speaking mic's audio format (MusicIntake) and kept in a ring of 20 blocks
// of kBlockBytes, from which the media manager takes one block per captured
// microphone block: it plays it on the audio player's source 0 and sends it,
// alone or mixed into the microphone audio. Nothing is played here.
//
// The play-list survives restarts as the archive "localMusicPlayerList"; the
// volume as the setting "MusicPlayVolume". After the last entry the first
// plays again.
//
// Threads: the play-list and playback calls, the time observer and every
// view-delegate call run on the main loop; the tap calls come from the
// decoding thread; the ring is read on the capture audio thread
// (readSourceBufferLock, readSourceBuffer, readSourceBufferUnLock).

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <vector>

#include "client/services/media/MusicDecoder.h"
#include "client/services/media/MusicIntake.h"

namespace qv {

class IMainLoop;
class QVUitily;

// One block of the ring.
struct MuiscSourceBuffer {
  static constexpr std::size_t kBlockBytes = 8192;

  std::array<std::uint8_t, kBlockBytes> data{};
  // Bytes written into data; kBlockBytes: complete and not yet read.
  std::int32_t fill = 0;
  std::uint32_t frames = 0;  // fill / bytes per frame
  // The music gain to mix the block with: the volume, or 0 when muted.
  float gain = 0;
};

// The music window. Main thread.
class QVMusicPlayerViewDelegate {
 public:
  virtual ~QVMusicPlayerViewDelegate() = default;
  // 100: the file's sample format is not supported; 101: no usable audio.
  virtual void OnMusicPlayerErrorResult(int /*code*/) {}
  virtual void OnMusicStartPlay(std::uint64_t /*index*/) {}
  virtual void OnMusicPausePlay(std::uint64_t /*index*/) {}
  virtual void OnMusicEndPlay(std::uint64_t /*index*/) {}
  virtual void OnMusicPlayRemainTimeChange(std::int64_t /*seconds*/) {}
  virtual void OnMusicPlayListChange() {}
};

// The media manager.
class QVMusicPlayerDelegate {
 public:
  virtual ~QVMusicPlayerDelegate() = default;
  // The gain of the music now (the volume, 0 when muted); the thread of the
  // call that changed it (main thread).
  virtual void OnMusicPlayVolumeChange(float /*gain*/) {}
  // 100: the music stopped on a sample format it cannot use. Main thread.
  virtual void musicPlayerErrorResult(int /*code*/) {}
};

class QVMusicPlayer final : private MYAudioTabProcessorDelegate {
 public:
  static constexpr int kRingBlocks = 20;
  static constexpr int kStartEmptyList = 10;
  static constexpr int kStartPlaying = -1;
  static constexpr int kErrorFormat = 100;
  static constexpr int kErrorNoAudio = 101;

  struct Options {
    // Decode in real time (off: as fast as possible, for tests).
    bool pacing = true;
    // Decode the whole track inside startPlayMuisc on the calling thread
    // instead of on a thread of its own (tests).
    bool decodeOnCallingThread = false;
  };

  // `loop` and `uitily` must outlive the player. Reads the play-list and the
  // volume, and writes the volume back.
  QVMusicPlayer(IMainLoop& loop, QVUitily& uitily, Options options);
  QVMusicPlayer(IMainLoop& loop, QVUitily& uitily) : QVMusicPlayer(loop, uitily, Options{}) {}
  // Main thread. Stops the music.
  ~QVMusicPlayer() override;
  QVMusicPlayer(const QVMusicPlayer&) = delete;
  QVMusicPlayer& operator=(const QVMusicPlayer&) = delete;

  // Built on first use over the process's main loop and settings; never
  // destroyed.
  static QVMusicPlayer& defaultMusicPlayer();

  // ---- Play-list (entries are file paths, compared as text) ----
  // The entry's index, or -1.
  std::int64_t indexPlayerUrl(const std::string& url) const;
  bool isExistPlayerUrl(const std::string& url) const;
  // False for an empty text; true when listed already or appended (and
  // stored).
  bool addPlayerMuiscWithUrl(const std::string& url);
  // Appends, in order, each entry not listed yet.
  bool addPlayerMuiscWithList(const std::vector<std::string>& urls);
  // Removing the current entry while music plays plays the entry that takes
  // its place; an entry before it keeps the same music current.
  void removePlayMusicWithUrl(const std::string& url);
  std::vector<std::string> playerUrlLiset() const;

  // ---- Playback (main thread) ----
  // kStartEmptyList with an empty list; otherwise kStartPlaying (also when
  // music already plays, which changes nothing).
  int startPlayMuisc();
  // Waits for the decoding thread to end, so never while holding the ring
  // lock (readSourceBufferLock).
  void stopPlayMuisc();
  // Makes the index (held within the list) current and plays it.
  bool switchPlayIndex(std::int64_t index);
  // Pauses or resumes; starts when nothing plays.
  void switchPauseMuisc();
  // Plays a listed entry unless it already plays.
  void playMusicWithUrl(const std::string& url);
  // 0..1; stored, and reported to the media manager while music plays.
  void setVolumeValue(float value);
  float volume() const;
  void setMute(bool mute);

  std::int64_t totalPlayTimeValue() const;
  std::int64_t currentPlayTimeValue() const;
  std::int64_t remainingPlayTimeValue() const;
  bool startPlayerMusicStatu() const { return mStartPlayerMusicStatu.load(); }
  bool isPause() const { return mIsPause.load(); }
  std::uint64_t lastPlayerIndex() const { return mLastPlayerIndex.load(); }

  // Not owned; the music window sets itself when it opens, null when it
  // closes. Main thread.
  void setViewDelegate(QVMusicPlayerViewDelegate* delegate);

  // ---- For the media manager ----
  // Not owned; the media manager sets itself once, when it is made. It hears
  // of volume changes while music plays. Main thread.
  void setDelegate(QVMusicPlayerDelegate* delegate);
  // The speaking mic's audio format: music enters the ring in it from now on
  // (blocks of the old format are dropped). False, keeping the old one, for a
  // format that is not 8000..192000 Hz, 1 or 2 channels, 8 or 16 bits. Any
  // thread. The default is 44100 Hz, stereo, 16 bits.
  bool setMicAudioFormat(const MusicBlockFormat& format);
  MusicBlockFormat micAudioFormat() const;
  // The ring, on the capture audio thread. The caller holds the ring lock
  // while it reads the block it got, and releases it afterwards:
  //   readSourceBufferLock();
  //   if (const MuiscSourceBuffer* block = readSourceBuffer()) { ... }
  //   readSourceBufferUnLock();
  void readSourceBufferLock();
  void readSourceBufferUnLock();
  // The oldest complete block, or null when nothing plays or no block is
  // complete. The block counts as read.
  const MuiscSourceBuffer* readSourceBuffer();

 private:
  // The tap, on the decoding thread.
  bool setOplayerFrame(int sampleRate, int channels, int bitsPerChannel, bool isFloat,
                       bool isNonInterleaved) override;
  void putOplayerData(const void* left, const void* right, std::uint32_t frames) override;
  void finishOplayerData() override;

  void appendToRingLocked(std::span<const std::uint8_t> bytes);
  void storePlayList();
  // Time observer, every 0.1 s while music plays.
  void scheduleTimeObserver();
  void observeTime();
  // Runs `call` on the main loop unless the player is gone by then.
  void post(std::function<void(QVMusicPlayer&)> call);

  IMainLoop& mLoop;
  QVUitily& mUitily;
  const Options mOptions;
  std::shared_ptr<QVMusicPlayer*> mAlive;

  mutable std::mutex mPlayerUrlListLock;
  std::vector<std::string> mPlayerUrlLiset;  // guarded by mPlayerUrlListLock
  std::atomic<std::uint64_t> mLastPlayerIndex{0};

  // Main thread.
  std::unique_ptr<MusicDecoder> mMusicPlayer;
  QVMusicPlayerViewDelegate* mViewDelegate = nullptr;
  QVMusicPlayerDelegate* mMediaManager = nullptr;
  // The media manager while music plays, else null.
  QVMusicPlayerDelegate* mDelegate = nullptr;
  float mVolume = 0;
  // Counts starts, so that a late error of an earlier track is not taken for
  // the current one's.
  std::uint64_t mGeneration = 0;

  std::atomic<bool> mStartPlayerMusicStatu{false};
  std::atomic<bool> mIsPause{false};
  std::atomic<std::int64_t> mTotalPlayTime{0};
  std::atomic<std::int64_t> mCurrentPlayTime{0};
  std::atomic<std::uint64_t> mPlayGeneration{0};  // mGeneration, for other threads

  // The intake: the source format, the converter and their buffers.
  // Taken before the ring lock when both are needed.
  mutable std::mutex mSrcStateLock;
  MusicIntake mIntake;  // guarded by mSrcStateLock

  // The ring, made when music first plays: most sessions play none, and the
  // player lives from the first room on.
  mutable std::mutex mMuiscSourceBufferLock;
  std::unique_ptr<std::array<MuiscSourceBuffer, kRingBlocks>> mMuiscSourceBufferList;  // guarded
  int mMuiscSourceListInsertIndex = 0;  // guarded by mMuiscSourceBufferLock
  int mMuiscSourceListReadIndex = 0;    // guarded by mMuiscSourceBufferLock
  std::int64_t mLastPlayTime = 0;       // guarded by mMuiscSourceBufferLock
  MusicBlockFormat mBlockFormat;        // guarded by mMuiscSourceBufferLock
};

}  // namespace qv
