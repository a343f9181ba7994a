#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "avs/video/CX264Codec.h"
#include "avs/video/CX264CodecNew.h"
#include "avs/video/ColorConvert.h"
#include "avs/video/H264Decoder.h"
#include "avs/video/X264Encoder.h"
#include "tests/avs/video/H264TestStreams.h"
#include "tests/avs/video/VideoTestSupport.h"

namespace {

using videotest::Bytes;

struct Size {
  std::int32_t width, height;
};

// A send channel's codec: configured, sized, opened for encoding.
void OpenEncoder(avs::CX264CodecNew& aCodec, Size aSize, std::int32_t aiFps, std::uint32_t aiKbps) {
  ASSERT_EQ(aCodec.Configure(aSize.width, aSize.height, aiFps, aiKbps), 1);
  ASSERT_EQ(aCodec.SetSize(aSize.width, aSize.height, 24), 1);
  ASSERT_EQ(aCodec.Open(1), 1);
}

// A receive channel's codec: sized, opened for decoding.
void OpenDecoder(avs::CX264CodecNew& aCodec, Size aSize) {
  ASSERT_EQ(aCodec.SetSize(aSize.width, aSize.height, 24), 1);
  ASSERT_EQ(aCodec.Open(0), 1);
}

struct Encoded {
  std::int32_t result = -1;
  Bytes data;
  std::int32_t key = -1;
};

Encoded Encode(avs::CX264CodecNew& aCodec, const Bytes& aFrame) {
  Encoded e;
  e.data.resize(aFrame.size());
  std::int32_t length = 0;
  e.result = aCodec.EnCodec(aFrame.data(), std::int32_t(aFrame.size()), e.data.data(),
                            std::int32_t(e.data.size()), &length, &e.key);
  e.data.resize(e.result == 1 ? std::size_t(length) : 0);
  return e;
}

struct Decoded {
  std::int32_t result = -1;
  std::int32_t length = -1;
};

Decoded Decode(avs::CX264CodecNew& aCodec, const Bytes& aFrame, Bytes& aOut) {
  Decoded d;
  d.result = aCodec.DeCodec(aFrame.data(), std::int32_t(aFrame.size()), aOut.data(),
                            std::int32_t(aOut.size()), &d.length, 1);
  return d;
}

// The mic sizes, encoded at 15 frames a second and decoded again: the first
// frame is a key frame, every frame comes back at once and close to the
// camera's picture.
class RoundTripTest : public ::testing::TestWithParam<Size> {};

TEST_P(RoundTripTest, EncodeThenDecode) {
  const Size size = GetParam();
  avs::CX264CodecNew encoder;
  OpenEncoder(encoder, size, 15, 800);
  avs::CX264CodecNew decoder;
  OpenDecoder(decoder, size);

  Bytes picture(avs::RGB24Bytes(size.width, size.height));
  double worst = 99;
  for (int index = 0; index < 8; ++index) {
    const Bytes frame = videotest::CameraFrame(size.width, size.height, index);
    const Encoded e = Encode(encoder, frame);
    ASSERT_EQ(e.result, 1) << "frame " << index;
    ASSERT_FALSE(e.data.empty());
    if (index == 0) {
      EXPECT_EQ(e.key, 1);
    }
    const Decoded d = Decode(decoder, e.data, picture);
    ASSERT_EQ(d.result, 1) << "frame " << index;
    ASSERT_EQ(d.length, std::int32_t(picture.size())) << "frame " << index;
    worst = std::min(worst, videotest::Psnr(frame.data(), picture.data(), frame.size()));
  }
  // 32-38 dB at these sizes and rate factor 23.
  EXPECT_GT(worst, 30.0);
  std::int32_t width = 0, height = 0;
  std::uint16_t depth = 0;
  EXPECT_EQ(decoder.GetFormat(&width, &height, &depth), 1);
  EXPECT_EQ(width, size.width);
  EXPECT_EQ(height, size.height);
  EXPECT_EQ(depth, 24);
}

INSTANTIATE_TEST_SUITE_P(MicSizes, RoundTripTest,
                         ::testing::Values(Size{128, 96}, Size{176, 144}, Size{352, 288},
                                           Size{264, 216}, Size{576, 432}),
                         [](const ::testing::TestParamInfo<Size>& aInfo) {
                           return std::to_string(aInfo.param.width) + "x" +
                                  std::to_string(aInfo.param.height);
                         });

// A stream that changes size: the first picture of the new size is dropped
// (the caller's buffer was made for the old one), the codec reports the new
// format, and the next picture of that size is delivered.
TEST(CX264CodecNewTest, SizeChangeDropsOnePicture) {
  avs::CX264CodecNew decoder;
  OpenDecoder(decoder, {176, 144});
  const std::vector<Bytes> stream =
      videotest::EncodeStream({.width = 352, .height = 288, .frames = 2});
  Bytes picture(avs::RGB24Bytes(176, 144) + 10, 0xEE);
  const Decoded first = Decode(decoder, stream[0], picture);
  EXPECT_EQ(first.result, 1);
  EXPECT_EQ(first.length, 0);
  EXPECT_EQ(picture, Bytes(picture.size(), 0xEE));
  std::int32_t width = 0, height = 0;
  std::uint16_t depth = 0;
  decoder.GetFormat(&width, &height, &depth);
  ASSERT_EQ(width, 352);
  ASSERT_EQ(height, 288);
  // The caller grows its buffer from the format, as the output device does.
  picture.assign(avs::RGB24Bytes(width, height) + 10, 0);
  const Decoded second = Decode(decoder, stream[1], picture);
  EXPECT_EQ(second.result, 1);
  EXPECT_EQ(second.length, 352 * 288 * 3);
}

// A receive codec whose size was never set learns it from the stream.
TEST(CX264CodecNewTest, UnsizedDecoderLearnsTheSize) {
  videotest::CRecordingLog log;
  avs::CX264CodecNew decoder(log.Env());
  ASSERT_EQ(decoder.Open(0), 1);
  const std::vector<Bytes> stream = videotest::EncodeStream({.frames = 2});
  Bytes picture(avs::RGB24Bytes(176, 144));
  EXPECT_EQ(Decode(decoder, stream[0], picture).length, 0);
  EXPECT_TRUE(log.Contains("CX264CodecNew::DeCodec mpBuffer 没有申请空间"));
  EXPECT_EQ(Decode(decoder, stream[1], picture).length, std::int32_t(picture.size()));
}

// The caller's buffer bounds what is written, whatever the codec's size.
TEST(CX264CodecNewTest, DecodeNeverOverrunsTheCallersBuffer) {
  videotest::CRecordingLog log;
  avs::CX264CodecNew decoder(log.Env());
  OpenDecoder(decoder, {176, 144});
  const std::vector<Bytes> stream = videotest::EncodeStream({.frames = 1});
  Bytes picture(avs::RGB24Bytes(176, 144) - 1, 0xEE);
  const Decoded d = Decode(decoder, stream[0], picture);
  EXPECT_EQ(d.result, 0);
  EXPECT_EQ(d.length, 0);
  EXPECT_EQ(picture, Bytes(picture.size(), 0xEE));
  EXPECT_TRUE(log.Contains("does not fit"));
}

// Without data the caller's buffer still holds the last picture: its length
// is reported and nothing is written, within the caller's capacity.
TEST(CX264CodecNewTest, DecodeWithoutData) {
  avs::CX264CodecNew decoder;
  OpenDecoder(decoder, {176, 144});
  Bytes picture(avs::RGB24Bytes(176, 144), 0xEE);
  std::int32_t length = -1;
  EXPECT_EQ(decoder.DeCodec(nullptr, 0, picture.data(), std::int32_t(picture.size()), &length, 0),
            1);
  EXPECT_EQ(length, 176 * 144 * 3);
  EXPECT_EQ(picture, Bytes(picture.size(), 0xEE));
  EXPECT_EQ(decoder.DeCodec(nullptr, 0, picture.data(), 100, &length, 0), 1);
  EXPECT_EQ(length, 0);
}

TEST(CX264CodecNewTest, EncodeRefusals) {
  videotest::CRecordingLog log;
  avs::CX264CodecNew encoder(log.Env());
  const Bytes frame = videotest::CameraFrame(176, 144, 0);
  Bytes out(frame.size());
  std::int32_t length = -1, key = -1;
  // No size yet.
  EXPECT_EQ(encoder.EnCodec(frame.data(), std::int32_t(frame.size()), out.data(),
                            std::int32_t(out.size()), &length, &key),
            0);
  OpenEncoder(encoder, {176, 144}, 15, 200);
  EXPECT_EQ(encoder.EnCodec(nullptr, 0, out.data(), std::int32_t(out.size()), &length, &key), 0);
  EXPECT_TRUE(log.Contains("编码失败 pBuffSource 为空"));
  // A frame shorter than the picture is not read past its end.
  EXPECT_EQ(encoder.EnCodec(frame.data(), std::int32_t(frame.size()) - 1, out.data(),
                            std::int32_t(out.size()), &length, &key),
            0);
  EXPECT_EQ(length, -1);
  EXPECT_EQ(Encode(encoder, frame).result, 1);
}

TEST(CX264CodecNewTest, ConfigureAndSetSizeRefuseUnusableSettings) {
  videotest::CRecordingLog log;
  avs::CX264CodecNew codec(log.Env());
  EXPECT_EQ(codec.Configure(176, 144, 0, 96), 0);
  EXPECT_EQ(codec.Configure(177, 144, 15, 96), 0);
  EXPECT_EQ(codec.Configure(0, 144, 15, 96), 0);
  EXPECT_EQ(codec.Configure(8192, 8192, 15, 96), 0);
  EXPECT_EQ(codec.SetSize(176, 145, 24), 0);
  EXPECT_EQ(codec.SetSize(-176, 144, 24), 0);
  EXPECT_EQ(codec.SetSize(65534, 65534, 24), 0);
  std::int32_t width = -1, height = -1;
  std::uint16_t depth = 0;
  codec.GetFormat(&width, &height, &depth);
  EXPECT_EQ(width, 0);
  EXPECT_EQ(height, 0);
  EXPECT_EQ(depth, 24);
}

TEST(CX264CodecNewTest, OpenAndCloseLifecycle) {
  videotest::CRecordingLog log;
  avs::CX264CodecNew codec(log.Env());
  EXPECT_EQ(codec.GetFlags(), avs::CCodec::kFlagX264New);
  EXPECT_EQ(codec.Open(1), 0) << "nothing configured";
  OpenEncoder(codec, {176, 144}, 15, 200);
  EXPECT_EQ(codec.Open(1), 0) << "already open";
  // Opening for decoding replaces both records.
  ASSERT_EQ(codec.Open(0), 1);
  EXPECT_EQ(codec.Encoder(), nullptr);
  ASSERT_NE(codec.Decoder(), nullptr);
  codec.Close();
  EXPECT_EQ(codec.Decoder(), nullptr);
  Bytes picture(avs::RGB24Bytes(176, 144));
  const std::vector<Bytes> stream = videotest::EncodeStream({.frames = 1});
  EXPECT_EQ(Decode(codec, stream[0], picture).result, 0);
  EXPECT_TRUE(log.Contains("DecodeH264 avcodec_decode_video2 解码失败 "));
}

TEST(CX264CodecNewTest, OptionsTextReachesTheEncoder) {
  avs::CX264CodecNew codec;
  ASSERT_EQ(codec.Configure(176, 144, 15, 200), 1);
  const std::string text = "keyint:30;input-res:320x240;no colon;" + std::string(600, 'x');
  codec.SetOptions(text.c_str(), ";");
  EXPECT_EQ(codec.Encoder()->mParam.i_keyint_max, 30);
  EXPECT_EQ(codec.Encoder()->mParam.i_width, 320);
  EXPECT_EQ(codec.SetOption("keyint", "45"), 1);
  EXPECT_EQ(codec.Encoder()->mParam.i_keyint_max, 45);
}

// Payload type 10 has no codec library behind it: it never opens.
TEST(CX264CodecTest, RefusesToOpen) {
  videotest::CRecordingLog log;
  avs::CX264Codec codec(log.Env());
  codec.SetVideoSize(176, 144, 24);
  EXPECT_EQ(codec.GetFlags(), avs::CCodec::kFlagCanConceal);
  EXPECT_EQ(codec.Open(0), 0);
  EXPECT_EQ(codec.Open(1), 0);
  Bytes data{1, 7, 0, 0, 1};
  Bytes out(64);
  std::int32_t length = -1;
  EXPECT_EQ(codec.DeCodec(data.data(), std::int32_t(data.size()), out.data(), 64, &length, 1), 0);
  EXPECT_EQ(length, 0);
  EXPECT_EQ(codec.EnCodec(data.data(), std::int32_t(data.size()), out.data(), 64, &length, nullptr),
            0);
  EXPECT_EQ(codec.GetFormat(nullptr, nullptr, nullptr), 0);
}

}  // namespace
