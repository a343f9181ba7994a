/*
 * Checks the x264 encoder wrapper through its C-style calls, which must come in order: configure,
 * then open, then encode. Each row of a settings table is configured and opened, and the parameter
 * record is compared both before and after opening. Synthetic camera pictures are converted from
 * RGB to I420 and encoded to check key-frame spacing and the time stamp. Further tests check that
 * refused calls leave the caller's buffers alone, and that option strings change the parameters
 * whether or not the encoder is open.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>

#include "avs/video/ColorConvert.h"
#include "avs/video/X264Encoder.h"
#include "tests/avs/video/VideoTestSupport.h"

namespace {

using videotest::Bytes;

// One mic's input settings (size, frame rate, rate in kbit/s) followed by the x264 values they
// must produce.
struct MicCase {
  const char* name;
  std::int32_t width, height, fps;
  std::uint32_t rateKbps;
  // What the encoder must run with.
  int vbvMaxKbps, vbvBufferKbit, keyIntervalMax;
  float maxRateFactor;
};

// The mic's settings map onto x264's as the table shows; 96 kbit/s mics
// encode at 85, and 160 kbit/s is where the quality floor moves from 33 to 30.
const MicCase kMics[] = {
    {"128x96 at 96", 128, 96, 15, 96, 85, 5, 60, 33.0f},
    {"176x144 at 159", 176, 144, 10, 159, 159, 15, 40, 33.0f},
    {"352x288 at 160", 352, 288, 15, 160, 160, 10, 60, 30.0f},
    {"264x216 at 95", 264, 216, 8, 95, 95, 11, 32, 33.0f},
    {"576x432 at 500", 576, 432, 25, 500, 500, 20, 100, 30.0f},
    {"one frame a second", 176, 144, 1, 64, 64, 64, 4, 33.0f},
};

// Each case is checked twice, once after configuring and once after opening, so any value that
// x264 changes while opening makes the test fail; the rate factor 23 and tolerance 0.1 are the
// same for every case.
void ExpectMicParameters(const x264_param_t& aParam, const MicCase& aCase) {
  EXPECT_EQ(aParam.i_threads, 1);
  EXPECT_EQ(aParam.i_width, aCase.width);
  EXPECT_EQ(aParam.i_height, aCase.height);
  // The mask strips flag bits such as X264_CSP_HIGH_DEPTH, so only the plane layout is compared.
  EXPECT_EQ(aParam.i_csp & X264_CSP_MASK, X264_CSP_I420);
  EXPECT_EQ(aParam.i_keyint_max, aCase.keyIntervalMax);
  EXPECT_EQ(aParam.rc.i_rc_method, X264_RC_CRF);
  EXPECT_FLOAT_EQ(aParam.rc.f_rf_constant, 23.0f);
  EXPECT_FLOAT_EQ(aParam.rc.f_rf_constant_max, aCase.maxRateFactor);
  EXPECT_FLOAT_EQ(aParam.rc.f_rate_tolerance, 0.1f);
  EXPECT_EQ(aParam.rc.i_vbv_max_bitrate, aCase.vbvMaxKbps);
  EXPECT_EQ(aParam.rc.i_vbv_buffer_size, aCase.vbvBufferKbit);
  EXPECT_EQ(aParam.i_fps_num, std::uint32_t(aCase.fps));
  EXPECT_EQ(aParam.i_fps_den, 1u);
  // From the zero-latency tune: each picture gives its frame at once.
  EXPECT_EQ(aParam.i_bframe, 0);
  EXPECT_EQ(aParam.rc.i_lookahead, 0);
}

TEST(X264EncoderTest, MicSettingsBecomeEncoderSettings) {
  for (const MicCase& c : kMics) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<avs::X264EncoderContext> encoder = avs::CreateX264Encoder();
    ASSERT_NE(encoder, nullptr);
    ASSERT_EQ(avs::ConfigX264Encoder(encoder.get(), c.width, c.height, c.fps, c.rateKbps), 1);
    EXPECT_EQ(encoder->mParam.i_log_level, X264_LOG_NONE);
    ExpectMicParameters(encoder->mParam, c);
    // x264 keeps them once open (the record then holds what x264 reports).
    ASSERT_EQ(avs::OpenX264Encoder(encoder.get()), 1);
    ExpectMicParameters(encoder->mParam, c);
  }
}

// Both values are refused, yet the expected line names only 0; the unchanged width shows that a
// refusal leaves the record as it was.
TEST(X264EncoderTest, FrameRateBelowOneIsRefused) {
  videotest::CRecordingLog log;
  std::unique_ptr<avs::X264EncoderContext> encoder = avs::CreateX264Encoder(log);
  const int defaultWidth = encoder->mParam.i_width;
  for (const int fps : {0, -15}) {
    EXPECT_EQ(avs::ConfigX264Encoder(encoder.get(), 176, 144, fps, 96), 0);
  }
  EXPECT_EQ(encoder->mParam.i_width, defaultWidth);
  EXPECT_TRUE(log.Contains("frame rate 0 refused"));
  EXPECT_EQ(avs::ConfigX264Encoder(nullptr, 176, 144, 15, 96), 0);
}

// At 15 frames a second a key frame comes at least every 60 frames, and the
// 90 kHz time stamp moves 6000 per frame.
TEST(X264EncoderTest, KeyFramesAndTimeStamps) {
  std::unique_ptr<avs::X264EncoderContext> encoder = avs::CreateX264Encoder();
  ASSERT_EQ(avs::ConfigX264Encoder(encoder.get(), 176, 144, 15, 200), 1);
  ASSERT_EQ(avs::OpenX264Encoder(encoder.get()), 1);
  // A second open on an open encoder is refused rather than reopening it.
  EXPECT_EQ(avs::OpenX264Encoder(encoder.get()), 0) << "already open";

  Bytes i420(avs::I420Bytes(176, 144));
  Bytes out(64 * 1024);
  std::vector<int> keyFrames;
  // Frames 0 to 60 inclusive make 61 pictures, one more than the interval of 60, so at least two
  // key frames must appear.
  for (int frame = 0; frame <= 60; ++frame) {
    const Bytes rgb = videotest::CameraFrame(176, 144, frame);
    ASSERT_TRUE(avs::ConvertRGB24ToI420(rgb.data(), i420.data(), 176, 144));
    std::int32_t length = 0;
    std::int32_t key = -1;
    ASSERT_EQ(avs::EncodeH264(encoder.get(), i420.data(), std::int32_t(i420.size()), out.data(),
                              std::int32_t(out.size()), &length, &key),
              1);
    ASSERT_GT(length, 0) << "zero latency: every picture gives its frame";
    // Annex B with start codes; a key frame carries an IDR slice (type 5).
    EXPECT_EQ((Bytes{out[0], out[1], out[2]}), (Bytes{0, 0, 0}));
    bool idr = false;
    // The bound i + 3 < length keeps out[i + 3] inside the frame while each start code's NAL type
    // is read.
    for (std::int32_t i = 0; i + 3 < length; ++i) {
      if (out[i] == 0 && out[i + 1] == 0 && out[i + 2] == 1 && (out[i + 3] & 0x1F) == 5) idr = true;
    }
    EXPECT_EQ(key == 1, idr) << "frame " << frame;
    if (key == 1) keyFrames.push_back(frame);
    // 90000 / 15 = 6000 ticks per picture, counted after each encode: frame 0 leaves 6000 and
    // frame 60 leaves 366000.
    EXPECT_EQ(encoder->muiTimeStamp, 6000u * (frame + 1));
  }
  ASSERT_GE(keyFrames.size(), 2u);
  EXPECT_EQ(keyFrames[0], 0);
  for (std::size_t i = 1; i < keyFrames.size(); ++i) {
    EXPECT_LE(keyFrames[i] - keyFrames[i - 1], 60);
  }
}

TEST(X264EncoderTest, RefusalsWriteNothing) {
  videotest::CRecordingLog log;
  std::unique_ptr<avs::X264EncoderContext> encoder = avs::CreateX264Encoder(log);
  ASSERT_EQ(avs::ConfigX264Encoder(encoder.get(), 128, 96, 15, 300), 1);
  // A flat grey picture of the exact configured size, so only the buffer size or the length causes
  // each refusal below.
  Bytes i420(avs::I420Bytes(128, 96), 128);
  Bytes out(16, 0xEE);
  std::int32_t length = -1;
  std::int32_t key = -1;
  // Not open yet.
  EXPECT_EQ(avs::EncodeH264(encoder.get(), i420.data(), std::int32_t(i420.size()), out.data(),
                            std::int32_t(out.size()), &length, &key),
            0);
  ASSERT_EQ(avs::OpenX264Encoder(encoder.get()), 1);
  // A key frame does not fit 16 bytes.
  EXPECT_EQ(avs::EncodeH264(encoder.get(), i420.data(), std::int32_t(i420.size()), out.data(),
                            std::int32_t(out.size()), &length, &key),
            0);
  EXPECT_TRUE(log.Contains("exceeds the 16-byte buffer"));
  // A picture shorter than the configured size.
  EXPECT_EQ(avs::EncodeH264(encoder.get(), i420.data(), std::int32_t(i420.size()) - 1, out.data(),
                            std::int32_t(out.size()), &length, &key),
            0);
  // None of the three refusals wrote to the output or set the length.
  EXPECT_EQ(out, Bytes(16, 0xEE));
  EXPECT_EQ(length, -1);
  EXPECT_EQ(avs::EncodeH264(nullptr, i420.data(), 1, out.data(), 16, &length, &key), 0);
}

TEST(X264EncoderTest, OptionsReachTheParameters) {
  videotest::CRecordingLog log;
  std::unique_ptr<avs::X264EncoderContext> encoder = avs::CreateX264Encoder(log);
  ASSERT_EQ(avs::ConfigX264Encoder(encoder.get(), 176, 144, 15, 200), 1);
  // One option sets both dimensions.
  EXPECT_EQ(avs::SetX264Option(encoder.get(), "input-res", "320x240"), 1);
  EXPECT_EQ(encoder->mParam.i_width, 320);
  EXPECT_EQ(encoder->mParam.i_height, 240);
  EXPECT_EQ(avs::SetX264Option(encoder.get(), "keyint", "30"), 1);
  EXPECT_EQ(encoder->mParam.i_keyint_max, 30);
  EXPECT_EQ(avs::SetX264Option(encoder.get(), "no-such-option", "1"), 0);
  EXPECT_TRUE(log.Contains("x264 refuses no-such-option=1"));
  // An open encoder takes a change at once.
  ASSERT_EQ(avs::OpenX264Encoder(encoder.get()), 1);
  // The new rate factor shows in the record straight after the call, with no reopen.
  EXPECT_EQ(avs::SetX264Option(encoder.get(), "crf", "28"), 1);
  EXPECT_FLOAT_EQ(encoder->mParam.rc.f_rf_constant, 28.0f);
}

}  // namespace
