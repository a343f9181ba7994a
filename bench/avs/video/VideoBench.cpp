// Speed of the video path, each as a ratio against a library doing the same
// work on the same input in the same run:
//   - RGB24 → I420 and back, and the scaler, against libswscale;
//   - the x264 and FFmpeg wrappers against bare x264 and bare FFmpeg, both on
//     I420 (the wrapper alone) and on RGB24 (the whole codec against the
//     library plus libswscale's conversion).
// Above 1 means slower than the anchor.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

// x264.h needs the fixed-width integer types declared first.
#include <x264.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
#include <libswscale/swscale.h>
}

#include "avs/video/CImageScaler.h"
#include "avs/video/CX264CodecNew.h"
#include "avs/video/ColorConvert.h"
#include "avs/video/H264Decoder.h"
#include "avs/video/X264Encoder.h"
#include "bench/RatioReporter.h"
#include "tests/avs/video/VideoTestSupport.h"

namespace {

using videotest::Bytes;

constexpr int kFrames = 30;
// The codec runs at a mic's common settings.
constexpr int kCodecWidth = 352;
constexpr int kCodecHeight = 288;
constexpr int kFps = 15;
constexpr int kRateKbps = 300;

struct Frames {
  std::vector<Bytes> mRgb;
  std::vector<Bytes> mI420;
};

const Frames& FramesOf(int aiWidth, int aiHeight) {
  static std::vector<std::pair<std::pair<int, int>, std::unique_ptr<Frames>>> cache;
  for (const auto& [size, frames] : cache) {
    if (size == std::make_pair(aiWidth, aiHeight)) return *frames;
  }
  auto frames = std::make_unique<Frames>();
  for (int i = 0; i < kFrames; ++i) {
    frames->mRgb.push_back(videotest::CameraFrame(aiWidth, aiHeight, i));
    Bytes i420(avs::I420Bytes(aiWidth, aiHeight));
    avs::ConvertRGB24ToI420(frames->mRgb.back().data(), i420.data(), aiWidth, aiHeight);
    frames->mI420.push_back(std::move(i420));
  }
  cache.emplace_back(std::make_pair(aiWidth, aiHeight), std::move(frames));
  return *cache.back().second;
}

// libswscale reading bottom-up RGB24 (negative stride from the last row).
struct SwsRgbToI420 {
  SwsRgbToI420(int aiWidth, int aiHeight, int aiFlags) : miWidth(aiWidth), miHeight(aiHeight) {
    mpContext = sws_getContext(aiWidth, aiHeight, AV_PIX_FMT_RGB24, aiWidth, aiHeight,
                               AV_PIX_FMT_YUV420P, aiFlags, nullptr, nullptr, nullptr);
  }
  ~SwsRgbToI420() { sws_freeContext(mpContext); }
  void Run(const std::uint8_t* apRgb, std::uint8_t* apI420) const {
    const std::uint8_t* src[1] = {apRgb + std::size_t(miHeight - 1) * miWidth * 3};
    const int srcStride[1] = {-miWidth * 3};
    std::uint8_t* dst[3] = {apI420, apI420 + miWidth * miHeight,
                            apI420 + miWidth * miHeight + miWidth * miHeight / 4};
    const int dstStride[3] = {miWidth, miWidth / 2, miWidth / 2};
    sws_scale(mpContext, src, srcStride, 0, miHeight, dst, dstStride);
  }
  int miWidth, miHeight;
  SwsContext* mpContext;
};

// I420 (or a decoded picture's planes) to bottom-up RGB24.
struct SwsI420ToRgb {
  SwsI420ToRgb(int aiWidth, int aiHeight) : miWidth(aiWidth), miHeight(aiHeight) {
    mpContext = sws_getContext(aiWidth, aiHeight, AV_PIX_FMT_YUV420P, aiWidth, aiHeight,
                               AV_PIX_FMT_RGB24, SWS_BILINEAR, nullptr, nullptr, nullptr);
  }
  ~SwsI420ToRgb() { sws_freeContext(mpContext); }
  void Run(const std::uint8_t* const aPlanes[3], const int aStrides[3], std::uint8_t* apRgb) const {
    std::uint8_t* dst[1] = {apRgb + std::size_t(miHeight - 1) * miWidth * 3};
    const int dstStride[1] = {-miWidth * 3};
    sws_scale(mpContext, aPlanes, aStrides, 0, miHeight, dst, dstStride);
  }
  int miWidth, miHeight;
  SwsContext* mpContext;
};

// ---- Colour conversion -------------------------------------------------

void BM_RGB24ToI420_Ours(benchmark::State& aState) {
  const int width = int(aState.range(0)), height = int(aState.range(1));
  const Frames& frames = FramesOf(width, height);
  Bytes out(avs::I420Bytes(width, height));
  int i = 0;
  for (auto _ : aState) {
    avs::ConvertRGB24ToI420(frames.mRgb[i++ % kFrames].data(), out.data(), width, height);
    benchmark::DoNotOptimize(out.data());
  }
}

void RGB24ToI420WithSwscale(benchmark::State& aState, int aiFlags) {
  const int width = int(aState.range(0)), height = int(aState.range(1));
  const Frames& frames = FramesOf(width, height);
  const SwsRgbToI420 sws(width, height, aiFlags);
  Bytes out(avs::I420Bytes(width, height));
  int i = 0;
  for (auto _ : aState) {
    sws.Run(frames.mRgb[i++ % kFrames].data(), out.data());
    benchmark::DoNotOptimize(out.data());
  }
}
void BM_RGB24ToI420_SwscaleBilinear(benchmark::State& s) {
  RGB24ToI420WithSwscale(s, SWS_BILINEAR);
}
void BM_RGB24ToI420_SwscalePoint(benchmark::State& s) { RGB24ToI420WithSwscale(s, SWS_POINT); }

void BM_I420ToRGB24_Ours(benchmark::State& aState) {
  const int width = int(aState.range(0)), height = int(aState.range(1));
  const Frames& frames = FramesOf(width, height);
  Bytes out(avs::RGB24Bytes(width, height));
  int i = 0;
  for (auto _ : aState) {
    avs::ConvertI420ToRGB24(frames.mI420[i++ % kFrames].data(), out.data(), width, height);
    benchmark::DoNotOptimize(out.data());
  }
}

void BM_I420ToRGB24_Swscale(benchmark::State& aState) {
  const int width = int(aState.range(0)), height = int(aState.range(1));
  const Frames& frames = FramesOf(width, height);
  const SwsI420ToRgb sws(width, height);
  Bytes out(avs::RGB24Bytes(width, height));
  const int strides[3] = {width, width / 2, width / 2};
  int i = 0;
  for (auto _ : aState) {
    const std::uint8_t* in = frames.mI420[i++ % kFrames].data();
    const std::uint8_t* planes[3] = {in, in + width * height, in + width * height * 5 / 4};
    sws.Run(planes, strides, out.data());
    benchmark::DoNotOptimize(out.data());
  }
}

#define QV_CONVERSION_SIZES ->Args({352, 288})->Args({640, 480})
BENCHMARK(BM_RGB24ToI420_Ours) QV_CONVERSION_SIZES;
BENCHMARK(BM_RGB24ToI420_SwscaleBilinear) QV_CONVERSION_SIZES;
BENCHMARK(BM_RGB24ToI420_SwscalePoint) QV_CONVERSION_SIZES;
BENCHMARK(BM_I420ToRGB24_Ours) QV_CONVERSION_SIZES;
BENCHMARK(BM_I420ToRGB24_Swscale) QV_CONVERSION_SIZES;

// ---- Scaler: a 640 × 480 camera frame to the 352 × 288 of a mic -----------

void BM_ScaleCamera_Ours(benchmark::State& aState) {
  const Frames& frames = FramesOf(640, 480);
  avs::CImageScaler scaler;
  Bytes out(avs::RGB24Bytes(kCodecWidth, kCodecHeight));
  int i = 0;
  for (auto _ : aState) {
    scaler.Scale(frames.mRgb[i++ % kFrames].data(), 640, 480, out.data(), kCodecWidth, kCodecHeight,
                 avs::CImageScaler::kFormatRGB24);
    benchmark::DoNotOptimize(out.data());
  }
}
BENCHMARK(BM_ScaleCamera_Ours);

void BM_ScaleCamera_SwscaleBilinear(benchmark::State& aState) {
  const Frames& frames = FramesOf(640, 480);
  SwsContext* sws = sws_getContext(640, 480, AV_PIX_FMT_RGB24, kCodecWidth, kCodecHeight,
                                   AV_PIX_FMT_RGB24, SWS_BILINEAR, nullptr, nullptr, nullptr);
  Bytes out(avs::RGB24Bytes(kCodecWidth, kCodecHeight));
  const int srcStride[1] = {640 * 3};
  const int dstStride[1] = {kCodecWidth * 3};
  int i = 0;
  for (auto _ : aState) {
    const std::uint8_t* src[1] = {frames.mRgb[i++ % kFrames].data()};
    std::uint8_t* dst[1] = {out.data()};
    sws_scale(sws, src, srcStride, 0, 480, dst, dstStride);
    benchmark::DoNotOptimize(out.data());
  }
  sws_freeContext(sws);
}
BENCHMARK(BM_ScaleCamera_SwscaleBilinear);

// ---- Encoding ------------------------------------------------------------

// The mic's encoder settings, written out against x264 directly.
x264_t* OpenBareX264() {
  x264_param_t param;
  x264_param_default_preset(&param, "veryfast", "animation+zerolatency");
  param.i_threads = 1;
  param.i_width = kCodecWidth;
  param.i_height = kCodecHeight;
  param.i_csp = X264_CSP_I420;
  param.i_keyint_max = 4 * kFps;
  param.i_log_level = X264_LOG_NONE;
  param.rc.i_rc_method = X264_RC_CRF;
  param.rc.f_rf_constant = 23;
  param.rc.f_rf_constant_max = 30;
  param.rc.f_rate_tolerance = 0.1f;
  param.rc.i_vbv_max_bitrate = kRateKbps;
  param.rc.i_vbv_buffer_size = kRateKbps / kFps;
  param.i_fps_num = kFps;
  param.i_fps_den = 1;
  return x264_encoder_open(&param);
}

std::size_t BareEncode(x264_t* apEncoder, std::uint8_t* apI420, std::int64_t aiPts, Bytes& aOut) {
  x264_picture_t picture;
  x264_picture_init(&picture);
  picture.img.i_csp = X264_CSP_I420;
  picture.img.i_plane = 3;
  picture.img.i_stride[0] = kCodecWidth;
  picture.img.i_stride[1] = picture.img.i_stride[2] = kCodecWidth / 2;
  picture.img.plane[0] = apI420;
  picture.img.plane[1] = apI420 + kCodecWidth * kCodecHeight;
  picture.img.plane[2] = apI420 + kCodecWidth * kCodecHeight * 5 / 4;
  picture.i_pts = aiPts;
  x264_nal_t* nals = nullptr;
  int count = 0;
  x264_picture_t coded;
  x264_encoder_encode(apEncoder, &nals, &count, &picture, &coded);
  std::size_t at = 0;
  for (int n = 0; n < count; ++n) {
    std::memcpy(aOut.data() + at, nals[n].p_payload, std::size_t(nals[n].i_payload));
    at += std::size_t(nals[n].i_payload);
  }
  return at;
}

void BM_EncodeI420_Wrapper(benchmark::State& aState) {
  const Frames& frames = FramesOf(kCodecWidth, kCodecHeight);
  std::vector<Bytes> pictures = frames.mI420;
  std::unique_ptr<avs::X264EncoderContext> encoder = avs::CreateX264Encoder();
  avs::ConfigX264Encoder(encoder.get(), kCodecWidth, kCodecHeight, kFps, kRateKbps);
  avs::OpenX264Encoder(encoder.get());
  Bytes out(avs::RGB24Bytes(kCodecWidth, kCodecHeight));
  std::int32_t length = 0, key = 0;
  int i = 0;
  for (auto _ : aState) {
    const Bytes& picture = pictures[i++ % kFrames];
    avs::EncodeH264(encoder.get(), picture.data(), std::int32_t(picture.size()), out.data(),
                    std::int32_t(out.size()), &length, &key);
    benchmark::DoNotOptimize(length);
  }
}

void BM_EncodeI420_BareX264(benchmark::State& aState) {
  std::vector<Bytes> pictures = FramesOf(kCodecWidth, kCodecHeight).mI420;
  x264_t* encoder = OpenBareX264();
  Bytes out(avs::RGB24Bytes(kCodecWidth, kCodecHeight));
  std::int64_t pts = 0;
  int i = 0;
  for (auto _ : aState) {
    benchmark::DoNotOptimize(BareEncode(encoder, pictures[i++ % kFrames].data(), pts, out));
    pts += 90000 / kFps;
  }
  x264_encoder_close(encoder);
}

void BM_EncodeRGB24_Codec(benchmark::State& aState) {
  const Frames& frames = FramesOf(kCodecWidth, kCodecHeight);
  avs::CX264CodecNew codec;
  codec.Configure(kCodecWidth, kCodecHeight, kFps, kRateKbps);
  codec.SetSize(kCodecWidth, kCodecHeight, 24);
  codec.Open(1);
  Bytes out(avs::RGB24Bytes(kCodecWidth, kCodecHeight));
  std::int32_t length = 0, key = 0;
  int i = 0;
  for (auto _ : aState) {
    const Bytes& frame = frames.mRgb[i++ % kFrames];
    codec.EnCodec(frame.data(), std::int32_t(frame.size()), out.data(), std::int32_t(out.size()),
                  &length, &key);
    benchmark::DoNotOptimize(length);
  }
}

void BM_EncodeRGB24_SwscaleX264(benchmark::State& aState) {
  const Frames& frames = FramesOf(kCodecWidth, kCodecHeight);
  const SwsRgbToI420 sws(kCodecWidth, kCodecHeight, SWS_BILINEAR);
  x264_t* encoder = OpenBareX264();
  Bytes picture(avs::I420Bytes(kCodecWidth, kCodecHeight));
  Bytes out(avs::RGB24Bytes(kCodecWidth, kCodecHeight));
  std::int64_t pts = 0;
  int i = 0;
  for (auto _ : aState) {
    sws.Run(frames.mRgb[i++ % kFrames].data(), picture.data());
    benchmark::DoNotOptimize(BareEncode(encoder, picture.data(), pts, out));
    pts += 90000 / kFps;
  }
  x264_encoder_close(encoder);
}

#define QV_CODEC_RUN ->Unit(benchmark::kMicrosecond)->MinTime(2.0)
BENCHMARK(BM_EncodeI420_Wrapper) QV_CODEC_RUN;
BENCHMARK(BM_EncodeI420_BareX264) QV_CODEC_RUN;
BENCHMARK(BM_EncodeRGB24_Codec) QV_CODEC_RUN;
BENCHMARK(BM_EncodeRGB24_SwscaleX264) QV_CODEC_RUN;

// ---- Decoding ------------------------------------------------------------

// kFrames coded frames of the camera sequence, starting with a key frame.
const std::vector<Bytes>& CodedStream() {
  static const std::vector<Bytes> stream = [] {
    std::vector<Bytes> coded;
    std::vector<Bytes> pictures = FramesOf(kCodecWidth, kCodecHeight).mI420;
    x264_t* encoder = OpenBareX264();
    Bytes out(avs::RGB24Bytes(kCodecWidth, kCodecHeight));
    for (int i = 0; i < kFrames; ++i) {
      const std::size_t length = BareEncode(encoder, pictures[i].data(), i, out);
      coded.emplace_back(out.begin(), out.begin() + std::ptrdiff_t(length));
    }
    x264_encoder_close(encoder);
    return coded;
  }();
  return stream;
}

// Bare FFmpeg: the frame in a padded buffer of its own, send and receive.
struct BareDecoder {
  BareDecoder() {
    mpContext = avcodec_alloc_context3(avcodec_find_decoder(AV_CODEC_ID_H264));
    avcodec_open2(mpContext, avcodec_find_decoder(AV_CODEC_ID_H264), nullptr);
    mpFrame = av_frame_alloc();
    mpPacket = av_packet_alloc();
    for (const Bytes& frame : CodedStream()) {
      Bytes padded(frame);
      padded.resize(frame.size() + AV_INPUT_BUFFER_PADDING_SIZE, 0);
      mPadded.push_back(std::move(padded));
    }
  }
  ~BareDecoder() {
    av_packet_free(&mpPacket);
    av_frame_free(&mpFrame);
    avcodec_free_context(&mpContext);
  }
  bool Decode(int aiIndex) {
    mpPacket->data = mPadded[aiIndex].data();
    mpPacket->size = int(CodedStream()[aiIndex].size());
    if (avcodec_send_packet(mpContext, mpPacket) < 0) return false;
    return avcodec_receive_frame(mpContext, mpFrame) == 0;
  }
  AVCodecContext* mpContext;
  AVFrame* mpFrame;
  AVPacket* mpPacket;
  std::vector<Bytes> mPadded;
};

void BM_DecodeI420_Wrapper(benchmark::State& aState) {
  const std::vector<Bytes>& stream = CodedStream();
  std::unique_ptr<avs::H264DecoderContext> decoder = avs::CreateH264Decoder();
  avs::OpenH264Decoder(decoder.get());
  Bytes out(avs::I420Bytes(kCodecWidth, kCodecHeight));
  std::int32_t copied = 0;
  int i = 0;
  for (auto _ : aState) {
    const Bytes& frame = stream[i++ % kFrames];
    avs::DecodeH264(decoder.get(), frame.data(), std::int32_t(frame.size()), out.data(),
                    std::int32_t(out.size()), &copied);
    benchmark::DoNotOptimize(copied);
  }
}

void BM_DecodeI420_BareFFmpeg(benchmark::State& aState) {
  BareDecoder decoder;
  int i = 0;
  for (auto _ : aState) {
    benchmark::DoNotOptimize(decoder.Decode(i++ % kFrames));
  }
}

void BM_DecodeRGB24_Codec(benchmark::State& aState) {
  const std::vector<Bytes>& stream = CodedStream();
  avs::CX264CodecNew codec;
  codec.SetSize(kCodecWidth, kCodecHeight, 24);
  codec.Open(0);
  Bytes out(avs::RGB24Bytes(kCodecWidth, kCodecHeight) + 10);
  std::int32_t length = 0;
  int i = 0;
  for (auto _ : aState) {
    const Bytes& frame = stream[i++ % kFrames];
    codec.DeCodec(frame.data(), std::int32_t(frame.size()), out.data(), std::int32_t(out.size()),
                  &length, 1);
    benchmark::DoNotOptimize(length);
  }
}

void BM_DecodeRGB24_FFmpegSwscale(benchmark::State& aState) {
  BareDecoder decoder;
  const SwsI420ToRgb sws(kCodecWidth, kCodecHeight);
  Bytes out(avs::RGB24Bytes(kCodecWidth, kCodecHeight));
  int i = 0;
  for (auto _ : aState) {
    if (decoder.Decode(i++ % kFrames)) {
      sws.Run(decoder.mpFrame->data, decoder.mpFrame->linesize, out.data());
    }
    benchmark::DoNotOptimize(out.data());
  }
}

BENCHMARK(BM_DecodeI420_Wrapper) QV_CODEC_RUN;
BENCHMARK(BM_DecodeI420_BareFFmpeg) QV_CODEC_RUN;
BENCHMARK(BM_DecodeRGB24_Codec) QV_CODEC_RUN;
BENCHMARK(BM_DecodeRGB24_FFmpegSwscale) QV_CODEC_RUN;

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  CRatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  for (const char* size : {"352/288", "640/480"}) {
    const std::string ours = std::string("BM_RGB24ToI420_Ours/") + size;
    reporter.PrintRatio(ours, std::string("BM_RGB24ToI420_SwscaleBilinear/") + size);
    reporter.PrintRatio(ours, std::string("BM_RGB24ToI420_SwscalePoint/") + size);
    reporter.PrintRatio(std::string("BM_I420ToRGB24_Ours/") + size,
                        std::string("BM_I420ToRGB24_Swscale/") + size);
  }
  reporter.PrintRatio("BM_ScaleCamera_Ours", "BM_ScaleCamera_SwscaleBilinear");
  reporter.PrintRatio("BM_EncodeI420_Wrapper/min_time:2.000",
                      "BM_EncodeI420_BareX264/min_time:2.000");
  reporter.PrintRatio("BM_EncodeRGB24_Codec/min_time:2.000",
                      "BM_EncodeRGB24_SwscaleX264/min_time:2.000");
  reporter.PrintRatio("BM_DecodeI420_Wrapper/min_time:2.000",
                      "BM_DecodeI420_BareFFmpeg/min_time:2.000");
  reporter.PrintRatio("BM_DecodeRGB24_Codec/min_time:2.000",
                      "BM_DecodeRGB24_FFmpegSwscale/min_time:2.000");
  benchmark::Shutdown();
  return 0;
}
