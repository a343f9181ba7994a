#pragma once

// The audio codec of payload type 11: AAC behind the engine's 8-byte packet
// header. The encoder sends AAC-LC at the configured rate and channels as
// ADTS frames (AacEncoder.h). A decoder opened with a sender's format also
// decodes that sender's raw units without any configuration on the wire
// (AacConfig.h).
//
// Packet (what EnCodec writes and DeCodec reads):
//
//   0       2       4               8
//   +-------+-------+---------------+-------------------------+
//   | 6C 67 | len   | 00 00 00 00   | AAC, len bytes: ADTS frame(s) or raw unit(s)
//   +-------+-------+---------------+-------------------------+
//
//   bytes 0-1  magic 0x676C, little-endian
//   bytes 2-3  bytes of AAC that follow, uint16 little-endian
//   bytes 4-7  zero
//
// DeCodec also takes packets without the header: bare raw units, or ADTS
// frames (the first ADTS frame switches the decoder to ADTS for good).

#include <array>
#include <cstdint>
#include <memory>

#include "avs/base/Env.h"
#include "avs/codec/Codec.h"

namespace avs {

struct AacDecoderContext;
struct AacEncoderContext;

class CAACCodec final : public CAudioCodec {
 public:
  static constexpr std::uint16_t kPacketMagic = 0x676C;
  static constexpr std::int32_t kPacketHeaderSize = 8;

  // Console lines go to `aEnv.mpLog`, which must outlive the codec.
  explicit CAACCodec(const SEnv& aEnv = SEnv());
  ~CAACCodec() override;

  // A bitrate below 1000 is taken as kbit/s. An open direction keeps
  // working with the format it was opened with.
  void SetFormat(std::int64_t aiBitRate, std::int64_t aiSampleRate, std::uint16_t awChannels,
                 std::uint16_t awBitsPerSample) override;
  // 1 encoder, 0 decoder. A direction opens once: a second Open of it, or
  // an Open after its opening failed, returns 0 until Close.
  std::int32_t Open(std::int32_t aiMode) override;
  void Close() override;
  // The PCM of every access unit in the packet, within aiOutCapacity bytes.
  std::int32_t DeCodec(const std::uint8_t* apData, std::int32_t aiLength, std::uint8_t* apOut,
                       std::int32_t aiOutCapacity, std::int32_t* apOutLength,
                       std::int8_t aiDataFlag) override;
  // One block of 16-bit interleaved PCM in; one packet out, or 1 with
  // *apOutLength 0 while the encoder still holds the audio back. A block of
  // GetFrameSamples() frames gives a packet of one ADTS frame.
  std::int32_t EnCodec(const std::uint8_t* apData, std::int32_t aiLength, std::uint8_t* apOut,
                       std::int32_t aiOutCapacity, std::int32_t* apOutLength,
                       std::int32_t* apKeyFlag) override;
  std::int32_t GetEncodeDelayMs() const override;
  // 1024 while the encoder is open.
  std::int32_t GetFrameSamples() const override;

 private:
  ILogSink* const mpLog;
  std::int32_t miMode = 0;
  std::unique_ptr<AacDecoderContext> mpDecoder;
  std::unique_ptr<AacEncoderContext> mpEncoder;
  std::array<std::uint8_t, kPacketHeaderSize> mHeader{};
  std::int64_t miBitRate = 20000;
  std::int64_t miSampleRate = 44100;
  std::uint16_t mwChannels = 2;
  std::uint16_t mwBitsPerSample = 16;
};

}  // namespace avs
