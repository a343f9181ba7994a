/*
 * Tests CFileRecoder, which under a fake clock sends zero-filled blocks to an output callback from
 * a timer thread, one block per block duration. SBlocks collects the blocks under a mutex and lets
 * the test wait for a given count. LetTheTimerLook waits until the timer has read the clock a few
 * more times, so the test can assert that no block came. SetBlockSize and SetFormat must come
 * before Start, which fails without either. Pause, Stop and clearing the callback each halt
 * delivery.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <vector>

#include "avs/audio/CFileRecoder.h"
#include "testbed/AvsFakes.h"
#include "testbed/Harness.h"

namespace avs {
namespace {

// Every wait is bounded by this. The clock is fake, so only real thread scheduling takes any time.
constexpr std::chrono::milliseconds kPatience(10000);

// What the output callback received, from the timer's thread.
struct SBlocks {
  struct SBlock {
    std::vector<std::uint8_t> vecBytes;
    std::uint32_t uiTickMs;
  };
  std::mutex mLock;
  std::condition_variable mArrived;
  std::vector<SBlock> mvecBlocks;

  // Runs on the timer thread. It copies the bytes under the lock, then notifies after releasing
  // it.
  static void OnBlock(void* apUser, const std::uint8_t* apBlock, std::uint32_t auiBytes,
                      std::uint32_t auiTickMs) {
    auto* self = static_cast<SBlocks*>(apUser);
    {
      std::lock_guard<std::mutex> lock(self->mLock);
      self->mvecBlocks.push_back(
          {std::vector<std::uint8_t>(apBlock, apBlock + auiBytes), auiTickMs});
    }
    self->mArrived.notify_all();
  }
  // The predicate guards against spurious wakeups. Returns false if fewer than auiCount blocks
  // arrive within kPatience.
  bool WaitFor(std::size_t auiCount) {
    std::unique_lock<std::mutex> lock(mLock);
    return mArrived.wait_for(lock, kPatience, [&] { return mvecBlocks.size() >= auiCount; });
  }
  std::size_t Count() {
    std::lock_guard<std::mutex> lock(mLock);
    return mvecBlocks.size();
  }
};

class CFileRecoderTest : public ::testing::Test {
 protected:
  CFileRecoderTest() {
    mEnv.mpClock = &mClock;
    mEnv.mpLog = &mLog;
  }
  // Three further reads mean the timer has checked the time since the last Advance. A block that
  // was due would have been sent by then.
  void LetTheTimerLook() { ASSERT_TRUE(mClock.WaitForReadsAbove(mClock.Reads() + 3, kPatience)); }

  testbed::FakeClock mClock;
  testbed::RecordingLogSink mLog;
  SEnv mEnv;
  SBlocks mBlocks;
};

TEST_F(CFileRecoderTest, DeliversOneClearedBlockPerBlockDuration) {
  CFileRecoder recorder(mEnv);
  recorder.SetFormat(2, 44100, 16);
  // 2048 × 4 bytes: far past what an 8-bit size could hold.
  ASSERT_TRUE(recorder.SetBlockSize(2048, 4));
  EXPECT_EQ(recorder.BlockSize(), 8192u);
  EXPECT_EQ(recorder.PeriodMs(), 46u);  // 8192 bytes at 176400 bytes/s
  recorder.SetOutputCallback(&mBlocks, &SBlocks::OnBlock);
  ASSERT_TRUE(recorder.Start());
  // The first block comes at Start, before the clock has moved at all.
  ASSERT_TRUE(mBlocks.WaitFor(1));

  // 45 ms is one short of the 46 ms period, so no second block may come yet.
  mClock.Advance(45);
  LetTheTimerLook();
  EXPECT_EQ(mBlocks.Count(), 1u) << "a millisecond early";
  mClock.Advance(1);
  ASSERT_TRUE(mBlocks.WaitFor(2));

  recorder.Pause();
  mClock.Advance(46);
  LetTheTimerLook();
  EXPECT_EQ(mBlocks.Count(), 2u) << "paused";
  recorder.Resume();
  mClock.Advance(46);
  ASSERT_TRUE(mBlocks.WaitFor(3));

  recorder.Stop();
  mClock.Advance(460);
  EXPECT_EQ(mBlocks.Count(), 3u);
  std::lock_guard<std::mutex> lock(mBlocks.mLock);
  for (const SBlocks::SBlock& block : mBlocks.mvecBlocks) {
    EXPECT_EQ(block.vecBytes, std::vector<std::uint8_t>(8192, 0));
  }
  // Ticks come from the fake clock, so back-to-back blocks are exactly one period, 46 ms, apart.
  EXPECT_EQ(mBlocks.mvecBlocks[1].uiTickMs - mBlocks.mvecBlocks[0].uiTickMs, 46u);
}

// The guards: no block, no format, a tiny block, a block too large. None
// of them may start a timer that spins.
TEST_F(CFileRecoderTest, RefusesWhatWouldNotPaceAndNeverSpins) {
  CFileRecoder recorder(mEnv);
  EXPECT_FALSE(recorder.Start()) << "no block";
  EXPECT_FALSE(recorder.SetBlockSize(0, 4));
  // 65536 × 65536 is 4294967296, which overflows 32 bits. The log line shows the full product and
  // the block is refused.
  EXPECT_FALSE(recorder.SetBlockSize(65536, 65536));
  EXPECT_EQ(mLog.CountContaining("CFileRecoder::SetBlockSize: refused a block of 4294967296 bytes"),
            1u);
  ASSERT_TRUE(recorder.SetBlockSize(4, 1));
  EXPECT_FALSE(recorder.Start()) << "no format";
  EXPECT_EQ(mLog.CountContaining("CFileRecoder::Start: no block duration"), 1u);

  // One stereo frame lasts 23 µs; the timer still waits a millisecond.
  recorder.SetFormat(2, 44100, 16);
  // A 4-byte block at 176400 bytes/s lasts about 0.023 ms. The period is raised to 1 ms so the
  // timer never runs with a zero wait.
  EXPECT_EQ(recorder.PeriodMs(), 1u);
  recorder.SetOutputCallback(&mBlocks, &SBlocks::OnBlock);
  ASSERT_TRUE(recorder.Start());
  ASSERT_TRUE(mBlocks.WaitFor(1));
  LetTheTimerLook();
  EXPECT_EQ(mBlocks.Count(), 1u) << "no time passed, no further block";
  recorder.Stop();

  std::uint16_t channels = 0;
  std::uint64_t rate = 0;
  std::uint16_t bits = 0;
  recorder.GetFormat(&channels, &rate, &bits);
  EXPECT_EQ(channels, 2);
  EXPECT_EQ(rate, 44100u);
  EXPECT_EQ(bits, 16);
  float volume = 0.5f;
  // Reading the input volume fails, and the value passed in is left as it was.
  EXPECT_FALSE(recorder.GetInputVolume(&volume));
  EXPECT_EQ(volume, 0.5f);
}

// Clearing the callback waits for a delivery under way; none follows.
TEST_F(CFileRecoderTest, ClearedCallbackIsNeverCalledAgain) {
  CFileRecoder recorder(mEnv);
  recorder.SetFormat(1, 8000, 16);
  ASSERT_TRUE(recorder.SetBlockSize(160, 1));  // 10 ms
  recorder.SetOutputCallback(&mBlocks, &SBlocks::OnBlock);
  ASSERT_TRUE(recorder.Start());
  ASSERT_TRUE(mBlocks.WaitFor(1));
  recorder.SetOutputCallback(nullptr, nullptr);
  const std::size_t seen = mBlocks.Count();
  mClock.Advance(100);
  LetTheTimerLook();
  // 100 ms is ten 10 ms periods, yet not one block arrives after the callback is cleared.
  EXPECT_EQ(mBlocks.Count(), seen);
}

}  // namespace
}  // namespace avs
