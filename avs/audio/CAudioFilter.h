#pragma once

// The filters of captured 16-bit PCM, in place: an optional FIR filter
// (Q16 coefficient tables by tap count and rate) and a high-pass filter,
// which in stereo is a first-order pre-emphasis. The voice detector is fed
// a pre-emphasised copy, so low rumble does not pass for speech.

#include <array>
#include <cstdint>

namespace avs {

class CAudioFilter {
 public:
  static constexpr std::uint32_t kHistorySamples = 512;

  CAudioFilter() { Reset(); }

  // Two channels, no FIR, high-pass state zero.
  void Reset();
  // Taps 6 for any rate, or taps 16, 32 or 64 at 8000, 11025 or 16000 Hz;
  // anything else leaves the FIR off and returns false.
  bool SelectFir(std::uint32_t auiChannels, std::uint32_t auiTaps, std::int64_t aiSampleRate);
  // Nothing without a selected table.
  void Fir(std::int16_t* apSamples, std::uint32_t auiBytes);
  // The high-pass section for the rate with one channel, the pre-emphasis
  // x[k] - 0.45 x[k-1] with two (across blocks).
  void HighPass(std::int16_t* apSamples, std::uint32_t auiBytes, std::int64_t aiSampleRate);

  std::uint32_t Channels() const { return muiChannels; }
  std::uint32_t Taps() const { return muiTaps; }

 private:
  void HighPassMono(std::int16_t* apSamples, std::uint32_t auiSamples, std::int64_t aiSampleRate);
  void PreEmphasis(std::int16_t* apSamples, std::uint32_t auiSamples);

  std::array<std::array<std::int16_t, kHistorySamples>, 2> mHistory{};
  std::uint32_t muiFill = 0;
  const std::int32_t* mpTable = nullptr;
  std::uint32_t muiChannels = 2;
  std::uint32_t muiTaps = 0;
  // The section's last inputs and outputs; the pre-emphasis keeps the last
  // left and right samples in the first two.
  float mfX1 = 0;
  float mfX2 = 0;
  float mfY1 = 0;
  float mfY2 = 0;
};

}  // namespace avs
