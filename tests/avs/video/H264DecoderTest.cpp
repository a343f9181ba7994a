#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <random>

#include "avs/video/ColorConvert.h"
#include "avs/video/H264Decoder.h"
#include "tests/avs/video/H264TestStreams.h"
#include "tests/avs/video/VideoTestSupport.h"

namespace {

using videotest::Bytes;

std::unique_ptr<avs::H264DecoderContext> OpenDecoder(avs::ILogSink& aLog) {
  std::unique_ptr<avs::H264DecoderContext> decoder = avs::CreateH264Decoder(aLog);
  EXPECT_NE(decoder, nullptr);
  EXPECT_EQ(avs::OpenH264Decoder(decoder.get()), 1);
  return decoder;
}

struct Result {
  std::int32_t result = -1;
  std::int32_t copied = -1;
};

Result Decode(avs::H264DecoderContext* apDecoder, const Bytes& aFrame, Bytes& aOut) {
  Result r;
  r.result = avs::DecodeH264(apDecoder, aFrame.data(), std::int32_t(aFrame.size()), aOut.data(),
                             std::int32_t(aOut.size()), &r.copied);
  return r;
}

TEST(H264DecoderTest, StartsAt352x288AndTakesTheStreamsSize) {
  videotest::CRecordingLog log;
  std::unique_ptr<avs::H264DecoderContext> decoder = OpenDecoder(log);
  std::int32_t width = 0, height = 0;
  ASSERT_EQ(avs::GetH264DecoderSize(decoder.get(), &width, &height), 1);
  EXPECT_EQ(width, 352);
  EXPECT_EQ(height, 288);
  EXPECT_EQ(decoder->mLineSizes[1], 176u);
  EXPECT_EQ(decoder->mPlaneSizes[1], 352u * 288 / 4);

  const std::vector<Bytes> stream = videotest::EncodeStream({.width = 176, .height = 144});
  ASSERT_EQ(stream.size(), 3u);
  Bytes out(avs::I420Bytes(176, 144));
  for (const Bytes& frame : stream) {
    const Result r = Decode(decoder.get(), frame, out);
    EXPECT_EQ(r.result, 1);
    EXPECT_EQ(r.copied, std::int32_t(out.size()));
  }
  ASSERT_EQ(avs::GetH264DecoderSize(decoder.get(), &width, &height), 1);
  EXPECT_EQ(width, 176);
  EXPECT_EQ(height, 144);
  EXPECT_EQ(decoder->mLineSizes[0], 176u);
  EXPECT_EQ(decoder->mLineSizes[2], 88u);
  EXPECT_EQ(decoder->mPlaneSizes[0], 176u * 144);
  EXPECT_EQ(decoder->mPlaneSizes[2], 176u * 144 / 4);
  EXPECT_EQ(avs::GetH264DecoderSize(nullptr, &width, &height), 0);

  // The picture in place holds what was copied out.
  avs::I420Planes planes;
  ASSERT_EQ(avs::GetH264DecoderPicture(decoder.get(), &planes), 1);
  ASSERT_GE(planes.miStrideY, 176);
  ASSERT_GE(planes.miStrideV, 88);
  for (int row = 0; row < 144; ++row) {
    ASSERT_TRUE(std::equal(out.begin() + row * 176, out.begin() + (row + 1) * 176,
                           planes.mpY + row * planes.miStrideY));
  }
  const std::uint8_t* outV = out.data() + 176 * 144 * 5 / 4;
  for (int row = 0; row < 72; ++row) {
    ASSERT_TRUE(
        std::equal(outV + row * 88, outV + (row + 1) * 88, planes.mpV + row * planes.miStrideV));
  }
}

// The old decoder zeroed 16 bytes after the caller's data; the input must
// come through untouched, bytes beyond it included.
TEST(H264DecoderTest, NeverWritesPastTheInput) {
  videotest::CRecordingLog log;
  std::unique_ptr<avs::H264DecoderContext> decoder = OpenDecoder(log);
  const std::vector<Bytes> stream = videotest::EncodeStream({});
  Bytes held = stream[0];
  const std::size_t length = held.size();
  held.resize(length + 64, 0xAB);
  const Bytes before = held;
  Bytes out(avs::I420Bytes(176, 144));
  std::int32_t copied = 0;
  EXPECT_EQ(avs::DecodeH264(decoder.get(), held.data(), std::int32_t(length), out.data(),
                            std::int32_t(out.size()), &copied),
            1);
  EXPECT_EQ(held, before);
}

// A picture that does not fit the caller's buffer is decoded (the record
// learns its size) but not copied.
TEST(H264DecoderTest, PictureLargerThanTheBufferIsNotCopied) {
  videotest::CRecordingLog log;
  std::unique_ptr<avs::H264DecoderContext> decoder = OpenDecoder(log);
  const std::vector<Bytes> stream =
      videotest::EncodeStream({.width = 352, .height = 288, .frames = 1});
  Bytes out(avs::I420Bytes(352, 288) - 1, 0xEE);
  const Result r = Decode(decoder.get(), stream[0], out);
  EXPECT_EQ(r.result, 1);
  EXPECT_EQ(r.copied, 0);
  EXPECT_EQ(out, Bytes(out.size(), 0xEE));
}

// Joining a stream between key frames: parameter sets alone are refused
// as data without a frame, and a frame whose references were never seen
// gives no picture. Neither upsets the decoder for the key frame after them.
TEST(H264DecoderTest, NoPictureBeforeTheFirstKeyFrame) {
  videotest::CRecordingLog log;
  std::unique_ptr<avs::H264DecoderContext> decoder = OpenDecoder(log);
  const std::vector<Bytes> stream = videotest::EncodeStream({.frames = 2});
  Bytes parameterSets;
  for (const Bytes& nal : videotest::SplitNals(stream[0])) {
    const int type = videotest::NalType(nal);
    if (type == 7 || type == 8) parameterSets.insert(parameterSets.end(), nal.begin(), nal.end());
  }
  ASSERT_FALSE(parameterSets.empty());
  Bytes out(avs::I420Bytes(176, 144), 0xEE);
  Result r = Decode(decoder.get(), parameterSets, out);
  EXPECT_EQ(r.result, 0);
  EXPECT_EQ(r.copied, 0);
  EXPECT_TRUE(log.Contains("DecodeH264 avcodec_send_packet"))
      << ::testing::PrintToString(log.Lines());

  r = Decode(decoder.get(), stream[1], out);
  EXPECT_EQ(r.result, 0);
  EXPECT_EQ(r.copied, 0);
  EXPECT_TRUE(log.Contains("DecodeH264 avcodec_decode_video2 解码失败 got_picture为空"))
      << ::testing::PrintToString(log.Lines());
  EXPECT_EQ(out, Bytes(out.size(), 0xEE));
  avs::I420Planes planes;
  EXPECT_EQ(avs::GetH264DecoderPicture(decoder.get(), &planes), 0);

  EXPECT_EQ(Decode(decoder.get(), stream[0], out).result, 1);
  EXPECT_EQ(avs::GetH264DecoderPicture(decoder.get(), &planes), 1);
}

// Pictures the rest of the engine cannot take are dropped with a line, never
// copied: other chroma layouts, other bit depths, and sizes beyond the limit.
TEST(H264DecoderTest, UnusablePicturesAreDropped) {
  struct Case {
    const char* name;
    videotest::StreamSpec spec;
    const char* line;
  };
  const Case cases[] = {
      {"4:4:4", {.csp = X264_CSP_I444, .frames = 1}, "pixel format"},
      {"10-bit 4:2:0", {.bitDepth = 10, .frames = 1}, "pixel format"},
      // Just over the limit: FFmpeg is told the limit and refuses the frame.
      {"too large", {.width = 1922, .height = 1088, .frames = 1}, "DecodeH264"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<Bytes> stream = videotest::EncodeStream(c.spec);
    ASSERT_EQ(stream.size(), 1u) << "x264 refused the test stream";
    videotest::CRecordingLog log;
    std::unique_ptr<avs::H264DecoderContext> decoder = OpenDecoder(log);
    Bytes out(3 * 1922 * 1088, 0xEE);
    const Result r = Decode(decoder.get(), stream[0], out);
    EXPECT_EQ(r.result, 0);
    EXPECT_EQ(r.copied, 0);
    EXPECT_EQ(out[0], 0xEE);
    EXPECT_TRUE(log.Contains(c.line));
    std::int32_t width = 0, height = 0;
    avs::GetH264DecoderSize(decoder.get(), &width, &height);
    EXPECT_EQ(width, 352) << "a dropped picture does not change the size";
  }
}

// Damaged frames either decode to a picture or are dropped; neither writes
// past the output (the sanitizer build checks the bounds) and the decoder
// keeps going.
TEST(H264DecoderTest, DamagedFramesAreHandled) {
  videotest::CRecordingLog log;
  std::unique_ptr<avs::H264DecoderContext> decoder = OpenDecoder(log);
  const std::vector<Bytes> stream = videotest::EncodeStream({.frames = 2});
  std::mt19937 random(7);
  std::vector<Bytes> damaged;
  damaged.push_back(
      Bytes(stream[0].begin(), stream[0].begin() + std::ptrdiff_t(stream[0].size() / 2)));
  damaged.push_back(Bytes{0, 0, 1});
  damaged.push_back(Bytes{0x65});
  Bytes noise(2000);
  for (std::uint8_t& b : noise) b = std::uint8_t(random());
  damaged.push_back(noise);
  for (int i = 0; i < 20; ++i) {
    Bytes flipped = stream[i % 2];
    flipped[random() % flipped.size()] ^= std::uint8_t(1u << (random() % 8));
    damaged.push_back(flipped);
  }
  Bytes out(avs::I420Bytes(176, 144));
  for (const Bytes& frame : damaged) {
    const Result r = Decode(decoder.get(), frame, out);
    EXPECT_TRUE(r.result == 0 || r.result == 1);
  }
  // Empty input is refused before FFmpeg sees it: an empty packet would end
  // the stream for good.
  std::int32_t copied = -1;
  EXPECT_EQ(
      avs::DecodeH264(decoder.get(), nullptr, 10, out.data(), std::int32_t(out.size()), &copied),
      0);
  EXPECT_EQ(
      avs::DecodeH264(decoder.get(), out.data(), 0, out.data(), std::int32_t(out.size()), &copied),
      0);
  EXPECT_EQ(copied, 0);
  // A clean key frame still decodes.
  EXPECT_EQ(Decode(decoder.get(), stream[0], out).result, 1);
}

// Several frames in one packet: the newest picture is kept and the decoder
// takes the next packet.
TEST(H264DecoderTest, PacketWithSeveralFrames) {
  videotest::CRecordingLog log;
  std::unique_ptr<avs::H264DecoderContext> decoder = OpenDecoder(log);
  const std::vector<Bytes> stream = videotest::EncodeStream({.frames = 4});
  Bytes both = stream[0];
  both.insert(both.end(), stream[1].begin(), stream[1].end());
  Bytes out(avs::I420Bytes(176, 144));
  EXPECT_EQ(Decode(decoder.get(), both, out).result, 1);
  EXPECT_EQ(Decode(decoder.get(), stream[2], out).result, 1);
  EXPECT_EQ(Decode(decoder.get(), stream[3], out).result, 1);
}

TEST(H264DecoderTest, ClosedOrMissingDecoder) {
  videotest::CRecordingLog log;
  Bytes out(16);
  std::int32_t copied = -1;
  EXPECT_EQ(avs::DecodeH264(nullptr, out.data(), 4, out.data(), 16, &copied), 0);
  EXPECT_EQ(copied, 0);
  std::unique_ptr<avs::H264DecoderContext> decoder = OpenDecoder(log);
  avs::CloseH264Decoder(decoder.get());
  EXPECT_EQ(avs::DecodeH264(decoder.get(), out.data(), 4, out.data(), 16, &copied), 0);
  EXPECT_TRUE(log.Contains("the decoder is not open"));
  EXPECT_EQ(avs::OpenH264Decoder(decoder.get()), 0);
}

}  // namespace
