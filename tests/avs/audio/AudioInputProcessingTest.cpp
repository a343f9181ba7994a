#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "avs/audio/CAudioFilter.h"
#include "avs/audio/CGainControl.h"
#include "avs/audio/CVoiceDetector.h"

namespace avs {
namespace {

using Pcm = std::vector<std::int16_t>;

std::uint32_t Bytes(const Pcm& aPcm) { return static_cast<std::uint32_t>(aPcm.size() * 2); }

// Blocks of 256 stereo frames that the detector tells apart by spread (of
// the squared samples) and zero crossings.
Pcm Stereo(std::int16_t awA, std::int16_t awB, std::int16_t awPeak = 0) {
  Pcm pcm;
  for (int frame = 0; frame < 256; ++frame) {
    const std::int16_t value = frame % 2 ? awB : awA;
    pcm.push_back(value);
    pcm.push_back(value);
  }
  if (awPeak != 0) pcm[100] = awPeak;
  return pcm;
}
const Pcm kDigitalSilence = Stereo(0, 0);  // spread 0, no crossings: active
const Pcm kQuiet = Stereo(10, -10);        // spread 0, 508 crossings: quiet
const Pcm kActive = Stereo(10, -10, 40);   // spread 1500: active
const Pcm kLoud = Stereo(10, -10, 100);    // spread 9900: opens speech at once

struct SStep {
  const Pcm* pBlock;
  std::uint32_t uiResult;
  std::uint32_t uiActive;
  std::uint32_t uiQuiet;
};

constexpr std::uint32_t S = CVoiceDetector::kSpeech;
constexpr std::uint32_t Q = CVoiceDetector::kSilence;

TEST(VoiceDetectorTest, StateMachine) {
  struct SRun {
    const char* pszName;
    std::vector<SStep> vecSteps;
  };
  // clang-format off
  const SRun runs[] = {
    {"three active blocks open speech", {
      {&kActive, Q, 1, 1}, {&kActive, Q, 2, 2}, {&kActive, S, 0, 0}}},
    {"digital silence is active", {
      {&kDigitalSilence, Q, 1, 1}, {&kDigitalSilence, Q, 2, 2}, {&kDigitalSilence, S, 0, 0},
      {&kDigitalSilence, S, 1, 0}}},
    {"after three quiet blocks only a loud one opens", {
      {&kQuiet, Q, 0, 1}, {&kQuiet, Q, 0, 2}, {&kQuiet, Q, 0, 3},
      {&kActive, Q, 1, 4}, {&kActive, Q, 2, 5}, {&kActive, Q, 0, 5},
      {&kActive, Q, 1, 6}, {&kActive, Q, 2, 7}, {&kActive, Q, 0, 7},
      {&kLoud, S, 1, 0}}},
    {"the third quiet block in speech closes it", {
      {&kLoud, S, 1, 0}, {&kQuiet, S, 2, 1}, {&kQuiet, S, 3, 2}, {&kQuiet, Q, 0, 3},
      // A long speech leaves its quiet count: three active blocks do not reopen.
      {&kActive, Q, 1, 4}, {&kActive, Q, 2, 5}, {&kActive, Q, 0, 5}}},
    {"a short speech clears the quiet count on closing", {
      {&kActive, Q, 1, 1}, {&kActive, Q, 2, 2}, {&kActive, S, 0, 0},
      {&kQuiet, S, 1, 1}, {&kQuiet, S, 2, 2}, {&kQuiet, Q, 0, 0},
      {&kActive, Q, 1, 1}, {&kActive, Q, 2, 2}, {&kActive, S, 0, 0}}},
    {"an active block in speech clears the quiet count", {
      {&kLoud, S, 1, 0}, {&kQuiet, S, 2, 1}, {&kQuiet, S, 3, 2}, {&kActive, S, 4, 0},
      {&kQuiet, S, 5, 1}}},
  };
  // clang-format on
  for (const SRun& run : runs) {
    SCOPED_TRACE(run.pszName);
    CVoiceDetector detector;
    int index = 0;
    for (const SStep& step : run.vecSteps) {
      SCOPED_TRACE("block " + std::to_string(index++));
      EXPECT_EQ(detector.TestBlock(step.pBlock->data(), Bytes(*step.pBlock)), step.uiResult);
      EXPECT_EQ(detector.State(), step.uiResult);
      EXPECT_EQ(detector.ActiveCount(), step.uiActive);
      EXPECT_EQ(detector.QuietCount(), step.uiQuiet);
    }
  }
}

// Crossings per channel over frame pairs but the last: a stereo block
// needs three frames before it can count any, and then counts too few.
TEST(VoiceDetectorTest, ShortBlocksCountNoCrossings) {
  const Pcm alternating = {10, -10, -10, 10, 10, -10};  // 3 stereo frames, 6 mono samples
  CVoiceDetector stereo(2);
  CVoiceDetector mono(1);
  // Two stereo frames: no crossings, so active; mono counts 3 of 4 samples.
  EXPECT_EQ(stereo.TestBlock(alternating.data(), 8), Q);
  EXPECT_EQ(stereo.ActiveCount(), 1u);
  EXPECT_EQ(mono.TestBlock(alternating.data(), 8), Q);
  EXPECT_EQ(mono.ActiveCount(), 1u);  // 3 crossings, still under 35

  // A long alternating mono block is quiet: 511 crossings.
  Pcm monoQuiet(512);
  for (std::size_t n = 0; n < monoQuiet.size(); ++n) monoQuiet[n] = n % 2 ? -10 : 10;
  CVoiceDetector monoLong(1);
  EXPECT_EQ(monoLong.TestBlock(monoQuiet.data(), Bytes(monoQuiet)), Q);
  EXPECT_EQ(monoLong.QuietCount(), 1u);
  EXPECT_EQ(monoLong.ActiveCount(), 0u);
}

TEST(VoiceDetectorTest, FrameWiseTestStopsAtTheFirstSpeech) {
  Pcm pcm = Stereo(10, -10);
  pcm.resize(240 * 3);  // three 480-byte sub-blocks
  pcm[240 + 7] = 100;   // the second one is loud
  CVoiceDetector detector;
  EXPECT_EQ(detector.TestFrames(pcm.data(), Bytes(pcm)), S);
  EXPECT_EQ(detector.QuietCount(), 0u);  // the third was never tested
  EXPECT_EQ(detector.ActiveCount(), 1u);
}

TEST(VoiceDetectorTest, ModeTwoResetsLevelsOtherModesStoreTheValue) {
  CVoiceDetector detector;
  detector.SetMode(0, 1000);
  EXPECT_EQ(detector.Mode(), 0);
  EXPECT_EQ(detector.Level(), 1000);
  detector.SetMode(2, 1000);
  EXPECT_EQ(detector.Level(), 0);
  EXPECT_EQ(detector.LevelFloor(), 0x7fff);
  const Pcm block = {3, -5, 0, 2};
  EXPECT_EQ(CVoiceDetector::MeanAbs(block.data(), 8), 2u);
  EXPECT_EQ(CVoiceDetector::AbsSpread(block.data(), 8), 4);  // 5 - max(0, 1)
  EXPECT_EQ(CVoiceDetector::Sign(0), 1);
  EXPECT_EQ(CVoiceDetector::Sign(-1), -1);
}

TEST(AudioFilterTest, SixTapSmoothingSettlesOnAConstant) {
  CAudioFilter filter;
  ASSERT_TRUE(filter.SelectFir(1, 6, 44100));
  Pcm pcm(700, 1000);  // past the 512-sample history, which then moves back
  filter.Fir(pcm.data(), Bytes(pcm));
  // 0.1 0.2 0.4 0.2 0.1 of the five samples before, in Q16 (rounded down).
  const Pcm start = {0, 100, 300, 699, 899, 1000, 1000};
  EXPECT_EQ(Pcm(pcm.begin(), pcm.begin() + 7), start);
  EXPECT_TRUE(std::all_of(pcm.begin() + 5, pcm.end(), [](std::int16_t s) { return s == 1000; }));

  // Stereo keeps a history per channel.
  ASSERT_TRUE(filter.SelectFir(2, 6, 8000));
  Pcm stereo;
  for (int frame = 0; frame < 600; ++frame) {
    stereo.push_back(1000);
    stereo.push_back(-2000);
  }
  filter.Fir(stereo.data(), Bytes(stereo));
  EXPECT_EQ(stereo[2 * 599], 1000);
  EXPECT_EQ(stereo[2 * 599 + 1], -2000);
  EXPECT_EQ(stereo[2 * 1 + 1], -201);  // the Q16 shift rounds down
}

TEST(AudioFilterTest, HighPassTableAtEightKilohertz) {
  CAudioFilter filter;
  ASSERT_TRUE(filter.SelectFir(1, 16, 8000));
  Pcm pcm(64, 1000);
  filter.Fir(pcm.data(), Bytes(pcm));
  // The table's coefficients add up to 2390 / 65536 of a constant.
  EXPECT_EQ(pcm.back(), 36);

  // Samples whose signs match the coefficients add up past full scale;
  // the output stops there instead of wrapping.
  // clang-format off
  const int signs[16] = {-1, -1, -1, 1, 1, 1, -1, -1, 1, -1, -1, 1, 1, 1, -1, -1};  // 0..15 back
  // clang-format on
  ASSERT_TRUE(filter.SelectFir(1, 16, 8000));
  Pcm worst(17);
  for (int back = 1; back <= 15; ++back)
    worst[16 - back] = static_cast<std::int16_t>(signs[back] * 32767);
  worst[16] = -32767;
  filter.Fir(worst.data(), Bytes(worst));
  EXPECT_EQ(worst[16], 32767);

  EXPECT_FALSE(filter.SelectFir(1, 16, 44100));
  EXPECT_EQ(filter.Taps(), 0u);
  EXPECT_FALSE(filter.SelectFir(1, 8, 8000));
  Pcm untouched(16, 1000);
  filter.Fir(untouched.data(), Bytes(untouched));
  EXPECT_EQ(untouched, Pcm(16, 1000));
  for (std::uint32_t taps : {16u, 32u, 64u}) {
    for (std::int64_t rate : {8000, 11025, 16000}) {
      EXPECT_TRUE(filter.SelectFir(2, taps, rate)) << taps << " taps at " << rate;
    }
  }
}

TEST(AudioFilterTest, StereoPreEmphasisCarriesAcrossBlocks) {
  CAudioFilter filter;
  Pcm block(2 * 8, 1000);
  filter.HighPass(block.data(), Bytes(block), 44100);
  EXPECT_EQ(block[0], 1000);
  EXPECT_EQ(block[1], 1000);
  EXPECT_TRUE(std::all_of(block.begin() + 2, block.end(), [](std::int16_t s) { return s == 550; }));
  Pcm next(2 * 8, 1000);
  filter.HighPass(next.data(), Bytes(next), 44100);
  EXPECT_EQ(next, Pcm(2 * 8, 550));

  // A full-scale swing stays within 16 bits.
  Pcm swing = {32767, 32767, -32768, -32768};
  filter.HighPass(swing.data(), Bytes(swing), 44100);
  EXPECT_EQ(swing[0], 32317);  // after the last block's 1000
  EXPECT_EQ(swing[2], -32768);
}

TEST(AudioFilterTest, MonoHighPassUsesTheRateRow) {
  struct SRow {
    std::int64_t iRate;
    std::int16_t wFirst;  // b0 x 1000, rounded
  };
  const SRow rows[] = {{16000, 986}, {32000, 993}, {44100, 995}, {48000, 995}, {8000, 973}};
  for (const SRow& row : rows) {
    SCOPED_TRACE(row.iRate);
    CAudioFilter filter;
    ASSERT_TRUE(filter.SelectFir(1, 6, 8000));  // the only way to one channel
    Pcm pcm(4000, 1000);
    filter.HighPass(pcm.data(), Bytes(pcm), row.iRate);
    EXPECT_EQ(pcm[0], row.wFirst);
    EXPECT_LT(std::abs(pcm.back()), 100) << "a constant dies away";
  }
}

TEST(GainControlTest, Rows) {
  struct SRow {
    const char* pszName;
    std::uint8_t byMode;
    std::int16_t wGain;
    Pcm in;
    Pcm out;
    std::int16_t wGainAfter;
  };
  // clang-format off
  const SRow rows[] = {
    {"off",                         0, 3, {2000, -2000}, {2000, -2000}, 3},
    {"gain 1",                      1, 1, {2000},        {2000},        1},
    {"within the target",           1, 3, {1000, -1000}, {3000, -3000}, 3},
    {"backs off to stay under",     1, 3, {2000, 1000},  {2000, 1000},  1},
    {"negative peaks count too",    1, 3, {-2000, 1000}, {-2000, 1000}, 1},
    {"one step back is enough",     1, 3, {1500, 1000},  {3000, 2000},  2},
  };
  // clang-format on
  for (const SRow& row : rows) {
    SCOPED_TRACE(row.pszName);
    CGainControl gain;
    gain.Set(row.byMode, row.wGain);
    Pcm pcm = row.in;
    gain.Apply(pcm.data(), Bytes(pcm));
    EXPECT_EQ(pcm, row.out);
    EXPECT_EQ(gain.Gain(), row.wGainAfter);
  }
}

TEST(GainControlTest, AdaptiveGainFollowsTheMeanLevelEveryFiftyBlocks) {
  CGainControl gain;
  gain.Set(CGainControl::kAdaptive, 2);
  const auto run = [&gain](int aiBlocks, std::int16_t awLevel) {
    for (int block = 0; block < aiBlocks; ++block) {
      Pcm pcm(64, awLevel);
      gain.Apply(pcm.data(), Bytes(pcm));
    }
  };
  run(50, 100);
  EXPECT_EQ(gain.Gain(), 2);
  run(1, 100);  // mean 100: 3276 / 100 = 32, so up by (32 - 2) / 4
  EXPECT_EQ(gain.Gain(), 9);
  run(51, 100);  // up by 23 / 4 plus 1, at most 10
  EXPECT_EQ(gain.Gain(), 10);
  Pcm empty;
  gain.Apply(empty.data(), 0);  // no samples, no level
  run(1, 1000);
  EXPECT_EQ(gain.Gain(), 3);
}

}  // namespace
}  // namespace avs
