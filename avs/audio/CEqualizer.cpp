/*
 * Equalizes interleaved 16-bit PCM with one band-pass section per band. SetBands stores centres
 * and a width. Configure copies them into a new SCore (at 44100 and 48000 Hz a standard set
 * replaces them), designs each band's coefficients and sets the initial gains through SetGain; Run
 * then filters frame by frame. SetGain keeps the dB value in the object and, once a core exists,
 * the linear factor in the core, so gains survive Release, but Configure resets them. The core's
 * three-slot histories are indexed by i, j and k, which Run advances once per frame for all bands
 * and channels.
 */
#include "avs/audio/CEqualizer.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

namespace avs {
namespace {

constexpr double kBands10[] = {40, 68, 116, 200, 450, 1000, 2000, 4000, 8000, 16000};
constexpr double kBands15[] = {25,   40,   63,   100,  160,  250,   400,  630,
                               1000, 1600, 2500, 4000, 6300, 10000, 16000};
// Third-octave centres: 63 Hz to 16 kHz, and the whole audible range.
constexpr double kBands25[] = {63,   80,   100,  125,  160,   200,   250,  315,  400,
                               500,  630,  800,  1000, 1250,  1600,  2000, 2500, 3150,
                               4000, 5000, 6300, 8000, 10000, 12500, 16000};
constexpr double kBands31[] = {20,   25,   31.5, 40,   50,   63,    80,    100,   125,  160,  200,
                               250,  315,  400,  500,  630,  800,   1000,  1250,  1600, 2000, 2500,
                               3150, 4000, 5000, 6300, 8000, 10000, 12500, 16000, 20000};

constexpr float kInitialGainDb[] = {4.485f,  4.475f,  4.665f, 4.725f, 3.666f,
                                    -2.064f, -1.623f, 5.635f, 0.374f, 0.385f};
constexpr float kInitialPreampDb = 18.0f;

constexpr int kDitherSize = 256;

// dB to the linear factors of the design's gain curves.
float BandFactor(float afDb) {
  return static_cast<float>(0.25220207857061455 * std::exp(0.08017836180235399 * afDb) -
                            0.2522020785283656);
}
// This is about 2 to the power dB / 10: 0 dB gives 1, and the initial 18 dB gives about 3.48.
float PreampFactor(float afDb) {
  return static_cast<float>(0.9999994649721758 * std::exp(0.06931473865667184 * afDb) +
                            3.7119444716771826e-7);
}

struct SCoefficients {
  float beta = 0;
  float alpha = 0;
  float gamma = 0;
};

SCoefficients Design(double adCentreHz, double adRate, double adOctaveWidth, ILogSink& aLog) {
  // The angles of the centre and of the lower band edge, half a width below it: at 1000 Hz with
  // width 1 the edge is 1000 / √2, about 707 Hz.
  const double t0 = 2 * std::numbers::pi * adCentreHz / adRate;
  const double t1 = 2 * std::numbers::pi * (adCentreHz / std::pow(2.0, adOctaveWidth / 2)) / adRate;
  const double half = (1 / std::numbers::sqrt2) * (1 / std::numbers::sqrt2);
  const double c0 = std::cos(t0);
  const double c1 = std::cos(t1);
  const double s1 = std::sin(t1);
  const double a = half * c0 * c0 - c1 * c0 + half - s1 * s1;
  const double b = c1 * c1 + half * c0 * c0 - c1 * c0 - half + s1 * s1;
  const double c = (half / 4) * c0 * c0 - 0.25 * c1 * c0 + half / 4 - 0.25 * s1 * s1;
  // d equals (4ac - b²) / (4a²), so the quadratic a x² + b x + c has real roots only when d ≤ 0.
  const double d = (c - b * b / (4 * a)) / a;
  // The negated test also catches NaN. A band without roots gets all-zero coefficients, so it
  // outputs silence.
  if (!(d <= 0)) {
    LogLine(aLog, "  **** Where are the roots?");
    return {};
  }
  // The smaller of the two roots.
  const double x0 = std::min(-b / (2 * a) + std::sqrt(-d), -b / (2 * a) - std::sqrt(-d));
  SCoefficients result;
  result.beta = static_cast<float>(2 * x0);
  result.alpha = static_cast<float>(0.5 - x0);
  result.gamma = static_cast<float>(2 * (0.5 + x0) * c0);
  return result;
}

// Three slots each for inputs and outputs, addressed through SCore's i, j and k.
struct SHistory {
  double x[3] = {};
  double y[3] = {};
};

}  // namespace

struct CEqualizer::SCore {
  std::array<float, kMaxChannels> preamp = {1.0f, 1.0f};
  std::array<std::array<float, kMaxChannels>, kMaxBands> gain{};
  std::uint32_t bands = 0;
  double rate = 0;
  double width = 0;
  std::uint32_t channels = 0;
  std::array<SCoefficients, kMaxBands> coefficients{};
  std::array<double, kMaxBands> centres{};
  std::array<std::array<SHistory, kMaxChannels>, kMaxBands> first{};
  std::array<std::array<SHistory, kMaxChannels>, kMaxBands> second{};
  std::array<double, kDitherSize> dither{};
  int ditherIndex = 0;
  // Slots of the frame now, one back and two back.
  int i = 0;
  // j = 2 and k = 1 are one and two slots behind i = 0, modulo 3. Run advances all three together,
  // which keeps that relation.
  int j = 2;
  int k = 1;

  // One band's section: y = alpha (x - x[n-2]) + gamma y[n-1] - beta y[n-2].
  double Filter(std::uint32_t auiBand, SHistory& aHistory, double adInput) const {
    const SCoefficients& c = coefficients[auiBand];
    // Slot i held the frame three back, which no term needs any more.
    aHistory.x[i] = adInput;
    aHistory.y[i] =
        c.alpha * (adInput - aHistory.x[k]) + c.gamma * aHistory.y[j] - c.beta * aHistory.y[k];
    return aHistory.y[i];
  }
};

CEqualizer::CEqualizer(const SEnv& aEnv) : mpLog(aEnv.mpLog) {}
CEqualizer::~CEqualizer() = default;

bool CEqualizer::SetBands(const double* apCentresHz, std::uint32_t auiCount, double adOctaveWidth) {
  // A null array is accepted only for zero bands. The band set takes effect at the next Configure;
  // an existing core keeps its filters.
  if (auiCount > kMaxBands || (auiCount > 0 && !apCentresHz)) return false;
  mdOctaveWidth = adOctaveWidth;
  muiBandCount = auiCount;
  std::copy_n(apCentresHz, auiCount, mCentres.begin());
  return true;
}

bool CEqualizer::Configure(std::uint32_t auiChannels, std::int64_t aiSampleRate) {
  // Zero bands, 0 or more than 2 channels, or a non-positive rate leave any existing core
  // unchanged.
  if (muiBandCount == 0 || auiChannels < 1 || auiChannels > kMaxChannels || aiSampleRate <= 0) {
    return false;
  }
  // At other rates the stored centres and width are kept. A count other than 15, 25 or 31 takes
  // the first min(count, 10) ten-band centres, and any centres past the tenth stay as SetBands
  // left them.
  if (aiSampleRate == 44100 || aiSampleRate == 48000) {
    switch (muiBandCount) {
      case 15:
        std::copy(std::begin(kBands15), std::end(kBands15), mCentres.begin());
        mdOctaveWidth = 2.0 / 3.0;
        break;
      case 25:
        std::copy(std::begin(kBands25), std::end(kBands25), mCentres.begin());
        mdOctaveWidth = 1.0 / 3.0;
        break;
      case 31:
        std::copy(std::begin(kBands31), std::end(kBands31), mCentres.begin());
        mdOctaveWidth = 1.0 / 3.0;
        break;
      default:
        std::copy_n(std::begin(kBands10), std::min<std::uint32_t>(muiBandCount, 10),
                    mCentres.begin());
        mdOctaveWidth = 1.0;
        break;
    }
  }
  // The new core replaces the old one only once it is complete. Reset then clears its histories
  // and draws its dither.
  auto core = std::make_unique<SCore>();
  core->bands = muiBandCount;
  core->rate = static_cast<double>(aiSampleRate);
  core->width = mdOctaveWidth;
  core->channels = auiChannels;
  core->centres = mCentres;
  for (std::uint32_t band = 0; band < muiBandCount; ++band) {
    core->coefficients[band] = Design(mCentres[band], core->rate, core->width, *mpLog);
  }
  mpCore = std::move(core);
  Reset();
  for (std::uint32_t channel = 0; channel < auiChannels; ++channel) {
    for (std::uint32_t band = 0; band < muiBandCount; ++band) {
      // Bands past the tenth start at 0 dB, whose factor is near 0.
      SetGain(static_cast<int>(band), channel,
              band < std::size(kInitialGainDb) ? kInitialGainDb[band] : 0.0f);
    }
    SetGain(kPreamp, channel, kInitialPreampDb);
  }
  return true;
}

bool CEqualizer::SetGain(int aiBand, std::uint32_t auiChannel, float afDb) {
  // Band -1 is the preamp and 0 to 30 are bands, even those past the configured count.
  if (aiBand < kPreamp || aiBand >= static_cast<int>(kMaxBands) || auiChannel >= kMaxChannels) {
    return false;
  }
  if (aiBand == kPreamp) {
    mPreampDb[auiChannel] = afDb;
    // Without a core only the dB value is kept, and Configure later overwrites it.
    if (mpCore) mpCore->preamp[auiChannel] = PreampFactor(afDb);
  } else {
    mGainDb[auiChannel][static_cast<std::size_t>(aiBand)] = afDb;
    if (mpCore) mpCore->gain[static_cast<std::size_t>(aiBand)][auiChannel] = BandFactor(afDb);
  }
  return true;
}

float CEqualizer::GainDb(int aiBand, std::uint32_t auiChannel) const {
  if (auiChannel >= kMaxChannels || aiBand < kPreamp || aiBand >= static_cast<int>(kMaxBands)) {
    return 0;
  }
  return aiBand == kPreamp ? mPreampDb[auiChannel]
                           : mGainDb[auiChannel][static_cast<std::size_t>(aiBand)];
}

float CEqualizer::LinearGain(int aiBand, std::uint32_t auiChannel) const {
  if (!mpCore || auiChannel >= kMaxChannels || aiBand < kPreamp ||
      aiBand >= static_cast<int>(kMaxBands)) {
    return 0;
  }
  return aiBand == kPreamp ? mpCore->preamp[auiChannel]
                           : mpCore->gain[static_cast<std::size_t>(aiBand)][auiChannel];
}

void CEqualizer::Run(std::int16_t* apSamples, std::uint32_t auiBytes) {
  if (!mpCore) return;
  SCore& core = *mpCore;
  // The channel count comes from the core, so Run assumes the layout given to Configure.
  const std::uint32_t frames = auiBytes / 2 / core.channels;
  for (std::uint32_t frame = 0; frame < frames; ++frame) {
    // One dither value per frame, shared by every channel of that frame.
    const double dither = core.dither[static_cast<std::size_t>(core.ditherIndex)];
    for (std::uint32_t channel = 0; channel < core.channels; ++channel) {
      std::int16_t& sample = apSamples[frame * core.channels + channel];
      const double x = core.preamp[channel] * sample + dither;
      double sum = 0;
      for (std::uint32_t band = 0; band < core.bands; ++band) {
        // First pass: every band filters the same preamped input.
        sum += core.gain[band][channel] * core.Filter(band, core.first[band][channel], x);
      }
      // The second pass filters the running sum, so each band sees the
      // second-pass output of the bands before it.
      for (std::uint32_t band = 0; band < core.bands; ++band) {
        sum += core.gain[band][channel] * core.Filter(band, core.second[band][channel], sum);
      }
      // A quarter of the input is mixed back directly and a quarter of the dither taken out. With
      // no band contributing, sample 1000, preamp 1 and dither 0 give 250.
      double out = std::round(0.25 * x + sum - 0.25 * dither);
      if (std::isnan(out)) out = 0;
      sample = static_cast<std::int16_t>(std::clamp(out, -32768.0, 32767.0));
    }
    // The slots advance once per frame, so every band and channel of a frame uses the same ones.
    core.i = (core.i + 1) % 3;
    core.j = (core.j + 1) % 3;
    core.k = (core.k + 1) % 3;
    core.ditherIndex = (core.ditherIndex + 1) % kDitherSize;
  }
}

void CEqualizer::Reset() {
  if (!mpCore) return;
  for (auto& bands : {&mpCore->first, &mpCore->second}) {
    for (auto& channels : *bands) channels.fill(SHistory{});
  }
  // mRandom() % 4 - 2 gives -2, -1, 0 or 1.
  for (double& value : mpCore->dither) value = static_cast<double>(mRandom() % 4) - 2;
}

// Afterwards Run and Reset do nothing and LinearGain returns 0 until Configure; the dB values are
// kept.
void CEqualizer::Release() { mpCore.reset(); }

}  // namespace avs
