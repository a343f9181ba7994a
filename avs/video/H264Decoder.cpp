/*
 * Wraps FFmpeg's H.264 decoder in a record and free functions that must be called in order:
 * CreateH264Decoder sets up the record and codec context at 352 × 288, OpenH264Decoder opens the
 * codec and allocates the frames and packet, and DecodeH264 then takes one packet at a time.
 * DecodeH264 keeps the newest frame, checks it and copies it out as tightly packed I420. The
 * record's mLineSizes and mPlaneSizes follow the last accepted picture through TakeSize and drive
 * CopyPlanes. mbHasPicture, which each decode clears first, decides whether GetH264DecoderPicture
 * may hand out mpPicture's planes in place.
 */
#include "avs/video/H264Decoder.h"

#include <cstring>
#include <new>

#include "avs/ffmpeg/FfmpegLog.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/error.h>
#include <libavutil/frame.h>
#include <libavutil/pixfmt.h>
}

namespace avs {
namespace {

// Size that the record and the codec context use until the first accepted picture: 352 × 288 gives
// planes of 101376, 25344 and 25344 bytes.
constexpr std::int32_t kInitialWidth = 352;
constexpr std::int32_t kInitialHeight = 288;

// The buffer starts zeroed, so the logged text always ends within it.
void LogFfmpegError(ILogSink& aLog, const char* apWhat, int aiError) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(aiError, text, sizeof(text));
  LogLine(aLog, "DecodeH264 %s: %s", apWhat, text);
}

// Derives the packed I420 row and plane sizes from an even size, which IsAcceptable ensures before
// DecodeH264 calls this. For 640 × 480 the rows are 640, 320 and 320 and the planes 307200, 76800
// and 76800; the fourth entries stay 0.
void TakeSize(H264DecoderContext* apContext, std::int32_t aiWidth, std::int32_t aiHeight) {
  const std::uint32_t width = static_cast<std::uint32_t>(aiWidth);
  const std::uint32_t height = static_cast<std::uint32_t>(aiHeight);
  apContext->miWidth = aiWidth;
  apContext->miHeight = aiHeight;
  apContext->mLineSizes[0] = width;
  apContext->mLineSizes[1] = width / 2;
  apContext->mLineSizes[2] = width / 2;
  apContext->mLineSizes[3] = 0;
  apContext->mPlaneSizes[0] = width * height;
  apContext->mPlaneSizes[1] = width * height / 4;
  apContext->mPlaneSizes[2] = width * height / 4;
  apContext->mPlaneSizes[3] = 0;
}

// The picture checks that make the copy below safe.
bool IsAcceptable(ILogSink& aLog, const AVFrame& aPicture) {
  // Both formats share the planar 4:2:0 layout that CopyPlanes assumes.
  const bool yuv420 =
      aPicture.format == AV_PIX_FMT_YUV420P || aPicture.format == AV_PIX_FMT_YUVJ420P;
  if (!yuv420) {
    LogLine(aLog, "DecodeH264: dropped a picture in pixel format %d", aPicture.format);
    return false;
  }
  const int width = aPicture.width;
  const int height = aPicture.height;
  // Even sizes make width / 2 and width × height / 4 exact for the chroma planes. The product is
  // taken in 64 bits so that a huge size cannot overflow before it is compared.
  if (width < 2 || height < 2 || width % 2 != 0 || height % 2 != 0 ||
      static_cast<std::int64_t>(width) * height > kMaxPicturePixels) {
    LogLine(aLog, "DecodeH264: dropped a %dx%d picture", width, height);
    return false;
  }
  // Each plane must exist and have rows at least as long as the packed row, or CopyPlanes would
  // read past them.
  for (int plane = 0; plane < 3; ++plane) {
    const int rowBytes = plane == 0 ? width : width / 2;
    if (aPicture.data[plane] == nullptr || aPicture.linesize[plane] < rowBytes) {
      LogLine(aLog, "DecodeH264: dropped a picture with an unusable plane %d", plane);
      return false;
    }
  }
  return true;
}

// apOut must hold the three plane sizes together, which DecodeH264 checks. A plane whose FFmpeg
// stride equals the packed row is copied in one memcpy; otherwise row by row, skipping the stride
// padding.
void CopyPlanes(const H264DecoderContext& aContext, const AVFrame& aPicture, std::uint8_t* apOut) {
  std::uint8_t* out = apOut;
  for (int plane = 0; plane < 3; ++plane) {
    const std::size_t rowBytes = aContext.mLineSizes[plane];
    const std::size_t planeBytes = aContext.mPlaneSizes[plane];
    const std::uint8_t* in = aPicture.data[plane];
    if (static_cast<std::size_t>(aPicture.linesize[plane]) == rowBytes) {
      std::memcpy(out, in, planeBytes);
      out += planeBytes;
      continue;
    }
    // For example, the chroma of 640 × 480 gives 76800 / 320 = 240 rows.
    const std::size_t rows = planeBytes / rowBytes;
    for (std::size_t row = 0; row < rows; ++row) {
      std::memcpy(out, in, rowBytes);
      out += rowBytes;
      in += aPicture.linesize[plane];
    }
  }
}

}  // namespace

// CloseH264Decoder leaves the packet alone, so the packet is freed here.
H264DecoderContext::~H264DecoderContext() {
  CloseH264Decoder(this);
  av_packet_free(&mpPacket);
}

std::unique_ptr<H264DecoderContext> CreateH264Decoder(ILogSink& aLog) {
  ffmpeg::RouteMessages();
  // With nothrow new, running out of memory yields null rather than an exception.
  std::unique_ptr<H264DecoderContext> context(new (std::nothrow) H264DecoderContext);
  if (!context) return nullptr;
  context->mpLog = &aLog;
  TakeSize(context.get(), kInitialWidth, kInitialHeight);
  context->mpCodec = avcodec_find_decoder(AV_CODEC_ID_H264);
  // A missing decoder or context still returns the record; OpenH264Decoder then returns 0.
  if (context->mpCodec == nullptr) return context;
  context->mpContext = avcodec_alloc_context3(context->mpCodec);
  if (context->mpContext == nullptr) return context;
  AVCodecContext* codec = context->mpContext;
  codec->width = codec->coded_width = kInitialWidth;
  codec->height = codec->coded_height = kInitialHeight;
  codec->workaround_bugs = FF_BUG_AUTODETECT;
  codec->strict_std_compliance = FF_COMPLIANCE_EXPERIMENTAL;
  // Lets FFmpeg itself refuse oversized streams, ahead of IsAcceptable.
  codec->max_pixels = kMaxPicturePixels;
  return context;
}

std::int32_t OpenH264Decoder(H264DecoderContext* apContext) {
  if (apContext == nullptr || apContext->mpContext == nullptr) return 0;
  const int result = avcodec_open2(apContext->mpContext, apContext->mpCodec, nullptr);
  if (result < 0) {
    LogFfmpegError(*apContext->mpLog, "avcodec_open2", result);
    return 0;
  }
  // Each object is allocated only while its pointer is null, so a repeated open reuses them.
  if (apContext->mpPicture == nullptr) apContext->mpPicture = av_frame_alloc();
  if (apContext->mpSpare == nullptr) apContext->mpSpare = av_frame_alloc();
  if (apContext->mpPacket == nullptr) apContext->mpPacket = av_packet_alloc();
  return apContext->mpPicture != nullptr && apContext->mpSpare != nullptr &&
                 apContext->mpPacket != nullptr
             ? 1
             : 0;
}

std::int32_t DecodeH264(H264DecoderContext* apContext, const std::uint8_t* apData,
                        std::int32_t aiLength, std::uint8_t* apOut, std::int32_t aiCapacity,
                        std::int32_t* apCopied) {
  // Cleared first so that every early return leaves *apCopied at 0.
  if (apCopied != nullptr) *apCopied = 0;
  if (apContext == nullptr) return 0;
  // Cleared before anything can fail, so that after a failed call GetH264DecoderPicture returns 0
  // instead of an earlier picture.
  apContext->mbHasPicture = false;
  ILogSink& log = *apContext->mpLog;
  if (apContext->mpContext == nullptr || apContext->mpPicture == nullptr ||
      apContext->mpPacket == nullptr) {
    LogLine(log, "DecodeH264: the decoder is not open");
    return 0;
  }
  // An empty packet would switch the decoder to draining for good.
  if (apData == nullptr || aiLength <= 0) return 0;

  // FFmpeg's bit readers may read a little past the end of their input, so
  // the data goes into a buffer of our own with zeroed padding.
  const std::size_t length = static_cast<std::size_t>(aiLength);
  // A 1000-byte packet makes the buffer 1000 + AV_INPUT_BUFFER_PADDING_SIZE bytes; the vector
  // keeps its capacity between calls.
  apContext->mPaddedInput.resize(length + AV_INPUT_BUFFER_PADDING_SIZE);
  std::memcpy(apContext->mPaddedInput.data(), apData, length);
  std::memset(apContext->mPaddedInput.data() + length, 0, AV_INPUT_BUFFER_PADDING_SIZE);
  AVPacket* packet = apContext->mpPacket;
  // The packet then points into mPaddedInput and holds no buffer reference of its own.
  av_packet_unref(packet);
  packet->data = apContext->mPaddedInput.data();
  packet->size = aiLength;

  int result = avcodec_send_packet(apContext->mpContext, packet);
  // Resets the packet right after sending so that it no longer points at mPaddedInput, which the
  // next call may resize.
  av_packet_unref(packet);
  if (result < 0) {
    LogFfmpegError(log, "avcodec_send_packet", result);
    return 0;
  }
  result = avcodec_receive_frame(apContext->mpContext, apContext->mpPicture);
  // EAGAIN means the decoder wants more input before it gives a picture; this is counted as no
  // picture.
  if (result == AVERROR(EAGAIN)) {
    LogLine(log, "DecodeH264 avcodec_decode_video2 解码失败 got_picture为空");
    return 0;
  }
  if (result < 0) {
    LogFfmpegError(log, "avcodec_receive_frame", result);
    return 0;
  }
  // A packet holding several frames leaves the rest queued, and a decoder
  // with queued output refuses the next packet: keep the newest picture.
  while (avcodec_receive_frame(apContext->mpContext, apContext->mpSpare) == 0) {
    av_frame_unref(apContext->mpPicture);
    av_frame_move_ref(apContext->mpPicture, apContext->mpSpare);
  }

  const AVFrame& picture = *apContext->mpPicture;
  if (!IsAcceptable(log, picture)) return 0;
  apContext->mbHasPicture = true;
  // A change, say from 352 × 288 to 640 × 480, makes TakeSize recompute the row and plane sizes
  // used by CopyPlanes.
  if (picture.width != apContext->miWidth || picture.height != apContext->miHeight) {
    TakeSize(apContext, picture.width, picture.height);
  }
  // For 352 × 288 this is 152064 bytes.
  const std::size_t bytes = static_cast<std::size_t>(apContext->mPlaneSizes[0]) +
                            apContext->mPlaneSizes[1] + apContext->mPlaneSizes[2];
  // A null or too-small buffer is not a failure: the call still returns 1 with *apCopied 0, and
  // the picture stays readable in place.
  if (apOut != nullptr && aiCapacity >= 0 && bytes <= static_cast<std::size_t>(aiCapacity)) {
    CopyPlanes(*apContext, picture, apOut);
    if (apCopied != nullptr) *apCopied = static_cast<std::int32_t>(bytes);
  }
  return 1;
}

std::int32_t GetH264DecoderSize(const H264DecoderContext* apContext, std::int32_t* apWidth,
                                std::int32_t* apHeight) {
  if (apContext == nullptr) return 0;
  if (apWidth != nullptr) *apWidth = apContext->miWidth;
  if (apHeight != nullptr) *apHeight = apContext->miHeight;
  return 1;
}

// The strides come straight from FFmpeg and may exceed the packed row widths.
std::int32_t GetH264DecoderPicture(const H264DecoderContext* apContext, I420Planes* apPlanes) {
  if (apContext == nullptr || apPlanes == nullptr || !apContext->mbHasPicture) return 0;
  const AVFrame& picture = *apContext->mpPicture;
  *apPlanes = I420Planes{picture.data[0],     picture.data[1],     picture.data[2],
                         picture.linesize[0], picture.linesize[1], picture.linesize[2]};
  return 1;
}

// The FFmpeg free calls null the pointers they free, so closing again, including from the
// destructor, does nothing more.
void CloseH264Decoder(H264DecoderContext* apContext) {
  if (apContext == nullptr) return;
  apContext->mbHasPicture = false;
  avcodec_free_context(&apContext->mpContext);
  av_frame_free(&apContext->mpPicture);
  av_frame_free(&apContext->mpSpare);
}

}  // namespace avs
