/*
 * Filters interleaved 16-bit PCM in place. SelectFir picks a Q16 coefficient table, either fixed
 * or designed once per tap count and rate, and clears the per-channel history that Fir reads past
 * samples from. Fir then runs that symmetric filter block after block. HighPass branches on the
 * channel count that Reset or SelectFir left: one channel runs a biquad chosen by rate, two run a
 * first-order pre-emphasis, and any other count (such as the 0 a refused SelectFir leaves) does
 * nothing. Both high-pass paths keep their state in the same float members, so a change of channel
 * count carries the old values over.
 */
#include "avs/audio/CAudioFilter.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

namespace avs {
namespace {

// Rounds half up as (y + 0.5) truncated toward zero, and keeps the result
// within 16 bits: a full-scale step would otherwise wrap around.
std::int16_t ToSample(float afValue) {
  // Adding 0.5 and then truncating: 2.5 gives 3 and 2.4 gives 2.
  const float rounded = std::trunc(afValue + 0.5f);
  return static_cast<std::int16_t>(std::clamp(rounded, -32768.0f, 32767.0f));
}

// Narrows a shifted FIR sum to 16 bits, pinning values outside the range to the nearest end
// instead of letting them wrap.
std::int16_t Saturate(std::int64_t aiValue) {
  return static_cast<std::int16_t>(std::clamp<std::int64_t>(aiValue, -32768, 32767));
}

struct SSection {
  float a1, a2, b0, b1, b2;
};

// y = b0 x + b1 x1 + b2 x2 - a1 y1 - a2 y2; the first row for other rates.
const SSection& SectionFor(std::int64_t aiSampleRate) {
  // A row is picked by exact rate only: 22050 or 8000 Hz fall to the first row.
  static constexpr SSection kSections[] = {
      {-1.9445f, 0.946f, 0.9726f, -1.9452f, 0.9726f},   // any other rate
      {-1.9722f, 0.9726f, 0.9862f, -1.9724f, 0.9862f},  // 16000
      {-1.9861f, 0.9862f, 0.9931f, -1.9862f, 0.9931f},  // 32000
      {-1.9899f, 0.99f, 0.995f, -1.99f, 0.995f},        // 44100
      {-1.9907f, 0.9908f, 0.9954f, -1.9908f, 0.9954f},  // 48000
  };
  switch (aiSampleRate) {
    case 16000:
      return kSections[1];
    case 32000:
      return kSections[2];
    case 44100:
      return kSections[3];
    case 48000:
      return kSections[4];
    default:
      return kSections[0];
  }
}

constexpr float kPreEmphasis = 0.45f;

// The FIR tables hold taps / 2 + 1 values t: the output is t[0] x plus
// t[T/2] at T/2 samples back plus t[j] at j and T - j samples back.
constexpr std::int32_t kSmoothing6[] = {0, 6554, 13107, 26214};  // 0.1 0.2 0.4 0.2 0.1
// Nine values for 16 taps: t[0] through t[8], with t[8] as the centre tap applied 8 samples back.
constexpr std::int32_t kHighPass16At8000[] = {-2, -98, -188, 438, 1809, 911, -6143, -17039, 43012};

// The high-pass tables past the given one follow its response: a
// Hamming-windowed sinc with its -6 dB point at 1400 Hz.
std::vector<std::int32_t> DesignHighPass(std::uint32_t auiTaps, std::int64_t aiSampleRate) {
  constexpr double kCutoffHz = 1400.0;
  const double cutoff = kCutoffHz / static_cast<double>(aiSampleRate);
  std::vector<std::int32_t> table;
  // Only taps / 2 + 1 values are built because the response is symmetric; n = taps / 2 is the
  // centre, where m is 0 and the window is 1.
  for (std::uint32_t n = 0; n <= auiTaps / 2; ++n) {
    const double m = static_cast<double>(n) - auiTaps / 2.0;
    const double lowPass =
        m == 0 ? 2 * cutoff : std::sin(2 * std::numbers::pi * cutoff * m) / (std::numbers::pi * m);
    const double window = 0.54 - 0.46 * std::cos(2 * std::numbers::pi * n / auiTaps);
    // A unit impulse minus the low-pass gives the high-pass, scaled to Q16. At the centre for 8000
    // Hz, cutoff is 1400 / 8000 = 0.175, and the value is (1 - 0.35) × 65536, about 42598.
    table.push_back(
        static_cast<std::int32_t>(std::lround(((m == 0 ? 1.0 : 0.0) - lowPass) * window * 65536)));
  }
  return table;
}

const std::int32_t* FirTable(std::uint32_t auiTaps, std::int64_t aiSampleRate) {
  if (auiTaps == 6) return kSmoothing6;
  // This fixed table is returned before the designed ones are searched, so the designed table for
  // 16 taps at 8000 Hz is never handed out.
  if (auiTaps == 16 && aiSampleRate == 8000) return kHighPass16At8000;
  static constexpr std::int64_t kRates[] = {8000, 11025, 16000};
  static constexpr std::uint32_t kTaps[] = {16, 32, 64};
  // Built on first use and never changed afterwards, so the data pointers returned below stay
  // valid. Tables are laid out by tap count, then by rate.
  static const std::vector<std::vector<std::int32_t>> designed = [] {
    std::vector<std::vector<std::int32_t>> tables;
    for (std::uint32_t taps : kTaps) {
      for (std::int64_t rate : kRates) tables.push_back(DesignHighPass(taps, rate));
    }
    return tables;
  }();
  for (std::size_t tapIndex = 0; tapIndex < std::size(kTaps); ++tapIndex) {
    for (std::size_t rateIndex = 0; rateIndex < std::size(kRates); ++rateIndex) {
      if (kTaps[tapIndex] == auiTaps && kRates[rateIndex] == aiSampleRate) {
        // For 32 taps at 11025 Hz the index is 1 × 3 + 1 = 4.
        return designed[tapIndex * std::size(kRates) + rateIndex].data();
      }
    }
  }
  return nullptr;
}

}  // namespace

void CAudioFilter::Reset() {
  muiChannels = 2;
  muiFill = 0;
  mpTable = nullptr;
  muiTaps = 0;
  mfX1 = mfX2 = mfY1 = mfY2 = 0;
}

bool CAudioFilter::SelectFir(std::uint32_t auiChannels, std::uint32_t auiTaps,
                             std::int64_t aiSampleRate) {
  // Everything is cleared first, so a refused selection leaves the FIR off and the channel count
  // at 0.
  muiFill = 0;
  muiChannels = 0;
  muiTaps = 0;
  mpTable = nullptr;
  const std::int32_t* table = FirTable(auiTaps, aiSampleRate);
  if (!table || (auiChannels != 1 && auiChannels != 2)) return false;
  mpTable = table;
  muiChannels = auiChannels;
  muiTaps = auiTaps;
  // History before the first block is silence. Writing starts at index taps, so h[-taps] through
  // h[-1] address the cleared samples.
  for (auto& history : mHistory) std::fill_n(history.begin(), auiTaps, 0);
  muiFill = auiTaps;
  return true;
}

void CAudioFilter::Fir(std::int16_t* apSamples, std::uint32_t auiBytes) {
  if (!mpTable || muiTaps == 0) return;
  const std::uint32_t taps = muiTaps;
  const std::uint32_t half = taps / 2;
  const std::int32_t* t = mpTable;
  // A trailing part frame is left unfiltered.
  const std::uint32_t frames = auiBytes / 2 / muiChannels;
  for (std::uint32_t frame = 0; frame < frames; ++frame) {
    for (std::uint32_t channel = 0; channel < muiChannels; ++channel) {
      std::int16_t& sample = apSamples[frame * muiChannels + channel];
      const std::int16_t* h = mHistory[channel].data() + muiFill;  // h[-k]: k samples back
      std::int64_t acc = static_cast<std::int64_t>(t[0]) * sample +
                         static_cast<std::int64_t>(t[half]) * h[-static_cast<std::int32_t>(half)];
      // Samples symmetric about the centre share a coefficient: with 16 taps, t[3] multiplies the
      // samples 3 and 13 back.
      for (std::uint32_t j = 1; j < half; ++j) {
        acc += static_cast<std::int64_t>(t[j]) *
               (h[-static_cast<std::int32_t>(taps - j)] + h[-static_cast<std::int32_t>(j)]);
      }
      // The input is stored only after the sum, so that h[-k] still means k samples before this
      // one. Each channel writes at the same muiFill.
      mHistory[channel][muiFill] = sample;
      // The coefficients are Q16, so shifting by 16 returns the sum to sample scale.
      sample = Saturate(acc >> 16);
    }
    // When the buffer is full, the last taps samples move to the front and writing resumes after
    // them. With 16 taps, indices 496 to 511 become 0 to 15 and muiFill becomes 16, so every h[-k]
    // still finds the same sample.
    if (++muiFill == kHistorySamples) {
      for (std::uint32_t channel = 0; channel < muiChannels; ++channel) {
        std::copy(mHistory[channel].end() - taps, mHistory[channel].end(),
                  mHistory[channel].begin());
      }
      muiFill = taps;
    }
  }
}

void CAudioFilter::HighPass(std::int16_t* apSamples, std::uint32_t auiBytes,
                            std::int64_t aiSampleRate) {
  const std::uint32_t samples = auiBytes / 2;
  if (muiChannels == 1) {
    HighPassMono(apSamples, samples, aiSampleRate);
  } else if (muiChannels == 2) {
    PreEmphasis(apSamples, samples);
  }
}

void CAudioFilter::HighPassMono(std::int16_t* apSamples, std::uint32_t auiSamples,
                                std::int64_t aiSampleRate) {
  const SSection& s = SectionFor(aiSampleRate);
  // Direct form I: the previous two inputs and the unrounded outputs carry over from one block to
  // the next.
  for (std::uint32_t index = 0; index < auiSamples; ++index) {
    const float x = apSamples[index];
    const float y = s.b0 * x + s.b1 * mfX1 + s.b2 * mfX2 - s.a1 * mfY1 - s.a2 * mfY2;
    mfX2 = mfX1;
    mfX1 = x;
    mfY2 = mfY1;
    mfY1 = y;
    apSamples[index] = ToSample(y);
  }
}

void CAudioFilter::PreEmphasis(std::int16_t* apSamples, std::uint32_t auiSamples) {
  // A trailing odd sample is not filtered.
  const std::uint32_t frames = auiSamples / 2;
  if (frames == 0) return;
  // These are saved before the loop overwrites them, because the next block's first frame needs
  // this block's last unfiltered frame.
  const float lastLeft = apSamples[2 * (frames - 1)];
  const float lastRight = apSamples[2 * (frames - 1) + 1];
  // Backwards, so each frame still sees its unfiltered predecessor.
  for (std::uint32_t frame = frames - 1; frame > 0; --frame) {
    std::int16_t* now = apSamples + 2 * frame;
    // Example: 1000 after 1000 gives 1000 - 450 = 550.
    now[0] = ToSample(now[0] - kPreEmphasis * now[-2]);
    now[1] = ToSample(now[1] - kPreEmphasis * now[-1]);
  }
  // Frame 0 uses the last frame of the previous block, or 0 after Reset.
  apSamples[0] = ToSample(apSamples[0] - kPreEmphasis * mfX1);
  apSamples[1] = ToSample(apSamples[1] - kPreEmphasis * mfX2);
  mfX1 = lastLeft;
  mfX2 = lastRight;
}

}  // namespace avs
