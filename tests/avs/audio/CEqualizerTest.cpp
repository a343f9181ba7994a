/*
 * Tests CEqualizer, which filters interleaved 16-bit PCM in place. SetBands gives the centres and
 * an octave width. Configure fixes the channels and the rate, and at 44100 Hz it swaps in a
 * standard ten-band set. SetGain sets each band's gain and the preamp gain in dB for each channel.
 * Run does nothing until a successful Configure, and again after Release. With every gain flat, it
 * scales the output to a quarter of the input.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "avs/audio/CEqualizer.h"
#include "testbed/AvsFakes.h"
#include "tests/avs/audio/AudioTestSignals.h"

namespace avs {
namespace {

using Pcm = std::vector<std::int16_t>;

// Run takes a byte count: two bytes for each 16-bit sample, across all channels.
std::uint32_t Bytes(const Pcm& aPcm) { return static_cast<std::uint32_t>(aPcm.size() * 2); }

// At 44100 Hz Configure replaces these centres with the standard set. At other rates they are
// kept, so at 16000 Hz Centre(3) reads 4.0.
constexpr double kTenBands[10] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};  // replaced at 44100 Hz

// Fits the sine to the second half of channel 0 only, so the filters' start-up transient does not
// bias the amplitude.
double Amplitude(const Pcm& aPcm, int aiChannels, double adHz, int aiRate) {
  std::vector<double> samples = test::Channel(aPcm, aiChannels, 0);
  samples.erase(samples.begin(), samples.begin() + static_cast<std::ptrdiff_t>(samples.size() / 2));
  return test::FitSine(samples, adHz, aiRate).dAmplitude;
}

TEST(CEqualizerTest, WithoutBandsItLeavesAudioAlone) {
  CEqualizer equalizer;
  EXPECT_FALSE(equalizer.Configure(2, 44100));
  Pcm pcm = test::Tone(440.0, 44100, 2, 1024, 8000.0);
  const Pcm before = pcm;
  equalizer.Run(pcm.data(), Bytes(pcm));
  EXPECT_EQ(pcm, before);
}

TEST(CEqualizerTest, ConfigureTakesTheStandardSetAndInitialGains) {
  CEqualizer equalizer;
  ASSERT_TRUE(equalizer.SetBands(kTenBands, 10, 0.5));
  ASSERT_TRUE(equalizer.Configure(2, 44100));
  const double standard[10] = {40, 68, 116, 200, 450, 1000, 2000, 4000, 8000, 16000};
  for (std::uint32_t band = 0; band < 10; ++band) EXPECT_EQ(equalizer.Centre(band), standard[band]);
  EXPECT_EQ(equalizer.OctaveWidth(), 1.0);
  for (std::uint32_t channel = 0; channel < 2; ++channel) {
    EXPECT_EQ(equalizer.GainDb(CEqualizer::kPreamp, channel), 18.0f);
    EXPECT_EQ(equalizer.GainDb(0, channel), 4.485f);
    EXPECT_EQ(equalizer.GainDb(9, channel), 0.385f);
  }
  Pcm pcm = test::Tone(440.0, 44100, 2, 1024, 8000.0);
  const Pcm before = pcm;
  equalizer.Run(pcm.data(), Bytes(pcm));
  EXPECT_NE(pcm, before);

  // A rate without a standard set keeps the given centres and width.
  CEqualizer other;
  ASSERT_TRUE(other.SetBands(kTenBands, 10, 0.5));
  ASSERT_TRUE(other.Configure(1, 16000));
  EXPECT_EQ(other.Centre(3), 4.0);
  EXPECT_EQ(other.OctaveWidth(), 0.5);
}

TEST(CEqualizerTest, ZeroDecibelsIsNoBandAndUnitPreamp) {
  CEqualizer equalizer;
  ASSERT_TRUE(equalizer.SetBands(kTenBands, 10, 1.0));
  ASSERT_TRUE(equalizer.Configure(2, 44100));
  ASSERT_TRUE(equalizer.SetGain(3, 1, 0.0f));
  ASSERT_TRUE(equalizer.SetGain(CEqualizer::kPreamp, 1, 0.0f));
  // At 0 dB a band's linear gain is 0: it adds nothing. The preamp's linear gain is 1: it passes
  // the signal through.
  EXPECT_NEAR(equalizer.LinearGain(3, 1), 0.0f, 1e-6f);
  EXPECT_NEAR(equalizer.LinearGain(CEqualizer::kPreamp, 1), 1.0f, 1e-6f);

  // Everything flat: the output is the design's quarter of the input.
  for (int band = 0; band < 10; ++band) {
    for (std::uint32_t channel = 0; channel < 2; ++channel) equalizer.SetGain(band, channel, 0.0f);
  }
  equalizer.SetGain(CEqualizer::kPreamp, 0, 0.0f);
  Pcm pcm = test::Tone(440.0, 44100, 2, 2048, 8000.0);
  const Pcm before = pcm;
  equalizer.Run(pcm.data(), Bytes(pcm));
  for (std::size_t index = 0; index < pcm.size(); ++index) {
    // The 0.51 tolerance allows for rounding to int16. For example, an input of 8000 must come out
    // between 1999.49 and 2000.51.
    ASSERT_NEAR(pcm[index], before[index] / 4.0, 0.51) << "sample " << index;
  }
}

// Raising the 1 kHz band lifts a 1 kHz tone well above a 100 Hz one, and
// nothing rings up over a long run (each section is stable).
TEST(CEqualizerTest, ABandLiftsItsFrequencyAndStaysStable) {
  constexpr int kRate = 48000;
  const auto run = [](double adHz) {
    CEqualizer equalizer;
    EXPECT_TRUE(equalizer.SetBands(kTenBands, 10, 1.0));
    EXPECT_TRUE(equalizer.Configure(1, kRate));
    for (int band = 0; band < 10; ++band) equalizer.SetGain(band, 0, band == 5 ? 12.0f : 0.0f);
    equalizer.SetGain(CEqualizer::kPreamp, 0, 0.0f);
    // Five seconds of tone give any unstable section time to grow. The max_element check then
    // catches output that has run up to the int16 ceiling.
    Pcm pcm = test::Tone(adHz, kRate, 1, 5 * kRate, 4000.0);
    equalizer.Run(pcm.data(), Bytes(pcm));
    EXPECT_LT(*std::max_element(pcm.begin(), pcm.end()), 32767);
    return Amplitude(pcm, 1, adHz, kRate);
  };
  const double at1000 = run(1000.0);
  const double at100 = run(100.0);
  EXPECT_NEAR(at100, 1000.0, 100.0);  // a quarter of 4000, barely touched
  EXPECT_GT(at1000, 2 * at100);
}

TEST(CEqualizerTest, ResetSilencesTheFiltersRinging) {
  CEqualizer equalizer;
  ASSERT_TRUE(equalizer.SetBands(kTenBands, 10, 1.0));
  ASSERT_TRUE(equalizer.Configure(1, 44100));
  const auto loudest = [](const Pcm& aPcm) {
    int peak = 0;
    for (std::int16_t s : aPcm) peak = std::max(peak, std::abs(static_cast<int>(s)));
    return peak;
  };
  Pcm tone = test::Tone(60.0, 44100, 1, 4096, 10000.0);
  equalizer.Run(tone.data(), Bytes(tone));
  Pcm after(64, 0);
  equalizer.Run(after.data(), Bytes(after));
  // After a 60 Hz tone, 64 zero samples still come out above 100, from the filter state carried
  // over from the last Run.
  EXPECT_GT(loudest(after), 100);

  equalizer.Run(tone.data(), Bytes(tone));
  // Reset drops the filter state carried between Run calls, so the following silence has no
  // ringing from the tone.
  equalizer.Reset();
  Pcm reset(64, 0);
  equalizer.Run(reset.data(), Bytes(reset));
  EXPECT_LT(loudest(reset), 16) << "only the filtered dither is left";
}

TEST(CEqualizerTest, OutOfRangeRequestsAreRefused) {
  CEqualizer equalizer;
  std::vector<double> many(32, 1000.0);
  // 32 bands are refused and 31 accepted. SetGain then refuses band 31, refuses -2 (which is not
  // kPreamp), and refuses channel 2. Configure refuses three channels.
  EXPECT_FALSE(equalizer.SetBands(many.data(), 32, 1.0));
  ASSERT_TRUE(equalizer.SetBands(many.data(), 31, 1.0));
  EXPECT_FALSE(equalizer.SetGain(31, 0, 1.0f));
  EXPECT_FALSE(equalizer.SetGain(-2, 0, 1.0f));
  EXPECT_FALSE(equalizer.SetGain(0, 2, 1.0f));
  EXPECT_FALSE(equalizer.Configure(3, 44100));

  ASSERT_TRUE(equalizer.Configure(2, 44100));

  // A band of no width has no real roots: the design says so and the band
  // stays silent.
  testbed::RecordingLogSink log;
  SEnv env;
  env.mpLog = &log;
  CEqualizer zeroWidth(env);
  // With width 0 and two bands, the log gets the no-roots line once per band, yet Configure still
  // succeeds.
  ASSERT_TRUE(zeroWidth.SetBands(kTenBands, 2, 0.0));
  ASSERT_TRUE(zeroWidth.Configure(1, 16000));
  EXPECT_EQ(log.Lines(), std::vector<std::string>(2, "  **** Where are the roots?"));

  // A trailing part frame is left as it is.
  Pcm pcm = test::Tone(440.0, 44100, 2, 64, 8000.0);
  // The odd sample count leaves half a stereo frame. Run filters only whole frames, so the last
  // sample keeps 1234.
  pcm.push_back(1234);
  equalizer.Run(pcm.data(), Bytes(pcm));
  EXPECT_EQ(pcm.back(), 1234);

  // After Release, Run passes audio through unchanged, and Configure can set the equalizer up
  // again.
  equalizer.Release();
  Pcm untouched(16, 1000);
  equalizer.Run(untouched.data(), Bytes(untouched));
  EXPECT_EQ(untouched, Pcm(16, 1000));
  EXPECT_TRUE(equalizer.Configure(2, 48000));
}

}  // namespace
}  // namespace avs
