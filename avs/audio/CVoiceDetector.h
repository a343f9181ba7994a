#pragma once

// Decides per block of captured 16-bit PCM whether it is worth encoding.
// A block is "active" when its squared samples spread widely or its signal
// rarely crosses zero (so digital silence counts as active); three active
// blocks after at most two quiet ones open speech at once, and a very wide
// spread always does; speech closes on the third quiet block in a row.

#include <array>
#include <cstdint>

namespace avs {

class CVoiceDetector {
 public:
  static constexpr std::uint32_t kSpeech = 0;
  static constexpr std::uint32_t kSilence = 1;

  // auiChannels: 1, or 2 for interleaved stereo (the engine's case).
  explicit CVoiceDetector(std::uint32_t auiChannels = 2);

  // Mode 2 resets the level fields; any other mode stores aValue as the
  // first of them. Neither changes the decision.
  void SetMode(std::uint8_t abyMode, std::uint16_t awValue);

  // kSpeech or kSilence for one block of auiBytes bytes.
  std::uint32_t TestBlock(const std::int16_t* apSamples, std::uint32_t auiBytes);
  // TestBlock over consecutive 480-byte sub-blocks: kSpeech as soon as one
  // is speech. A tail shorter than a sub-block is not tested.
  std::uint32_t TestFrames(const std::int16_t* apSamples, std::uint32_t auiBytes);

  std::uint32_t State() const { return muiState; }
  std::uint32_t ActiveCount() const { return muiActive; }
  std::uint32_t QuietCount() const { return muiQuiet; }
  std::uint8_t Mode() const { return mbyMode; }
  std::uint16_t Level() const { return mwLevels[0]; }
  std::uint16_t LevelFloor() const { return mwLevels[1]; }

  // Small measures of a block, kept with the detector.
  static int Sign(int aiValue) { return aiValue >= 0 ? 1 : -1; }
  static std::uint32_t MeanAbs(const std::int16_t* apSamples, std::uint32_t auiBytes);
  // The largest minus the smallest absolute sample (the smallest taken as
  // at least 1), so -1 for digital silence.
  static std::int32_t AbsSpread(const std::int16_t* apSamples, std::uint32_t auiBytes);

  // A Hamming window over 1024 points, kept for spectral measures.
  void RebuildWindow();
  const std::array<double, 1024>& Window() const { return mWindow; }

 private:
  std::uint32_t CountCrossings(const std::int16_t* apSamples, std::uint32_t auiSamples) const;
  double Spread(const std::int16_t* apSamples, std::uint32_t auiSamples) const;

  std::uint32_t muiSubBlockUnit = 48;
  std::uint8_t mbyMode = 2;
  std::array<std::uint32_t, 3> mSizes = {2, 20, 160};
  std::array<std::uint16_t, 5> mwLevels = {0, 0x7fff, 0, 0, 0};
  std::uint32_t muiLevelSum = 0;
  std::uint32_t muiChannels;
  std::array<double, 1024> mWindow{};
  double mdSpreadThreshold = 500.0;
  double mdHighSpreadThreshold = 8000.0;
  std::uint32_t muiCrossingThreshold = 35;
  std::uint32_t muiActive = 0;
  std::uint32_t muiQuiet = 0;
  std::uint32_t muiState = kSilence;
};

}  // namespace avs
