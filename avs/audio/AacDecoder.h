#pragma once

// The AAC decoder wrapper: raw access units of a stream whose configuration
// is rebuilt from the mic's configured format (AacConfig.h), or ADTS frames,
// in; 16-bit interleaved PCM out. It uses FFmpeg's float "aac" decoder: the
// fixed-point one loses the right channel of parametric stereo.
//
// All functions return 1 on success and 0 on failure, with a console line;
// a packet that fails to decode is counted, and only the first failure and
// each doubling of the count get their line, since the mic's sender can make
// every packet fail.

#include <cstdint>

#include "avs/audio/AacConfig.h"
#include "avs/audio/AacEncoder.h"
#include "avs/audio/FfmpegHandles.h"
#include "avs/base/DropCounter.h"

namespace avs {

struct AacDecoderContext {
  // Where its console lines go; must outlive the context.
  ILogSink* pLog = &StdoutLogSink();
  // Set for good by the first ADTS frame: the decoder then drops the
  // configuration and reads each frame's own header.
  bool bAdts = false;
  SAacEncInfo info;  // only the AudioSpecificConfig is used
  std::int32_t iBitRate = 20000;
  std::int64_t iSampleRate = 44100;
  std::uint16_t wChannels = 2;
  std::uint16_t wBitsPerSample = 16;

  // Internals of the open decoder.
  std::uint16_t wOpenChannels = 0;  // what the mic plays; later formats do not reach it
  ffmpeg::CodecContextPtr codec;
  ffmpeg::FramePtr frame;
  ffmpeg::PacketPtr packet;
  ffmpeg::ResamplerPtr converter;  // planar float to interleaved 16-bit
  int iConverterRate = 0;
  int iConverterChannels = 0;
  int iConverterFormat = -1;
  bool bConverterFolds = false;
  // Bytes of the last frame put out (or of the configured frame before
  // any): the size of a concealed frame.
  std::int32_t iLastFrameBytes = 0;
  // Packets that gave no audio, for the life of the context.
  CDropCounter failedPackets;
};

// Stores the format and builds the configuration from it (BuildAacConfig).
std::int32_t SetAacDecoderFormat(AacDecoderContext& aContext, std::int32_t aiBitRate,
                                 std::int64_t aiSampleRate, std::uint16_t awChannels,
                                 std::uint16_t awBitsPerSample);
// The AudioSpecificConfig that an encoder opened with the stored format
// would report, made the way that encoder chooses its stream.
std::int32_t BuildAacConfig(AacDecoderContext& aContext);
std::int32_t OpenAacDecoder(AacDecoderContext& aContext);
// Decodes every access unit in apData (aiDataFlag 1), or puts out one frame
// of silence in place of a missing one without reading apData (aiDataFlag
// 0). The PCM goes to apOut within aiCapacity bytes; a frame that would not
// fit fails the call.
std::int32_t DecodeAac(AacDecoderContext& aContext, const std::uint8_t* apData,
                       std::int32_t aiLength, std::int8_t aiDataFlag, std::uint8_t* apOut,
                       std::int32_t aiCapacity, std::int32_t* apOutLength);
std::int32_t CloseAacDecoder(AacDecoderContext& aContext);

}  // namespace avs
