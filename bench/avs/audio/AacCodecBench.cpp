// The AAC codec's cost per frame as the sender hands it in (1024 stereo
// frames of 16-bit PCM at 44100 Hz, 23.2 ms of audio), against FFmpeg's
// bare LC encoder and decoder on the same frames: the anchor encoder takes
// each frame converted to float planes in a plain loop, the anchor decoder
// the same ADTS frames without the packet header. So the ratio is what the
// wrapper adds (the resampler's conversion, the FIFO, the headers).
//
// Both sides run interleaved, frame by frame in alternating order, each
// timed on the thread's CPU clock; the "ratio" is the median over the
// frames of ours over the anchor's, so neither a busy machine nor the
// cache favours one side. "share" is ours per frame as a share of the
// frame's duration.
#include <benchmark/benchmark.h>
#include <time.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
#include <libavutil/log.h>
#include <libavutil/mem.h>
}

#include "avs/audio/CAACCodec.h"
#include "bench/RatioReporter.h"

namespace {

constexpr int kRate = 44100;
constexpr int kChannels = 2;
constexpr int kFrameSamples = 1024;
constexpr double kFrameSeconds = static_cast<double>(kFrameSamples) / kRate;
constexpr int kFrames = 128;

// The mic's usual formats at 44100 Hz stereo.
struct SFormat {
  const char* pszName;
  std::int64_t iKbps;
};
constexpr SFormat kFormats[] = {{"32k", 32}, {"64k", 64}};

using Pcm = std::vector<std::int16_t>;

std::vector<Pcm> Frames() {
  std::vector<Pcm> frames;
  for (int index = 0; index < kFrames; ++index) {
    Pcm pcm(kFrameSamples * kChannels);
    for (int n = 0; n < kFrameSamples; ++n) {
      const double t = static_cast<double>(index * kFrameSamples + n) / kRate;
      const double voice = 5000 * std::sin(2 * std::numbers::pi * 220 * t) +
                           2000 * std::sin(2 * std::numbers::pi * 1330 * t) +
                           800 * std::sin(2 * std::numbers::pi * 3100 * t);
      pcm[n * 2] = pcm[n * 2 + 1] = static_cast<std::int16_t>(voice);
    }
    frames.push_back(std::move(pcm));
  }
  return frames;
}

double ThreadCpuSeconds() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// Runs both sides on frame after frame; the benchmark's time is ours.
template <typename Ours, typename Anchor>
void RunPaired(benchmark::State& aState, Ours aOurs, Anchor aAnchor) {
  std::vector<double> ratios;
  double oursTotal = 0;
  double anchorTotal = 0;
  int index = 0;
  for (auto _ : aState) {
    const int frame = index % kFrames;
    const bool oursFirst = index++ % 2 == 0;
    double ours = 0;
    double anchor = 0;
    for (int turn = 0; turn < 2; ++turn) {
      const bool runOurs = (turn == 0) == oursFirst;
      const double start = ThreadCpuSeconds();
      if (runOurs) {
        aOurs(frame);
      } else {
        aAnchor(frame);
      }
      (runOurs ? ours : anchor) += ThreadCpuSeconds() - start;
    }
    oursTotal += ours;
    anchorTotal += anchor;
    if (anchor > 0) ratios.push_back(ours / anchor);
    aState.SetIterationTime(ours);
  }
  if (!ratios.empty()) {
    std::nth_element(ratios.begin(), ratios.begin() + std::ptrdiff_t(ratios.size() / 2),
                     ratios.end());
    aState.counters["ratio"] = ratios[ratios.size() / 2];
    aState.counters["share"] = oursTotal / index / kFrameSeconds;
    aState.counters["anchor_us"] = anchorTotal / index * 1e6;
  }
}

std::unique_ptr<avs::CAACCodec> OpenCodec(std::int64_t aiKbps, std::int32_t aiMode) {
  auto codec = std::make_unique<avs::CAACCodec>();
  codec->SetFormat(aiKbps, kRate, kChannels, 16);
  codec->Open(aiMode);
  return codec;
}

std::int32_t EncodeFrame(avs::CAACCodec& aCodec, const Pcm& aPcm,
                         std::vector<std::uint8_t>& aPacket) {
  std::int32_t length = 0;
  aCodec.EnCodec(reinterpret_cast<const std::uint8_t*>(aPcm.data()),
                 static_cast<std::int32_t>(aPcm.size() * 2), aPacket.data(),
                 static_cast<std::int32_t>(aPacket.size()), &length, nullptr);
  return length;
}

// Our packets of the frames, in order: the engine's header and one ADTS
// frame each.
std::vector<std::vector<std::uint8_t>> Packets(std::int64_t aiKbps) {
  const auto codec = OpenCodec(aiKbps, 1);
  std::vector<std::vector<std::uint8_t>> packets;
  for (const Pcm& pcm : Frames()) {
    std::vector<std::uint8_t> packet(2048);
    const std::int32_t length = EncodeFrame(*codec, pcm, packet);
    if (length == 0) continue;
    packet.resize(static_cast<std::size_t>(length));
    packets.push_back(std::move(packet));
  }
  return packets;
}

// FFmpeg's LC encoder with the wrapper's settings, nothing around it.
struct SBareEncoder {
  explicit SBareEncoder(std::int64_t aiKbps) {
    const AVCodec* encoder = avcodec_find_encoder_by_name("aac");
    context = avcodec_alloc_context3(encoder);
    context->sample_fmt = AV_SAMPLE_FMT_FLTP;
    context->sample_rate = kRate;
    context->time_base = AVRational{1, kRate};
    av_channel_layout_default(&context->ch_layout, kChannels);
    context->bit_rate = aiKbps * 1000;
    context->profile = FF_PROFILE_AAC_LOW;
    context->flags |= AV_CODEC_FLAG_BITEXACT;
    avcodec_open2(context, encoder, nullptr);
    frame = av_frame_alloc();
    frame->format = AV_SAMPLE_FMT_FLTP;
    frame->sample_rate = kRate;
    frame->nb_samples = kFrameSamples;
    av_channel_layout_copy(&frame->ch_layout, &context->ch_layout);
    av_frame_get_buffer(frame, 0);
    packet = av_packet_alloc();
  }
  ~SBareEncoder() {
    av_packet_free(&packet);
    av_frame_free(&frame);
    avcodec_free_context(&context);
  }
  void Encode(const Pcm& aPcm) {
    av_frame_make_writable(frame);
    for (int channel = 0; channel < kChannels; ++channel) {
      auto* plane = reinterpret_cast<float*>(frame->data[channel]);
      for (int n = 0; n < kFrameSamples; ++n) {
        plane[n] = static_cast<float>(aPcm[n * kChannels + channel]) * (1.0f / 32768.0f);
      }
    }
    frame->pts = pts;
    pts += kFrameSamples;
    avcodec_send_frame(context, frame);
    while (avcodec_receive_packet(context, packet) >= 0) av_packet_unref(packet);
  }
  AVCodecContext* context = nullptr;
  AVFrame* frame = nullptr;
  AVPacket* packet = nullptr;
  std::int64_t pts = 0;
};

void BM_Encode(benchmark::State& aState, SFormat aFormat) {
  const auto frames = Frames();
  const auto codec = OpenCodec(aFormat.iKbps, 1);
  SBareEncoder bare(aFormat.iKbps);
  std::vector<std::uint8_t> packet(2048);
  RunPaired(
      aState, [&](int f) { benchmark::DoNotOptimize(EncodeFrame(*codec, frames[f], packet)); },
      [&](int f) { bare.Encode(frames[f]); });
}

void BM_Decode(benchmark::State& aState, SFormat aFormat) {
  const auto packets = Packets(aFormat.iKbps);
  const auto codec = OpenCodec(aFormat.iKbps, 0);
  std::vector<std::uint8_t> pcm(44100);
  // FFmpeg's float decoder on the same ADTS frames, left as planar float.
  const AVCodec* decoder = avcodec_find_decoder_by_name("aac");
  AVCodecContext* context = avcodec_alloc_context3(decoder);
  avcodec_open2(context, decoder, nullptr);
  AVFrame* frame = av_frame_alloc();
  AVPacket* packet = av_packet_alloc();
  RunPaired(
      aState,
      [&](int f) {
        const auto& unit = packets[static_cast<std::size_t>(f) % packets.size()];
        std::int32_t length = 0;
        codec->DeCodec(unit.data(), static_cast<std::int32_t>(unit.size()), pcm.data(), 44100,
                       &length, 1);
        benchmark::DoNotOptimize(length);
      },
      [&](int f) {
        const auto& unit = packets[static_cast<std::size_t>(f) % packets.size()];
        av_new_packet(packet, static_cast<int>(unit.size()) - 8);
        std::memcpy(packet->data, unit.data() + 8, unit.size() - 8);
        avcodec_send_packet(context, packet);
        av_packet_unref(packet);
        while (avcodec_receive_frame(context, frame) >= 0) av_frame_unref(frame);
      });
  av_packet_free(&packet);
  av_frame_free(&frame);
  avcodec_free_context(&context);
}

// Prints "ratio <pair> = <ours / anchor>" and "share" lines after the table.
class CPairReporter : public CRatioReporter {
 public:
  void ReportRuns(const std::vector<Run>& aRuns) override {
    for (const Run& run : aRuns) {
      if (run.run_type != Run::RT_Iteration || run.error_occurred) continue;
      const auto ratio = run.counters.find("ratio");
      const auto share = run.counters.find("share");
      if (ratio != run.counters.end()) {
        mvecLines.push_back("ratio " + run.benchmark_name() + " / ffmpeg = " +
                            std::to_string(ratio->second.value));
      }
      if (share != run.counters.end()) {
        mvecLines.push_back("share " + run.benchmark_name() + " = " +
                            std::to_string(100.0 * share->second.value) + " % of a frame");
      }
    }
    CRatioReporter::ReportRuns(aRuns);
  }
  void PrintLines() const {
    std::fflush(stdout);
    for (const std::string& line : mvecLines) std::printf("%s\n", line.c_str());
  }

 private:
  std::vector<std::string> mvecLines;
};

}  // namespace

int main(int argc, char** argv) {
  av_log_set_level(AV_LOG_ERROR);
  for (const SFormat& format : kFormats) {
    benchmark::RegisterBenchmark((std::string("encode/") + format.pszName).c_str(), BM_Encode,
                                 format)
        ->UseManualTime();
    benchmark::RegisterBenchmark((std::string("decode/") + format.pszName).c_str(), BM_Decode,
                                 format)
        ->UseManualTime();
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  CPairReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.PrintLines();
  benchmark::Shutdown();
  return 0;
}
