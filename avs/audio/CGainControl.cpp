/*
 * Scales 16-bit samples in place by an integer gain, and lowers that gain for the rest of the call
 * and for later calls whenever a sample times the gain would pass the target. In adaptive mode it
 * also sums each block's mean magnitude and, every 51 blocks, moves the gain toward target over
 * mean.
 */
#include "avs/audio/CGainControl.h"

#include <algorithm>
#include <cstdlib>

namespace avs {
namespace {

constexpr std::uint32_t kBlocksPerAdjustment = 50;
constexpr std::int32_t kQuietestMean = 9;
constexpr std::int16_t kMaxGain = 10;

}  // namespace

void CGainControl::Apply(std::int16_t* apSamples, std::uint32_t auiBytes) {
  if (mbyMode == kOff || mwGain == 1) return;
  const std::uint32_t samples = auiBytes / 2;
  std::int64_t blockSum = 0;
  for (std::uint32_t index = 0; index < samples; ++index) {
    const std::int32_t sample = apSamples[index];
    if (mbyMode == kAdaptive) blockSum += std::abs(sample);
    // Both half-waves count: limiting only positive peaks would let the
    // negative ones wrap around past full scale.
    while (std::abs(sample) * mwGain > mwTarget && mwGain >= 2) --mwGain;
    apSamples[index] =
        static_cast<std::int16_t>(std::clamp<std::int32_t>(sample * mwGain, -32768, 32767));
  }
  if (mbyMode != kAdaptive || samples == 0) return;

  // The block's mean magnitude, truncated.
  miLevelSum += static_cast<std::int32_t>(blockSum / samples);
  // This is a post-increment, so the adjustment runs once 50 blocks were already counted: it
  // averages over 51.
  if (muiBlocks++ < kBlocksPerAdjustment) return;
  const std::int32_t mean = miLevelSum / static_cast<std::int32_t>(muiBlocks);
  // Means of 9 or less leave the gain as it is but still restart the count.
  if (mean > kQuietestMean) {
    const auto target = static_cast<std::int16_t>(mwTarget / mean);
    const std::int32_t step = target - mwGain;
    // Down moves half the distance, up a quarter capped at 10. With gain 2 and mean 100: target
    // 32, step 30, so the new gain is 2 + 7 = 9.
    if (target < mwGain) {
      mwGain = static_cast<std::int16_t>(mwGain + step / 2);
    } else {
      const std::int32_t raised = mwGain + step / 4 + (step % 4 == 3 ? 1 : 0);
      mwGain = static_cast<std::int16_t>(std::min<std::int32_t>(raised, kMaxGain));
    }
  }
  muiBlocks = 0;
  miLevelSum = 0;
}

}  // namespace avs
