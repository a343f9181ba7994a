/*
 * Tests that MusicIntake turns decoded audio in any layout it accepts into the mic's block format.
 * The intake learns the output format with setOutputFormat and the source format with
 * setSourceFormat, and then each put returns the converted bytes for one run of frames. The
 * converter is used only when the two rates differ, and finish flushes whatever it still holds.
 * The tests work through sample layouts, refused formats, the output's channel count and sample
 * size, and resampling that must not depend on how the input is split into chunks.
 */
#include "client/services/media/MusicIntake.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <numbers>
#include <string>
#include <vector>

namespace qv {
namespace {

// Reads the output bytes as host-order 16-bit samples, dropping an odd trailing byte.
std::vector<std::int16_t> asSamples(std::span<const std::uint8_t> bytes) {
  std::vector<std::int16_t> samples(bytes.size() / 2);
  std::memcpy(samples.data(), bytes.data(), samples.size() * 2);
  return samples;
}

// Copies the values' bytes in host order, the raw form in which a source hands samples over.
template <typename T>
std::vector<std::uint8_t> raw(std::vector<T> values) {
  std::vector<std::uint8_t> bytes(values.size() * sizeof(T));
  std::memcpy(bytes.data(), values.data(), bytes.size());
  return bytes;
}

// One source layout and what 16-bit stereo it must become (the mic at the
// source's rate, so nothing is resampled).
struct LayoutCase {
  std::string name;
  int bits;
  bool isFloat;
  bool nonInterleaved;
  int channels;
  // Interleaved frames, or the first plane when nonInterleaved is set.
  std::vector<std::uint8_t> left;
  std::vector<std::uint8_t> right;  // empty: none
  // Counted in frames, not in samples.
  std::uint32_t frames;
  std::vector<std::int16_t> stereo;
};

TEST(MusicIntakeTest, EverySourceLayoutBecomesSixteenBitStereo) {
  constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
  // Floats are scaled by 32767 and truncated: 0.5 gives 16383 and 0.25 gives 8191. Values past ±1
  // clamp to 32767 or -32768, and NaN gives 0. 8-bit samples become (v - 128) * 256, so 255 gives
  // 32512 and 129 gives 256. 32-bit samples keep their upper 16 bits: 0x12345678 gives 0x1234,
  // -65536 gives -1 and 65535 gives 0.
  const std::vector<LayoutCase> cases = {
      {"interleaved float stereo, out of range clamped", 32, true, false, 2,
       raw<float>({0.5f, -0.5f, 1.5f, -2.0f, kNaN, 1.0f}), {}, 3,
       {16383, -16383, 32767, -32768, 0, 32767}},
      {"interleaved float mono doubled", 32, true, false, 1, raw<float>({0.25f, -1.0f, 0.0f}), {}, 3,
       {8191, 8191, -32767, -32767, 0, 0}},
      {"planar float mono doubled", 32, true, true, 1, raw<float>({0.25f, -1.0f}), {}, 2,
       {8191, 8191, -32767, -32767}},
      {"planar float stereo", 32, true, true, 2, raw<float>({0.5f, 0.25f}), raw<float>({-0.5f, -0.25f}), 2,
       {16383, -16383, 8191, -8191}},
      {"8-bit centred: 128 is silence", 8, false, false, 1, raw<std::uint8_t>({128, 0, 255}), {}, 3,
       {0, 0, -32768, -32768, 32512, 32512}},
      {"8-bit stereo", 8, false, false, 2, raw<std::uint8_t>({128, 129, 127, 128}), {}, 2, {0, 256, -256, 0}},
      {"16-bit interleaved stereo copied", 16, false, false, 2, raw<std::int16_t>({1, -2, 32767, -32768}), {}, 2,
       {1, -2, 32767, -32768}},
      {"16-bit planar stereo", 16, false, true, 2, raw<std::int16_t>({7, 8}), raw<std::int16_t>({-7, -8}), 2,
       {7, -7, 8, -8}},
      {"32-bit: the upper half", 32, false, false, 2, raw<std::int32_t>({0x12345678, -65536, 65535, INT32_MIN}), {},
       2, {0x1234, -1, 0, -32768}},
      {"six interleaved channels: the first two", 16, false, false, 6,
       raw<std::int16_t>({1, 2, 3, 4, 5, 6, 11, 12, 13, 14, 15, 16}), {}, 2, {1, 2, 11, 12}},
  };
  for (const LayoutCase& c : cases) {
    SCOPED_TRACE(c.name);
    MusicIntake intake;
    // No output format is set here, yet at 44100 Hz the intake reports no converter, so what comes
    // out is the layout conversion alone.
    ASSERT_TRUE(intake.setSourceFormat(44100, c.channels, c.bits, c.isFloat, c.nonInterleaved));
    EXPECT_FALSE(intake.usesConverter());
    // Passes null as the second plane when the case has none.
    const auto out = intake.put(c.left.data(), c.right.empty() ? nullptr : c.right.data(), c.frames);
    EXPECT_EQ(asSamples(out), c.stereo);
  }
}

TEST(MusicIntakeTest, RefusesFormatsItCannotRead) {
  struct Refused {
    const char* name;
    int rate, channels, bits;
    bool isFloat;
  };
  // Among these, only 8-bit, 16-bit and 32-bit integers and 32-bit floats would pass. Channels and
  // rate must be above zero, and the rate must lie within the converter's range.
  for (const Refused& c : {Refused{"24-bit integer", 44100, 2, 24, false}, Refused{"64-bit float", 44100, 2, 64, true},
                           Refused{"64-bit integer", 44100, 2, 64, false}, Refused{"16-bit float", 44100, 2, 16, true},
                           Refused{"no channels", 44100, 0, 16, false}, Refused{"no rate", 0, 2, 16, false},
                           Refused{"a rate beyond the converter", 20'000'000, 2, 16, false}}) {
    SCOPED_TRACE(c.name);
    MusicIntake intake;
    EXPECT_FALSE(intake.setSourceFormat(c.rate, c.channels, c.bits, c.isFloat, false));
    EXPECT_EQ(intake.formatType(), MusicIntake::kUnsupported);
    const std::int16_t samples[4] = {1, 2, 3, 4};
    // After a refusal, put yields nothing, even for data that would be valid 16-bit stereo.
    EXPECT_TRUE(intake.put(samples, nullptr, 2).empty());
  }
  MusicIntake intake;
  // A fresh intake that accepts 8-bit input reports it as kInt8.
  ASSERT_TRUE(intake.setSourceFormat(44100, 2, 8, false, false));
  EXPECT_EQ(intake.formatType(), MusicIntake::kInt8);
}

TEST(MusicIntakeTest, WritesTheMicsChannelsAndSampleSize) {
  const std::vector<std::int16_t> stereo = {1000, 3000, -1000, -3001, 32767, -32768};
  struct Out {
    MusicBlockFormat format;
    std::vector<std::uint8_t> bytes;
  };
  // Mono averages the two channels, truncating toward zero: (1000 + 3000) / 2 = 2000, (-1000 -
  // 3001) / 2 = -2000 and (32767 - 32768) / 2 = 0. 8-bit output is the sample shifted right by 8
  // plus 128, rounding down: 1000 gives 131, -1000 gives 124 and -32768 gives 0. Mono 8-bit
  // averages first and then shifts, so -2000 gives 120.
  const std::vector<Out> cases = {
      {{44100, 1, 16}, raw<std::int16_t>({2000, -2000, 0})},
      {{44100, 2, 8}, {131, 139, 124, 116, 255, 0}},
      {{44100, 1, 8}, {135, 120, 128}},
  };
  for (const Out& c : cases) {
    MusicIntake intake;
    ASSERT_TRUE(intake.setOutputFormat(c.format));
    ASSERT_TRUE(intake.setSourceFormat(44100, 2, 16, false, false));
    const auto out = intake.put(stereo.data(), nullptr, 3);
    EXPECT_EQ(std::vector<std::uint8_t>(out.begin(), out.end()), c.bytes)
        << c.format.channels << " channels, " << c.format.bitsPerSample << " bits";
  }
  MusicIntake intake;
  // Refused in turn: 3 channels, 24 bits, and rates of 4000 and 400000.
  for (const MusicBlockFormat bad : {MusicBlockFormat{44100, 3, 16}, MusicBlockFormat{44100, 2, 24},
                                     MusicBlockFormat{4000, 2, 16}, MusicBlockFormat{400000, 2, 16}}) {
    EXPECT_FALSE(intake.setOutputFormat(bad));
  }
  // The refusals leave the fresh intake's output format at its default.
  EXPECT_EQ(intake.outputFormat(), MusicBlockFormat{});
}

// A half-amplitude sine, with the right channel the negation of the left.
std::vector<float> sine(int rate, double hz, std::size_t frames) {
  std::vector<float> samples(frames * 2);
  for (std::size_t i = 0; i < frames; ++i) {
    const auto value = static_cast<float>(0.5 * std::sin(2 * std::numbers::pi * hz * static_cast<double>(i) / rate));
    samples[i * 2] = value;
    samples[i * 2 + 1] = -value;
  }
  return samples;
}

// Resamples 44100 Hz float stereo down to 22050 Hz 16-bit stereo, chunkFrames at a time, then
// appends what finish flushes.
std::vector<std::int16_t> resampleInChunks(const std::vector<float>& input, std::size_t chunkFrames) {
  MusicIntake intake;
  EXPECT_TRUE(intake.setOutputFormat({22050, 2, 16}));
  EXPECT_TRUE(intake.setSourceFormat(44100, 2, 32, true, false));
  EXPECT_TRUE(intake.usesConverter());
  std::vector<std::int16_t> out;
  const std::size_t frames = input.size() / 2;
  for (std::size_t at = 0; at < frames; at += chunkFrames) {
    // The last chunk takes only what remains: 44100 = 44 * 997 + 232, so the 997-frame split ends
    // with a chunk of 232 frames.
    const auto count = static_cast<std::uint32_t>(std::min(chunkFrames, frames - at));
    const auto bytes = asSamples(intake.put(input.data() + at * 2, nullptr, count));
    out.insert(out.end(), bytes.begin(), bytes.end());
  }
  const auto tail = asSamples(intake.finish());
  out.insert(out.end(), tail.begin(), tail.end());
  return out;
}

// The converter runs on across calls: cutting the same music into other
// pieces changes no sample, and only the end of the track flushes it.
TEST(MusicIntakeTest, ConverterKeepsItsStateAcrossCalls) {
  const std::vector<float> input = sine(44100, 440, 44100);
  const std::vector<std::int16_t> whole = resampleInChunks(input, 44100);
  const std::vector<std::int16_t> pieces = resampleInChunks(input, 1152);
  const std::vector<std::int16_t> odd = resampleInChunks(input, 997);
  // One second at 22050 Hz should come out as about 22050 frames.
  EXPECT_NEAR(static_cast<double>(whole.size() / 2), 22050.0, 2.0);
  // Equal sample for sample, not just close.
  EXPECT_EQ(pieces, whole);
  EXPECT_EQ(odd, whole);
}

}  // namespace
}  // namespace qv
