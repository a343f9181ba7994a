#pragma once
// The H.264 codec of every video channel (RTP payload type 29). It encodes
// bottom-up RGB24 camera frames with x264 and decodes received H.264 with
// FFmpeg back to bottom-up RGB24. An I420 frame buffer sits between the
// colour conversion and the encoder; decoded pictures are converted where
// FFmpeg keeps them.

#include <cstdint>
#include <memory>
#include <vector>

#include "avs/base/Env.h"
#include "avs/codec/Codec.h"

namespace avs {

struct H264DecoderContext;
struct X264EncoderContext;

class CX264CodecNew : public CCodec {
 public:
  // Console lines go to `aEnv.mpLog`, which must outlive the codec.
  explicit CX264CodecNew(const SEnv& aEnv = SEnv());
  ~CX264CodecNew() override;

  // Mode ≠ 0 makes the encoder record, mode 0 the decoder record, unless
  // there is one. 1 on success.
  std::int32_t Initialize(std::int32_t aiMode);
  // The encoder's parameters for a mic: picture size (positive, even, at
  // most kMaxPicturePixels), frame rate (at least 1) and rate in kbit/s. 1 on
  // success.
  std::int32_t Configure(std::int32_t aiWidth, std::int32_t aiHeight, std::int32_t aiFps,
                         std::uint32_t auiRateKbps);
  // Picture size and bit depth; the frame buffer is made anew when they
  // change. 0, changing nothing, for a size that is not positive and even or
  // larger than kMaxPicturePixels.
  std::int32_t SetSize(std::int32_t aiWidth, std::int32_t aiHeight, std::int32_t aiBitDepth);
  // An x264 option for the encoder record; x264's own names plus "input-res".
  std::int32_t SetOption(const char* apName, const char* apValue);
  // "name:value" pieces split at any of apDelimiters, each to SetOption.
  void SetOptions(const char* apText, const char* apDelimiters);

  // Mode ≠ 0 opens the encoder (after Configure). Mode 0 makes a fresh
  // decoder, dropping any earlier decoder and encoder.
  std::int32_t Open(std::int32_t aiMode) override;
  void Close() override;

  // One H.264 frame in, one bottom-up RGB24 picture of width × height × 3
  // bytes out (at most aiOutCapacity). A picture of a new size is dropped
  // (out length 0, result 1) and the codec takes that size, so the caller
  // can fetch it with GetFormat and grow its buffer for the next one; a codec
  // without a size learns it this way too. No data gives out length
  // width × height × 3 without writing: the caller's buffer still holds the
  // last picture. aiDataFlag is not used.
  std::int32_t DeCodec(const std::uint8_t* apData, std::int32_t aiLength, std::uint8_t* apOut,
                       std::int32_t aiOutCapacity, std::int32_t* apOutLength,
                       std::int8_t aiDataFlag) override;
  // One bottom-up RGB24 frame of the codec's size in, one H.264 frame out;
  // *apKeyFlag gets the encoder's key-frame mark.
  std::int32_t EnCodec(const std::uint8_t* apData, std::int32_t aiLength, std::uint8_t* apOut,
                       std::int32_t aiOutCapacity, std::int32_t* apOutLength,
                       std::int32_t* apKeyFlag) override;
  std::int32_t GetFormat(std::int32_t* apWidth, std::int32_t* apHeight,
                         std::uint16_t* apBitDepth) override;

  // For inspection by tests.
  const X264EncoderContext* Encoder() const { return mpEncoder.get(); }
  const H264DecoderContext* Decoder() const { return mpDecoder.get(); }

 private:
  ILogSink* const mpLog;
  std::unique_ptr<H264DecoderContext> mpDecoder;
  std::unique_ptr<X264EncoderContext> mpEncoder;
  // The I420 picture between conversion and encoding, made at the first
  // frame to encode: a decoder never needs one.
  std::vector<std::uint8_t> mBuffer;
  bool mbSized = false;  // SetSize took a size since the last Close
  std::int32_t miWidth = 0;
  std::int32_t miHeight = 0;
  std::int32_t miBitDepth = 24;
};

}  // namespace avs
