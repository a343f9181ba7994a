/*
 * Turns AAC access units into interleaved 16-bit PCM with FFmpeg. SetAacDecoderFormat stores a
 * format and BuildAacConfig derives from it the frame length and the AudioSpecificConfig kept in
 * the context. OpenAacDecoder then opens the codec with that config, and DecodeAac feeds one unit
 * at a time, putting each frame through a resampler cached in the context. The first unit that
 * starts with an ADTS sync word switches the context to ADTS for good, reopening the codec without
 * the config; later units without a header are dropped.
 */
#include "avs/audio/AacDecoder.h"

#include <cstdarg>
#include <cstring>
#include <string>

#include "RoomKernel/base/Diagnostics.h"
#include "avs/ffmpeg/FfmpegLog.h"

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/mem.h>
#include <libavutil/samplefmt.h>
}

namespace avs {
namespace {

constexpr std::int32_t kBytesPerSample = 2;
// Two equal channels back to one, without the 3 dB the default would add.
constexpr double kFoldMatrix[2] = {0.5, 0.5};

// A packet that gave no audio: counted, and logged with the count at the
// first failure and each doubling.
__attribute__((format(printf, 2, 3))) void LogFailedPacket(AacDecoderContext& aContext,
                                                          const char* apFormat, ...) {
  const std::uint64_t failed = aContext.failedPackets.Count();
  // A zero count skips the log line.
  if (failed == 0) return;
  va_list args;
  va_start(args, apFormat);
  const std::string line = roomkernel::FormatDiagnostic(apFormat, args);
  va_end(args);
  LogLine(*aContext.pLog, "%s (failed packets so far: %llu)", line.c_str(),
          static_cast<unsigned long long>(failed));
}

bool IsAdtsSync(const std::uint8_t* apData, std::int32_t aiLength) {
  // The first 12 bits must all be ones: FF F1 matches, FF E0 does not.
  return aiLength >= 2 && apData[0] == 0xFF && (apData[1] & 0xF0) == 0xF0;
}

// Opens FFmpeg's decoder, with the stream's configuration unless the
// stream is ADTS and brings its own.
bool OpenCodec(AacDecoderContext& aContext, bool abWithConfig) {
  ffmpeg::RouteMessages();
  // Frees any earlier codec first, so reopening for ADTS drops the configured decoder.
  aContext.codec.reset();
  const AVCodec* decoder = avcodec_find_decoder_by_name("aac");
  aContext.codec.reset(decoder ? avcodec_alloc_context3(decoder) : nullptr);
  if (!aContext.codec) {
    LogLine(*aContext.pLog, "OpenAacDecoder: no AAC decoder");
    return false;
  }
  AVCodecContext* codec = aContext.codec.get();
  const std::vector<std::uint8_t>& config = aContext.info.vecConfig;
  if (abWithConfig && !config.empty()) {
    // The zeroed padding FFmpeg requires follows the config bytes.
    codec->extradata =
        static_cast<std::uint8_t*>(av_mallocz(config.size() + AV_INPUT_BUFFER_PADDING_SIZE));
    if (!codec->extradata) return false;
    std::memcpy(codec->extradata, config.data(), config.size());
    codec->extradata_size = static_cast<int>(config.size());
  }
  const int result = avcodec_open2(codec, nullptr, nullptr);
  if (result < 0) {
    LogLine(*aContext.pLog, "OpenAacDecoder: %s", ffmpeg::ErrorText(result).c_str());
    aContext.codec.reset();
    return false;
  }
  return true;
}

// Interleaved 16-bit PCM of one decoded frame, appended at apOut +
// aiWritten if it fits.
bool PutFrame(AacDecoderContext& aContext, const AVFrame& aFrame, std::uint8_t* apOut,
              std::int32_t aiCapacity, std::int32_t& aiWritten) {
  const int inChannels = aFrame.ch_layout.nb_channels;
  // A frame without channels or samples adds nothing and still counts as success.
  if (inChannels <= 0 || aFrame.nb_samples <= 0) return true;
  // FFmpeg plays mono HE-AAC as stereo, since parametric stereo might
  // appear in the stream; the mic is mono, so fold the copies back.
  const bool foldToMono = !aContext.bAdts && aContext.wOpenChannels == 1 && inChannels == 2;
  const int channels = foldToMono ? 1 : inChannels;
  // The converter is rebuilt only when rate, channel count, sample format or folding change;
  // otherwise it is reused.
  if (!aContext.converter || aContext.iConverterRate != aFrame.sample_rate ||
      aContext.iConverterChannels != inChannels || aContext.iConverterFormat != aFrame.format ||
      aContext.bConverterFolds != foldToMono) {
    SwrContext* converter = nullptr;
    // This FFmpeg takes the layouts as mutable though it only reads them.
    AVChannelLayout inLayout = {};
    AVChannelLayout outLayout = {};
    // `made` chains the steps, so each one after a failure is skipped; both layouts are released
    // either way.
    bool made = av_channel_layout_copy(&inLayout, &aFrame.ch_layout) >= 0;
    if (foldToMono) {
      av_channel_layout_default(&outLayout, 1);
    } else {
      made = made && av_channel_layout_copy(&outLayout, &aFrame.ch_layout) >= 0;
    }
    made = made &&
           swr_alloc_set_opts2(&converter, &outLayout, AV_SAMPLE_FMT_S16, aFrame.sample_rate,
                               &inLayout, static_cast<AVSampleFormat>(aFrame.format),
                               aFrame.sample_rate, 0, nullptr) >= 0 &&
           (!foldToMono || swr_set_matrix(converter, kFoldMatrix, 2) >= 0) &&
           swr_init(converter) >= 0;
    av_channel_layout_uninit(&inLayout);
    av_channel_layout_uninit(&outLayout);
    if (!made) {
      swr_free(&converter);
      aContext.converter.reset();
      LogFailedPacket(aContext, "DecodeAac: no converter for %d channels at %d Hz", inChannels,
                      aFrame.sample_rate);
      return false;
    }
    aContext.converter.reset(converter);
    aContext.iConverterRate = aFrame.sample_rate;
    aContext.iConverterChannels = inChannels;
    aContext.bConverterFolds = foldToMono;
    aContext.iConverterFormat = aFrame.format;
  }
  // Computed in 64 bits before the comparison; 1024 samples of stereo need 1024 * 2 * 2 = 4096
  // bytes.
  const std::int64_t bytes =
      static_cast<std::int64_t>(aFrame.nb_samples) * channels * kBytesPerSample;
  if (bytes > aiCapacity - aiWritten) {
    LogFailedPacket(aContext, "DecodeAac: a frame of %lld bytes does not fit the %d bytes left",
                    static_cast<long long>(bytes), aiCapacity - aiWritten);
    return false;
  }
  std::uint8_t* out[1] = {apOut + aiWritten};
  // Input and output rates are equal, so at most nb_samples samples come out.
  const int converted =
      swr_convert(aContext.converter.get(), out, aFrame.nb_samples,
                  const_cast<const std::uint8_t**>(aFrame.extended_data), aFrame.nb_samples);
  if (converted < 0) {
    LogFailedPacket(aContext, "DecodeAac: conversion failed: %s",
                    ffmpeg::ErrorText(converted).c_str());
    return false;
  }
  const std::int32_t frameBytes = converted * channels * kBytesPerSample;
  aiWritten += frameBytes;
  // The size of the last frame becomes the size of the next concealed frame.
  aContext.iLastFrameBytes = frameBytes;
  return true;
}

}  // namespace

std::int32_t SetAacDecoderFormat(AacDecoderContext& aContext, std::int32_t aiBitRate,
                                 std::int64_t aiSampleRate, std::uint16_t awChannels,
                                 std::uint16_t awBitsPerSample) {
  // Only stores the format; a running codec keeps its old config until OpenAacDecoder is called
  // again.
  aContext.iBitRate = aiBitRate;
  aContext.iSampleRate = aiSampleRate;
  aContext.wChannels = awChannels;
  aContext.wBitsPerSample = awBitsPerSample;
  return BuildAacConfig(aContext);
}

std::int32_t BuildAacConfig(AacDecoderContext& aContext) {
  // Cleared first, so a refused format leaves an empty config and a frame length of 0, and later
  // concealment is refused.
  aContext.info = {};
  const std::optional<SAacStreamLayout> layout =
      PlanAacStream(aContext.iBitRate, aContext.iSampleRate, aContext.wChannels, *aContext.pLog);
  if (!layout) return 0;
  // 1024 times output rate over core rate: HE-AAC at 48000 Hz with a 24000 Hz core gives 2048; LC
  // gives 1024.
  aContext.info.uiFrameLength =
      static_cast<std::uint32_t>(kAacCoreFrameSamples * layout->iSampleRate / layout->iCoreRate);
  aContext.info.vecConfig = WriteAudioSpecificConfig(*layout);
  if (aContext.info.vecConfig.empty()) {
    LogLine(*aContext.pLog, "Unable to get the encoder info\n");
    return 0;
  }
  return 1;
}

std::int32_t OpenAacDecoder(AacDecoderContext& aContext) {
  CloseAacDecoder(aContext);
  aContext.frame.reset(av_frame_alloc());
  aContext.packet.reset(av_packet_alloc());
  // bAdts is not reset by the close, so a stream already switched to ADTS reopens without the
  // config.
  if (!aContext.frame || !aContext.packet || !OpenCodec(aContext, !aContext.bAdts)) {
    CloseAacDecoder(aContext);
    return 0;
  }
  aContext.wOpenChannels = aContext.wChannels;
  // The concealment size before any frame has decoded: 2048 samples * 2 channels * 2 bytes = 8192.
  aContext.iLastFrameBytes =
      static_cast<std::int32_t>(aContext.info.uiFrameLength) * aContext.wChannels * kBytesPerSample;
  return 1;
}

std::int32_t DecodeAac(AacDecoderContext& aContext, const std::uint8_t* apData,
                       std::int32_t aiLength, std::int8_t aiDataFlag, std::uint8_t* apOut,
                       std::int32_t aiCapacity, std::int32_t* apOutLength) {
  *apOutLength = 0;
  if (!aContext.codec || !aContext.packet || !aContext.frame) return 0;

  // A data flag of 0 marks a lost unit, and a frame of silence stands in for it.
  if (aiDataFlag == 0) {
    // FFmpeg's decoder cannot conceal a missing frame; a frame of silence
    // keeps the playback's rhythm instead.
    if (aContext.iLastFrameBytes <= 0 || aContext.iLastFrameBytes > aiCapacity) {
      LogLine(*aContext.pLog, "DecodeAac: no room for a concealed frame of %d bytes in %d",
              aContext.iLastFrameBytes, aiCapacity);
      return 0;
    }
    std::memset(apOut, 0, static_cast<std::size_t>(aContext.iLastFrameBytes));
    *apOutLength = aContext.iLastFrameBytes;
    return 1;
  }
  if (aiLength <= 0 || !apData) {
    LogFailedPacket(aContext, "DecodeAac: empty access unit");
    return 0;
  }
  // The switch happens once; from then on each frame's header carries the format.
  if (IsAdtsSync(apData, aiLength) && !aContext.bAdts) {
    aContext.bAdts = true;
    if (!OpenCodec(aContext, false)) return 0;
  } else if (aContext.bAdts && !IsAdtsSync(apData, aiLength)) {
    // The stream's format now comes from each frame's header; a bare unit
    // has none.
    LogFailedPacket(aContext, "DecodeAac: dropped %d bytes without an ADTS header", aiLength);
    return 0;
  }

  AVPacket* packet = aContext.packet.get();
  // The unit is copied into the packet's own padded buffer; the packet is unreferenced once sent.
  if (av_new_packet(packet, aiLength) < 0) return 0;
  std::memcpy(packet->data, apData, static_cast<std::size_t>(aiLength));
  int result = avcodec_send_packet(aContext.codec.get(), packet);
  av_packet_unref(packet);
  if (result < 0) {
    LogFailedPacket(aContext, "DecodeAac: %d bytes refused: %s", aiLength,
                    ffmpeg::ErrorText(result).c_str());
    return 0;
  }
  std::int32_t written = 0;
  bool fits = true;
  AVFrame* frame = aContext.frame.get();
  // Drains frames until the decoder asks for more input (EAGAIN) or reports an error.
  while ((result = avcodec_receive_frame(aContext.codec.get(), frame)) >= 0) {
    // Keep draining after a frame that does not fit, so the next packet
    // starts clean.
    if (fits) fits = PutFrame(aContext, *frame, apOut, aiCapacity, written);
    av_frame_unref(frame);
  }
  // PutFrame counted the frame it could not put out: one count a packet.
  if (!fits) return 0;
  // An end other than EAGAIN fails the whole packet, even after some audio was written, and
  // apOutLength stays 0.
  if (result != AVERROR(EAGAIN)) {
    LogFailedPacket(aContext, "DecodeAac: %d bytes did not decode: %s", aiLength,
                    ffmpeg::ErrorText(result).c_str());
    return 0;
  }
  // A packet that decodes without error but yields no frame is counted as a failure.
  if (written == 0) {
    LogFailedPacket(aContext, "DecodeAac: %d bytes gave no audio", aiLength);
    return 0;
  }
  *apOutLength = written;
  return 1;
}

std::int32_t CloseAacDecoder(AacDecoderContext& aContext) {
  // The context stays reusable after the close, which always returns 1; the next open builds a
  // fresh converter.
  aContext.codec.reset();
  aContext.frame.reset();
  aContext.packet.reset();
  aContext.converter.reset();
  return 1;
}

}  // namespace avs
