#pragma once

// Owning handles for the FFmpeg objects the AAC wrappers hold, and FFmpeg's
// own text for an error code (its av_err2str macro is not valid C++).

#include <memory>
#include <string>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/audio_fifo.h>
#include <libavutil/error.h>
#include <libavutil/frame.h>
#include <libswresample/swresample.h>
}

namespace avs::ffmpeg {

struct CodecContextFree {
  void operator()(AVCodecContext* apContext) const { avcodec_free_context(&apContext); }
};
struct FrameFree {
  void operator()(AVFrame* apFrame) const { av_frame_free(&apFrame); }
};
struct PacketFree {
  void operator()(AVPacket* apPacket) const { av_packet_free(&apPacket); }
};
struct ResamplerFree {
  void operator()(SwrContext* apResampler) const { swr_free(&apResampler); }
};
struct FifoFree {
  void operator()(AVAudioFifo* apFifo) const { av_audio_fifo_free(apFifo); }
};

using CodecContextPtr = std::unique_ptr<AVCodecContext, CodecContextFree>;
using FramePtr = std::unique_ptr<AVFrame, FrameFree>;
using PacketPtr = std::unique_ptr<AVPacket, PacketFree>;
using ResamplerPtr = std::unique_ptr<SwrContext, ResamplerFree>;
using FifoPtr = std::unique_ptr<AVAudioFifo, FifoFree>;

inline std::string ErrorText(int aiError) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(aiError, text, sizeof(text));
  return text;
}

}  // namespace avs::ffmpeg
