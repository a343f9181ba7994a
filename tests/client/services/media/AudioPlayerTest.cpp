/*
 * Tests AudioPlayer, a set of OpenAL sources that each draw on a fixed pool of buffers, and the
 * MixPcm16 sample mixer. Queue tests render a loopback device by hand, so exactly as many blocks
 * play as are rendered. Queueing starts a stopped source and drops a block when the whole pool is
 * queued and unplayed. It takes played buffers back once seven or more are queued, and resets the
 * pool after a dry run. Other tests cover formats, gains, out-of-range indexes, a player without a
 * device and the saturating 16-bit mix.
 */
#include "client/services/media/AudioPlayer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <random>
#include <thread>
#include <vector>

#include "tests/client/support/LoopbackAudioDevice.h"

namespace qv {
namespace {

// Tests that open the default device get OpenAL's null output, whatever the
// machine has: OpenAL reads this at its first call. A driver chosen outside
// the test wins.
const bool kNullDriver = [] { return setenv("ALSOFT_DRIVERS", "null", 0) == 0; }();

constexpr int kSources = 4;
constexpr int kPoolBuffers = 18;
constexpr int kBlockBytes = 8192;
// 8192 bytes divided by 4 bytes per frame (2 channels of 2 bytes) gives 2048 frames per block.
constexpr int kBlockFrames = kBlockBytes / 4;  // 16-bit stereo

// Reads an integer source property straight from OpenAL; the value stays -1 if the call fails.
ALint sourceValue(const AudioPlayer* player, int index, ALenum what) {
  ALint value = -1;
  alGetSourcei(player->sources[index].source, what, &value);
  return value;
}

class AudioPlayerQueueTest : public ::testing::Test {
 protected:
  // The player runs on the loopback device, so nothing plays until render is called. Every source
  // gets the 18-buffer pool and 16-bit stereo at the loopback rate, which is what kBlockFrames
  // assumes.
  void SetUp() override {
    ASSERT_TRUE(kNullDriver);
    ASSERT_TRUE(LoopbackAudioDevice::available()) << "OpenAL without ALC_SOFT_loopback";
    mPlayer = AudioPlayerCreate(nullptr, kSources, mDevice);
    ASSERT_NE(mPlayer, nullptr);
    ASSERT_NE(mPlayer->context, nullptr);
    for (int i = 0; i < kSources; ++i) {
      ASSERT_EQ(AudioPlayerInitSource(mPlayer, i, kPoolBuffers), 1);
      ASSERT_EQ(AudioPlayerSetSourceFormat(mPlayer, i, LoopbackAudioDevice::kFrequency, 2, 16), 1);
    }
  }
  void TearDown() override { AudioPlayerDestroy(mPlayer); }

  // Returns what AudioPlayerQueue returns, which the tests read as the source's state before the
  // block.
  ALint queueBlock(int source = 1) { return AudioPlayerQueue(mPlayer, source, mBlock.data(), kBlockBytes); }
  void queueBlocks(int count, int source = 1) {
    for (int i = 0; i < count; ++i) queueBlock(source);
  }
  // Renders exactly count blocks of frames, so count queued blocks become processed.
  void playBlocks(int count) { mDevice.render(count * kBlockFrames); }
  ALint state(int source = 1) const { return sourceValue(mPlayer, source, AL_SOURCE_STATE); }
  ALint queued(int source = 1) const { return sourceValue(mPlayer, source, AL_BUFFERS_QUEUED); }
  ALint processed(int source = 1) const { return sourceValue(mPlayer, source, AL_BUFFERS_PROCESSED); }
  // The tests treat nextFree as the number of pool buffers not yet handed out: 18 at the start and
  // 0 after 18 blocks.
  int nextFree(int source = 1) const { return mPlayer->sources[source].nextFree; }

  LoopbackAudioDevice mDevice;
  AudioPlayer* mPlayer = nullptr;
  std::vector<std::uint8_t> mBlock = std::vector<std::uint8_t>(kBlockBytes, 0x11);
};

TEST_F(AudioPlayerQueueTest, TheFirstBlockStartsPlaybackAtOnce) {
  EXPECT_EQ(queueBlock(), AL_INITIAL);  // the state before it was started
  EXPECT_EQ(state(), AL_PLAYING);
  EXPECT_EQ(queued(), 1);
  EXPECT_EQ(queueBlock(), AL_PLAYING);
  EXPECT_EQ(queued(), 2);
  // The other sources are untouched.
  EXPECT_EQ(state(2), AL_INITIAL);
  EXPECT_EQ(queued(2), 0);
}

// With all 18 buffers queued and none played, no buffer can be taken back. The block is dropped
// and the queue stays at 18.
TEST_F(AudioPlayerQueueTest, ABlockFindingThePoolQueuedAndUnplayedIsDropped) {
  queueBlocks(kPoolBuffers);
  EXPECT_EQ(queued(), kPoolBuffers);
  EXPECT_EQ(nextFree(), 0);

  EXPECT_EQ(queueBlock(), AL_PLAYING);
  EXPECT_EQ(queued(), kPoolBuffers);

  // Exactly the 18 blocks play, then the source runs dry.
  playBlocks(kPoolBuffers - 1);
  EXPECT_EQ(state(), AL_PLAYING);
  playBlocks(1);
  EXPECT_EQ(state(), AL_STOPPED);
}

// Three blocks played and the source stopped. The next block unqueues them, resets the pool and
// restarts, so one of the 18 buffers is in use.
TEST_F(AudioPlayerQueueTest, AfterRunningDryThePoolResetsAndPlaybackRestarts) {
  queueBlocks(3);
  playBlocks(3);
  ASSERT_EQ(state(), AL_STOPPED);
  ASSERT_EQ(processed(), 3);

  EXPECT_EQ(queueBlock(), AL_STOPPED);
  EXPECT_EQ(state(), AL_PLAYING);
  EXPECT_EQ(queued(), 1);  // the played ones were taken back
  EXPECT_EQ(processed(), 0);
  EXPECT_EQ(nextFree(), kPoolBuffers - 1);
}

// With six queued, the played buffer stays queued and a fresh one is taken from the pool. With
// seven, the played one is unqueued and reused.
TEST_F(AudioPlayerQueueTest, PlayedBuffersAreRecycledFromSevenQueuedOn) {
  struct Case {
    int queuedBefore;
    bool recycled;
  };
  for (const Case& c : {Case{6, false}, Case{7, true}}) {
    SCOPED_TRACE(c.queuedBefore);
    TearDown();
    SetUp();
    queueBlocks(c.queuedBefore);
    playBlocks(1);
    ASSERT_EQ(processed(), 1);
    const int freeBefore = nextFree();

    queueBlock();
    // Seven queued and one played: nextFree stays at 18 - 7 = 11. Six queued: it drops from 12 to
    // 11.
    EXPECT_EQ(nextFree(), c.recycled ? freeBefore : freeBefore - 1);
    EXPECT_EQ(processed(), c.recycled ? 0 : 1);
    EXPECT_EQ(queued(), c.recycled ? c.queuedBefore : c.queuedBefore + 1);
  }
}

// Each round plays one block and queues one. At seven queued the played buffer is reused, so the
// queue stays at 7 and the pool never runs out.
TEST_F(AudioPlayerQueueTest, ASteadyStreamKeepsItsQueueShortAndNeverDrops) {
  queueBlocks(7);
  for (int i = 0; i < 200; ++i) {
    playBlocks(1);
    queueBlock();
    ASSERT_EQ(queued(), 7) << "block " << i;
    ASSERT_EQ(state(), AL_PLAYING) << "block " << i;
  }
  // 18 - 7 = 11, because only the first seven blocks took buffers from the pool.
  EXPECT_EQ(nextFree(), kPoolBuffers - 7);
}

TEST_F(AudioPlayerQueueTest, OneSourceTakesBlocksFromTwoThreadsAtOnce) {
  // Source 0 carries the music and, while someone speaks on mic 0, that mic's
  // audio: two threads queue on it while the device plays.
  constexpr int kBlocksPerThread = 1500;
  std::atomic<bool> done{false};
  // The renderer keeps playing, so buffers become processed and can be recycled while both feeders
  // queue.
  std::thread renderer([&] {
    while (!done.load()) playBlocks(1);
  });
  auto feed = [&] {
    for (int i = 0; i < kBlocksPerThread; ++i) queueBlock(0);
  };
  std::thread music(feed);
  std::thread mic(feed);
  music.join();
  mic.join();
  done.store(true);
  renderer.join();

  EXPECT_GE(nextFree(0), 0);
  EXPECT_LE(nextFree(0), kPoolBuffers);
  EXPECT_LE(queued(0), kPoolBuffers);
  // The pool still works: a dry run resets it and the next block plays.
  playBlocks(kPoolBuffers);
  EXPECT_EQ(state(0), AL_STOPPED);
  queueBlock(0);
  EXPECT_EQ(state(0), AL_PLAYING);
  EXPECT_EQ(queued(0), 1);
}

// Only 1 or 2 channels at 8 or 16 bits have a format. Other combinations still return 1 but keep
// the previous format, which is MONO8 after the mono 8-bit case.
TEST_F(AudioPlayerQueueTest, FormatsFollowChannelsAndBits) {
  struct Case {
    int channels;
    int bits;
    ALenum format;
  };
  const Case cases[] = {
      {2, 16, AL_FORMAT_STEREO16}, {1, 16, AL_FORMAT_MONO16}, {2, 8, AL_FORMAT_STEREO8},
      {1, 8, AL_FORMAT_MONO8},     {6, 16, AL_FORMAT_MONO8},  {2, 24, AL_FORMAT_MONO8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.channels << " channels, " << c.bits << " bits");
    EXPECT_EQ(AudioPlayerSetSourceFormat(mPlayer, 1, 22050, c.channels, c.bits), 1);
    EXPECT_EQ(mPlayer->sources[1].format, c.format);  // others keep the one before
    EXPECT_EQ(mPlayer->sources[1].frequency, 22050);
  }
}

// Source 0 gets its own gain after the mic gain and must read it back; sources 1 to 3 read the mic
// gain.
TEST_F(AudioPlayerQueueTest, MicGainLeavesTheMusicSourceAlone) {
  auto gain = [&](int source) {
    ALfloat value = -1;
    alGetSourcef(mPlayer->sources[source].source, AL_GAIN, &value);
    return value;
  };
  AudioPlayerSetMicGain(mPlayer, 0.25f);
  AudioPlayerSetSourceGain(mPlayer, 0, 0.75f);
  EXPECT_FLOAT_EQ(gain(0), 0.75f);
  for (int i = 1; i < kSources; ++i) EXPECT_FLOAT_EQ(gain(i), 0.25f) << "source " << i;
}

// Indexes kSources (4) and -1 are out of range. The calls return 0 where they return a value, and
// the gain call must simply return.
TEST_F(AudioPlayerQueueTest, CallsOutsideThePlayersSourcesDoNothing) {
  EXPECT_EQ(AudioPlayerQueue(mPlayer, kSources, mBlock.data(), kBlockBytes), 0);
  EXPECT_EQ(AudioPlayerQueue(mPlayer, -1, mBlock.data(), kBlockBytes), 0);
  EXPECT_EQ(AudioPlayerInitSource(mPlayer, kSources, kPoolBuffers), 0);
  EXPECT_EQ(AudioPlayerSetSourceFormat(mPlayer, -1, 44100, 2, 16), 0);
  AudioPlayerSetSourceGain(mPlayer, kSources, 0.5f);
  // Less than one sample frame cannot be played.
  EXPECT_EQ(AudioPlayerQueue(mPlayer, 1, mBlock.data(), 3), 0);
  EXPECT_EQ(queued(), 0);
}

// openDevice fails for every name.
class FailingDeviceFactory final : public IAudioDeviceFactory {
 public:
  ALCdevice* openDevice(const char*) override { return nullptr; }
};

// Whether the device name is unknown or the factory fails, a player is still returned with a null
// device and context. Init and format calls still report 1, and queueing twice the pool size must
// return normally.
TEST(AudioPlayerTest, WithoutADeviceThePlayerIsReturnedAndEveryCallIsHarmless) {
  ASSERT_TRUE(kNullDriver);
  FailingDeviceFactory failing;
  struct Case {
    const char* name;
    IAudioDeviceFactory* factory;
  };
  for (const Case& c : {Case{"no such device", &systemAudioDeviceFactory()}, Case{nullptr, &failing}}) {
    AudioPlayer* player = AudioPlayerCreate(c.name, kSources, *c.factory);
    ASSERT_NE(player, nullptr);
    EXPECT_EQ(player->device, nullptr);
    EXPECT_EQ(player->context, nullptr);
    EXPECT_EQ(AudioPlayerInitSource(player, 0, kPoolBuffers), 1);
    EXPECT_EQ(AudioPlayerSetSourceFormat(player, 0, 44100, 2, 16), 1);
    const std::vector<std::uint8_t> block(kBlockBytes);
    for (int i = 0; i < 2 * kPoolBuffers; ++i) AudioPlayerQueue(player, 0, block.data(), kBlockBytes);
    AudioPlayerSetSourceGain(player, 0, 0.5f);
    AudioPlayerSetMicGain(player, 0.5f);
    AudioPlayerDestroy(player);
  }
  // Destroy accepts null.
  AudioPlayerDestroy(nullptr);
}

// Uses the default device with the null driver set above. If no context opens, the test is skipped
// rather than failed.
TEST(AudioPlayerTest, TheDefaultDevicePlays) {
  ASSERT_TRUE(kNullDriver);
  AudioPlayer* player = AudioPlayerCreate(nullptr, kSources);
  ASSERT_NE(player, nullptr);
  if (player->context == nullptr) {
    AudioPlayerDestroy(player);
    const char* drivers = std::getenv("ALSOFT_DRIVERS");
    GTEST_SKIP() << "no default OpenAL device with ALSOFT_DRIVERS=" << (drivers ? drivers : "");
  }
  AudioPlayerInitSource(player, 0, kPoolBuffers);
  AudioPlayerSetSourceFormat(player, 0, 44100, 2, 16);
  const std::vector<std::uint8_t> block(kBlockBytes);
  AudioPlayerQueue(player, 0, block.data(), kBlockBytes);
  EXPECT_EQ(sourceValue(player, 0, AL_BUFFERS_QUEUED), 1);
  AudioPlayerDestroy(player);
}

// The sum dst + src × gain is truncated toward zero, then clamped to ±32767. -32768 is never
// produced: a dst of -32768 plus 0 comes out as -32767.
TEST(MixPcm16Test, AddsWithGainTruncatesAndSaturatesAtPlusMinus32767) {
  struct Case {
    std::int16_t dst;
    std::int16_t src;
    float gain;
    std::int16_t mixed;
  };
  // clang-format off
  const Case cases[] = {
      {100,    200,    0.5f,  200},
      {10,     10,     2.5f,  35},
      {100,    -201,   0.5f,  0},       // -0.5 truncates toward zero
      {-100,   201,    0.5f,  0},
      {30000,  5000,   1.0f,  32767},
      {32767,  1,      1.0f,  32767},   // exactly 32768
      {32767,  32767,  8.0f,  32767},
      {-30000, -5000,  1.0f,  -32767},
      {-32767, -1,     1.0f,  -32767},  // a sum of -32768 too
      {-16384, -16384, 1.0f,  -32767},
      {-32768, 0,      1.0f,  -32767},
      {1234,   32767,  0.0f,  1234},    // gain 0 leaves the destination
      {-1234,  -32768, 0.0f,  -1234},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.dst << " + " << c.src << " x " << c.gain);
    // The second element lies past the count of 1 and must keep 777.
    std::int16_t dst[2] = {c.dst, 777};
    const std::int16_t src[2] = {c.src, 1000};
    MixPcm16(dst, src, 1, c.gain);
    EXPECT_EQ(dst[0], c.mixed);
    EXPECT_EQ(dst[1], 777);  // past the count
  }
}

// Applies the table's rule to 4096 random samples at several gains, seeded so that failures
// repeat.
TEST(MixPcm16Test, AWholeBlockMatchesTheRuleSampleBySample) {
  constexpr int kSamples = kBlockBytes / 2;
  std::mt19937 random(7);
  std::uniform_int_distribution<int> sample(-32768, 32767);
  std::vector<std::int16_t> dst(kSamples);
  std::vector<std::int16_t> src(kSamples);
  for (int i = 0; i < kSamples; ++i) {
    dst[i] = static_cast<std::int16_t>(sample(random));
    src[i] = static_cast<std::int16_t>(sample(random));
  }
  for (const float gain : {0.0f, 0.3f, 1.0f, 1.7f}) {
    SCOPED_TRACE(gain);
    std::vector<std::int16_t> mixed = dst;
    MixPcm16(mixed.data(), src.data(), kSamples, gain);
    for (int i = 0; i < kSamples; ++i) {
      const float sum = static_cast<float>(src[i]) * gain + static_cast<float>(dst[i]);
      const long v = std::lround(std::trunc(sum));
      // Mirrors the clamp: sums at or beyond ±32768 become ±32767.
      const long expected = v >= 32768 ? 32767 : v <= -32768 ? -32767 : v;
      ASSERT_EQ(mixed[i], expected) << "sample " << i;
    }
  }
}

}  // namespace
}  // namespace qv
