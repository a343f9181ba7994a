/*
 * Stands in for the payload type 10 codec: Open only logs the requested mode and size and returns
 * 0, and decoding and encoding return 0 with an out length of 0.
 */
#include "avs/video/CX264Codec.h"

namespace avs {

CX264Codec::CX264Codec(const SEnv& aEnv) : mpLog(aEnv.mpLog) { muiFlags |= kFlagCanConceal; }

void CX264Codec::SetVideoSize(std::int16_t awWidth, std::int16_t awHeight,
                              std::int16_t awBitDepth) {
  // The size is kept only for the Open log line.
  mwWidth = awWidth;
  mwHeight = awHeight;
  mwBitDepth = awBitDepth;
}

std::int32_t CX264Codec::Open(std::int32_t aiMode) {
  LogLine(*mpLog, "CX264Codec::Open: no codec library for payload type 10 (mode %d, %dx%dx%d)",
          aiMode, mwWidth, mwHeight, mwBitDepth);
  return 0;
}

std::int32_t CX264Codec::DeCodec(const std::uint8_t*, std::int32_t, std::uint8_t*, std::int32_t,
                                 std::int32_t* apOutLength, std::int8_t) {
  // A null length pointer is skipped.
  if (apOutLength != nullptr) *apOutLength = 0;
  return 0;
}

std::int32_t CX264Codec::EnCodec(const std::uint8_t*, std::int32_t, std::uint8_t*, std::int32_t,
                                 std::int32_t* apOutLength, std::int32_t*) {
  if (apOutLength != nullptr) *apOutLength = 0;
  return 0;
}

}  // namespace avs
