#pragma once
// The older H.264 codec of RTP payload type 10, kept so receive channels of
// that type can be made. It would run a separate codec library through a
// table of functions; no such library is shipped, so it never opens and
// those channels show no pictures.

#include <cstdint>

#include "avs/base/Env.h"
#include "avs/codec/Codec.h"

namespace avs {

class CX264Codec : public CCodec {
 public:
  // Console lines go to `aEnv.mpLog`, which must outlive the codec.
  explicit CX264Codec(const SEnv& aEnv = SEnv());

  void SetVideoSize(std::int16_t awWidth, std::int16_t awHeight, std::int16_t awBitDepth);

  // 0: there is no codec library behind it.
  std::int32_t Open(std::int32_t aiMode) override;
  void Close() override {}
  // 0 with an out length of 0: nothing is ever decoded or encoded.
  std::int32_t DeCodec(const std::uint8_t* apData, std::int32_t aiLength, std::uint8_t* apOut,
                       std::int32_t aiOutCapacity, std::int32_t* apOutLength,
                       std::int8_t aiDataFlag) override;
  std::int32_t EnCodec(const std::uint8_t* apData, std::int32_t aiLength, std::uint8_t* apOut,
                       std::int32_t aiOutCapacity, std::int32_t* apOutLength,
                       std::int32_t* apKeyFlag) override;

 private:
  ILogSink* const mpLog;
  std::int16_t mwWidth = 0;
  std::int16_t mwHeight = 0;
  std::int16_t mwBitDepth = 0;
};

}  // namespace avs
