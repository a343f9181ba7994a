// Speed of the video path, each as a ratio against a library doing the same
// work on the same input in the same run:
//   - RGB24 → I420 and back, and the scaler, against libswscale;
//   - the x264 and FFmpeg wrappers against bare x264 and bare FFmpeg, both on
//     I420 (the wrapper alone) and on RGB24 (the whole codec against the
//     library plus libswscale's conversion).
// Above 1 means slower than the anchor.
//
// Each pair runs interleaved, frame by frame (bench/PairedRun.h).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

// x264.h needs the fixed-width integer types declared first.
#include <x264.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
#include <libavutil/imgutils.h>
#include <libswscale/swscale.h>
}

#include "avs/video/CImageScaler.h"
#include "avs/video/CX264CodecNew.h"
#include "avs/video/ColorConvert.h"
#include "avs/video/ColorConvertPaths.h"
#include "avs/video/H264Decoder.h"
#include "avs/video/X264Encoder.h"
#include "bench/PairedRun.h"
#include "tests/avs/video/VideoTestSupport.h"

namespace {

using videotest::Bytes;

// Each paired run is handed this many frame indices, and CodedStream encodes the same number of
// frames, so the decode benchmarks replay exactly the frames the encode benchmarks see.
constexpr int kFrames = 30;
// The codec runs at a mic's common settings.
constexpr int kCodecWidth = 352;
constexpr int kCodecHeight = 288;
// The frame rate feeds the bare encoder's key-frame interval (4 × 15 = 60 frames), its VBV buffer
// (300 / 15 = 20 kbit) and the pts step in the encode benchmarks (90000 / 15 = 6000 per frame).
constexpr int kFps = 15;
constexpr int kRateKbps = 300;

// The two vectors are index-aligned: mI420[i] is mRgb[i] run through the engine's own
// RGB24-to-I420 conversion, so every I420 benchmark, libswscale side included, reads the engine's
// conversion output.
struct Frames {
  std::vector<Bytes> mRgb;
  std::vector<Bytes> mI420;
};

// Builds a size's frames on first request and returns a reference into a static cache. Entries are
// held through unique_ptr, so references returned earlier stay valid when the vector reallocates.
// The linear search is enough for the few sizes registered.
const Frames& FramesOf(int aiWidth, int aiHeight) {
  static std::vector<std::pair<std::pair<int, int>, std::unique_ptr<Frames>>> cache;
  for (const auto& [size, frames] : cache) {
    if (size == std::make_pair(aiWidth, aiHeight)) return *frames;
  }
  auto frames = std::make_unique<Frames>();
  for (int i = 0; i < kFrames; ++i) {
    frames->mRgb.push_back(videotest::CameraFrame(aiWidth, aiHeight, i));
    // The I420 buffer holds Y, then U, then V, packed with no row padding; every plane offset
    // below (w·h and w·h·5/4) assumes this layout.
    Bytes i420(avs::I420Bytes(aiWidth, aiHeight));
    avs::ConvertRGB24ToI420(frames->mRgb.back().data(), i420.data(), aiWidth, aiHeight);
    frames->mI420.push_back(std::move(i420));
  }
  cache.emplace_back(std::make_pair(aiWidth, aiHeight), std::move(frames));
  // The new entry is the last one after emplace_back, so the reference comes from the pointer just
  // moved in.
  return *cache.back().second;
}

// libswscale reading bottom-up RGB24 (negative stride from the last row).
struct SwsRgbToI420 {
  // The flags pick libswscale's algorithm, so one struct serves both the bilinear and the
  // point-sampled comparisons. The context is built once per benchmark, before the paired run
  // starts.
  SwsRgbToI420(int aiWidth, int aiHeight, int aiFlags) : miWidth(aiWidth), miHeight(aiHeight) {
    mpContext = sws_getContext(aiWidth, aiHeight, AV_PIX_FMT_RGB24, aiWidth, aiHeight,
                               AV_PIX_FMT_YUV420P, aiFlags, nullptr, nullptr, nullptr);
  }
  ~SwsRgbToI420() { sws_freeContext(mpContext); }
  void Run(const std::uint8_t* apRgb, std::uint8_t* apI420) const {
    // The source pointer starts at the last row, and the negative stride walks the rows upward.
    // For 352 × 288 that is 287 · 1056 = 303072 bytes in, stepping back 1056 bytes per row.
    const std::uint8_t* src[1] = {apRgb + std::size_t(miHeight - 1) * miWidth * 3};
    const int srcStride[1] = {-miWidth * 3};
    // The destination is packed I420 with half-width chroma rows. For 352 × 288, Y takes 101376
    // bytes, U starts at 101376 and V at 101376 + 25344 = 126720.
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
  // Only bilinear is offered here, so every I420-to-RGB24 row compares against the same libswscale
  // setting.
  SwsI420ToRgb(int aiWidth, int aiHeight) : miWidth(aiWidth), miHeight(aiHeight) {
    mpContext = sws_getContext(aiWidth, aiHeight, AV_PIX_FMT_YUV420P, aiWidth, aiHeight,
                               AV_PIX_FMT_RGB24, SWS_BILINEAR, nullptr, nullptr, nullptr);
  }
  ~SwsI420ToRgb() { sws_freeContext(mpContext); }
  // Planes and strides come from the caller, so the same call reads both the packed test frames
  // and an AVFrame's padded linesizes without copying.
  void Run(const std::uint8_t* const aPlanes[3], const int aStrides[3], std::uint8_t* apRgb) const {
    // Output is bottom-up. The first row written is the buffer's last, and each following row sits
    // 3·w bytes lower.
    std::uint8_t* dst[1] = {apRgb + std::size_t(miHeight - 1) * miWidth * 3};
    const int dstStride[1] = {-miWidth * 3};
    sws_scale(mpContext, aPlanes, aStrides, 0, miHeight, dst, dstStride);
  }
  int miWidth, miHeight;
  SwsContext* mpContext;
};

// ---- Colour conversion and scaling ----------------------------------------

void RGB24ToI420(benchmark::State& aState, int width, int height, int aiSwsFlags) {
  const Frames& frames = FramesOf(width, height);
  const SwsRgbToI420 sws(width, height, aiSwsFlags);
  Bytes ours(avs::I420Bytes(width, height)), theirs(ours.size());
  // The engine's work is passed first and the anchor second, each taking a frame index.
  // DoNotOptimize on the output keeps the compiler from dropping work whose result is otherwise
  // unused.
  RunPaired(
      aState, kFrames,
      [&](int f) {
        avs::ConvertRGB24ToI420(frames.mRgb[f].data(), ours.data(), width, height);
        benchmark::DoNotOptimize(ours.data());
      },
      [&](int f) {
        sws.Run(frames.mRgb[f].data(), theirs.data());
        benchmark::DoNotOptimize(theirs.data());
      });
}

// On the path the processor chooses, or on a narrower one to compare.
void I420ToRGB24(benchmark::State& aState, int width, int height,
                 avs::color::EPath aePath = avs::color::BestPath()) {
  // An unavailable path ends the benchmark with an error rather than falling back, so a row named
  // for a path only ever reports that path.
  if (!avs::color::PathAvailable(aePath)) {
    aState.SkipWithError("path not on this processor");
    return;
  }
  const Frames& frames = FramesOf(width, height);
  const SwsI420ToRgb sws(width, height);
  Bytes ours(avs::RGB24Bytes(width, height)), theirs(ours.size());
  const int strides[3] = {width, width / 2, width / 2};
  RunPaired(
      aState, kFrames,
      [&](int f) {
        const std::uint8_t* in = frames.mI420[f].data();
        // The braced argument gives the same three plane offsets and strides the anchor receives
        // below, so both sides read identical planes.
        avs::color::ConvertI420ToRGB24On(
            aePath, {in, in + width * height, in + width * height * 5 / 4, width, width / 2, width / 2},
            ours.data(), width, height);
        benchmark::DoNotOptimize(ours.data());
      },
      [&](int f) {
        const std::uint8_t* in = frames.mI420[f].data();
        const std::uint8_t* planes[3] = {in, in + width * height, in + width * height * 5 / 4};
        sws.Run(planes, strides, theirs.data());
        benchmark::DoNotOptimize(theirs.data());
      });
}

// A 640 × 480 camera frame to the 352 × 288 of a mic, as the capture path
// does.
void ScaleCamera(benchmark::State& aState) {
  const Frames& frames = FramesOf(640, 480);
  avs::CImageScaler scaler;
  // The anchor scales RGB24 to RGB24, changing only the size. This matches the kFormatRGB24
  // request on the engine's side.
  SwsContext* sws = sws_getContext(640, 480, AV_PIX_FMT_RGB24, kCodecWidth, kCodecHeight,
                                   AV_PIX_FMT_RGB24, SWS_BILINEAR, nullptr, nullptr, nullptr);
  Bytes ours(avs::RGB24Bytes(kCodecWidth, kCodecHeight)), theirs(ours.size());
  // The strides are plain byte widths, 640 · 3 = 1920 in and 352 · 3 = 1056 out. Both buffers are
  // read top-down here, unlike the conversion anchors.
  const int srcStride[1] = {640 * 3};
  const int dstStride[1] = {kCodecWidth * 3};
  RunPaired(
      aState, kFrames,
      [&](int f) {
        scaler.Scale(frames.mRgb[f].data(), 640, 480, ours.data(), kCodecWidth, kCodecHeight,
                     avs::CImageScaler::kFormatRGB24);
        benchmark::DoNotOptimize(ours.data());
      },
      [&](int f) {
        const std::uint8_t* src[1] = {frames.mRgb[f].data()};
        std::uint8_t* dst[1] = {theirs.data()};
        sws_scale(sws, src, srcStride, 0, 480, dst, dstStride);
        benchmark::DoNotOptimize(theirs.data());
      });
  // The context is created raw rather than through a wrapper struct, so it is freed by hand after
  // the paired run.
  sws_freeContext(sws);
}

// ---- Encoding ------------------------------------------------------------

// The mic's encoder settings, written out against x264 directly.
x264_t* OpenBareX264() {
  x264_param_t param;
  // With the zerolatency tune, x264 holds no frames back for lookahead or B-frames, so each encode
  // call can return that frame's NAL units. BareEncode relies on this, since it copies only what
  // the current call returns.
  x264_param_default_preset(&param, "veryfast", "animation+zerolatency");
  param.i_threads = 1;
  param.i_width = kCodecWidth;
  param.i_height = kCodecHeight;
  param.i_csp = X264_CSP_I420;
  // The key-frame interval is 4 × 15 = 60 frames, one key frame every four seconds at this rate.
  param.i_keyint_max = 4 * kFps;
  param.i_log_level = X264_LOG_NONE;
  param.rc.i_rc_method = X264_RC_CRF;
  param.rc.f_rf_constant = 23;
  param.rc.f_rf_constant_max = 30;
  param.rc.f_rate_tolerance = 0.1f;
  param.rc.i_vbv_max_bitrate = kRateKbps;
  // The VBV buffer is one frame's share of the rate, 300 / 15 = 20 kbit, which keeps each frame
  // near the average size.
  param.rc.i_vbv_buffer_size = kRateKbps / kFps;
  param.i_fps_num = kFps;
  param.i_fps_den = 1;
  return x264_encoder_open(&param);
}

// Wraps the caller's packed I420 buffer as an x264 picture without copying it and encodes one
// frame. The returned NAL payloads are concatenated into aOut from offset 0, and the byte count is
// returned. aOut must hold a whole coded frame; callers pass an RGB24-sized buffer.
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
  // If the call returns no NAL units, the loop copies nothing and the result is 0 bytes.
  x264_encoder_encode(apEncoder, &nals, &count, &picture, &coded);
  std::size_t at = 0;
  for (int n = 0; n < count; ++n) {
    std::memcpy(aOut.data() + at, nals[n].p_payload, std::size_t(nals[n].i_payload));
    at += std::size_t(nals[n].i_payload);
  }
  return at;
}

// ---- Decoding ------------------------------------------------------------

// kFrames coded frames of the camera sequence, starting with a key frame.
const std::vector<Bytes>& CodedStream() {
  // The lambda runs once, on the first call, and its result is shared by every decode benchmark
  // and each BareDecoder. Because the bare encoder produces the stream, both decode sides get
  // identical input whatever the engine's encoder does.
  static const std::vector<Bytes> stream = [] {
    std::vector<Bytes> coded;
    // The frames are copied because x264's picture planes are non-const pointers.
    std::vector<Bytes> pictures = FramesOf(kCodecWidth, kCodecHeight).mI420;
    x264_t* encoder = OpenBareX264();
    // The scratch buffer is RGB24-sized, larger than the raw I420 frame, so a coded frame fits in
    // it.
    Bytes out(avs::RGB24Bytes(kCodecWidth, kCodecHeight));
    for (int i = 0; i < kFrames; ++i) {
      const std::size_t length = BareEncode(encoder, pictures[i].data(), i, out);
      // Each coded frame is trimmed to the length BareEncode returned, so the stored sizes are
      // exact.
      coded.emplace_back(out.begin(), out.begin() + std::ptrdiff_t(length));
    }
    x264_encoder_close(encoder);
    return coded;
  }();
  return stream;
}

// Bare FFmpeg: the frame in a padded buffer of its own, send and receive.
struct BareDecoder {
  // The padded copies are made once here: FFmpeg expects AV_INPUT_BUFFER_PADDING_SIZE readable
  // bytes after packet data, and zero-filling them at construction keeps the copying out of the
  // paired decode.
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
  // The packet points at the padded copy but reports the unpadded length. Returns false if the
  // send is rejected or no frame comes out of this call; in that case mpFrame keeps its old
  // contents and the callers skip their output step.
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

// ---- The codec ---------------------------------------------------------

// The x264 wrapper against bare x264 on the same I420 pictures.
void EncodeI420(benchmark::State& aState) {
  const Frames& frames = FramesOf(kCodecWidth, kCodecHeight);
  std::vector<Bytes> pictures = frames.mI420;  // x264 takes non-const planes
  std::unique_ptr<avs::X264EncoderContext> encoder = avs::CreateX264Encoder();
  // The engine's encoder gets the same size, frame rate and rate as OpenBareX264, so the two sides
  // encode under matching settings.
  avs::ConfigX264Encoder(encoder.get(), kCodecWidth, kCodecHeight, kFps, kRateKbps);
  avs::OpenX264Encoder(encoder.get());
  x264_t* bare = OpenBareX264();
  Bytes ours(avs::RGB24Bytes(kCodecWidth, kCodecHeight)), theirs(ours.size());
  std::int64_t pts = 0;
  RunPaired(
      aState, kFrames,
      [&](int f) {
        std::int32_t length = 0, key = 0;
        avs::EncodeH264(encoder.get(), pictures[f].data(), std::int32_t(pictures[f].size()),
                        ours.data(), std::int32_t(ours.size()), &length, &key);
        benchmark::DoNotOptimize(length);
      },
      [&](int f) {
        benchmark::DoNotOptimize(BareEncode(bare, pictures[f].data(), pts, theirs));
        // The bare side's pts advances by 90000 / 15 = 6000 per frame.
        pts += 90000 / kFps;
      });
  x264_encoder_close(bare);
}

// The whole codec on RGB24 against libswscale's conversion plus bare x264.
void EncodeRGB24(benchmark::State& aState) {
  const Frames& frames = FramesOf(kCodecWidth, kCodecHeight);
  avs::CX264CodecNew codec;
  codec.Configure(kCodecWidth, kCodecHeight, kFps, kRateKbps);
  codec.SetSize(kCodecWidth, kCodecHeight, 24);
  codec.Open(1);
  // The anchor's timing covers libswscale's bilinear conversion plus the bare encode. The picture
  // buffer is reused as scratch for every frame.
  const SwsRgbToI420 sws(kCodecWidth, kCodecHeight, SWS_BILINEAR);
  x264_t* bare = OpenBareX264();
  Bytes picture(avs::I420Bytes(kCodecWidth, kCodecHeight));
  Bytes ours(avs::RGB24Bytes(kCodecWidth, kCodecHeight)), theirs(ours.size());
  std::int64_t pts = 0;
  RunPaired(
      aState, kFrames,
      [&](int f) {
        std::int32_t length = 0, key = 0;
        codec.EnCodec(frames.mRgb[f].data(), std::int32_t(frames.mRgb[f].size()), ours.data(),
                      std::int32_t(ours.size()), &length, &key);
        benchmark::DoNotOptimize(length);
      },
      [&](int f) {
        sws.Run(frames.mRgb[f].data(), picture.data());
        benchmark::DoNotOptimize(BareEncode(bare, picture.data(), pts, theirs));
        pts += 90000 / kFps;
      });
  x264_encoder_close(bare);
}

// The FFmpeg wrapper against bare FFmpeg, both delivering the picture as
// packed I420 in the caller's buffer.
void DecodeI420(benchmark::State& aState) {
  const std::vector<Bytes>& stream = CodedStream();
  std::unique_ptr<avs::H264DecoderContext> decoder = avs::CreateH264Decoder();
  avs::OpenH264Decoder(decoder.get());
  BareDecoder bare;
  Bytes out(avs::I420Bytes(kCodecWidth, kCodecHeight)), theirs(out.size());
  RunPaired(
      aState, kFrames,
      [&](int f) {
        std::int32_t copied = 0;
        avs::DecodeH264(decoder.get(), stream[f].data(), std::int32_t(stream[f].size()), out.data(),
                        std::int32_t(out.size()), &copied);
        benchmark::DoNotOptimize(copied);
      },
      [&](int f) {
        // The frame is packed into theirs only when one came out. Alignment 1 strips the linesize
        // padding, giving the same tight layout as the engine's output buffer.
        if (bare.Decode(f)) {
          av_image_copy_to_buffer(theirs.data(), int(theirs.size()), bare.mpFrame->data,
                                  bare.mpFrame->linesize, AV_PIX_FMT_YUV420P, kCodecWidth,
                                  kCodecHeight, 1);
        }
        benchmark::DoNotOptimize(theirs.data());
      });
}

// The whole codec to bottom-up RGB24 against bare FFmpeg plus libswscale.
void DecodeRGB24(benchmark::State& aState) {
  const std::vector<Bytes>& stream = CodedStream();
  avs::CX264CodecNew codec;
  // The decode side calls SetSize and Open(0) without Configure, while the encode side above calls
  // Configure, SetSize and Open(1).
  codec.SetSize(kCodecWidth, kCodecHeight, 24);
  codec.Open(0);
  BareDecoder bare;
  const SwsI420ToRgb sws(kCodecWidth, kCodecHeight);
  Bytes ours(avs::RGB24Bytes(kCodecWidth, kCodecHeight)), theirs(ours.size());
  RunPaired(
      aState, kFrames,
      [&](int f) {
        std::int32_t length = 0;
        codec.DeCodec(stream[f].data(), std::int32_t(stream[f].size()), ours.data(),
                      std::int32_t(ours.size()), &length, 1);
        benchmark::DoNotOptimize(length);
      },
      [&](int f) {
        // The AVFrame's own data pointers and linesizes go straight to libswscale, so the anchor's
        // time includes no copy into packed I420.
        if (bare.Decode(f)) sws.Run(bare.mpFrame->data, bare.mpFrame->linesize, theirs.data());
        benchmark::DoNotOptimize(theirs.data());
      });
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  // Initialize has already removed the flags it knows; anything left over ends the program with
  // status 1 before registration.
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;

  // Manual time makes the reported time the one the paired run records rather than the loop's wall
  // clock. Each pair runs for at least one second, and results are in microseconds.
  const auto pair = [](const std::string& aName, auto aRun) {
    benchmark::RegisterBenchmark(aName.c_str(), aRun)
        ->UseManualTime()
        ->Unit(benchmark::kMicrosecond)
        ->MinTime(1.0);
  };
  // The conversions run at the codec size and at the camera size. The lambdas capture width and
  // height by value, so each registration keeps its own size.
  for (const auto& [width, height] : {std::pair{352, 288}, std::pair{640, 480}}) {
    const std::string size = std::to_string(width) + "x" + std::to_string(height);
    pair("RGB24ToI420_vs_SwscaleBilinear/" + size,
         [=](benchmark::State& s) { RGB24ToI420(s, width, height, SWS_BILINEAR); });
    pair("RGB24ToI420_vs_SwscalePoint/" + size,
         [=](benchmark::State& s) { RGB24ToI420(s, width, height, SWS_POINT); });
    pair("I420ToRGB24_vs_Swscale/" + size,
         [=](benchmark::State& s) { I420ToRGB24(s, width, height); });
    // These rows force narrower paths for comparison; on a processor without them they end with
    // the skip error above.
    pair("I420ToRGB24Ssse3_vs_Swscale/" + size, [=](benchmark::State& s) {
      I420ToRGB24(s, width, height, avs::color::EPath::kSsse3);
    });
    pair("I420ToRGB24Sse2_vs_Swscale/" + size, [=](benchmark::State& s) {
      I420ToRGB24(s, width, height, avs::color::EPath::kSse2);
    });
  }
  pair("ScaleCamera_vs_SwscaleBilinear", ScaleCamera);
  pair("EncodeI420_vs_BareX264", EncodeI420);
  pair("EncodeRGB24_vs_SwscaleX264", EncodeRGB24);
  pair("DecodeI420_vs_BareFFmpeg", DecodeI420);
  pair("DecodeRGB24_vs_FFmpegSwscale", DecodeRGB24);

  // The reporter receives every run's results; PrintPairs is called after all benchmarks have
  // finished and before Shutdown.
  CPairReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.PrintPairs();
  benchmark::Shutdown();
  return 0;
}
