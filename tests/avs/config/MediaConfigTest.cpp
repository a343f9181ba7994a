// The host's codec numbers and size types against the engine's names and
// sizes, both ways, and what each conversion leaves when it does not know
// a codec.
#include "avs/config/MediaConfig.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <cstring>
#include <string>

namespace {

using avs::ToEngineFormat;
using avs::ToHostFormat;

// Pairs a host codec number with the engine's codec name; the two tables below drive both
// directions of the codec tests, so a row added to either is checked by every loop over it.
struct SCodec {
  std::uint8_t mucCode;
  const char* mpName;
};
// The tables, written out as the room and the engine know them.
constexpr SCodec kAudio[] = {{1, "mp3"}, {2, "g7231"}, {3, "g7221"}, {4, "aac"}, {5, "opus"}};
// Video codes run 1 to 7 with no gaps, so 0 and 8 are outside the table.
constexpr SCodec kVideo[] = {{1, "mpeg4"}, {2, "h263"}, {3, "vcm"}, {4, "divx"},
                             {5, "h264"},  {6, "vp8"},  {7, "x264"}};

// Compares raw bytes with a value-initialized record, padding included; this works only because
// each record checked here was also made with {}, so its padding starts as zero too.
template <typename T>
bool AllZero(const T& aRecord) {
  T zero{};
  return std::memcmp(&aRecord, &zero, sizeof(T)) == 0;
}

// Every audio row uses these same rate, bitrate, channel and bit values, so between rows only the
// codec name may differ.
STRU_AUDIO_CONFIG HostAudio(std::uint8_t aucCode) {
  STRU_AUDIO_CONFIG host;
  host.mbyCodecType = aucCode;
  host.mlSamplesPerSec = 0x7'0000'AC44;  // only the low 32 bits count: 44100
  host.mwKBitsPerSec = 64;
  host.mbyChannels = 2;
  host.mbyBitsPerSample = 16;
  return host;
}

// Each row must go to the engine under its lowercase name and come back to the same code after the
// name is uppercased, so ToHostFormat matches audio names whatever their case.
TEST(MediaConfigTest, AudioConfigurationsGoToTheEngineByTheCodecTable) {
  for (const SCodec& codec : kAudio) {
    SCOPED_TRACE(codec.mpName);
    STRU_AUDIO_CONFIG_EX engine{};
    ASSERT_TRUE(ToEngineFormat(HostAudio(codec.mucCode), engine));
    EXPECT_STREQ(engine.mszCodecName, codec.mpName);
    EXPECT_EQ(engine.muiSamplesPerSec, 44100u);
    EXPECT_EQ(engine.muiBitsPerSample, 16u);
    EXPECT_EQ(engine.muiChannels, 2u);
    EXPECT_EQ(engine.muiKBitsPerSec, 64u);
    EXPECT_EQ(engine.muiReserved, 0u);

    // And back, whatever the case of the name.
    for (char* c = engine.mszCodecName; *c != '\0'; ++c) *c = static_cast<char>(std::toupper(*c));
    STRU_AUDIO_CONFIG back{};
    ASSERT_TRUE(ToHostFormat(engine, back));
    EXPECT_EQ(back.mbyCodecType, codec.mucCode);
    EXPECT_EQ(back.mlSamplesPerSec, 44100);
    EXPECT_EQ(back.mwKBitsPerSec, 64);
    EXPECT_EQ(back.mbyChannels, 2);
    EXPECT_EQ(back.mbyBitsPerSample, 16);
  }
  // An unknown codec writes nothing either way.
  for (const std::uint8_t code : {0, 6, 255}) {
    STRU_AUDIO_CONFIG_EX engine{};
    EXPECT_FALSE(ToEngineFormat(HostAudio(code), engine)) << int{code};
    EXPECT_TRUE(AllZero(engine));
  }
  // "pcm" is not in the audio table, so the host record must stay equal to an empty one even
  // though the engine record has channels set.
  STRU_AUDIO_CONFIG_EX pcm{};
  std::strcpy(pcm.mszCodecName, "pcm");
  pcm.muiChannels = 2;
  STRU_AUDIO_CONFIG host{};
  EXPECT_FALSE(ToHostFormat(pcm, host));
  EXPECT_EQ(host, STRU_AUDIO_CONFIG{});
}

// Unlike the configuration records, the stream records copy their fields even when the codec
// lookup fails: the call returns false, the name stays empty and the rate, bitrate, channels and
// channel ID still arrive.
TEST(MediaConfigTest, AudioStreamsAreCopiedEvenWithAnUnknownCodec) {
  STRU_AUDIO_INFO host;
  host.mbyCodecType = 9;
  host.mlSamplesPerSec = 48000;
  host.mwKBitsPerSec = 32;
  host.mbyChannels = 1;
  host.mbyBitsPerSample = 16;
  host.mulChannelID = 0xABCDEF01;
  STRU_AUDIO_INFO_EX engine{};
  EXPECT_FALSE(ToEngineFormat(host, engine));
  EXPECT_STREQ(engine.mszCodecName, "");
  EXPECT_EQ(engine.muiSamplesPerSec, 48000u);
  EXPECT_EQ(engine.muiKBitsPerSec, 32u);
  EXPECT_EQ(engine.muiChannels, 1u);
  EXPECT_EQ(engine.mulChannelID, 0xABCDEF01u);

  // Code 4 is "aac" in kAudio, so the same record now converts with success.
  host.mbyCodecType = 4;
  STRU_AUDIO_INFO_EX aac{};
  ASSERT_TRUE(ToEngineFormat(host, aac));
  EXPECT_STREQ(aac.mszCodecName, "aac");

  // Back to the host: an unknown name leaves the code 0, the rest comes.
  std::strcpy(aac.mszCodecName, "speex");
  STRU_AUDIO_INFO back{};
  EXPECT_FALSE(ToHostFormat(aac, back));
  EXPECT_EQ(back.mbyCodecType, 0);
  EXPECT_EQ(back.mlSamplesPerSec, 48000);
  EXPECT_EQ(back.mulChannelID, 0xABCDEF01u);
}

// Every video codec against every size type, 7 by 5 cases, each converted to the engine and back.
TEST(MediaConfigTest, VideoConfigurationsGoToTheEngineByTheCodecAndSizeTables) {
  struct SSize {
    std::uint8_t mucType;
    std::uint32_t muiWidth;
    std::uint32_t muiHeight;
  };
  // Each size type from 1 to 5 stands for one fixed width and height pair; the way back must find
  // the same type from that pair.
  constexpr SSize kSizes[] = {{1, 128, 96}, {2, 176, 144}, {3, 352, 288}, {4, 264, 216}, {5, 576, 432}};
  for (const SCodec& codec : kVideo) {
    for (const SSize& size : kSizes) {
      SCOPED_TRACE(std::string(codec.mpName) + " size " + std::to_string(size.mucType));
      STRU_VIDEO_CONFIG host;
      host.mbyCodecType = codec.mucCode;
      host.mbySizeType = size.mucType;
      host.mulBandWidth = 0x1'0000'012C;  // the low 32 bits: 300
      host.mbyFramePerSecond = 15;
      STRU_VIDEO_CONFIG_EX engine{};
      ASSERT_TRUE(ToEngineFormat(host, engine));
      EXPECT_STREQ(engine.mszCodecName, codec.mpName);
      EXPECT_EQ(engine.muiWidth, size.muiWidth);
      EXPECT_EQ(engine.muiHeight, size.muiHeight);
      EXPECT_EQ(engine.muiBandwidth, 300u);
      EXPECT_EQ(engine.muiFramesPerSecond, 15u);

      STRU_VIDEO_CONFIG back{};
      ASSERT_TRUE(ToHostFormat(engine, back));
      EXPECT_EQ(back.mbyCodecType, codec.mucCode);
      EXPECT_EQ(back.mbySizeType, size.mucType);
      EXPECT_EQ(back.mulBandWidth, 300u);
      EXPECT_EQ(back.mbyFramePerSecond, 15);
    }
  }
  // An unknown codec writes nothing; an unknown size type only the name.
  STRU_VIDEO_CONFIG host;
  // Code 8 is past the table's last code 7, so the engine record must stay all zero.
  host.mbyCodecType = 8;
  host.mbySizeType = 2;
  host.mulBandWidth = 300;
  STRU_VIDEO_CONFIG_EX engine{};
  EXPECT_FALSE(ToEngineFormat(host, engine));
  EXPECT_TRUE(AllZero(engine));
  // Size types 0 and 6 lie outside 1 to 5: the call fails after writing the name, and the
  // bandwidth stays zero, so the name is set before the size lookup and the bandwidth only after
  // it succeeds.
  for (const std::uint8_t sizeType : {0, 6}) {
    host.mbyCodecType = 5;
    host.mbySizeType = sizeType;
    STRU_VIDEO_CONFIG_EX named{};
    EXPECT_FALSE(ToEngineFormat(host, named));
    EXPECT_STREQ(named.mszCodecName, "h264");
    EXPECT_EQ(named.muiWidth, 0u);
    EXPECT_EQ(named.muiBandwidth, 0u);
  }
}

// Only an exact width and height pair selects types 1, 2, 4 or 5; any other pair goes back as type
// 3, the same type as 352 x 288. For example 128 x 144 matches type 1's width but not its height,
// so it becomes 3, as does 0 x 0.
TEST(MediaConfigTest, SizesThatNoTypeNamesGoBackAsType3AndUnknownNamesNotAtAll) {
  struct SCase {
    std::uint32_t muiWidth;
    std::uint32_t muiHeight;
    std::uint8_t mucType;
  };
  constexpr SCase kCases[] = {{352, 100, 3}, {352, 288, 3}, {640, 480, 3}, {0, 0, 3},
                              {128, 144, 3}, {264, 216, 4}, {576, 432, 5}};
  for (const SCase& size : kCases) {
    STRU_VIDEO_CONFIG_EX engine{};
    std::strcpy(engine.mszCodecName, "H264");
    engine.muiWidth = size.muiWidth;
    engine.muiHeight = size.muiHeight;
    STRU_VIDEO_CONFIG host{};
    ASSERT_TRUE(ToHostFormat(engine, host));
    EXPECT_EQ(host.mbySizeType, size.mucType) << size.muiWidth << " x " << size.muiHeight;
  }
  // An unknown name fails the whole conversion, and the host record is left equal to an empty one
  // even though a width was set.
  STRU_VIDEO_CONFIG_EX theora{};
  std::strcpy(theora.mszCodecName, "theora");
  theora.muiWidth = 176;
  STRU_VIDEO_CONFIG host{};
  EXPECT_FALSE(ToHostFormat(theora, host));
  EXPECT_EQ(host, STRU_VIDEO_CONFIG{});
}

// The stream records carry width, height and bit count directly instead of a size type, so no size
// table is involved and bandwidth stays zero.
TEST(MediaConfigTest, VideoStreamsAreCopiedAndTheirWayBackKnowsNoDivx) {
  STRU_VIDEO_INFO host;
  host.mbyCodecType = 5;
  host.mbyFramePerSecond = 12;
  host.mwFrameWidth = 320;
  host.mwFrameHeight = 240;
  host.mwBitCount = 24;
  host.mulChannelID = 77;
  STRU_VIDEO_INFO_EX engine{};
  ASSERT_TRUE(ToEngineFormat(host, engine));
  EXPECT_STREQ(engine.mszCodecName, "h264");
  EXPECT_EQ(engine.muiWidth, 320u);
  EXPECT_EQ(engine.muiHeight, 240u);
  EXPECT_EQ(engine.muiFramesPerSecond, 12u);
  EXPECT_EQ(engine.mwBitCount, 24);
  EXPECT_EQ(engine.mulChannelID, 77u);
  EXPECT_EQ(engine.muiBandwidth, 0u);

  // An unknown codec leaves the name empty; a negative size stays a 16-bit
  // size instead of growing into a huge one.
  host.mbyCodecType = 0;
  host.mwFrameWidth = -1;
  STRU_VIDEO_INFO_EX unknown{};
  EXPECT_FALSE(ToEngineFormat(host, unknown));
  EXPECT_STREQ(unknown.mszCodecName, "");
  EXPECT_EQ(unknown.muiWidth, 0xFFFFu);
  EXPECT_EQ(unknown.mulChannelID, 77u);

  // Every video name returns to its code except "divx", which the stream conversion does not know:
  // it returns false and leaves code 0, yet still copies size, rate, bit count and channel ID.
  for (const SCodec& codec : kVideo) {
    SCOPED_TRACE(codec.mpName);
    // Copies the converted h264 record so every name carries the same 320 x 240, 12 fps, 24-bit
    // fields and only the name differs.
    STRU_VIDEO_INFO_EX named = engine;
    std::strcpy(named.mszCodecName, codec.mpName);
    STRU_VIDEO_INFO back{};
    const bool divx = std::strcmp(codec.mpName, "divx") == 0;
    EXPECT_EQ(ToHostFormat(named, back), !divx);
    EXPECT_EQ(back.mbyCodecType, divx ? 0 : codec.mucCode);
    EXPECT_EQ(back.mwFrameWidth, 320);
    EXPECT_EQ(back.mwFrameHeight, 240);
    EXPECT_EQ(back.mbyFramePerSecond, 12);
    EXPECT_EQ(back.mwBitCount, 24);
    EXPECT_EQ(back.mulChannelID, 77u);
  }
}

// Equality of video configurations compares the codec name without regard to case, while each
// numeric field counts: changing any one of them must make the records unequal.
TEST(MediaConfigTest, VideoConfigurationsAreEqualWhateverTheCaseOfTheCodec) {
  STRU_VIDEO_CONFIG_EX a{};
  a.muiWidth = 320;
  a.muiHeight = 240;
  a.muiFramesPerSecond = 15;
  a.muiBandwidth = 300;
  a.muiReserved = 1;
  std::strcpy(a.mszCodecName, "h264");
  STRU_VIDEO_CONFIG_EX b = a;
  std::strcpy(b.mszCodecName, "H264");
  EXPECT_EQ(a, b);
  // Copies a, applies one change and reports whether equality now fails; writing !(a == c) keeps
  // the test to operator== alone.
  const auto differs = [&](auto aChange) {
    STRU_VIDEO_CONFIG_EX c = a;
    aChange(c);
    return !(a == c);
  };
  EXPECT_TRUE(differs([](STRU_VIDEO_CONFIG_EX& c) { c.muiWidth = 352; }));
  EXPECT_TRUE(differs([](STRU_VIDEO_CONFIG_EX& c) { c.muiHeight = 288; }));
  EXPECT_TRUE(differs([](STRU_VIDEO_CONFIG_EX& c) { c.muiFramesPerSecond = 10; }));
  EXPECT_TRUE(differs([](STRU_VIDEO_CONFIG_EX& c) { c.muiBandwidth = 200; }));
  EXPECT_TRUE(differs([](STRU_VIDEO_CONFIG_EX& c) { c.muiReserved = 0; }));
  EXPECT_TRUE(differs([](STRU_VIDEO_CONFIG_EX& c) { std::strcpy(c.mszCodecName, "h263"); }));
}

}  // namespace
