#pragma once

// Gain for captured 16-bit PCM, in place: a fixed gain that backs off
// whenever a sample would pass the target level (mode 1), or one that
// also follows the mean level every 50 blocks (mode 2). Mode 0 or a gain of
// 1 leaves the PCM alone.

#include <cstdint>

namespace avs {

class CGainControl {
 public:
  static constexpr std::uint8_t kOff = 0;
  static constexpr std::uint8_t kFixed = 1;
  static constexpr std::uint8_t kAdaptive = 2;

  void Set(std::uint8_t abyMode, std::int16_t awGain) {
    mbyMode = abyMode;
    mwGain = awGain;
  }
  void Apply(std::int16_t* apSamples, std::uint32_t auiBytes);

  std::int16_t Gain() const { return mwGain; }

 private:
  std::int16_t mwTarget = 3276;  // a tenth of full scale
  std::uint8_t mbyMode = kFixed;
  std::int16_t mwGain = 2;
  std::uint32_t muiBlocks = 0;
  std::int32_t miLevelSum = 0;
};

}  // namespace avs
