// The room's mic-config text: which block serves which mic, how keys are
// found and read, and which texts are refused.
#include "avs/config/CMicConfigParser.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "testbed/AvsFakes.h"

namespace {

// Two blocks as a room writes them: mics 1 and 12 share one, mic 2 has its
// own; the audio keys come before the video keys, so "ch=" precedes "h=".
constexpr char kRoomText[] =
    "ver=3 big=1 "
    "{m1,12; s=44; b=16; ch=2; ca=aac; ba=32; cbr=1; w=320; h=240; f=15; cv=h264; bv=300; abr=1}"
    "{m2; w=176; h=144; f=10; cv=H264; bv=120; abr=0; s=16; b=16; ch=1; ca=AAC; ba=24; cbr=0}";

class MicConfigParserTest : public ::testing::Test {
 protected:
  bool Set(const char* apText) { return mParser.SetText(apText, &miMicCount, &mcBig); }
  std::optional<std::string> Value(std::uint32_t auiMic, std::string_view aKey) {
    const std::optional<std::string_view> value = mParser.ValueOf(auiMic, aKey);
    return value ? std::optional<std::string>(*value) : std::nullopt;
  }

  testbed::RecordingLogSink mLog;
  avs::CMicConfigParser mParser{mLog};
  std::int32_t miMicCount = -1;
  char mcBig = -1;
};

TEST_F(MicConfigParserTest, ARoomTextServesEachListedMicFromItsBlock) {
  ASSERT_TRUE(Set(kRoomText));
  EXPECT_TRUE(mParser.IsParsed());
  EXPECT_EQ(miMicCount, 3);
  EXPECT_EQ(mcBig, 1);
  // Kept from "{m" on, without its spaces.
  EXPECT_TRUE(mParser.Text().starts_with("{m1,12;s=44;b=16;ch=2;"));
  EXPECT_EQ(mParser.Text().find(' '), std::string::npos);

  // Mics 1 and 12 share a block; mic 2 is not served by "1,12".
  ASSERT_NE(mParser.BlockOf(1), nullptr);
  EXPECT_EQ(mParser.BlockOf(12), mParser.BlockOf(1));
  ASSERT_NE(mParser.BlockOf(2), nullptr);
  EXPECT_NE(mParser.BlockOf(2), mParser.BlockOf(1));
  EXPECT_TRUE(mParser.BlockOf(2)->starts_with("{m2;"));
  EXPECT_EQ(mParser.BlockOf(0), nullptr);
  EXPECT_EQ(mParser.BlockOf(3), nullptr);

  STRU_AUDIO_CONFIG_EX audio{};
  ASSERT_TRUE(mParser.GetAudioConfig(12, audio));
  EXPECT_EQ(audio.muiSamplesPerSec, 44100u);
  EXPECT_EQ(audio.muiBitsPerSample, 16u);
  EXPECT_EQ(audio.muiChannels, 2u);
  EXPECT_STREQ(audio.mszCodecName, "aac");
  EXPECT_EQ(audio.muiKBitsPerSec, 32u);
  EXPECT_EQ(audio.muiReserved, 1u);

  STRU_VIDEO_CONFIG_EX video{};
  ASSERT_TRUE(mParser.GetVideoConfig(1, video));
  EXPECT_EQ(video.muiWidth, 320u);
  // "h=" first occurs inside "ch=2".
  EXPECT_EQ(video.muiHeight, 2u);
  EXPECT_EQ(video.muiFramesPerSecond, 15u);
  EXPECT_STREQ(video.mszCodecName, "h264");
  EXPECT_EQ(video.muiBandwidth, 300u);
  // The last key's value ends at the '}'.
  EXPECT_EQ(video.muiReserved, 1u);
  EXPECT_EQ(Value(1, "abr"), "1");

  // Keys in another order read the same; "h=" now comes before "ch=".
  STRU_VIDEO_CONFIG_EX second{};
  ASSERT_TRUE(mParser.GetVideoConfig(2, second));
  EXPECT_EQ(second.muiWidth, 176u);
  EXPECT_EQ(second.muiHeight, 144u);
  EXPECT_STREQ(second.mszCodecName, "H264");
  STRU_AUDIO_INFO_EX info{};
  info.mulChannelID = 99;
  ASSERT_TRUE(mParser.GetAudioInfo(2, info));
  EXPECT_EQ(info.muiSamplesPerSec, 16000u);
  EXPECT_EQ(info.muiChannels, 1u);
  EXPECT_EQ(info.muiReserved, 0u);
  EXPECT_EQ(info.mulChannelID, 99u);
  STRU_VIDEO_INFO_EX shown{};
  ASSERT_TRUE(mParser.GetVideoInfo(2, shown));
  EXPECT_EQ(shown.mwBitCount, 24);
  EXPECT_EQ(shown, second);
  EXPECT_TRUE(mLog.Lines().empty());
}

TEST_F(MicConfigParserTest, MicsUpTo16CanBeLookedUpAndNumbersHaveOneOrTwoDigits) {
  ASSERT_TRUE(Set("{m16,17,05,123,x;w=1}{m0;w=2}"));
  EXPECT_EQ(miMicCount, 6);
  EXPECT_EQ(Value(16, "w"), "1");
  EXPECT_EQ(Value(17, "w"), std::nullopt) << "17 is past the last mic";
  EXPECT_EQ(Value(5, "w"), "1");
  EXPECT_EQ(Value(0, "w"), "2");
  EXPECT_EQ(mParser.BlockOf(12), nullptr) << "123 names no mic";
  EXPECT_EQ(Value(16, "h"), std::nullopt) << "a missing key";
  STRU_AUDIO_CONFIG_EX audio{};
  EXPECT_FALSE(mParser.GetAudioConfig(17, audio));
}

TEST_F(MicConfigParserTest, SampleRatesAreInKilohertzAnd44MeansCdRate) {
  constexpr struct {
    const char* mpValue;
    std::uint32_t muiRate;
  } kCases[] = {{"44", 44100}, {"16", 16000}, {"48", 48000}, {"8", 8000}, {"441", 441000},
                {"x", 0},      {"", 0},       {"22k", 22000}};
  for (const auto& rate : kCases) {
    SCOPED_TRACE(rate.mpValue);
    ASSERT_TRUE(Set(("{m1;s=" + std::string(rate.mpValue) + ";b=16;ch=1;ca=aac;ba=32;cbr=0}").c_str()));
    STRU_AUDIO_CONFIG_EX audio{};
    ASSERT_TRUE(mParser.GetAudioConfig(1, audio));
    EXPECT_EQ(audio.muiSamplesPerSec, rate.muiRate);
  }
}

// Numbers are read as a standard text-to-integer conversion reads them.
TEST_F(MicConfigParserTest, NumbersTakeLeadingBlanksSignsAndDigitsOnly) {
  ASSERT_TRUE(Set("{m1;w=\t64;h=+48;f=12fps;cv=h264;bv=-1;abr=999999999999999}"));
  STRU_VIDEO_CONFIG_EX video{};
  ASSERT_TRUE(mParser.GetVideoConfig(1, video));
  EXPECT_EQ(video.muiWidth, 64u);
  EXPECT_EQ(video.muiHeight, 48u);
  EXPECT_EQ(video.muiFramesPerSecond, 12u);
  EXPECT_EQ(video.muiBandwidth, 0xFFFFFFFFu);
  EXPECT_EQ(video.muiReserved, static_cast<std::uint32_t>(999999999999999LL));
}

TEST_F(MicConfigParserTest, ALookupStopsAtTheFirstMissingKeyKeepingWhatItRead) {
  // No "ca": samples, bits and channels are read, the rest is not.
  ASSERT_TRUE(Set("{m3;s=48;b=16;ch=2;ba=64;cbr=1;unknown=7;w=1}"));
  STRU_AUDIO_CONFIG_EX audio{};
  EXPECT_FALSE(mParser.GetAudioConfig(3, audio));
  EXPECT_EQ(audio.muiSamplesPerSec, 48000u);
  EXPECT_EQ(audio.muiBitsPerSample, 16u);
  EXPECT_EQ(audio.muiChannels, 2u);
  EXPECT_STREQ(audio.mszCodecName, "");
  EXPECT_EQ(audio.muiKBitsPerSec, 0u);
  EXPECT_EQ(audio.muiReserved, 0u);
  // A mic no block lists gets nothing.
  STRU_VIDEO_CONFIG_EX video{};
  EXPECT_FALSE(mParser.GetVideoConfig(4, video));
  EXPECT_EQ(video, STRU_VIDEO_CONFIG_EX{});
}

TEST_F(MicConfigParserTest, SpacesAreIgnoredAndTabsAreNot) {
  ASSERT_TRUE(Set(" { m 1 , 2 ; c a = a a c ; w = 3 2 0 } "));
  EXPECT_EQ(miMicCount, 2);
  EXPECT_EQ(Value(2, "ca"), "aac");
  EXPECT_EQ(Value(1, "w"), "320");
  // A tab in the mic list spoils its number; one in a value stays in it.
  ASSERT_TRUE(Set("{m\t1,2;ca=\taac}"));
  EXPECT_EQ(mParser.BlockOf(1), nullptr);
  EXPECT_EQ(Value(2, "ca"), "\taac");
}

TEST_F(MicConfigParserTest, ValuesOfMoreThan15CharactersAreRefused) {
  ASSERT_TRUE(Set("{m1;cv=abcdefghijklmno;ca=abcdefghijklmnop}"));
  EXPECT_EQ(Value(1, "cv"), "abcdefghijklmno");
  EXPECT_EQ(Value(1, "ca"), std::nullopt);
  ASSERT_TRUE(Set("{m1;w=1;h=2;f=3;cv=abcdefghijklmno;bv=4;abr=5}"));
  STRU_VIDEO_CONFIG_EX video{};
  ASSERT_TRUE(mParser.GetVideoConfig(1, video));
  EXPECT_STREQ(video.mszCodecName, "abcdefghijklmno");
}

TEST_F(MicConfigParserTest, TheBigFlagIsClearedByBig0Anywhere) {
  constexpr struct {
    const char* mpText;
    char mcBig;
  } kCases[] = {{"{m1;w=1}", 1},       {"big=0{m1;w=1}", 0}, {"{m1;w=1;big=0}", 0},
                {"{m1;w=1}big=0", 0},  {"big = 0 {m1}", 0},   {"big=01{m1}", 0},
                {"big=1{m1}", 1},      {"bi g=0{m1}", 0}};
  for (const auto& text : kCases) {
    SCOPED_TRACE(text.mpText);
    ASSERT_TRUE(Set(text.mpText));
    EXPECT_EQ(mcBig, text.mcBig);
  }
}

TEST_F(MicConfigParserTest, TextsThatAreNoMicConfigOrAreMalformedAreRefused) {
  // A null text changes nothing, not even the outputs.
  ASSERT_TRUE(Set(kRoomText));
  miMicCount = -1;
  mcBig = -1;
  EXPECT_FALSE(Set(nullptr));
  EXPECT_EQ(miMicCount, -1);
  EXPECT_EQ(mcBig, -1);
  EXPECT_TRUE(mParser.IsParsed());

  constexpr const char* kRefused[] = {
      "",                  // no blocks at all: silently
      "big=1 {x1;w=1}",    // no "{m"
      "{m1;w=1",           // the last block is not closed
      "{m1;w=1}{m2;w=2",   //
      "{m1;{m2;w=2}}",     // a block inside another
      "{m1;w=1}}{m2;w=2}",  // a close that never opened
  };
  for (const char* text : kRefused) {
    SCOPED_TRACE(text);
    ASSERT_TRUE(Set(kRoomText));
    EXPECT_FALSE(Set(text));
    EXPECT_EQ(miMicCount, 0);
    EXPECT_EQ(mcBig, 0);
    EXPECT_FALSE(mParser.IsParsed());
    EXPECT_EQ(mParser.BlockOf(1), nullptr) << "the text before is forgotten";
  }
  EXPECT_EQ(mLog.CountContaining("mic-config text refused"), 4u);
  // Text before the first "{m" is not a block, braces or not.
  EXPECT_TRUE(Set("{x}{m1;w=1}"));
  EXPECT_EQ(miMicCount, 1);
}

TEST_F(MicConfigParserTest, TheTextFromTheFirstBlockOnMayHoldAt1024Characters) {
  // One block of exactly the limit, with a long prefix and many spaces that
  // do not count.
  const std::string head = "{m1;w=1;pad=";
  const std::string fits = head + std::string(1024 - head.size() - 1, 'x') + "}";
  ASSERT_EQ(fits.size(), 1024u);
  const std::string prefix = std::string(3000, 'p') + std::string(3000, ' ');
  ASSERT_TRUE(Set((prefix + fits + "   ").c_str()));
  EXPECT_EQ(Value(1, "w"), "1");

  const std::string over = head + std::string(1024 - head.size(), 'x') + "}";
  EXPECT_FALSE(Set(over.c_str()));
  EXPECT_EQ(miMicCount, 0);
  EXPECT_FALSE(mParser.IsParsed());
  EXPECT_EQ(mLog.CountContaining("longer than 1024"), 1u);
}

}  // namespace
