/*
 * Classifies blocks of 16-bit PCM as speech or silence with a two-state machine. TestBlock
 * measures a block's zero crossings and the spread of its squared samples, turns them into an
 * active flag, and moves the active count, quiet count and state, which carry over between calls.
 * TestFrames feeds it fixed sub-blocks in order. MeanAbs, AbsSpread and the window are side
 * measures that leave the decision state alone.
 */
#include "avs/audio/CVoiceDetector.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <numbers>

namespace avs {
namespace {

constexpr std::uint32_t kSubBlockUnits = 10;
constexpr std::uint32_t kQuietBlocksToClose = 2;  // the third quiet block closes speech
constexpr std::uint32_t kActiveBlocksToOpen = 2;  // the third active block opens it

}  // namespace

CVoiceDetector::CVoiceDetector(std::uint32_t auiChannels) : muiChannels(auiChannels) {
  assert(auiChannels == 1 || auiChannels == 2);
  RebuildWindow();
}

void CVoiceDetector::SetMode(std::uint8_t abyMode, std::uint16_t awValue) {
  mbyMode = abyMode;
  mSizes = {2, 20, 160};
  if (abyMode == 2) {
    mwLevels = {0, 0x7fff, 0, 0, 0};
    muiLevelSum = 0;
  } else {
    mwLevels[0] = awValue;
  }
}

std::uint32_t CVoiceDetector::CountCrossings(const std::int16_t* apSamples,
                                             std::uint32_t auiSamples) const {
  std::uint32_t crossings = 0;
  if (muiChannels == 1) {
    for (std::uint32_t index = 1; index < auiSamples; ++index) {
      crossings += Sign(apSamples[index]) != Sign(apSamples[index - 1]);
    }
    return crossings;
  }
  // Per channel, over every pair of frames but the last.
  const std::uint32_t frames = auiSamples / 2;
  // With 120 frames (480 bytes), frames 0 to 117 are compared with their successors, giving at
  // most 236 crossings.
  for (std::uint32_t frame = 0; frame + 2 < frames; ++frame) {
    const std::int16_t* now = apSamples + 2 * frame;
    crossings += Sign(now[0]) != Sign(now[2]);
    crossings += Sign(now[1]) != Sign(now[3]);
  }
  return crossings;
}

double CVoiceDetector::Spread(const std::int16_t* apSamples, std::uint32_t auiSamples) const {
  // Stereo drops an odd trailing sample, and fewer than two samples give a spread of 0.
  const std::uint32_t counted = muiChannels == 1 ? auiSamples : auiSamples / 2 * 2;
  if (counted < 2) return 0.0;
  double smallest = std::numeric_limits<double>::max();
  double largest = 0.0;
  for (std::uint32_t index = 0; index < counted; ++index) {
    // For example, samples 30 and -10 square to 900 and 100, a spread of 800, which is above the
    // 500 threshold.
    const double square = static_cast<double>(apSamples[index]) * apSamples[index];
    smallest = std::min(smallest, square);
    largest = std::max(largest, square);
  }
  return largest - smallest;
}

std::uint32_t CVoiceDetector::TestBlock(const std::int16_t* apSamples, std::uint32_t auiBytes) {
  const std::uint32_t samples = auiBytes / 2;
  const std::uint32_t crossings = CountCrossings(apSamples, samples);
  const double spread = Spread(apSamples, samples);
  // Sign counts 0 as positive, so a block that stays at or above zero has no crossings.
  const bool active = spread > mdSpreadThreshold || crossings < muiCrossingThreshold;

  if (muiState == kSilence) {
    if (spread > mdHighSpreadThreshold) {
      muiState = kSpeech;
      ++muiActive;
      muiQuiet = 0;
      return kSpeech;
    }
    if (!active) {
      ++muiQuiet;
      return kSilence;
    }
    ++muiActive;
    // Starting from zero counts, the first two active blocks each raise quiet as well, so the
    // third sees quiet at 2 and opens speech. One quiet block before them brings quiet to 3, and
    // that third block clears the active count instead.
    if (muiActive <= kActiveBlocksToOpen) {
      ++muiQuiet;
      return kSilence;
    }
    if (muiQuiet <= kQuietBlocksToClose) {
      muiState = kSpeech;
      muiActive = 0;
      muiQuiet = 0;
      return kSpeech;
    }
    muiActive = 0;
    return kSilence;
  }
  if (muiState == kSpeech) {
    if (active) {
      ++muiActive;
      muiQuiet = 0;
      return kSpeech;
    }
    ++muiQuiet;
    if (muiQuiet <= kQuietBlocksToClose) {
      ++muiActive;
      return kSpeech;
    }
    muiState = kSilence;
    // Speech that opened through the counters has active at 0, and its two tolerated quiet blocks
    // raise it to 2. Closing right then resets quiet to 0; longer speech leaves quiet at 3.
    if (muiActive <= kActiveBlocksToOpen) muiQuiet = 0;
    muiActive = 0;
    return kSilence;
  }
  return muiState;
}

std::uint32_t CVoiceDetector::TestFrames(const std::int16_t* apSamples, std::uint32_t auiBytes) {
  const std::uint32_t subBlockBytes = kSubBlockUnits * muiSubBlockUnit;
  // The offset is in bytes and is halved for the sample pointer. Returning at the first speech
  // means later sub-blocks of the call never reach TestBlock, so they leave the counters
  // untouched.
  for (std::uint32_t offset = 0; offset + subBlockBytes <= auiBytes; offset += subBlockBytes) {
    if (TestBlock(apSamples + offset / 2, subBlockBytes) == kSpeech) return kSpeech;
  }
  return kSilence;
}

std::uint32_t CVoiceDetector::MeanAbs(const std::int16_t* apSamples, std::uint32_t auiBytes) {
  const std::uint32_t samples = auiBytes / 2;
  if (samples == 0) return 0;
  std::uint64_t sum = 0;
  // The sum is 64-bit, and std::abs of -32768 after promotion to int is 32768.
  for (std::uint32_t index = 0; index < samples; ++index) sum += std::abs(apSamples[index]);
  return static_cast<std::uint32_t>(sum / samples);
}

std::int32_t CVoiceDetector::AbsSpread(const std::int16_t* apSamples, std::uint32_t auiBytes) {
  const std::uint32_t samples = auiBytes / 2;
  if (samples == 0) return 0;
  std::uint32_t smallest = std::numeric_limits<std::uint32_t>::max();
  std::uint32_t largest = 0;
  for (std::uint32_t index = 0; index < samples; ++index) {
    const auto magnitude = static_cast<std::uint32_t>(std::abs(apSamples[index]));
    smallest = std::min(smallest, magnitude);
    largest = std::max(largest, magnitude);
  }
  // Magnitudes 0 and 300 give 300 - 1 = 299.
  return static_cast<std::int32_t>(largest) -
         static_cast<std::int32_t>(std::max<std::uint32_t>(smallest, 1));
}

void CVoiceDetector::RebuildWindow() {
  const double last = static_cast<double>(mWindow.size() - 1);
  for (std::size_t k = 0; k < mWindow.size(); ++k) {
    // Dividing by N - 1 makes both ends 0.54 - 0.46 = 0.08, with the middle near 1.
    mWindow[k] = 0.54 - 0.46 * std::cos(2 * std::numbers::pi * static_cast<double>(k) / last);
  }
}

}  // namespace avs
