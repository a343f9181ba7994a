#pragma once
// The FFmpeg wrapper of the H.264 codec: one record per decoder and a few
// functions over it. Received streams are hostile input: every picture is
// checked before a byte of it is copied out.

#include <cstdint>
#include <memory>
#include <vector>

#include "avs/base/Log.h"
#include "avs/video/ColorConvert.h"

struct AVCodec;
struct AVCodecContext;
struct AVFrame;
struct AVPacket;

namespace avs {

// Larger pictures are refused, whether a stream or a mic's settings announce
// them: a peer must not make the receiver allocate gigabytes for its buffers.
// Well above any mic size.
constexpr std::int32_t kMaxPicturePixels = 1920 * 1088;

struct H264DecoderContext {
  H264DecoderContext() = default;
  H264DecoderContext(const H264DecoderContext&) = delete;
  H264DecoderContext& operator=(const H264DecoderContext&) = delete;
  ~H264DecoderContext();  // closes and frees everything

  ILogSink* mpLog = &StdoutLogSink();  // outlives the record
  const AVCodec* mpCodec = nullptr;
  AVCodecContext* mpContext = nullptr;
  AVFrame* mpPicture = nullptr;  // the last decoded picture
  AVFrame* mpSpare = nullptr;    // receives pictures after the first of one packet
  AVPacket* mpPacket = nullptr;
  // The input plus FFmpeg's zeroed padding; reused between packets.
  std::vector<std::uint8_t> mPaddedInput;
  std::uint32_t mLineSizes[4] = {};   // width, width/2, width/2, 0
  std::uint32_t mPlaneSizes[4] = {};  // width × height, a quarter of it twice, 0
  std::int32_t miWidth = 0;
  std::int32_t miHeight = 0;
  bool mbHasPicture = false;  // mpPicture passed the checks of DecodeH264
};

// A record for a 352 × 288 stream with FFmpeg's messages silenced; our own
// lines go to aLog, which must outlive the record. When FFmpeg has no H.264
// decoder the record comes back without a context and OpenH264Decoder
// fails. Null only when out of memory.
std::unique_ptr<H264DecoderContext> CreateH264Decoder(ILogSink& aLog = StdoutLogSink());

// 1 when the decoder opened and a picture was allocated.
std::int32_t OpenH264Decoder(H264DecoderContext* apContext);

// Decodes one coded frame (aiLength bytes, never written); 0 for a null
// record. 1 when it gave an
// 8-bit 4:2:0 picture of even size no larger than kMaxPicturePixels: the
// record takes the picture's size, and the picture is copied as I420 into
// apOut when one is given and it fits aiCapacity (*apCopied gets the bytes
// copied, 0 otherwise). 0 with *apCopied 0 for no picture, a decoding error
// or a picture refused by those checks.
std::int32_t DecodeH264(H264DecoderContext* apContext, const std::uint8_t* apData,
                        std::int32_t aiLength, std::uint8_t* apOut, std::int32_t aiCapacity,
                        std::int32_t* apCopied);

// The size of the last decoded picture (352 × 288 before the first); 0 for a
// null record.
std::int32_t GetH264DecoderSize(const H264DecoderContext* apContext, std::int32_t* apWidth,
                                std::int32_t* apHeight);

// The planes of the picture the last DecodeH264 gave, in place (no copy);
// valid until the next DecodeH264 or CloseH264Decoder. 0 when that call gave
// none.
std::int32_t GetH264DecoderPicture(const H264DecoderContext* apContext, I420Planes* apPlanes);

// Closes the decoder and frees its context and pictures; the record stays.
void CloseH264Decoder(H264DecoderContext* apContext);

}  // namespace avs
