/*
 * Drives QVMusicPlayer end to end through a fixture that rebuilds the player with chosen options,
 * attaches two recording delegates, writes WAV tracks into the fixture directory and drains the
 * player's source-buffer ring under its lock. Track samples carry their own frame numbers, so a
 * test can tell which frames reached the ring and in what order. Most tests decode on the calling
 * thread without pacing, so each step settles once `loop.runPending()` runs. The last two tests
 * move decoding to its own thread; there, events reach the window only when the loop runs. Volume
 * and the play list live in the user defaults and outlast `restart()`.
 */
#include "client/services/media/QVMusicPlayer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <fstream>
#include <numbers>
#include <string>
#include <thread>
#include <vector>

#include "client/model/QVSettingsKeys.h"
#include "tests/client/support/UitilyFixture.h"
#include "tests/client/support/WavFile.h"

namespace qv {
namespace {

using testing::pcmBytes;
using testing::WavFormat;
using testing::writeWav;

// Byte size of one ring block; every block tests below compare has exactly this many bytes.
constexpr std::size_t kBlock = MuiscSourceBuffer::kBlockBytes;
// Tracks sized in multiples of this end exactly on a block border.
constexpr std::size_t kBlockFrames = kBlock / 4;  // 16-bit stereo

// Keeps every view callback as a string in call order, so a test compares whole event sequences;
// remaining-time updates go to their own list so they never mix into `events`.
class RecordingWindow final : public QVMusicPlayerViewDelegate {
 public:
  void OnMusicPlayerErrorResult(int code) override { events.push_back("error " + std::to_string(code)); }
  void OnMusicStartPlay(std::uint64_t index) override { events.push_back("start " + std::to_string(index)); }
  void OnMusicPausePlay(std::uint64_t index) override { events.push_back("pause " + std::to_string(index)); }
  void OnMusicEndPlay(std::uint64_t index) override { events.push_back("end " + std::to_string(index)); }
  void OnMusicPlayRemainTimeChange(std::int64_t seconds) override { remaining.push_back(seconds); }
  void OnMusicPlayListChange() override { events.push_back("list"); }

  std::vector<std::string> events;
  std::vector<std::int64_t> remaining;
};

// Keeps each gain and error code handed to the media delegate, in order.
class RecordingMediaManager final : public QVMusicPlayerDelegate {
 public:
  void OnMusicPlayVolumeChange(float gain) override { gains.push_back(gain); }
  void musicPlayerErrorResult(int code) override { errors.push_back(code); }

  std::vector<float> gains;
  std::vector<int> errors;
};

// Frame i of a track carries its own number: the left channel the low 15
// bits, the right channel the rest.
std::vector<std::int16_t> numberedFrames(std::size_t frames) {
  std::vector<std::int16_t> samples(frames * 2);
  for (std::size_t i = 0; i < frames; ++i) {
    // Masking keeps the left sample within the positive int16 range; for example, frame 40000
    // gives left 7232 and right 1.
    samples[i * 2] = static_cast<std::int16_t>(i & 0x7fff);
    samples[i * 2 + 1] = static_cast<std::int16_t>(i >> 15);
  }
  return samples;
}

// Reverses `numberedFrames`: it reads the first four bytes of a frame as two host-order int16
// samples and joins them again as low 15 bits plus the rest.
std::size_t frameNumber(const std::uint8_t* frame) {
  std::int16_t pair[2];
  std::memcpy(pair, frame, 4);
  return static_cast<std::size_t>(pair[0]) | (static_cast<std::size_t>(pair[1]) << 15);
}

class QVMusicPlayerTest : public testing::UitilyFixture {
 protected:
  // Each test starts with a player already built with the default options.
  QVMusicPlayerTest() { make(); }

  // The old player is destroyed before the new one is built, so two players never share the loop
  // and the uitily at once. With these defaults a start decodes the whole track synchronously.
  void make(QVMusicPlayer::Options options = {.pacing = false, .decodeOnCallingThread = true}) {
    player.reset();
    player = std::make_unique<QVMusicPlayer>(loop, *uitily, options);
    player->setViewDelegate(&window);
    player->setDelegate(&mediaManager);
  }

  // Writes the WAV into the fixture's directory and returns its path, which is the URL form the
  // player takes.
  std::string track(const std::string& name, const WavFormat& format, const std::vector<std::uint8_t>& pcm) {
    const auto file = dir.path() / name;
    writeWav(file, format, pcm);
    return file.string();
  }
  // A track of `frames` numbered 16-bit stereo frames at 44100 Hz.
  std::string numbered(const std::string& name, std::size_t frames) {
    return track(name, {44100, 2, 16}, pcmBytes(numberedFrames(frames)));
  }

  // Drains the ring: it copies each block that `readSourceBuffer` returns until it returns null,
  // all inside one lock and unlock pair. If `gains` is given, it also gets the gain of each block
  // in the same order.
  std::vector<std::vector<std::uint8_t>> readBlocks(std::vector<float>* gains = nullptr) {
    std::vector<std::vector<std::uint8_t>> blocks;
    player->readSourceBufferLock();
    while (const MuiscSourceBuffer* block = player->readSourceBuffer()) {
      blocks.emplace_back(block->data.begin(), block->data.end());
      if (gains != nullptr) gains->push_back(block->gain);
    }
    player->readSourceBufferUnLock();
    return blocks;
  }

  RecordingWindow window;
  RecordingMediaManager mediaManager;
  std::unique_ptr<QVMusicPlayer> player;
};

// Each case removes one URL from a list of a, b and c, then checks the list, the current index,
// the playing state and the exact events that the removal caused.
TEST_F(QVMusicPlayerTest, PlayListRules) {
  const std::string a = numbered("a.wav", 44100);
  const std::string b = numbered("b.wav", 44100);
  const std::string c = numbered("c.wav", 44100);
  struct Case {
    const char* name;
    std::uint64_t current;
    bool playing;
    std::string removed;
    std::vector<std::string> list;
    std::uint64_t index;
    std::vector<std::string> events;
  };
  const std::vector<Case> cases = {
      {"before the current entry: the same music stays current", 2, true, a, {b, c}, 1, {"list"}},
      {"after the current entry", 0, true, c, {a, b}, 0, {"list"}},
      {"the current entry while playing: the next one moves in and plays", 1, true, b, {a, c}, 1,
       {"end 1", "list", "start 1"}},
      {"the current last entry while playing: the new last plays", 2, true, c, {a, b}, 1,
       {"end 1", "list", "start 1"}},
      {"the current entry while idle: nothing starts", 2, false, c, {a, b}, 1, {"list"}},
      {"an entry not listed", 1, true, "/nowhere.wav", {a, b, c}, 1, {}},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    make();
    // Empties whatever list the new player starts with, so every case begins from exactly a, b, c.
    for (const std::string& url : player->playerUrlLiset()) player->removePlayMusicWithUrl(url);
    ASSERT_TRUE(player->addPlayerMuiscWithList({a, b, c}));
    player->switchPlayIndex(static_cast<std::int64_t>(test.current));
    if (!test.playing) player->stopPlayMuisc();
    // The events from adding and switching are flushed and dropped here, so `window.events` later
    // holds only what the removal caused. For example, removing b while b plays at index 1 gives
    // "end 1", "list" and "start 1", with c at index 1.
    loop.runPending();
    window.events.clear();

    player->removePlayMusicWithUrl(test.removed);
    loop.runPending();
    EXPECT_EQ(player->playerUrlLiset(), test.list);
    EXPECT_EQ(player->lastPlayerIndex(), test.index);
    EXPECT_EQ(player->startPlayerMusicStatu(), test.playing);
    EXPECT_EQ(window.events, test.events);
    player->stopPlayMuisc();
  }
}

TEST_F(QVMusicPlayerTest, AddingTwiceKeepsOneEntryAndTheListSurvivesARestart) {
  // An empty URL is refused. Adding a URL that is already listed answers true but adds no second
  // entry. In a list, empty and repeated URLs are skipped and the first-added order is kept.
  EXPECT_FALSE(player->addPlayerMuiscWithUrl(""));
  EXPECT_TRUE(player->addPlayerMuiscWithUrl("/music/one.mp3"));
  EXPECT_TRUE(player->addPlayerMuiscWithUrl("/music/one.mp3"));
  EXPECT_TRUE(player->addPlayerMuiscWithList({"/music/two.mp3", "/music/one.mp3", "", "/music/three.mp3"}));
  const std::vector<std::string> expected = {"/music/one.mp3", "/music/two.mp3", "/music/three.mp3"};
  EXPECT_EQ(player->playerUrlLiset(), expected);
  EXPECT_EQ(player->indexPlayerUrl("/music/three.mp3"), 2);
  EXPECT_EQ(player->indexPlayerUrl("/music/four.mp3"), -1);
  EXPECT_TRUE(player->isExistPlayerUrl("/music/two.mp3"));

  // The player goes before `restart()`, and the new player reloads the saved list, including the
  // removal made before the second restart.
  player.reset();
  restart();
  make();
  EXPECT_EQ(player->playerUrlLiset(), expected);
  player->removePlayMusicWithUrl("/music/two.mp3");
  player.reset();
  restart();
  make();
  EXPECT_EQ(player->playerUrlLiset(), (std::vector<std::string>{"/music/one.mp3", "/music/three.mp3"}));
}

TEST_F(QVMusicPlayerTest, StartAnswersTenForAnEmptyListAndMinusOneOtherwise) {
  // With an empty list, start answers 10, starts nothing and tells the window nothing.
  EXPECT_EQ(player->startPlayMuisc(), 10);
  EXPECT_FALSE(player->startPlayerMusicStatu());
  EXPECT_TRUE(window.events.empty());

  player->addPlayerMuiscWithUrl(numbered("a.wav", 44100 * 2));
  EXPECT_EQ(player->startPlayMuisc(), -1);
  loop.runPending();
  EXPECT_TRUE(player->startPlayerMusicStatu());
  // 88200 frames at 44100 Hz make two seconds.
  EXPECT_EQ(player->totalPlayTimeValue(), 2);
  EXPECT_EQ(mediaManager.gains, std::vector<float>{0.0f});  // the volume, never set: 0
  const auto blocks = readBlocks().size();
  EXPECT_GT(blocks, 0u);

  // Already playing: nothing changes, nothing restarts.
  window.events.clear();
  // A second start while playing still answers -1 but emits no events.
  EXPECT_EQ(player->startPlayMuisc(), -1);
  loop.runPending();
  EXPECT_TRUE(window.events.empty());
  EXPECT_TRUE(player->startPlayerMusicStatu());

  // Stopping reports "end 0" at once, without running the loop, and zeroes the times. The ring is
  // left empty, so blocks decoded earlier are dropped.
  player->stopPlayMuisc();
  EXPECT_FALSE(player->startPlayerMusicStatu());
  EXPECT_EQ(window.events, std::vector<std::string>{"end 0"});
  EXPECT_EQ(player->currentPlayTimeValue(), 0);
  EXPECT_EQ(player->remainingPlayTimeValue(), 0);
  player->readSourceBufferLock();
  EXPECT_EQ(player->readSourceBuffer(), nullptr);
  player->readSourceBufferUnLock();
}

TEST_F(QVMusicPlayerTest, AfterTheLastEntryTheFirstPlays) {
  // Track a lasts one second and track b one and a half; playback starts on b, the last entry.
  player->addPlayerMuiscWithList({numbered("a.wav", 44100), numbered("b.wav", 44100 * 3 / 2)});
  player->switchPlayIndex(1);
  loop.runPending();
  EXPECT_EQ(window.events, (std::vector<std::string>{"end 1", "start 1"}));
  window.events.clear();

  // The whole track was decoded at once; the time observer sees its end.
  loop.advance(std::chrono::milliseconds(100));
  loop.runPending();
  // Once b ends, playback wraps to index 0, and the total time now reflects a's 44100 frames.
  EXPECT_EQ(player->lastPlayerIndex(), 0u);
  EXPECT_TRUE(player->startPlayerMusicStatu());
  EXPECT_EQ(window.events, (std::vector<std::string>{"end 0", "end 0", "start 0"}));
  EXPECT_EQ(player->totalPlayTimeValue(), 1);

  window.events.clear();
  loop.advance(std::chrono::milliseconds(100));
  loop.runPending();
  // When a ends, b at index 1 plays again.
  EXPECT_EQ(player->lastPlayerIndex(), 1u);
  EXPECT_EQ(window.events, (std::vector<std::string>{"end 1", "end 1", "start 1"}));
}

TEST_F(QVMusicPlayerTest, PauseTogglesAndReportsTheIndex) {
  player->addPlayerMuiscWithUrl(numbered("a.wav", 44100));
  // With nothing played yet, the toggle starts playback instead of pausing.
  player->switchPauseMuisc();  // nothing played: starts
  loop.runPending();
  EXPECT_TRUE(player->startPlayerMusicStatu());
  window.events.clear();
  player->switchPauseMuisc();
  EXPECT_TRUE(player->isPause());
  player->switchPauseMuisc();
  EXPECT_FALSE(player->isPause());
  // Pause and resume report synchronously, with no loop run between them.
  EXPECT_EQ(window.events, (std::vector<std::string>{"pause 0", "start 0"}));
}

TEST_F(QVMusicPlayerTest, VolumeIsClampedStoredAndReported) {
  // No volume has been stored, so the stored value reads as 0.
  EXPECT_EQ(uitily->userDefaults().doubleForKey(keys::kMusicPlayVolume), 0.0);
  player->addPlayerMuiscWithUrl(numbered("a.wav", 44100));
  player->startPlayMuisc();
  mediaManager.gains.clear();

  // 2.0 is clamped to 1.0, and the clamped value is the one stored.
  player->setVolumeValue(2.0f);
  EXPECT_EQ(player->volume(), 1.0f);
  EXPECT_EQ(uitily->userDefaults().doubleForKey(keys::kMusicPlayVolume), 1.0);
  // Muted blocks carry gain 0 whatever the volume is.
  player->setMute(true);
  std::vector<float> gains;
  readBlocks(&gains);
  ASSERT_FALSE(gains.empty());
  EXPECT_EQ(gains, std::vector<float>(gains.size(), 0.0f));
  player->setMute(false);
  player->setVolumeValue(-3.0f);
  player->setVolumeValue(0.25f);
  // The reports are, in order: 1.0 from the clamped set, 0 from mute, 1.0 from unmute, 0 from -3
  // clamped up, and 0.25.
  EXPECT_EQ(mediaManager.gains, (std::vector<float>{1.0f, 0.0f, 1.0f, 0.0f, 0.25f}));

  player.reset();
  restart();
  make();
  // The last volume set is read back by a fresh player after a restart.
  EXPECT_EQ(player->volume(), 0.25f);
}

TEST_F(QVMusicPlayerTest, StoredVolumeAboveOneIsReadAsOne) {
  player.reset();
  // A stored value above 1 is clamped on load and written back clamped.
  uitily->userDefaults().setDouble(keys::kMusicPlayVolume, 7.5);
  make();
  EXPECT_EQ(player->volume(), 1.0f);
  EXPECT_EQ(uitily->userDefaults().doubleForKey(keys::kMusicPlayVolume), 1.0);
}

TEST_F(QVMusicPlayerTest, UnsupportedSamplesStopWithError100) {
  // 44100 * 6 bytes is one second of 24-bit stereo, which is 6 bytes per frame; this sample depth
  // leads to error 100.
  player->addPlayerMuiscWithUrl(track("deep.wav", {44100, 2, 24}, std::vector<std::uint8_t>(44100 * 6, 0)));
  player->startPlayMuisc();
  loop.runPending();
  EXPECT_FALSE(player->startPlayerMusicStatu());
  // The player reports the track's end before the error, and both delegates get code 100.
  EXPECT_EQ(window.events, (std::vector<std::string>{"end 0", "error 100"}));
  EXPECT_EQ(mediaManager.errors, std::vector<int>{100});
}

// A text file named .mp3 and a WAV with no samples are both cases without usable audio.
TEST_F(QVMusicPlayerTest, NoUsableAudioGivesError101AndPlaysOnSilently) {
  const std::string text = (dir.path() / "notes.mp3").string();
  std::ofstream(text) << "no music in here\n";
  for (const std::string& url : {text, track("empty.wav", {44100, 2, 16}, {})}) {
    SCOPED_TRACE(url);
    make();
    // Same clearing as in the play-list test: each URL is tested alone.
    for (const std::string& old : player->playerUrlLiset()) player->removePlayMusicWithUrl(old);
    player->addPlayerMuiscWithUrl(url);
    loop.runPending();
    window.events.clear();
    // Start still answers -1. Error 101 arrives once a second has passed on the loop, the player
    // stays in the playing state, and the ring holds nothing.
    EXPECT_EQ(player->startPlayMuisc(), -1);
    loop.advance(std::chrono::seconds(1));
    EXPECT_EQ(window.events, std::vector<std::string>{"error 101"});
    EXPECT_TRUE(player->startPlayerMusicStatu());
    EXPECT_TRUE(readBlocks().empty());
    player->stopPlayMuisc();
  }
}

// Tracks shorter than a second count as empty, so the ring overflows: the
// newest 20 blocks stay, and every sample in them is the file's.
TEST_F(QVMusicPlayerTest, AnUnreadRingKeepsTheNewestTwentyBlocksSampleForSample) {
  // Twenty-five blocks' worth of numbered frames, five more than the ring keeps.
  const std::vector<std::int16_t> ramp = numberedFrames(kBlockFrames * 25);
  // The volume is set before the track is added, so every decoded block carries gain 0.5.
  player->setVolumeValue(0.5f);
  player->addPlayerMuiscWithUrl(track("ramp.wav", {44100, 2, 16}, pcmBytes(ramp)));
  player->startPlayMuisc();
  std::vector<float> gains;
  const auto blocks = readBlocks(&gains);
  ASSERT_EQ(blocks.size(), 20u);
  std::vector<std::uint8_t> joined;
  for (const auto& block : blocks) joined.insert(joined.end(), block.begin(), block.end());
  const std::vector<std::uint8_t> bytes = pcmBytes(ramp);
  // The five oldest blocks were dropped, so the first kept frame is number 5 * kBlockFrames, and
  // the kept bytes match the file from that offset to its end.
  EXPECT_EQ(frameNumber(joined.data()), 5 * kBlockFrames);
  EXPECT_TRUE(std::equal(joined.begin(), joined.end(), bytes.begin() + 5 * kBlock, bytes.end()));
  EXPECT_EQ(gains, std::vector<float>(20, 0.5f));
}

TEST_F(QVMusicPlayerTest, MicFormatIsCheckedAndDropsBlocksOfTheOldOne) {
  // Six channels are refused, and the mic format stays the default-constructed one.
  EXPECT_FALSE(player->setMicAudioFormat({44100, 6, 16}));
  EXPECT_EQ(player->micAudioFormat(), MusicBlockFormat{});
  player->addPlayerMuiscWithUrl(numbered("a.wav", 44100));
  player->startPlayMuisc();
  // A new mic format is accepted and drops the blocks already buffered in the old one.
  EXPECT_TRUE(player->setMicAudioFormat({22050, 2, 16}));
  EXPECT_TRUE(readBlocks().empty());
  EXPECT_EQ(player->micAudioFormat(), (MusicBlockFormat{22050, 2, 16}));
}

// A 1 kHz sine at 44100 Hz goes in as float; what the ring holds at the mic's
// 16000 Hz must be that sine and nothing else: a seam at a block border would
// show as energy away from it.
TEST_F(QVMusicPlayerTest, SineComesOutAtTheMicsRateWithoutSeams) {
  constexpr double kHz = 1000;
  constexpr int kMicRate = 16000;
  // Two seconds of interleaved stereo floats, with both channels the same at half of full scale.
  std::vector<float> sine(44100 * 2 * 2);
  for (std::size_t i = 0; i < sine.size() / 2; ++i) {
    const auto value = static_cast<float>(0.5 * std::sin(2 * std::numbers::pi * kHz * static_cast<double>(i) / 44100));
    sine[i * 2] = value;
    sine[i * 2 + 1] = value;
  }
  ASSERT_TRUE(player->setMicAudioFormat({kMicRate, 2, 16}));
  // The trailing `true` marks the WAV samples as float, matching the 32-bit float data.
  player->addPlayerMuiscWithUrl(track("sine.wav", {44100, 2, 32, true}, pcmBytes(sine)));
  player->startPlayMuisc();
  const auto blocks = readBlocks();
  // 2 s at 16000 Hz and 4 bytes per frame come to 128000 bytes; integer division counts only whole
  // blocks.
  ASSERT_EQ(blocks.size(), 2u * kMicRate * 4 / kBlock);  // every complete block of two seconds

  std::vector<double> left;
  for (const auto& block : blocks) {
    for (std::size_t at = 0; at < kBlock; at += 4) {
      std::int16_t pair[2];
      std::memcpy(pair, block.data() + at, 4);
      // The left and right channels must stay the same after conversion.
      ASSERT_EQ(pair[0], pair[1]);
      left.push_back(pair[0]);
    }
  }
  // Least squares against sine and cosine at exactly 1 kHz, past the
  // converter's first few milliseconds.
  constexpr std::size_t kSkip = 256;
  // Builds the normal equations of a two-term least-squares fit, y ≈ a·sin + b·cos; the next two
  // lines solve them by Cramer's rule.
  double ss = 0, cc = 0, sc = 0, sy = 0, cy = 0;
  for (std::size_t i = kSkip; i < left.size(); ++i) {
    const double phase = 2 * std::numbers::pi * kHz * static_cast<double>(i) / kMicRate;
    const double s = std::sin(phase), c = std::cos(phase);
    ss += s * s, cc += c * c, sc += s * c, sy += s * left[i], cy += c * left[i];
  }
  const double det = ss * cc - sc * sc;
  const double a = (sy * cc - cy * sc) / det, b = (cy * ss - sy * sc) / det;
  double signal = 0, residual = 0, worst = 0;
  for (std::size_t i = kSkip; i < left.size(); ++i) {
    const double phase = 2 * std::numbers::pi * kHz * static_cast<double>(i) / kMicRate;
    const double fit = a * std::sin(phase) + b * std::cos(phase);
    signal += fit * fit;
    residual += (left[i] - fit) * (left[i] - fit);
    worst = std::max(worst, std::abs(left[i] - fit));
  }
  // Half of full scale in 16-bit is about 16383, and the fitted amplitude must lie within 200 of
  // it.
  EXPECT_NEAR(std::hypot(a, b), 0.5 * 32767, 200);
  // Energy left after the fit must be more than 60 dB below the fitted sine's energy.
  EXPECT_LT(10 * std::log10(residual / signal), -60.0);
  EXPECT_LT(worst, 30.0);  // of an amplitude of 16383
}

// The decoder on its own thread, the capture thread reading the ring and the
// main thread turning the volume, all at once.
TEST_F(QVMusicPlayerTest, ThreadedDecoderFeedsAConcurrentReader) {
  make({.pacing = false, .decodeOnCallingThread = false});
  constexpr std::size_t kBlocks = 22;  // a second and a bit
  // One hundred frames past the 22nd block border, so the 22nd block is whole.
  player->addPlayerMuiscWithUrl(numbered("a.wav", kBlockFrames * kBlocks + 100));
  ASSERT_EQ(player->startPlayMuisc(), -1);

  std::atomic<bool> sawLast{false};
  std::atomic<bool> ordered{true};
  std::atomic<bool> captureDone{false};
  std::thread capture([&] {
    // A stall fails the test after 20 s instead of hanging it.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    std::size_t previous = 0;
    bool first = true;
    while (!sawLast && std::chrono::steady_clock::now() < deadline) {
      player->readSourceBufferLock();
      if (const MuiscSourceBuffer* block = player->readSourceBuffer()) {
        const std::size_t number = frameNumber(block->data.data());
        const std::size_t last = frameNumber(block->data.data() + kBlock - 4);
        // Each block must start on a block border, hold consecutive frame numbers, and come after
        // the previous block. Skipped blocks are allowed; reordered or torn blocks are not.
        if (number % kBlockFrames != 0 || last != number + kBlockFrames - 1 || (!first && number <= previous)) {
          ordered = false;
        }
        first = false;
        previous = number;
        sawLast = number == (kBlocks - 1) * kBlockFrames;
      }
      player->readSourceBufferUnLock();
      std::this_thread::yield();
    }
    captureDone = true;
  });
  // The main thread flips mute on every pass and changes the volume every 4096 passes until the
  // reader finishes, so volume changes overlap reads.
  for (int i = 0; !captureDone; ++i) {
    player->setMute(i % 2 == 0);
    if (i % 4096 == 0) player->setVolumeValue(static_cast<float>(i % 10) / 10);
  }
  capture.join();
  EXPECT_TRUE(sawLast);
  EXPECT_TRUE(ordered);
  // Events from the decoder thread reach the window only when the loop runs.
  loop.runPending();
  EXPECT_EQ(window.events.front(), "start 0");
  player->stopPlayMuisc();
}

TEST_F(QVMusicPlayerTest, PacedPlaybackOnItsThreadPausesStopsAndReportsErrors) {
  make({.pacing = true, .decodeOnCallingThread = false});
  player->addPlayerMuiscWithList({numbered("long.wav", 44100 * 30),
                                  track("deep.wav", {44100, 2, 24}, std::vector<std::uint8_t>(44100 * 6, 0))});
  player->startPlayMuisc();
  // With pacing on, the start event arrives only after the loop has run for a while.
  ASSERT_TRUE(loop.runUntil([&] { return !window.events.empty(); }));
  EXPECT_EQ(window.events, std::vector<std::string>{"start 0"});
  player->switchPauseMuisc();
  EXPECT_TRUE(player->isPause());
  // A paused track ends at once when stopped; the thread does not wait out
  // the music.
  player->switchPlayIndex(1);
  ASSERT_TRUE(loop.runUntil([&] { return !mediaManager.errors.empty(); }));
  EXPECT_EQ(mediaManager.errors, std::vector<int>{100});
  EXPECT_FALSE(player->startPlayerMusicStatu());
  EXPECT_EQ(window.events, (std::vector<std::string>{"start 0", "pause 0", "end 1", "end 1", "error 100"}));
}

}  // namespace
}  // namespace qv
