#pragma once
// The codec every media channel owns: a send channel holds an encoder, a
// receive channel a decoder, chosen by the stream's payload type. Audio and
// video codecs share one call shape so channels can hold either.

#include <cstdint>

namespace avs {

class CCodec {
 public:
  // Bit 0: the playback side may ask for a substitute frame by decoding
  // without data. Bit 1: set by the H.264 codec of payload type 29.
  static constexpr std::uint32_t kFlagCanConceal = 1u << 0;
  static constexpr std::uint32_t kFlagX264New = 1u << 1;

  CCodec() = default;
  CCodec(const CCodec&) = delete;
  CCodec& operator=(const CCodec&) = delete;
  virtual ~CCodec() = default;

  // aiMode 1 prepares encoding, 0 decoding; 1 on success, 0 on failure.
  virtual std::int32_t Open(std::int32_t aiMode) = 0;
  // Releases both directions.
  virtual void Close() = 0;

  // One coded frame in, one raw frame out. aiOutCapacity bounds what may be
  // written to apOut; the written length goes to *apOutLength. aiDataFlag 0
  // asks for a concealed substitute without feeding apData. 1 on success.
  virtual std::int32_t DeCodec(const std::uint8_t* apData, std::int32_t aiLength,
                               std::uint8_t* apOut, std::int32_t aiOutCapacity,
                               std::int32_t* apOutLength, std::int8_t aiDataFlag) = 0;

  // One raw frame in, one coded frame out, written within aiOutCapacity.
  // Video codecs report a key frame through *apKeyFlag (may be null for
  // audio). Returns the codec's own result (1 on success, 0 on failure).
  virtual std::int32_t EnCodec(const std::uint8_t* apData, std::int32_t aiLength,
                               std::uint8_t* apOut, std::int32_t aiOutCapacity,
                               std::int32_t* apOutLength, std::int32_t* apKeyFlag) = 0;

  // The picture format of a video codec; 0 where there is none.
  virtual std::int32_t GetFormat(std::int32_t* apWidth, std::int32_t* apHeight,
                                 std::uint16_t* apBitDepth) {
    (void)apWidth;
    (void)apHeight;
    (void)apBitDepth;
    return 0;
  }

  std::uint32_t GetFlags() const { return muiFlags; }

 protected:
  std::uint32_t muiFlags = 0;
};

class CAudioCodec : public CCodec {
 public:
  // Stores the format for the next Open. Does nothing here.
  virtual void SetFormat(std::int64_t aiBitRate, std::int64_t aiSampleRate,
                         std::uint16_t awChannels, std::uint16_t awBitsPerSample) {
    (void)aiBitRate;
    (void)aiSampleRate;
    (void)awChannels;
    (void)awBitsPerSample;
  }

  // How many ms before the first sample of the block last given to EnCodec
  // the audio of the packet it wrote begins: an encoder that holds audio
  // back puts out older audio, which the sender stamps with its own capture
  // time (block capture time minus this). 0 where nothing is held back.
  virtual std::int32_t GetEncodeDelayMs() const { return 0; }

  // Samples per channel of the frame the encoder codes, so that a sender
  // can hand it one frame at a time and send each frame in a packet of its
  // own; 0 where blocks go in whole.
  virtual std::int32_t GetFrameSamples() const { return 0; }
};

}  // namespace avs
