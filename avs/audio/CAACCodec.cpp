/*
 * Wraps the AAC encoder and decoder contexts in one object that holds the format, creates one side
 * per Open call and frames encoder output in a small packet header. SetFormat stores the format
 * and forwards it to whichever context exists. EnCodec writes the AAC units after two magic bytes
 * and a 16-bit little-endian length, and DeCodec strips that header when it is present before
 * decoding. Both contexts log to the sink given at construction.
 */
#include "avs/audio/CAACCodec.h"

#include <cstring>
#include <limits>

#include "avs/audio/AacDecoder.h"
#include "avs/audio/AacEncoder.h"

namespace avs {
namespace {

constexpr std::int64_t kKilobitLimit = 1000;

// Limits a 64-bit bit rate to the 32-bit range of the context setters; for example, 5000000000
// becomes 2147483647.
std::int32_t ClampBitRate(std::int64_t aiBitRate) {
  if (aiBitRate > std::numeric_limits<std::int32_t>::max()) {
    return std::numeric_limits<std::int32_t>::max();
  }
  if (aiBitRate < std::numeric_limits<std::int32_t>::min()) {
    return std::numeric_limits<std::int32_t>::min();
  }
  return static_cast<std::int32_t>(aiBitRate);
}

}  // namespace

CAACCodec::CAACCodec(const SEnv& aEnv) : mpLog(aEnv.mpLog) {
  // The magic goes in little-endian, low byte first, and DeCodec compares these same two bytes.
  mHeader[0] = static_cast<std::uint8_t>(kPacketMagic & 0xFF);
  mHeader[1] = static_cast<std::uint8_t>(kPacketMagic >> 8);
}

CAACCodec::~CAACCodec() { Close(); }

void CAACCodec::SetFormat(std::int64_t aiBitRate, std::int64_t aiSampleRate,
                          std::uint16_t awChannels, std::uint16_t awBitsPerSample) {
  // Values under 1000 are taken as kilobits: 64 becomes 64000 while 20000 stays. 0 stays 0, and
  // the encoder's plan then refuses it.
  miBitRate = aiBitRate < kKilobitLimit ? aiBitRate * 1000 : aiBitRate;
  miSampleRate = aiSampleRate;
  mwChannels = awChannels;
  mwBitsPerSample = awBitsPerSample;
  if (mpDecoder) {
    SetAacDecoderFormat(*mpDecoder, ClampBitRate(miBitRate), miSampleRate, mwChannels,
                        mwBitsPerSample);
  }
  if (mpEncoder) {
    SetAacEncoderFormat(*mpEncoder, ClampBitRate(miBitRate), miSampleRate, mwChannels,
                        mwBitsPerSample);
  }
}

std::int32_t CAACCodec::Open(std::int32_t aiMode) {
  miMode = aiMode;
  if (aiMode != 0) {
    // A context already made for this side, even by an Open that failed, makes this call return 0
    // until Close.
    if (mpEncoder) return 0;
    mpEncoder = std::make_unique<AacEncoderContext>();
    mpEncoder->pLog = mpLog;
    SetAacEncoderFormat(*mpEncoder, ClampBitRate(miBitRate), miSampleRate, mwChannels,
                        mwBitsPerSample);
    if (OpenAacEncoder(*mpEncoder) == 1) return 1;
    LogLine(*mpLog, "CAACCodec::Open 创建aac 编码器打开失败");
    return 0;
  }
  if (mpDecoder) return 0;
  mpDecoder = std::make_unique<AacDecoderContext>();
  mpDecoder->pLog = mpLog;
  // A decoder without its stream's configuration would take raw units and
  // never play them: refuse it now rather than fail every packet.
  if (SetAacDecoderFormat(*mpDecoder, ClampBitRate(miBitRate), miSampleRate, mwChannels,
                          mwBitsPerSample) == 1 &&
      OpenAacDecoder(*mpDecoder) == 1) {
    return 1;
  }
  LogLine(*mpLog, "CAACCodec::Open 创建aac 解码器打开失败");
  return 0;
}

void CAACCodec::Close() {
  if (mpDecoder) {
    CloseAacDecoder(*mpDecoder);
    mpDecoder.reset();
  }
  if (mpEncoder) {
    CloseAacEncoder(*mpEncoder);
    mpEncoder.reset();
  }
}

std::int32_t CAACCodec::DeCodec(const std::uint8_t* apData, std::int32_t aiLength,
                                std::uint8_t* apOut, std::int32_t aiOutCapacity,
                                std::int32_t* apOutLength, std::int8_t aiDataFlag) {
  *apOutLength = 0;
  if (!mpDecoder) {
    LogLine(*mpLog, "CAACCodec::DeCodec y音频解码时 aacDecoder解码器没有创建！");
    return 0;
  }
  // Only the two magic bytes mark a framed packet. Data without them, whether raw units or ADTS,
  // passes through unchanged, and concealment calls (flag 0) never read apData.
  if (aiDataFlag != 0 && aiLength >= 2 && apData && apData[0] == mHeader[0] &&
      apData[1] == mHeader[1]) {
    if (aiLength < kPacketHeaderSize) {
      LogLine(*mpLog, "CAACCodec::DeCodec: dropped a packet of %d bytes, shorter than its header",
              aiLength);
      return 0;
    }
    // The length field is not needed: the units run to the packet's end.
    apData += kPacketHeaderSize;
    aiLength -= kPacketHeaderSize;
  }
  return DecodeAac(*mpDecoder, apData, aiLength, aiDataFlag, apOut, aiOutCapacity, apOutLength);
}

std::int32_t CAACCodec::EnCodec(const std::uint8_t* apData, std::int32_t aiLength,
                                std::uint8_t* apOut, std::int32_t aiOutCapacity,
                                std::int32_t* apOutLength, std::int32_t* apKeyFlag) {
  (void)apKeyFlag;
  *apOutLength = 0;
  if (!mpEncoder) {
    LogLine(*mpLog, "AAC 的编码器没有创建成功！");
    return 0;
  }
  if (aiOutCapacity < kPacketHeaderSize) {
    LogLine(*mpLog, "CAACCodec::EnCodec: %d bytes leave no room for a packet", aiOutCapacity);
    return 0;
  }
  // The length field is 16 bits wide; never claim more than it can say.
  const std::int32_t room = std::min<std::int32_t>(aiOutCapacity - kPacketHeaderSize,
                                                   std::numeric_limits<std::uint16_t>::max());
  std::int32_t unitLength = 0;
  const std::int32_t result =
      EncodeAac(*mpEncoder, apData, aiLength, apOut + kPacketHeaderSize, room, &unitLength);
  // A first block yields no unit; the call then succeeds with *apOutLength 0 and writes no header.
  if (result != 1 || unitLength == 0) return result;
  // The length is written low byte first, so 371 bytes give 0x73, 0x01. mHeader is rewritten on
  // each call.
  mHeader[2] = static_cast<std::uint8_t>(unitLength & 0xFF);
  mHeader[3] = static_cast<std::uint8_t>(unitLength >> 8);
  std::memcpy(apOut, mHeader.data(), mHeader.size());
  *apOutLength = unitLength + kPacketHeaderSize;
  return result;
}

std::int32_t CAACCodec::GetEncodeDelayMs() const {
  return mpEncoder ? mpEncoder->iLastUnitDelayMs : 0;
}

std::int32_t CAACCodec::GetFrameSamples() const {
  // Stays 0 until an encoder has opened; with equal core and input rates it is 1024.
  return mpEncoder && mpEncoder->codec ? static_cast<std::int32_t>(mpEncoder->info.uiFrameLength)
                                       : 0;
}

}  // namespace avs
