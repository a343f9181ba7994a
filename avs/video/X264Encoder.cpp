/*
 * Wraps x264 in a record and free functions. CreateX264Encoder fills mParam with x264 defaults,
 * ConfigX264Encoder replaces it with a preset built for a mic's size, rate and frame rate, and
 * SetX264Option adjusts single fields. OpenX264Encoder opens from mParam and reads the actual
 * parameters back into it. EncodeH264 points an x264 picture at the caller's packed I420 buffer,
 * encodes it and joins the NAL payloads into the output. muiTimeStamp is the 90 kHz clock: it is
 * reset by configuring and opening and advanced by one frame per successful encode.
 */
#include "avs/video/X264Encoder.h"

#include <cstdio>
#include <cstring>
#include <new>

#include "avs/video/ColorConvert.h"

namespace avs {
namespace {

constexpr const char* kPreset = "veryfast";
constexpr const char* kTune = "animation+zerolatency";
// Constant-quality target; the VBV below caps it by the rate.
constexpr float kRateFactor = 23.0f;
// Below this rate the VBV may push quality further down before it gives up.
constexpr std::uint32_t kHighRateKbps = 160;
// Quality ceiling below kHighRateKbps: 85 kbit/s gets 33, while 300 kbit/s gets 30.
constexpr float kMaxRateFactorLowRate = 33.0f;
constexpr float kMaxRateFactorHighRate = 30.0f;
constexpr float kRateTolerance = 0.1f;
// At 15 fps this allows at most 60 frames between key frames.
constexpr std::int32_t kKeyIntervalSeconds = 4;
constexpr std::uint32_t kRtpClockHz = 90000;
// Mics announced at 96 kbit/s run the encoder at 85 to leave room for the
// packet headers.
constexpr std::uint32_t kAnnouncedRateKbps = 96;
constexpr std::uint32_t kEncodedRateKbps = 85;

}  // namespace

X264EncoderContext::~X264EncoderContext() { CloseX264Encoder(this); }

// Defaults let SetX264Option and OpenX264Encoder work even without ConfigX264Encoder.
std::unique_ptr<X264EncoderContext> CreateX264Encoder(ILogSink& aLog) {
  std::unique_ptr<X264EncoderContext> context(new (std::nothrow) X264EncoderContext);
  if (!context) return nullptr;
  context->mpLog = &aLog;
  x264_param_default(&context->mParam);
  return context;
}

std::int32_t ConfigX264Encoder(X264EncoderContext* apContext, std::int32_t aiWidth,
                               std::int32_t aiHeight, std::int32_t aiFps,
                               std::uint32_t auiRateKbps) {
  if (apContext == nullptr) return 0;
  if (aiFps < 1) {
    LogLine(*apContext->mpLog, "ConfigX264Encoder: frame rate %d refused", aiFps);
    return 0;
  }
  // Only exactly 96 becomes 85; every other rate passes unchanged.
  const std::uint32_t rate = auiRateKbps == kAnnouncedRateKbps ? kEncodedRateKbps : auiRateKbps;
  // Built in a local, so a refused preset leaves mParam untouched.
  x264_param_t param;
  if (x264_param_default_preset(&param, kPreset, kTune) < 0) {
    LogLine(*apContext->mpLog, "ConfigX264Encoder: x264 refuses preset %s tune %s", kPreset, kTune);
    return 0;
  }
  param.i_threads = 1;
  param.i_width = aiWidth;
  param.i_height = aiHeight;
  param.i_csp = X264_CSP_I420;
  param.i_keyint_max = kKeyIntervalSeconds * aiFps;
  param.i_log_level = X264_LOG_NONE;
  param.rc.i_rc_method = X264_RC_CRF;
  param.rc.f_rf_constant = kRateFactor;
  param.rc.f_rf_constant_max =
      rate < kHighRateKbps ? kMaxRateFactorLowRate : kMaxRateFactorHighRate;
  param.rc.f_rate_tolerance = kRateTolerance;
  param.rc.i_vbv_max_bitrate = static_cast<int>(rate);
  // Roughly one frame's worth of bits in kbit, by integer division: 85 at 15 fps gives 5, and 85
  // at 25 fps gives 3.
  param.rc.i_vbv_buffer_size = static_cast<int>(rate / static_cast<std::uint32_t>(aiFps));
  param.i_fps_num = static_cast<std::uint32_t>(aiFps);
  param.i_fps_den = 1;
  apContext->mParam = param;
  apContext->muiTimeStamp = 0;
  return 1;
}

std::int32_t SetX264Option(X264EncoderContext* apContext, const char* apName, const char* apValue) {
  if (apContext == nullptr || apName == nullptr || apValue == nullptr) return 0;
  if (std::strcmp(apName, "input-res") == 0) {
    int width = 0;
    int height = 0;
    // "640x480" gives 640 and 480; anything else fails the parse and returns 0.
    if (std::sscanf(apValue, "%dx%d", &width, &height) != 2) return 0;
    apContext->mParam.i_width = width;
    apContext->mParam.i_height = height;
  } else if (x264_param_parse(&apContext->mParam, apName, apValue) != 0) {
    LogLine(*apContext->mpLog, "SetX264Option: x264 refuses %s=%s", apName, apValue);
    return 0;
  }
  // When the open encoder refuses the change, 0 comes back while mParam already holds the new
  // value.
  if (apContext->mpHandle != nullptr &&
      x264_encoder_reconfig(apContext->mpHandle, &apContext->mParam) < 0) {
    return 0;
  }
  return 1;
}

std::int32_t OpenX264Encoder(X264EncoderContext* apContext) {
  // An open encoder must be closed before it can be opened again.
  if (apContext == nullptr || apContext->mpHandle != nullptr) return 0;
  apContext->mpHandle = x264_encoder_open(&apContext->mParam);
  if (apContext->mpHandle == nullptr) {
    LogLine(*apContext->mpLog, "OpenX264Encoder: x264 refuses %dx%d", apContext->mParam.i_width,
            apContext->mParam.i_height);
    return 0;
  }
  // Afterwards mParam describes the running encoder rather than the request.
  x264_encoder_parameters(apContext->mpHandle, &apContext->mParam);
  apContext->muiTimeStamp = 0;
  return 1;
}

void CloseX264Encoder(X264EncoderContext* apContext) {
  if (apContext == nullptr || apContext->mpHandle == nullptr) return;
  x264_encoder_close(apContext->mpHandle);
  // Nulling the handle makes repeated closes do nothing and lets OpenX264Encoder open again.
  apContext->mpHandle = nullptr;
}

std::int32_t EncodeH264(X264EncoderContext* apContext, const std::uint8_t* apI420,
                        std::int32_t aiLength, std::uint8_t* apOut, std::int32_t aiCapacity,
                        std::int32_t* apOutLength, std::int32_t* apKeyFlag) {
  if (apContext == nullptr || apContext->mpHandle == nullptr) return 0;
  if (apI420 == nullptr || apOut == nullptr || apOutLength == nullptr) return 0;
  const int width = apContext->mParam.i_width;
  const int height = apContext->mParam.i_height;
  // Checked before x264 is handed pointers into the buffer.
  if (aiLength < 0 || static_cast<std::size_t>(aiLength) < I420Bytes(width, height)) {
    LogLine(*apContext->mpLog, "EncodeH264: a %d-byte picture is short of %dx%d", aiLength, width,
            height);
    return 0;
  }

  x264_picture_t& picture = apContext->mPicture;
  // Resets every picture field each call before the planes are set.
  x264_picture_init(&picture);
  picture.img.i_csp = X264_CSP_I420;
  picture.img.i_plane = 3;
  picture.img.i_stride[0] = width;
  picture.img.i_stride[1] = width / 2;
  picture.img.i_stride[2] = width / 2;
  // x264 reads but never writes the planes.
  std::uint8_t* const planes = const_cast<std::uint8_t*>(apI420);
  // Planes lie back to back, Y then U then V: for 640 × 480, U starts at 307200 and V at 384000.
  const std::size_t lumaBytes = static_cast<std::size_t>(width) * height;
  const std::size_t chromaBytes = static_cast<std::size_t>((width + 1) / 2) * ((height + 1) / 2);
  picture.img.plane[0] = planes;
  picture.img.plane[1] = planes + lumaBytes;
  picture.img.plane[2] = planes + lumaBytes + chromaBytes;
  picture.i_type = X264_TYPE_AUTO;
  picture.i_pts = apContext->muiTimeStamp;

  x264_nal_t* nals = nullptr;
  int nalCount = 0;
  x264_picture_t coded;
  // coded receives the properties of the output picture, including its key-frame mark.
  if (x264_encoder_encode(apContext->mpHandle, &nals, &nalCount, &picture, &coded) < 0) {
    LogLine(*apContext->mpLog, "EncodeH264: x264_encoder_encode failed");
    return 0;
  }
  // The total is checked before any copy, so a frame that does not fit writes nothing.
  std::size_t total = 0;
  for (int i = 0; i < nalCount; ++i) total += static_cast<std::size_t>(nals[i].i_payload);
  // A negative capacity counts as 0.
  if (total > static_cast<std::size_t>(aiCapacity < 0 ? 0 : aiCapacity)) {
    LogLine(*apContext->mpLog, "EncodeH264: a %zu-byte frame exceeds the %d-byte buffer", total,
            aiCapacity);
    return 0;
  }
  std::size_t at = 0;
  for (int i = 0; i < nalCount; ++i) {
    std::memcpy(apOut + at, nals[i].p_payload, static_cast<std::size_t>(nals[i].i_payload));
    at += static_cast<std::size_t>(nals[i].i_payload);
  }
  *apOutLength = static_cast<std::int32_t>(total);
  // An option may have cleared the rate after the encoder read it back.
  const std::uint32_t fps = apContext->mParam.i_fps_num > 0 ? apContext->mParam.i_fps_num : 1;
  // 90000 / 15 adds 6000 per frame and 90000 / 30 adds 3000; integer division makes 7 fps add
  // 12857.
  apContext->muiTimeStamp += kRtpClockHz / fps;
  // With no NAL units emitted, the frame is never reported as a key frame.
  if (apKeyFlag != nullptr) *apKeyFlag = nalCount > 0 && coded.b_keyframe ? 1 : 0;
  return 1;
}

}  // namespace avs
