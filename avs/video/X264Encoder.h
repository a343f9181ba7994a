#pragma once
// The x264 wrapper of the H.264 codec: one record per encoder and a few
// functions over it. A null record makes each function return 0 or do
// nothing.

#include <cstdint>
#include <memory>

// x264.h needs the fixed-width integer types declared first.
#include <x264.h>

#include "avs/base/Log.h"

namespace avs {

struct X264EncoderContext {
  X264EncoderContext() = default;
  X264EncoderContext(const X264EncoderContext&) = delete;
  X264EncoderContext& operator=(const X264EncoderContext&) = delete;
  ~X264EncoderContext();  // closes an open encoder

  ILogSink* mpLog = &StdoutLogSink();  // outlives the record
  x264_t* mpHandle = nullptr;          // null until opened
  x264_param_t mParam{};               // what the next open uses; the actual set after it
  x264_picture_t mPicture{};
  std::uint32_t muiTimeStamp = 0;  // 90 kHz
};

// A record with x264's default parameters whose lines go to aLog (which must
// outlive it); null when out of memory.
std::unique_ptr<X264EncoderContext> CreateX264Encoder(ILogSink& aLog = StdoutLogSink());

// The parameters of a mic's video: x264's "veryfast" preset tuned for
// "animation+zerolatency", one thread, constant quality 23 capped by the
// mic's rate (kbit/s) through the VBV, a key frame at least every 4 × fps
// frames. 1 on success; 0 for a frame rate below 1 or a record that x264
// refuses to preset (the record is then left as it was).
std::int32_t ConfigX264Encoder(X264EncoderContext* apContext, std::int32_t aiWidth,
                               std::int32_t aiHeight, std::int32_t aiFps,
                               std::uint32_t auiRateKbps);

// "input-res" takes "<width>x<height>"; any other name goes to x264's own
// parser. An open encoder is reconfigured at once. 1 when accepted.
std::int32_t SetX264Option(X264EncoderContext* apContext, const char* apName, const char* apValue);

// 1 when an encoder was opened; 0 when already open or x264 refuses.
std::int32_t OpenX264Encoder(X264EncoderContext* apContext);
void CloseX264Encoder(X264EncoderContext* apContext);

// Encodes one I420 picture of the configured size (aiLength bytes, at least
// width × height × 3/2) into apOut: the NAL units back to back with their
// start codes. 1 with *apOutLength and *apKeyFlag (x264's key-frame mark)
// set; 0 when not open, x264 fails, the picture is short or the units do not
// fit aiCapacity (nothing is written then).
std::int32_t EncodeH264(X264EncoderContext* apContext, const std::uint8_t* apI420,
                        std::int32_t aiLength, std::uint8_t* apOut, std::int32_t aiCapacity,
                        std::int32_t* apOutLength, std::int32_t* apKeyFlag);

}  // namespace avs
