#pragma once

// A graphic equalizer for interleaved 16-bit PCM, after the eq-xmms IIR
// design: one band-pass section per band, run in two passes, with a
// preamp, dither and per-band gains in dB. It does nothing until a band set
// has been given and it has been configured for a rate and channel count.

#include <array>
#include <cstdint>
#include <memory>
#include <random>

#include "avs/base/Env.h"

namespace avs {

class CEqualizer {
 public:
  static constexpr std::uint32_t kMaxBands = 31;
  static constexpr std::uint32_t kMaxChannels = 2;
  static constexpr int kPreamp = -1;  // the band index of the preamp

  // Console lines go to `aEnv.mpLog`, which must outlive the equalizer.
  explicit CEqualizer(const SEnv& aEnv = SEnv());
  ~CEqualizer();
  CEqualizer(const CEqualizer&) = delete;
  CEqualizer& operator=(const CEqualizer&) = delete;

  // Stores a band set; more than 31 bands is refused.
  bool SetBands(const double* apCentresHz, std::uint32_t auiCount, double adOctaveWidth);
  // Builds the filters for a rate and 1 or 2 channels, with the standard
  // band set at 44100 and 48000 Hz, the initial band gains and an 18 dB
  // preamp. False without a band set.
  bool Configure(std::uint32_t auiChannels, std::int64_t aiSampleRate);
  // Band 0..30 or kPreamp, channel 0..1; anything else is refused.
  bool SetGain(int aiBand, std::uint32_t auiChannel, float afDb);
  // Equalizes whole frames in place; a trailing part frame is left as is.
  void Run(std::int16_t* apSamples, std::uint32_t auiBytes);
  // Clears the filters' histories and draws a new dither table.
  void Reset();
  // Forgets the filters; a later Configure builds new ones.
  void Release();

  std::uint32_t BandCount() const { return muiBandCount; }
  double OctaveWidth() const { return mdOctaveWidth; }
  double Centre(std::uint32_t auiBand) const { return mCentres[auiBand]; }
  float GainDb(int aiBand, std::uint32_t auiChannel) const;
  // The linear factors the filters use; 0 before Configure.
  float LinearGain(int aiBand, std::uint32_t auiChannel) const;

 private:
  struct SCore;

  ILogSink* const mpLog;
  std::unique_ptr<SCore> mpCore;
  std::uint32_t muiBandCount = 0;
  double mdOctaveWidth = 1.0;
  std::array<double, kMaxBands> mCentres{};
  std::array<float, kMaxChannels> mPreampDb = {1.0f, 1.0f};
  std::array<std::array<float, kMaxBands>, kMaxChannels> mGainDb{};
  std::minstd_rand mRandom;
};

}  // namespace avs
