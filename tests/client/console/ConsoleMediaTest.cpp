// The console's generated capture and the measures it prints of what it
// receives.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "client/console/ConsoleMedia.h"
#include "client/console/GeneratedMedia.h"

namespace qv::console {
namespace {

TEST(ConsoleMediaTest, TheToneMeasuresAtItsLevelAndPitchThroughGapsAndSilenceMeasuresNothing) {
  constexpr int kRate = 44100;
  ToneGenerator tone(kRate, 2);
  std::vector<std::int16_t> pcm = tone.next(kRate / 5);
  // A lost stretch in the middle and quiet at the start, as a jitter buffer
  // starting up would leave them.
  std::fill(pcm.begin() + 4000, pcm.begin() + 6000, 0);
  std::fill(pcm.begin(), pcm.begin() + 1000, 0);
  const AudioMeasure heard = measurePcm(pcm.data(), pcm.size() / 2, 2, kRate);
  EXPECT_NEAR(heard.hz, ToneGenerator::kHz, 2.0);
  EXPECT_NEAR(heard.levelDb, -15.0, 1.0);  // a quarter of full scale, less the gaps
  EXPECT_DOUBLE_EQ(pcmLevelDb(pcm.data(), pcm.size()), heard.levelDb);

  ToneGenerator low(kRate, 1, 110.0);
  const std::vector<std::int16_t> mono = low.next(kRate / 5);
  EXPECT_NEAR(measurePcm(mono.data(), mono.size(), 1, kRate).hz, 110.0, 1.0);

  const std::vector<std::int16_t> silence(8820, 0);
  const AudioMeasure quiet = measurePcm(silence.data(), silence.size() / 2, 2, kRate);
  EXPECT_LE(quiet.levelDb, -100.0);
  EXPECT_LE(pcmLevelDb(silence.data(), silence.size()), -100.0);
  EXPECT_EQ(quiet.hz, 0.0);
}

TEST(ConsoleMediaTest, TheTestPictureMovesAndIsFarFromFlat) {
  const std::vector<std::uint8_t> first = testPicture(176, 144, 0);
  const std::vector<std::uint8_t> later = testPicture(176, 144, 5);
  ASSERT_EQ(first.size(), 176u * 144u * 3u);
  EXPECT_NE(first, later);
  EXPECT_GT(measurePicture(first.data(), 176, 144).spread, 40.0);

  const std::vector<std::uint8_t> grey(64 * 48 * 3, 128);
  const PictureMeasure flat = measurePicture(grey.data(), 64, 48);
  EXPECT_NEAR(flat.mean, 128.0, 0.5);
  EXPECT_NEAR(flat.spread, 0.0, 0.5);
}

}  // namespace
}  // namespace qv::console
