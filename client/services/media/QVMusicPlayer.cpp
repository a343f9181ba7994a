/*
 * The music player keeps a stored play-list of URLs and plays one entry at a time for mixing into
 * the user's microphone. startPlayMuisc opens a MusicDecoder on the current entry. The decoder
 * calls back into the tap (setOplayerFrame, putOplayerData, finishOplayerData), where mIntake
 * converts the samples into the mic's block format and appendToRingLocked packs them into a fixed
 * ring of blocks. The media manager reads that ring between readSourceBufferLock and
 * readSourceBufferUnLock. A 100 ms time observer on the main loop tracks the position and moves to
 * the next entry when a track ends. mGeneration tags each start and stop, so posted calls from an
 * earlier track are dropped. Where two locks are held, the intake lock (mSrcStateLock) is always
 * taken before the ring lock (mMuiscSourceBufferLock).
 */
#include "client/services/media/QVMusicPlayer.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>

#include <nlohmann/json.hpp>

#include "client/model/QVSettingsKeys.h"
#include "client/model/QVUitily.h"
#include "client/platform/Log.h"
#include "client/platform/MainLoop.h"

namespace qv {
namespace {

// The time observer's delayed task is posted under this key, so stopPlayMuisc can cancel just that
// task.
constexpr std::string_view kTimeObserverKey = "musicTimeObserver";
constexpr auto kTimeObserverPeriod = std::chrono::milliseconds(100);

float clampVolume(double value) {
  if (!std::isfinite(value) || value < 0) return 0;
  return static_cast<float>(std::min(value, 1.0));
}

}  // namespace

QVMusicPlayer::QVMusicPlayer(IMainLoop& loop, QVUitily& uitily, Options options)
    : mLoop(loop),
      mUitily(uitily),
      mOptions(options),
      mAlive(std::make_shared<QVMusicPlayer*>(this)) {
  // The stored list is filtered while loading: non-strings, empty strings and repeats are dropped,
  // and first-seen order is kept, so ["a", "", "a", "b"] loads as ["a", "b"].
  if (const auto stored = mUitily.localListWithFileName(archives::kLocalMusicPlayerList);
      stored && stored->is_array()) {
    for (const auto& entry : *stored) {
      if (!entry.is_string()) continue;
      const std::string url = entry.get<std::string>();
      if (!url.empty() && std::find(mPlayerUrlLiset.begin(), mPlayerUrlLiset.end(), url) == mPlayerUrlLiset.end()) {
        mPlayerUrlLiset.push_back(url);
      }
    }
  }
  // A missing stored volume counts as 0. The clamped value is written back, so the stored volume
  // is always in 0..1.
  mVolume = clampVolume(mUitily.userDefaults().doubleForKey(keys::kMusicPlayVolume).value_or(0));
  mUitily.userDefaults().setDouble(keys::kMusicPlayVolume, mVolume);
}

QVMusicPlayer::~QVMusicPlayer() {
  // The playing flag is cleared before the decoder stops, so the tap writes nothing more.
  // Resetting mAlive turns posted calls still queued into no-ops.
  mLoop.cancelAllDelayed(this);
  mStartPlayerMusicStatu.store(false);
  if (mMusicPlayer) mMusicPlayer->stop();
  mAlive.reset();
}

QVMusicPlayer& QVMusicPlayer::defaultMusicPlayer() {
  // Never destroyed: the capture thread may still read the ring at exit.
  static QVMusicPlayer* const player = new QVMusicPlayer(defaultMainLoop(), QVUitily::defaultUitily());
  return *player;
}

void QVMusicPlayer::post(std::function<void(QVMusicPlayer&)> call) {
  // The closure holds only a weak reference, so the call runs only if this player still exists
  // when the loop gets to it.
  mLoop.post([alive = std::weak_ptr<QVMusicPlayer*>(mAlive), call = std::move(call)] {
    if (const auto player = alive.lock()) call(**player);
  });
}

// ---- Play-list ----

std::int64_t QVMusicPlayer::indexPlayerUrl(const std::string& url) const {
  std::lock_guard lock(mPlayerUrlListLock);
  const auto found = std::find(mPlayerUrlLiset.begin(), mPlayerUrlLiset.end(), url);
  // Gives the entry's position in the list, or -1 when the URL is not in it.
  return found == mPlayerUrlLiset.end() ? -1 : found - mPlayerUrlLiset.begin();
}

bool QVMusicPlayer::isExistPlayerUrl(const std::string& url) const { return indexPlayerUrl(url) >= 0; }

std::vector<std::string> QVMusicPlayer::playerUrlLiset() const {
  std::lock_guard lock(mPlayerUrlListLock);
  // Returns a copy, so the caller can iterate over it without holding the list lock.
  return mPlayerUrlLiset;
}

void QVMusicPlayer::storePlayList() {
  // Reads the list without locking it, so callers must already hold mPlayerUrlListLock (both
  // callers do).
  mUitily.recodeListAtApplicationResource(nlohmann::json(mPlayerUrlLiset), archives::kLocalMusicPlayerList);
}

bool QVMusicPlayer::addPlayerMuiscWithUrl(const std::string& url) {
  if (url.empty()) return false;
  return addPlayerMuiscWithList({url});
}

// Returns true even when every URL was empty or already listed; the list is stored only when
// something was actually added.
bool QVMusicPlayer::addPlayerMuiscWithList(const std::vector<std::string>& urls) {
  std::lock_guard lock(mPlayerUrlListLock);
  bool added = false;
  for (const std::string& url : urls) {
    if (url.empty() || std::find(mPlayerUrlLiset.begin(), mPlayerUrlLiset.end(), url) != mPlayerUrlLiset.end()) {
      continue;
    }
    mPlayerUrlLiset.push_back(url);
    added = true;
  }
  if (added) storePlayList();
  return true;
}

void QVMusicPlayer::removePlayMusicWithUrl(const std::string& url) {
  std::int64_t removed = -1;
  std::uint64_t count = 0;
  {
    std::lock_guard lock(mPlayerUrlListLock);
    const auto found = std::find(mPlayerUrlLiset.begin(), mPlayerUrlLiset.end(), url);
    if (found == mPlayerUrlLiset.end()) return;
    removed = found - mPlayerUrlLiset.begin();
    mPlayerUrlLiset.erase(found);
    count = mPlayerUrlLiset.size();
    storePlayList();
  }
  // Keeps mLastPlayerIndex on the same entry. For example, with current 3, removing entry 1 leaves
  // current 2. Removing the current entry while it plays restarts the same index, which now holds
  // the next entry; switchPlayIndex clamps it if the removed entry was the last one.
  const std::uint64_t current = mLastPlayerIndex.load();
  const auto index = static_cast<std::uint64_t>(removed);
  if (index < current) {
    mLastPlayerIndex.store(current - 1);
  } else if (index == current) {
    if (mStartPlayerMusicStatu.load()) {
      // The entry that moved into its place plays.
      post([current](QVMusicPlayer& player) { player.switchPlayIndex(static_cast<std::int64_t>(current)); });
    } else if (current >= count) {
      // Nothing plays, and nothing should start: the index only stays inside the list.
      mLastPlayerIndex.store(count == 0 ? 0 : count - 1);
    }
  }
  post([](QVMusicPlayer& player) {
    if (player.mViewDelegate != nullptr) player.mViewDelegate->OnMusicPlayListChange();
  });
}

// ---- Playback ----

int QVMusicPlayer::startPlayMuisc() {
  std::string url;
  {
    std::lock_guard lock(mPlayerUrlListLock);
    // Both early returns happen under the list lock and change nothing.
    if (mPlayerUrlLiset.empty()) return kStartEmptyList;
    if (mStartPlayerMusicStatu.load()) return kStartPlaying;
    std::uint64_t index = mLastPlayerIndex.load();
    // A stale index is clamped to the last entry; with 3 entries, index 5 becomes 2.
    if (index >= mPlayerUrlLiset.size()) {
      index = mPlayerUrlLiset.size() - 1;
      mLastPlayerIndex.store(index);
    }
    url = mPlayerUrlLiset[index];
  }
  // The media manager is the active delegate only while music plays; stopPlayMuisc clears it.
  mDelegate = mMediaManager;
  // A new generation makes format callbacks posted for the previous track be ignored.
  mPlayGeneration.store(++mGeneration);
  {
    std::lock_guard lock(mMuiscSourceBufferLock);
    mLastPlayTime = 0;
    // The ring is allocated once and kept afterwards. Each start empties every block and gives it
    // the current volume.
    if (!mMuiscSourceBufferList) mMuiscSourceBufferList = std::make_unique<std::array<MuiscSourceBuffer, kRingBlocks>>();
    for (MuiscSourceBuffer& slot : *mMuiscSourceBufferList) {
      slot.data.fill(0);
      slot.fill = 0;
      slot.frames = 0;
      slot.gain = mVolume;
    }
    mMuiscSourceListInsertIndex = 0;
    mMuiscSourceListReadIndex = 0;
  }
  mCurrentPlayTime.store(0);
  mTotalPlayTime.store(0);

  // The decoder delivers its samples back to this player through the tap methods.
  auto decoder = std::make_unique<MusicDecoder>(static_cast<MYAudioTabProcessorDelegate&>(*this), MusicDecoder::Options{mOptions.pacing});
  if (decoder->open(url) && decoder->durationSeconds() > 0) {
    mTotalPlayTime.store(decoder->durationSeconds());
    mMusicPlayer = std::move(decoder);
  } else {
    // Like a player with nothing to play: the entry stays current, silently,
    // until the user moves on.
    if (mViewDelegate != nullptr) mViewDelegate->OnMusicPlayerErrorResult(kErrorNoAudio);
  }
  mIsPause.store(false);
  mStartPlayerMusicStatu.store(true);
  // Source 0 plays at the music's gain from the first block on.
  if (mDelegate != nullptr) mDelegate->OnMusicPlayVolumeChange(mVolume);
  scheduleTimeObserver();
  if (mMusicPlayer) {
    // With decodeOnCallingThread, run() decodes here before startPlayMuisc returns; otherwise
    // start() is called.
    if (mOptions.decodeOnCallingThread) {
      mMusicPlayer->run();
    } else {
      mMusicPlayer->start();
    }
  }
  return kStartPlaying;
}

void QVMusicPlayer::stopPlayMuisc() {
  // The observer is cancelled and the flag cleared before the decoder stops. The new generation
  // drops format results still queued. The intake is reset under its own lock because the tap uses
  // it.
  mLoop.cancelDelayed(this, kTimeObserverKey);
  mStartPlayerMusicStatu.store(false);
  mPlayGeneration.store(++mGeneration);
  if (mMusicPlayer) {
    mMusicPlayer->stop();
    mMusicPlayer.reset();
  }
  {
    std::lock_guard lock(mSrcStateLock);
    mIntake.reset();
  }
  mDelegate = nullptr;
  if (mViewDelegate != nullptr) mViewDelegate->OnMusicEndPlay(mLastPlayerIndex.load());
  // Only the indices are reset; the stale blocks cannot be read because readSourceBuffer returns
  // null while nothing plays.
  std::lock_guard lock(mMuiscSourceBufferLock);
  mMuiscSourceListInsertIndex = 0;
  mMuiscSourceListReadIndex = 0;
}

bool QVMusicPlayer::switchPlayIndex(std::int64_t index) {
  std::size_t count;
  {
    std::lock_guard lock(mPlayerUrlListLock);
    count = mPlayerUrlLiset.size();
  }
  // An empty list stops playback and resets the index. Otherwise the index is clamped: with 4
  // entries, 7 becomes 3 and -1 becomes 0. Playback restarts even when the index is unchanged.
  // Returns true in every case.
  if (count == 0) {
    stopPlayMuisc();
    mLastPlayerIndex.store(0);
    return true;
  }
  mLastPlayerIndex.store(static_cast<std::uint64_t>(std::clamp<std::int64_t>(index, 0, static_cast<std::int64_t>(count) - 1)));
  stopPlayMuisc();
  startPlayMuisc();
  return true;
}

void QVMusicPlayer::switchPauseMuisc() {
  // When nothing plays, the toggle starts playback instead of pausing.
  if (!mStartPlayerMusicStatu.load()) {
    startPlayMuisc();
    return;
  }
  const bool pause = !mIsPause.load();
  mIsPause.store(pause);
  if (mMusicPlayer) mMusicPlayer->setPaused(pause);
  if (mViewDelegate == nullptr) return;
  if (pause) {
    mViewDelegate->OnMusicPausePlay(mLastPlayerIndex.load());
  } else {
    mViewDelegate->OnMusicStartPlay(mLastPlayerIndex.load());
  }
}

void QVMusicPlayer::playMusicWithUrl(const std::string& url) {
  const std::int64_t index = indexPlayerUrl(url);
  if (index < 0) return;
  // Nothing happens when this URL already plays. The switch is posted, so it runs later on the
  // main loop.
  if (static_cast<std::uint64_t>(index) != mLastPlayerIndex.load() || !mStartPlayerMusicStatu.load()) {
    post([index](QVMusicPlayer& player) { player.switchPlayIndex(index); });
  }
}

void QVMusicPlayer::setVolumeValue(float value) {
  // The new gain goes into every ring block, goes to the media manager for source 0, and is saved.
  mVolume = clampVolume(value);
  {
    std::lock_guard lock(mMuiscSourceBufferLock);
    if (mMuiscSourceBufferList) {
      for (MuiscSourceBuffer& slot : *mMuiscSourceBufferList) slot.gain = mVolume;
    }
  }
  if (mDelegate != nullptr) mDelegate->OnMusicPlayVolumeChange(mVolume);
  mUitily.userDefaults().setDouble(keys::kMusicPlayVolume, mVolume);
  mUitily.userDefaults().synchronize();
}

float QVMusicPlayer::volume() const { return mVolume; }

void QVMusicPlayer::setMute(bool mute) {
  // Muting leaves mVolume and the stored volume unchanged, so unmuting restores the previous gain.
  const float gain = mute ? 0.0f : mVolume;
  {
    std::lock_guard lock(mMuiscSourceBufferLock);
    if (mMuiscSourceBufferList) {
      for (MuiscSourceBuffer& slot : *mMuiscSourceBufferList) slot.gain = gain;
    }
  }
  if (mDelegate != nullptr) mDelegate->OnMusicPlayVolumeChange(gain);
}

std::int64_t QVMusicPlayer::totalPlayTimeValue() const {
  // All three times are 0 while nothing plays.
  return mStartPlayerMusicStatu.load() ? mTotalPlayTime.load() : 0;
}

std::int64_t QVMusicPlayer::currentPlayTimeValue() const {
  return mStartPlayerMusicStatu.load() ? mCurrentPlayTime.load() : 0;
}

std::int64_t QVMusicPlayer::remainingPlayTimeValue() const {
  if (!mStartPlayerMusicStatu.load()) return 0;
  // Floors at 0 when the position runs past the stated length.
  return std::max<std::int64_t>(0, mTotalPlayTime.load() - mCurrentPlayTime.load());
}

void QVMusicPlayer::setViewDelegate(QVMusicPlayerViewDelegate* delegate) { mViewDelegate = delegate; }

void QVMusicPlayer::setDelegate(QVMusicPlayerDelegate* delegate) {
  mMediaManager = delegate;
  // The manager is kept in mMediaManager and becomes the active delegate at once only if music
  // already plays.
  if (mStartPlayerMusicStatu.load()) mDelegate = delegate;
}

// ---- Time observer ----

void QVMusicPlayer::scheduleTimeObserver() {
  // A one-shot task; observeTime schedules the next one unless the track ended or playback
  // stopped.
  mLoop.postDelayed(this, std::string(kTimeObserverKey), kTimeObserverPeriod, [this] { observeTime(); });
}

void QVMusicPlayer::observeTime() {
  if (!mStartPlayerMusicStatu.load()) return;
  const bool ended = mMusicPlayer && mMusicPlayer->reachedEnd();
  if (mMusicPlayer) {
    auto current = static_cast<std::int64_t>(mMusicPlayer->positionSeconds());
    // A header that promised more than the file holds still ends the track.
    if (ended) current = std::max(current, mTotalPlayTime.load());
    mCurrentPlayTime.store(current);
  }
  // At the end of a track the index wraps: with 3 entries, the end of entry 2 moves to 0. The
  // observer chain ends here, and the posted switchPlayIndex starts a new one. An ended track
  // shorter than one second keeps being observed instead.
  if (ended && mTotalPlayTime.load() >= 1) {
    std::uint64_t next = mLastPlayerIndex.load() + 1;
    {
      std::lock_guard lock(mPlayerUrlListLock);
      if (next >= mPlayerUrlLiset.size()) next = 0;
    }
    mLastPlayerIndex.store(next);
    stopPlayMuisc();
    post([next](QVMusicPlayer& player) { player.switchPlayIndex(static_cast<std::int64_t>(next)); });
    return;
  }
  scheduleTimeObserver();
}

// ---- The tap ----

bool QVMusicPlayer::setOplayerFrame(int sampleRate, int channels, int bitsPerChannel, bool isFloat,
                                    bool isNonInterleaved) {
  // Called by the decoder with the source format. The generation is read at call time, so a result
  // for a track already replaced is dropped on the main loop. On rejection, playback stops and
  // both delegates get kErrorFormat.
  bool accepted;
  {
    std::lock_guard lock(mSrcStateLock);
    accepted = mIntake.setSourceFormat(sampleRate, channels, bitsPerChannel, isFloat, isNonInterleaved);
  }
  const std::uint64_t generation = mPlayGeneration.load();
  if (accepted) {
    post([generation](QVMusicPlayer& player) {
      if (player.mGeneration != generation || player.mViewDelegate == nullptr) return;
      player.mViewDelegate->OnMusicStartPlay(player.mLastPlayerIndex.load());
    });
    return true;
  }
  Log("music: %d Hz, %d channels, %d-bit %s samples cannot be used", sampleRate, channels, bitsPerChannel,
      isFloat ? "float" : "integer");
  post([generation](QVMusicPlayer& player) {
    if (player.mGeneration != generation) return;
    player.stopPlayMuisc();
    if (player.mMediaManager != nullptr) player.mMediaManager->musicPlayerErrorResult(kErrorFormat);
    if (player.mViewDelegate != nullptr) player.mViewDelegate->OnMusicPlayerErrorResult(kErrorFormat);
  });
  return false;
}

void QVMusicPlayer::putOplayerData(const void* left, const void* right, std::uint32_t frames) {
  // Samples that arrive after a stop are discarded. Locks are taken intake first, then ring, in
  // the same order as setMicAudioFormat.
  if (!mStartPlayerMusicStatu.load()) return;
  std::lock_guard intake(mSrcStateLock);
  const auto bytes = mIntake.put(left, right, frames);
  if (bytes.empty()) return;
  std::lock_guard ring(mMuiscSourceBufferLock);
  appendToRingLocked(bytes);
}

void QVMusicPlayer::finishOplayerData() {
  // Flushes the intake's leftover converted bytes. Unlike putOplayerData, this does not check the
  // playing flag.
  std::lock_guard intake(mSrcStateLock);
  const auto bytes = mIntake.finish();
  if (bytes.empty()) return;
  std::lock_guard ring(mMuiscSourceBufferLock);
  appendToRingLocked(bytes);
}

// The caller must hold the ring lock. Bytes fill the block at the insert index, which advances
// when that block is full. For example, 1.5 blocks of bytes into empty blocks fill one block and
// half of the next. Landing on a block that is still full and unread overwrites the oldest block
// and moves the reader to the next one.
void QVMusicPlayer::appendToRingLocked(std::span<const std::uint8_t> bytes) {
  if (!mMuiscSourceBufferList) return;
  auto& ring = *mMuiscSourceBufferList;
  const auto bytesPerFrame = static_cast<std::uint32_t>(mBlockFormat.bytesPerFrame());
  constexpr auto kBlock = static_cast<std::int32_t>(MuiscSourceBuffer::kBlockBytes);
  std::size_t offset = 0;
  while (offset < bytes.size()) {
    MuiscSourceBuffer& slot = ring[mMuiscSourceListInsertIndex];
    if (slot.fill == kBlock) {
      // Every block is complete and unread: the oldest makes room, and the
      // reader goes on from the next oldest.
      slot.fill = 0;
      slot.frames = 0;
      mMuiscSourceListReadIndex = (mMuiscSourceListInsertIndex + 1) % kRingBlocks;
    }
    const std::size_t take = std::min(bytes.size() - offset, static_cast<std::size_t>(kBlock - slot.fill));
    std::memcpy(slot.data.data() + slot.fill, bytes.data() + offset, take);
    slot.fill += static_cast<std::int32_t>(take);
    // frames counts only whole frames: fill / bytesPerFrame.
    slot.frames = static_cast<std::uint32_t>(slot.fill) / bytesPerFrame;
    offset += take;
    if (slot.fill == kBlock) mMuiscSourceListInsertIndex = (mMuiscSourceListInsertIndex + 1) % kRingBlocks;
  }
}

// ---- For the media manager ----

bool QVMusicPlayer::setMicAudioFormat(const MusicBlockFormat& format) {
  // Invalid formats are refused. An unchanged format keeps the ring as it is. A new format empties
  // the ring, because queued blocks are in the old format.
  if (!format.isValid()) return false;
  std::lock_guard intake(mSrcStateLock);
  std::lock_guard ring(mMuiscSourceBufferLock);
  if (format == mBlockFormat) return true;
  mIntake.setOutputFormat(format);
  mBlockFormat = format;
  if (mMuiscSourceBufferList) {
    for (MuiscSourceBuffer& slot : *mMuiscSourceBufferList) {
      slot.fill = 0;
      slot.frames = 0;
    }
  }
  mMuiscSourceListInsertIndex = 0;
  mMuiscSourceListReadIndex = 0;
  return true;
}

MusicBlockFormat QVMusicPlayer::micAudioFormat() const {
  std::lock_guard lock(mMuiscSourceBufferLock);
  return mBlockFormat;
}

// readSourceBuffer takes no lock itself. The caller holds this lock across readSourceBuffer and
// the use of the block it returns, since the writer fills blocks under the same lock.
void QVMusicPlayer::readSourceBufferLock() { mMuiscSourceBufferLock.lock(); }

void QVMusicPlayer::readSourceBufferUnLock() { mMuiscSourceBufferLock.unlock(); }

const MuiscSourceBuffer* QVMusicPlayer::readSourceBuffer() {
  // Returns only full blocks, and null while nothing plays. Setting fill to 0 marks the block as
  // read, but its data stays intact while the caller holds the lock.
  if (!mStartPlayerMusicStatu.load() || !mMuiscSourceBufferList) return nullptr;
  MuiscSourceBuffer& slot = (*mMuiscSourceBufferList)[mMuiscSourceListReadIndex];
  if (slot.fill < static_cast<std::int32_t>(MuiscSourceBuffer::kBlockBytes)) return nullptr;
  slot.fill = 0;
  const std::int64_t current = currentPlayTimeValue();
  // Remaining time is posted once per change of whole second; for example, total 200 and current
  // 37 post 163.
  if (current != mLastPlayTime) {
    mLastPlayTime = current;
    const std::int64_t remaining = remainingPlayTimeValue();
    post([remaining](QVMusicPlayer& player) {
      if (player.mViewDelegate != nullptr) player.mViewDelegate->OnMusicPlayRemainTimeChange(remaining);
    });
  }
  mMuiscSourceListReadIndex = (mMuiscSourceListReadIndex + 1) % kRingBlocks;
  return &slot;
}

}  // namespace qv
