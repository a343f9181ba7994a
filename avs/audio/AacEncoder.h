#pragma once

// The AAC encoder wrapper: 16-bit interleaved PCM at the configured format in,
// AAC-LC access units at that same rate and channel count out, each behind
// its ADTS header. The PCM is converted to float planes by libswresample
// into an audio FIFO, from which the encoder takes whole 1024-sample frames.
//
// Why LC in ADTS, whatever object type the format would choose for a raw
// stream (AacConfig.h): with no HE-AAC encoder at hand, an HE stream meant
// coding LC at half the rate, which doubles the frame to 46 ms and makes
// every receiver add the spectral band replication's 22 ms; a frame of its
// own header needs no agreed configuration, and every receiver switches to
// ADTS at the first sync word it sees.
//
// FFmpeg's LC encoder holds its first frame back (its priming delay), so the
// first block yields nothing and every unit comes out a block late; the
// context reports how far the audio of the units it wrote lies before the
// block it was given, so the sender can stamp them with their capture time.
//
// All functions return 1 on success and 0 on failure, with a console line.

#include <cstdint>
#include <optional>
#include <vector>

#include "avs/audio/AacConfig.h"
#include "avs/audio/FfmpegHandles.h"
#include "avs/base/Log.h"

namespace avs {

// What the opened encoder tells its user.
struct SAacEncInfo {
  // Input samples per channel in one access unit (2048 for the HE types,
  // 1024 for what the encoder makes).
  std::uint32_t uiFrameLength = 0;
  // The AudioSpecificConfig a decoder of this stream needs.
  std::vector<std::uint8_t> vecConfig;
};

struct AacEncoderContext {
  // Where its console lines go; must outlive the context.
  ILogSink* pLog = &StdoutLogSink();
  std::int32_t iAudioObjectType = 0;
  std::int32_t iChannelMode = -1;  // the channel count once opened
  SAacEncInfo info;
  std::int32_t iBitRate = 0;
  std::int64_t iSampleRate = 0;
  std::uint16_t wChannels = 0;
  std::uint16_t wBitsPerSample = 0;  // the PCM is always 16-bit; kept with the format

  // Set by EncodeAac: how many ms the first unit it wrote starts before the
  // first sample of the block it was given (0 when it wrote none).
  std::int32_t iLastUnitDelayMs = 0;

  // Internals of the open encoder.
  SAacStreamLayout layout;
  ffmpeg::CodecContextPtr codec;
  ffmpeg::ResamplerPtr resampler;
  ffmpeg::FifoPtr fifo;
  ffmpeg::FramePtr frame;
  ffmpeg::PacketPtr packet;
  std::vector<std::vector<float>> vecConverted;  // one plane per core channel
  std::int64_t iInputFrames = 0;                 // PCM frames given so far
  std::int64_t iPadSamples = -1;  // silence put before the first samples; -1 until then
  std::int64_t iNextPts = 0;      // core samples handed to the encoder
};

// The raw stream a format stands for (object type, core rate and channels),
// as a decoder of raw units rebuilds it; or none with the console line of
// the setting that fails.
std::optional<SAacStreamLayout> PlanAacStream(std::int32_t aiBitRate, std::int64_t aiSampleRate,
                                              std::uint16_t awChannels, ILogSink& aLog);

// The LC stream the encoder makes of a format, or none with the console line
// of the setting that fails.
std::optional<SAacStreamLayout> PlanLcStream(std::int32_t aiBitRate, std::int64_t aiSampleRate,
                                             std::uint16_t awChannels, ILogSink& aLog);

std::int32_t SetAacEncoderFormat(AacEncoderContext& aContext, std::int32_t aiBitRate,
                                 std::int64_t aiSampleRate, std::uint16_t awChannels,
                                 std::uint16_t awBitsPerSample);
std::int32_t OpenAacEncoder(AacEncoderContext& aContext);
// Encodes a block of whole 16-bit frames; writes every ADTS frame it yields,
// back to back, within aiCapacity bytes of apOut (a block of one frame's
// samples yields at most one, and none at first). A frame that does not fit
// is dropped and the call fails.
std::int32_t EncodeAac(AacEncoderContext& aContext, const std::uint8_t* apPcm,
                       std::int32_t aiByteLength, std::uint8_t* apOut, std::int32_t aiCapacity,
                       std::int32_t* apOutLength);
std::int32_t CloseAacEncoder(AacEncoderContext& aContext);

}  // namespace avs
