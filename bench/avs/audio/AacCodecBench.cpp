// The AAC codec's cost per capture block (2048 stereo frames at 44100 Hz,
// 46.4 ms of audio), as a share of the block's duration ("share" lines) and
// against FFmpeg's bare LC encoder and decoder on the same audio: the
// anchors code one core frame with no conversion, FIFO or packet header,
// so the ratio is what the wrapper adds.
#include <benchmark/benchmark.h>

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

#include "avs/audio/AacConfig.h"
#include "avs/audio/CAACCodec.h"
#include "bench/RatioReporter.h"

namespace {

constexpr int kRate = 44100;
constexpr int kChannels = 2;
constexpr int kBlockFrames = 2048;
constexpr double kBlockSeconds = static_cast<double>(kBlockFrames) / kRate;
constexpr int kBlocks = 64;

// The mic's usual formats: HE-AAC v2 and HE-AAC at 44100 Hz stereo.
struct SFormat {
  const char* pszName;
  std::int64_t iKbps;
};
constexpr SFormat kFormats[] = {{"he_v2_32k", 32}, {"he_64k", 64}};

std::vector<std::vector<std::int16_t>> Blocks() {
  std::vector<std::vector<std::int16_t>> blocks;
  for (int block = 0; block < kBlocks; ++block) {
    std::vector<std::int16_t> pcm(kBlockFrames * kChannels);
    for (int frame = 0; frame < kBlockFrames; ++frame) {
      const double t = static_cast<double>(block * kBlockFrames + frame) / kRate;
      const double voice = 5000 * std::sin(2 * std::numbers::pi * 220 * t) +
                           2000 * std::sin(2 * std::numbers::pi * 1330 * t) +
                           800 * std::sin(2 * std::numbers::pi * 3100 * t);
      pcm[frame * 2] = pcm[frame * 2 + 1] = static_cast<std::int16_t>(voice);
    }
    blocks.push_back(std::move(pcm));
  }
  return blocks;
}

// Also prints each run's time per block as a share of the block's duration.
class CBlockShareReporter : public CRatioReporter {
 public:
  void ReportRuns(const std::vector<Run>& aRuns) override {
    CRatioReporter::ReportRuns(aRuns);
    for (const Run& run : aRuns) {
      if (run.run_type != Run::RT_Iteration || run.error_occurred) continue;
      const double seconds = run.GetAdjustedRealTime() / 1e9;  // reported in ns
      mvecShares.push_back(run.benchmark_name() + " = " +
                           std::to_string(100.0 * seconds / kBlockSeconds) + " % of a block");
    }
  }
  void PrintShares() const {
    std::fflush(stdout);
    for (const std::string& line : mvecShares) std::printf("share %s\n", line.c_str());
  }

 private:
  std::vector<std::string> mvecShares;
};

std::unique_ptr<avs::CAACCodec> OpenCodec(std::int64_t aiKbps, std::int32_t aiMode) {
  auto codec = std::make_unique<avs::CAACCodec>();
  codec->SetFormat(aiKbps, kRate, kChannels, 16);
  codec->Open(aiMode);
  return codec;
}

std::int32_t EncodeBlock(avs::CAACCodec& aCodec, const std::vector<std::int16_t>& aPcm,
                         std::vector<std::uint8_t>& aPacket) {
  std::int32_t length = 0;
  aCodec.EnCodec(reinterpret_cast<const std::uint8_t*>(aPcm.data()),
                 static_cast<std::int32_t>(aPcm.size() * 2), aPacket.data(),
                 static_cast<std::int32_t>(aPacket.size()), &length, nullptr);
  return length;
}

std::vector<std::vector<std::uint8_t>> Packets(std::int64_t aiKbps) {
  const auto codec = OpenCodec(aiKbps, 1);
  std::vector<std::vector<std::uint8_t>> packets;
  for (const auto& pcm : Blocks()) {
    std::vector<std::uint8_t> packet(2048);
    const std::int32_t length = EncodeBlock(*codec, pcm, packet);
    if (length == 0) continue;
    packet.resize(static_cast<std::size_t>(length));
    packets.push_back(std::move(packet));
  }
  return packets;
}

void BM_Encode(benchmark::State& aState, SFormat aFormat) {
  const auto blocks = Blocks();
  const auto codec = OpenCodec(aFormat.iKbps, 1);
  std::vector<std::uint8_t> packet(2048);
  std::size_t index = 0;
  for (auto _ : aState) {
    benchmark::DoNotOptimize(EncodeBlock(*codec, blocks[index++ % blocks.size()], packet));
  }
}

void BM_Decode(benchmark::State& aState, SFormat aFormat) {
  const auto packets = Packets(aFormat.iKbps);
  const auto codec = OpenCodec(aFormat.iKbps, 0);
  std::vector<std::uint8_t> pcm(44100);
  std::size_t index = 0;
  for (auto _ : aState) {
    const auto& packet = packets[index++ % packets.size()];
    std::int32_t length = 0;
    codec->DeCodec(packet.data(), static_cast<std::int32_t>(packet.size()), pcm.data(), 44100,
                   &length, 1);
    benchmark::DoNotOptimize(length);
  }
}

// FFmpeg's LC encoder on frames already at the core's rate and channels.
void BM_Anchor_FfmpegEncode(benchmark::State& aState, SFormat aFormat) {
  const avs::SAacStreamLayout layout =
      *avs::MakeAacLayout(avs::ChooseAacObjectType(aFormat.iKbps * 1000, kRate, kChannels), kRate,
                          kChannels)
           .layout;
  const AVCodec* encoder = avcodec_find_encoder_by_name("aac");
  AVCodecContext* context = avcodec_alloc_context3(encoder);
  context->sample_fmt = AV_SAMPLE_FMT_FLTP;
  context->sample_rate = static_cast<int>(layout.iCoreRate);
  av_channel_layout_default(&context->ch_layout, layout.wCoreChannels);
  context->bit_rate = aFormat.iKbps * 1000;
  context->flags |= AV_CODEC_FLAG_BITEXACT;
  avcodec_open2(context, encoder, nullptr);
  AVFrame* frame = av_frame_alloc();
  frame->format = AV_SAMPLE_FMT_FLTP;
  frame->nb_samples = avs::kAacCoreFrameSamples;
  av_channel_layout_copy(&frame->ch_layout, &context->ch_layout);
  av_frame_get_buffer(frame, 0);
  AVPacket* packet = av_packet_alloc();
  // The same voice at the core's rate, made before the clock runs.
  std::vector<std::vector<float>> planes(kBlocks);
  for (int block = 0; block < kBlocks; ++block) {
    for (int n = 0; n < avs::kAacCoreFrameSamples; ++n) {
      const double t = static_cast<double>(block * avs::kAacCoreFrameSamples + n) /
                       static_cast<double>(layout.iCoreRate);
      planes[block].push_back(
          static_cast<float>(0.15 * std::sin(2 * std::numbers::pi * 220 * t) +
                             0.06 * std::sin(2 * std::numbers::pi * 1330 * t) +
                             0.025 * std::sin(2 * std::numbers::pi * 3100 * t)));
    }
  }
  std::int64_t pts = 0;
  for (auto _ : aState) {
    av_frame_make_writable(frame);
    const std::vector<float>& plane = planes[(pts / avs::kAacCoreFrameSamples) % kBlocks];
    for (int channel = 0; channel < layout.wCoreChannels; ++channel) {
      std::memcpy(frame->data[channel], plane.data(), plane.size() * sizeof(float));
    }
    frame->pts = pts;
    pts += avs::kAacCoreFrameSamples;
    avcodec_send_frame(context, frame);
    while (avcodec_receive_packet(context, packet) >= 0) av_packet_unref(packet);
  }
  av_packet_free(&packet);
  av_frame_free(&frame);
  avcodec_free_context(&context);
}

// FFmpeg's float decoder on the same units, left as planar float.
void BM_Anchor_FfmpegDecode(benchmark::State& aState, SFormat aFormat) {
  const auto packets = Packets(aFormat.iKbps);
  const std::vector<std::uint8_t> config = avs::WriteAudioSpecificConfig(
      *avs::MakeAacLayout(avs::ChooseAacObjectType(aFormat.iKbps * 1000, kRate, kChannels), kRate,
                          kChannels)
           .layout);
  const AVCodec* decoder = avcodec_find_decoder_by_name("aac");
  AVCodecContext* context = avcodec_alloc_context3(decoder);
  context->extradata =
      static_cast<std::uint8_t*>(av_mallocz(config.size() + AV_INPUT_BUFFER_PADDING_SIZE));
  std::memcpy(context->extradata, config.data(), config.size());
  context->extradata_size = static_cast<int>(config.size());
  avcodec_open2(context, decoder, nullptr);
  AVFrame* frame = av_frame_alloc();
  AVPacket* packet = av_packet_alloc();
  std::size_t index = 0;
  for (auto _ : aState) {
    const auto& unit = packets[index++ % packets.size()];
    av_new_packet(packet, static_cast<int>(unit.size()) - 8);
    std::memcpy(packet->data, unit.data() + 8, unit.size() - 8);
    avcodec_send_packet(context, packet);
    av_packet_unref(packet);
    while (avcodec_receive_frame(context, frame) >= 0) av_frame_unref(frame);
  }
  av_packet_free(&packet);
  av_frame_free(&frame);
  avcodec_free_context(&context);
}

std::string Name(const char* apszWhat, const SFormat& aFormat) {
  return std::string(apszWhat) + "/" + aFormat.pszName;
}

}  // namespace

int main(int argc, char** argv) {
  av_log_set_level(AV_LOG_ERROR);
  for (const SFormat& format : kFormats) {
    benchmark::RegisterBenchmark(Name("encode/ours", format).c_str(), BM_Encode, format);
    benchmark::RegisterBenchmark(Name("encode/ffmpeg", format).c_str(), BM_Anchor_FfmpegEncode,
                                 format);
    benchmark::RegisterBenchmark(Name("decode/ours", format).c_str(), BM_Decode, format);
    benchmark::RegisterBenchmark(Name("decode/ffmpeg", format).c_str(), BM_Anchor_FfmpegDecode,
                                 format);
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  CBlockShareReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  for (const SFormat& format : kFormats) {
    reporter.PrintRatio(Name("encode/ours", format), Name("encode/ffmpeg", format));
    reporter.PrintRatio(Name("decode/ours", format), Name("decode/ffmpeg", format));
  }
  reporter.PrintShares();
  benchmark::Shutdown();
  return 0;
}
