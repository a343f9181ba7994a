/*
 * Turns blocks of 16-bit interleaved PCM into AAC-LC units framed in ADTS, using FFmpeg's encoder.
 * OpenAacEncoder plans the LC layout, opens the codec, and allocates the resampler, FIFO, frame
 * and packet that EncodeAac then uses in a fixed order. Each block is converted to float planes
 * and appended to the FIFO, behind silence inserted once that cancels the resampler's hold-back.
 * The FIFO is then drained in 1024-sample frames through EncodeOneFrame, which puts an ADTS header
 * before each packet. Between calls the context keeps the FIFO's leftover samples, the running
 * input and pts counts, and the pad size, and CloseAacEncoder releases every handle.
 */
#include "avs/audio/AacEncoder.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libavutil/samplefmt.h>
}

#include "avs/ffmpeg/FfmpegLog.h"

namespace avs {
namespace {

// The input is always 16-bit, so one interleaved frame takes 2 bytes per channel: 4 bytes for
// stereo.
constexpr std::int32_t kBytesPerSample = 2;

// Converts the 16-bit interleaved input into the encoder's float planes, at
// the same rate and channels.
bool MakeResampler(AacEncoderContext& aContext) {
  AVChannelLayout in = {};
  AVChannelLayout out = {};
  av_channel_layout_default(&in, aContext.layout.wChannels);
  av_channel_layout_default(&out, aContext.layout.wCoreChannels);
  SwrContext* resampler = nullptr;
  int result = swr_alloc_set_opts2(
      &resampler, &out, AV_SAMPLE_FMT_FLTP, static_cast<int>(aContext.layout.iCoreRate), &in,
      AV_SAMPLE_FMT_S16, static_cast<int>(aContext.layout.iSampleRate), 0, nullptr);
  // It is stored before the result is checked, so whatever a failed allocation or init leaves
  // behind is still owned by the context and freed by CloseAacEncoder.
  aContext.resampler.reset(resampler);
  av_channel_layout_uninit(&in);
  av_channel_layout_uninit(&out);
  if (result < 0) return false;
  // A failed init makes OpenAacEncoder fail with its generic console line.
  return swr_init(resampler) >= 0;
}

// Hands one core frame from the FIFO to the encoder and collects what it
// gives back into apOut. Returns false when the encoder failed; a unit that
// does not fit sets abOverflow and is dropped.
bool EncodeOneFrame(AacEncoderContext& aContext, double adBlockStartCore, std::uint8_t* apOut,
                    std::int32_t aiCapacity, std::int32_t& aiWritten, bool& abFirstUnit,
                    bool& abOverflow) {
  AVFrame* frame = aContext.frame.get();
  // The encoder may still hold a reference to the last frame's buffer; making the frame writable
  // first keeps the FIFO read from overwriting audio the encoder has not consumed.
  int result = av_frame_make_writable(frame);
  if (result < 0) return false;
  frame->nb_samples = kAacCoreFrameSamples;
  // Callers only get here while the FIFO holds at least one frame, so a short read means the FIFO
  // itself failed.
  if (av_audio_fifo_read(aContext.fifo.get(), reinterpret_cast<void**>(frame->data),
                         kAacCoreFrameSamples) != kAacCoreFrameSamples) {
    return false;
  }
  // Pts counts core samples in the 1/rate time base, so frames are stamped 0, 1024, 2048 and so
  // on.
  frame->pts = aContext.iNextPts;
  aContext.iNextPts += kAacCoreFrameSamples;
  result = avcodec_send_frame(aContext.codec.get(), frame);
  if (result < 0) {
    LogLine(*aContext.pLog, "EncodeAac: the encoder refused a frame: %s",
            ffmpeg::ErrorText(result).c_str());
    return false;
  }
  AVPacket* packet = aContext.packet.get();
  // One frame in can give zero or more packets out; the loop drains them all until the encoder
  // asks for more input.
  while ((result = avcodec_receive_packet(aContext.codec.get(), packet)) >= 0) {
    const std::optional<std::array<std::uint8_t, kAdtsHeaderSize>> header =
        WriteAdtsHeader(aContext.layout, packet->size);
    // A unit that does not fit is logged and skipped, but the loop keeps draining so the encoder
    // stays in step; abOverflow makes the caller fail the whole call at the end.
    if (!header || kAdtsHeaderSize + packet->size > aiCapacity - aiWritten) {
      LogLine(*aContext.pLog,
              "EncodeAac: an access unit of %d bytes does not fit the %d bytes left", packet->size,
              aiCapacity - aiWritten);
      abOverflow = true;
    } else {
      std::memcpy(apOut + aiWritten, header->data(), header->size());
      aiWritten += kAdtsHeaderSize;
      std::memcpy(apOut + aiWritten, packet->data, static_cast<std::size_t>(packet->size));
      aiWritten += packet->size;
      if (abFirstUnit) {
        abFirstUnit = false;
        // Only the first written unit sets the delay. Example: blockStartCore 2048, packet pts
        // 1024, core rate 48000 gives 1024 core samples, 21.33 ms, rounded to 21.
        const double delayCore = adBlockStartCore - static_cast<double>(packet->pts);
        aContext.iLastUnitDelayMs = static_cast<std::int32_t>(
            std::lround(delayCore * 1000.0 / static_cast<double>(aContext.layout.iCoreRate)));
      }
    }
    av_packet_unref(packet);
  }
  // EAGAIN is the normal end of draining; any other code, end of stream included, is a failure.
  if (result != AVERROR(EAGAIN)) {
    LogLine(*aContext.pLog, "EncodeAac: the encoder failed: %s", ffmpeg::ErrorText(result).c_str());
    return false;
  }
  return true;
}

}  // namespace

// The values are only stored, not checked; they take effect at the next OpenAacEncoder.
std::int32_t SetAacEncoderFormat(AacEncoderContext& aContext, std::int32_t aiBitRate,
                                 std::int64_t aiSampleRate, std::uint16_t awChannels,
                                 std::uint16_t awBitsPerSample) {
  aContext.iBitRate = aiBitRate;
  aContext.iSampleRate = aiSampleRate;
  aContext.wChannels = awChannels;
  aContext.wBitsPerSample = awBitsPerSample;
  return 1;
}

// Uses the object type the format would choose rather than LC, so the result matches what a
// decoder of raw units rebuilds. The layout is checked before the bit rate, so a bad channel count
// together with a bad bit rate reports only the channels.
std::optional<SAacStreamLayout> PlanAacStream(std::int32_t aiBitRate, std::int64_t aiSampleRate,
                                              std::uint16_t awChannels, ILogSink& aLog) {
  const SAacLayoutResult layout = MakeAacLayout(
      ChooseAacObjectType(aiBitRate, aiSampleRate, awChannels), aiSampleRate, awChannels);
  if (!layout.layout) {
    switch (layout.eError) {
      case EAacLayoutError::kChannels:
        LogLine(aLog, "Unsupported WAV channels %d\n", awChannels);
        break;
      case EAacLayoutError::kSampleRate:
        LogLine(aLog, "Unable to set the sample rate\n");
        break;
      case EAacLayoutError::kChannelMode:
        LogLine(aLog, "Unable to set the channel mode\n");
        break;
    }
    return std::nullopt;
  }
  if (aiBitRate <= 0) {
    LogLine(aLog, "Unable to set the bitrate\n");
    return std::nullopt;
  }
  return layout.layout;
}

std::optional<SAacStreamLayout> PlanLcStream(std::int32_t aiBitRate, std::int64_t aiSampleRate,
                                             std::uint16_t awChannels, ILogSink& aLog) {
  // Forces LC whatever the format would choose; any layout error other than the channel count gets
  // the sample-rate line.
  const SAacLayoutResult layout = MakeAacLayout(kAacObjectLc, aiSampleRate, awChannels);
  if (!layout.layout) {
    if (layout.eError == EAacLayoutError::kChannels) {
      LogLine(aLog, "Unsupported WAV channels %d\n", awChannels);
    } else {
      LogLine(aLog, "Unable to set the sample rate\n");
    }
    return std::nullopt;
  }
  if (aiBitRate <= 0) {
    LogLine(aLog, "Unable to set the bitrate\n");
    return std::nullopt;
  }
  return layout.layout;
}

std::int32_t OpenAacEncoder(AacEncoderContext& aContext) {
  // Closing first lets a context that is already open be opened again, releasing its old handles.
  CloseAacEncoder(aContext);
  const std::optional<SAacStreamLayout> layout =
      PlanLcStream(aContext.iBitRate, aContext.iSampleRate, aContext.wChannels, *aContext.pLog);
  if (!layout) return 0;
  ffmpeg::RouteMessages();
  const AVCodec* encoder = avcodec_find_encoder_by_name("aac");
  aContext.codec.reset(encoder ? avcodec_alloc_context3(encoder) : nullptr);
  if (!aContext.codec) {
    LogLine(*aContext.pLog, "Unable to open encoder\n");
    return 0;
  }
  aContext.layout = *layout;
  aContext.iAudioObjectType = layout->iObjectType;
  aContext.iChannelMode = aContext.wChannels;

  AVCodecContext* codec = aContext.codec.get();
  codec->sample_fmt = AV_SAMPLE_FMT_FLTP;
  codec->sample_rate = static_cast<int>(aContext.layout.iCoreRate);
  codec->time_base = AVRational{1, codec->sample_rate};
  av_channel_layout_default(&codec->ch_layout, aContext.layout.wCoreChannels);
  codec->bit_rate = aContext.iBitRate;
  codec->profile = FF_PROFILE_AAC_LOW;
  // Same input, same bytes: tests and peers can compare streams.
  codec->flags |= AV_CODEC_FLAG_BITEXACT;
  int result = avcodec_open2(codec, nullptr, nullptr);
  if (result < 0) {
    LogLine(*aContext.pLog, "Unable to initialize the encoder\n");
    LogLine(*aContext.pLog, "OpenAacEncoder: %s", ffmpeg::ErrorText(result).c_str());
    CloseAacEncoder(aContext);
    return 0;
  }
  // The FIFO starts with room for two frames; av_audio_fifo_write grows it when a block needs
  // more.
  aContext.fifo.reset(av_audio_fifo_alloc(AV_SAMPLE_FMT_FLTP, aContext.layout.wCoreChannels,
                                          2 * kAacCoreFrameSamples));
  aContext.frame.reset(av_frame_alloc());
  aContext.packet.reset(av_packet_alloc());
  if (!MakeResampler(aContext) || !aContext.fifo || !aContext.frame || !aContext.packet) {
    LogLine(*aContext.pLog, "Unable to initialize the encoder\n");
    CloseAacEncoder(aContext);
    return 0;
  }
  AVFrame* frame = aContext.frame.get();
  frame->format = AV_SAMPLE_FMT_FLTP;
  frame->sample_rate = codec->sample_rate;
  frame->nb_samples = kAacCoreFrameSamples;
  // The frame buffer is allocated once here and reused for every frame through
  // av_frame_make_writable.
  if (av_channel_layout_copy(&frame->ch_layout, &codec->ch_layout) < 0 ||
      av_frame_get_buffer(frame, 0) < 0) {
    LogLine(*aContext.pLog, "Unable to initialize the encoder\n");
    CloseAacEncoder(aContext);
    return 0;
  }

  // Input samples per unit. With the core rate equal to the input rate this is 1024; with a core
  // of 24000 under an input of 48000 it would be 1024*48000/24000 = 2048.
  aContext.info.uiFrameLength = static_cast<std::uint32_t>(
      kAacCoreFrameSamples * aContext.iSampleRate / aContext.layout.iCoreRate);
  aContext.info.vecConfig = WriteAudioSpecificConfig(aContext.layout);
  if (aContext.info.vecConfig.empty()) {
    LogLine(*aContext.pLog, "Unable to get the encoder info\n");
    CloseAacEncoder(aContext);
    return 0;
  }
  // One empty plane per core channel; EncodeAac sizes them on first use.
  aContext.vecConverted.assign(aContext.layout.wCoreChannels, {});
  aContext.iInputFrames = 0;
  // -1 makes the first EncodeAac measure the resampler's delay and insert that much silence.
  aContext.iPadSamples = -1;
  aContext.iNextPts = 0;
  aContext.iLastUnitDelayMs = 0;
  return 1;
}

std::int32_t EncodeAac(AacEncoderContext& aContext, const std::uint8_t* apPcm,
                       std::int32_t aiByteLength, std::uint8_t* apOut, std::int32_t aiCapacity,
                       std::int32_t* apOutLength) {
  *apOutLength = 0;
  // Cleared first, so a failing or empty call never reports a stale delay.
  aContext.iLastUnitDelayMs = 0;
  if (!aContext.codec || !aContext.resampler) {
    LogLine(*aContext.pLog, "Encoding failed\n");
    return 0;
  }
  // The format the encoder was opened with; later format calls do not
  // reach an open encoder.
  const std::uint16_t channels = aContext.layout.wChannels;
  const std::int32_t frameBytes = kBytesPerSample * channels;
  // Example: with 2 channels a frame is 4 bytes, so 4096 bytes pass as 1024 frames and 4098 bytes
  // fail.
  if (aiByteLength < 0 || aiByteLength % frameBytes != 0 || aiCapacity < 0 ||
      (aiByteLength > 0 && !apPcm)) {
    LogLine(*aContext.pLog, "EncodeAac: %d bytes are not whole %u-channel 16-bit frames",
            aiByteLength, channels);
    LogLine(*aContext.pLog, "Encoding failed\n");
    return 0;
  }
  const int inFrames = aiByteLength / frameBytes;
  // No input would make the resampler flush what it holds for the next
  // block.
  if (inFrames == 0) return 1;
  SwrContext* resampler = aContext.resampler.get();
  // An upper bound on what swr_convert can return for this input, used to size every plane before
  // converting.
  const int room = swr_get_out_samples(resampler, inFrames);
  if (room < 0) {
    LogLine(*aContext.pLog, "Encoding failed\n");
    return 0;
  }
  std::vector<std::uint8_t*> planes;
  for (std::vector<float>& plane : aContext.vecConverted) {
    // Planes only grow, so a stream of equal blocks reallocates them once.
    if (plane.size() < static_cast<std::size_t>(room)) plane.resize(static_cast<std::size_t>(room));
    planes.push_back(reinterpret_cast<std::uint8_t*>(plane.data()));
  }
  const std::uint8_t* in[1] = {apPcm};
  const int converted = swr_convert(resampler, planes.data(), room, in, inFrames);
  if (converted < 0) {
    LogLine(*aContext.pLog, "EncodeAac: conversion failed: %s",
            ffmpeg::ErrorText(converted).c_str());
    LogLine(*aContext.pLog, "Encoding failed\n");
    return 0;
  }

  AVAudioFifo* fifo = aContext.fifo.get();
  if (aContext.iPadSamples < 0) {
    // The resampler holds back the tail of each block for its filter. Put
    // that much silence in front once, so every block completes a frame
    // at once instead of a block later.
    aContext.iPadSamples = swr_get_delay(resampler, aContext.layout.iCoreRate);
    if (aContext.iPadSamples > 0) {
      std::vector<std::vector<float>> silence(aContext.layout.wCoreChannels,
                                              std::vector<float>(aContext.iPadSamples, 0.0f));
      std::vector<void*> silencePlanes;
      for (std::vector<float>& plane : silence) silencePlanes.push_back(plane.data());
      if (av_audio_fifo_write(fifo, silencePlanes.data(), static_cast<int>(aContext.iPadSamples)) <
          aContext.iPadSamples) {
        LogLine(*aContext.pLog, "Encoding failed\n");
        return 0;
      }
    }
  }
  if (converted > 0 &&
      av_audio_fifo_write(fifo, reinterpret_cast<void**>(planes.data()), converted) < converted) {
    LogLine(*aContext.pLog, "Encoding failed\n");
    return 0;
  }
  // Where this block's first sample falls on the encoder's time line, in
  // core samples: the FIFO's silence first, then the input at the core rate.
  const double coreRatio = static_cast<double>(aContext.layout.iCoreRate) /
                           static_cast<double>(aContext.layout.iSampleRate);
  // Example: pad 16, 1024 frames already given, equal rates: this block starts at core sample
  // 1040.
  const double blockStartCore =
      static_cast<double>(std::max<std::int64_t>(aContext.iPadSamples, 0)) +
      static_cast<double>(aContext.iInputFrames) * coreRatio;
  aContext.iInputFrames += inFrames;

  std::int32_t written = 0;
  bool firstUnit = true;
  bool overflow = false;
  // Fewer than 1024 leftover samples stay in the FIFO for the next call; after the pad, a block of
  // 1024 frames yields one frame per call.
  while (av_audio_fifo_size(fifo) >= kAacCoreFrameSamples) {
    if (!EncodeOneFrame(aContext, blockStartCore, apOut, aiCapacity, written, firstUnit,
                        overflow)) {
      LogLine(*aContext.pLog, "Encoding failed\n");
      return 0;
    }
  }
  // The units that did not fit were dropped while the encoder moved on; the call fails with
  // *apOutLength left at 0.
  if (overflow) {
    LogLine(*aContext.pLog, "Encoding failed\n");
    return 0;
  }
  *apOutLength = written;
  return 1;
}

std::int32_t CloseAacEncoder(AacEncoderContext& aContext) {
  // Releases every handle but keeps the format fields, info and layout, so a later OpenAacEncoder
  // reuses the stored format.
  aContext.codec.reset();
  aContext.resampler.reset();
  aContext.fifo.reset();
  aContext.frame.reset();
  aContext.packet.reset();
  aContext.vecConverted.clear();
  return 1;
}

}  // namespace avs
