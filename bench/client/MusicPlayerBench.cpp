// The music player's intake of one minute of music: decoding the file,
// converting the samples to 16-bit stereo and resampling them to a 22050 Hz
// mic (and, for comparison, keeping a 44100 Hz mic's rate), against FFmpeg
// decoding the same file alone. The file is made at start: a minute of
// chords with a little noise, encoded as MP3 (AAC where no MP3 encoder is
// built in).
extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
}

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <numbers>
#include <random>
#include <string>

#include "bench/RatioReporter.h"
#include "client/services/media/MusicDecoder.h"
#include "client/services/media/MusicIntake.h"

namespace {

// A minute at 44100 Hz is 2,646,000 samples per channel.
constexpr int kRate = 44100;
constexpr int kSeconds = 60;

// Returns false when neither encoder exists or any step fails. The AAC fallback is written in an
// ADTS container, and the format is named explicitly, so the path's extension does not choose it.
bool writeMusic(const std::string& path) {
  const AVCodec* encoder = avcodec_find_encoder_by_name("libmp3lame");
  if (encoder == nullptr) encoder = avcodec_find_encoder(AV_CODEC_ID_AAC);
  if (encoder == nullptr) return false;
  AVFormatContext* output = nullptr;
  if (avformat_alloc_output_context2(&output, nullptr, encoder->id == AV_CODEC_ID_AAC ? "adts" : "mp3",
                                     path.c_str()) < 0) {
    return false;
  }
  AVStream* stream = avformat_new_stream(output, nullptr);
  AVCodecContext* context = avcodec_alloc_context3(encoder);
  context->sample_rate = kRate;
  av_channel_layout_default(&context->ch_layout, 2);
  // Planar float puts the left channel in data[0] and the right in data[1], as the sample loop
  // writes them.
  context->sample_fmt = AV_SAMPLE_FMT_FLTP;
  context->bit_rate = 128000;
  context->time_base = {1, kRate};
  // The && chain stops at the first failing call. A false ok skips the sample loop, but the
  // cleanup below still runs.
  bool ok = avcodec_open2(context, encoder, nullptr) >= 0 &&
            avcodec_parameters_from_context(stream->codecpar, context) >= 0 &&
            avio_open(&output->pb, path.c_str(), AVIO_FLAG_WRITE) >= 0 && avformat_write_header(output, nullptr) >= 0;
  stream->time_base = context->time_base;
  AVFrame* frame = av_frame_alloc();
  AVPacket* packet = av_packet_alloc();
  std::mt19937 random(7);
  std::uniform_real_distribution<float> noise(-0.01f, 0.01f);
  // Each row is three note frequencies in Hz. One chord lasts one second, and the four repeat in
  // turn.
  const double chords[4][3] = {{261.6, 329.6, 392.0}, {220.0, 261.6, 329.6}, {174.6, 220.0, 261.6}, {196.0, 246.9, 293.7}};
  std::int64_t at = 0;
  // Pulls every packet the encoder has ready and converts its timestamps from the encoder's
  // 1/44100 time base to the stream's before writing. A failed write clears ok, and the loop keeps
  // draining.
  auto drain = [&] {
    while (avcodec_receive_packet(context, packet) == 0) {
      av_packet_rescale_ts(packet, context->time_base, stream->time_base);
      packet->stream_index = stream->index;
      if (av_interleaved_write_frame(output, packet) < 0) ok = false;
    }
  };
  while (ok && at < static_cast<std::int64_t>(kRate) * kSeconds) {
    // Uses the encoder's fixed frame size, or 1152 when it reports none. With 1152-sample frames,
    // 2297 frames are sent (2,646,144 samples), so the last frame overshoots the minute by 144
    // samples.
    frame->nb_samples = context->frame_size > 0 ? context->frame_size : 1152;
    frame->format = context->sample_fmt;
    frame->sample_rate = kRate;
    av_channel_layout_copy(&frame->ch_layout, &context->ch_layout);
    if (av_frame_get_buffer(frame, 0) < 0) return false;
    auto* left = reinterpret_cast<float*>(frame->data[0]);
    auto* right = reinterpret_cast<float*>(frame->data[1]);
    for (int i = 0; i < frame->nb_samples; ++i) {
      const double t = static_cast<double>(at + i) / kRate;
      // The sample's position in whole seconds, modulo 4, picks the chord. Sample 100000 is in
      // second 2 and gets the third chord.
      const auto& chord = chords[(at + i) / kRate % 4];
      double value = 0;
      // Three sines at amplitude 0.2 peak at 0.6, and the noise adds at most ±0.01, so samples
      // stay well inside the float range of ±1.
      for (const double hz : chord) value += 0.2 * std::sin(2 * std::numbers::pi * hz * t);
      left[i] = static_cast<float>(value) + noise(random);
      // The right channel is scaled by 0.8 so the two channels differ.
      right[i] = static_cast<float>(value * 0.8) + noise(random);
    }
    // pts counts samples, matching the 1/44100 time base set on the context.
    frame->pts = at;
    at += frame->nb_samples;
    if (avcodec_send_frame(context, frame) < 0) ok = false;
    av_frame_unref(frame);
    drain();
  }
  // A null frame tells the encoder no more input is coming. The drain that follows writes the
  // packets it was still holding.
  avcodec_send_frame(context, nullptr);
  drain();
  // The trailer is written only when every step succeeded.
  if (ok) av_write_trailer(output);
  av_frame_free(&frame);
  av_packet_free(&packet);
  avcodec_free_context(&context);
  avio_closep(&output->pb);
  avformat_free_context(output);
  return ok;
}

const std::string& musicFile() {
  // The function-local static makes the file on the first call only. The process id in the name
  // keeps concurrent runs from writing the same file, and failure ends the process.
  static const std::string path = [] {
    const std::string file = (std::filesystem::temp_directory_path() / ("music-bench-" + std::to_string(getpid()) + ".mp3")).string();
    if (!writeMusic(file)) {
      std::fprintf(stderr, "cannot make the music file\n");
      std::exit(1);
    }
    return file;
  }();
  return path;
}

// The baseline: each iteration opens and probes the file, decodes every packet of the best audio
// stream and flushes the decoder, counting samples without converting or resampling.
void BM_Music_FFmpegDecodeAlone(benchmark::State& aState) {
  for (auto _ : aState) {
    AVFormatContext* format = nullptr;
    if (avformat_open_input(&format, musicFile().c_str(), nullptr, nullptr) < 0 ||
        avformat_find_stream_info(format, nullptr) < 0) {
      aState.SkipWithError("open");
      return;
    }
    const AVCodec* decoder = nullptr;
    const int index = av_find_best_stream(format, AVMEDIA_TYPE_AUDIO, -1, -1, &decoder, 0);
    AVCodecContext* context = avcodec_alloc_context3(decoder);
    avcodec_parameters_to_context(context, format->streams[index]->codecpar);
    avcodec_open2(context, decoder, nullptr);
    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    std::int64_t samples = 0;
    while (av_read_frame(format, packet) >= 0) {
      if (packet->stream_index == index && avcodec_send_packet(context, packet) >= 0) {
        while (avcodec_receive_frame(context, frame) == 0) samples += frame->nb_samples;
      }
      av_packet_unref(packet);
    }
    // A null packet flushes the decoder, and the loop after it collects the frames the decoder
    // still held.
    avcodec_send_packet(context, nullptr);
    while (avcodec_receive_frame(context, frame) == 0) samples += frame->nb_samples;
    benchmark::DoNotOptimize(samples);
    av_frame_free(&frame);
    av_packet_free(&packet);
    avcodec_free_context(&context);
    avformat_close_input(&format);
  }
}
BENCHMARK(BM_Music_FFmpegDecodeAlone)->Unit(benchmark::kMillisecond);

// The delegate the decoder feeds. It forwards the source format and samples into a MusicIntake set
// to 16-bit stereo at the mic's rate, and totals the bytes put and finish return.
class IntakeTap final : public qv::MYAudioTabProcessorDelegate {
 public:
  explicit IntakeTap(int micRate) { mIntake.setOutputFormat({micRate, 2, 16}); }
  bool setOplayerFrame(int rate, int channels, int bits, bool isFloat, bool nonInterleaved) override {
    return mIntake.setSourceFormat(rate, channels, bits, isFloat, nonInterleaved);
  }
  void putOplayerData(const void* left, const void* right, std::uint32_t frames) override {
    bytes += mIntake.put(left, right, frames).size();
  }
  void finishOplayerData() override { bytes += mIntake.finish().size(); }
  std::size_t bytes = 0;

 private:
  qv::MusicIntake mIntake;
};

void decodeIntoMic(benchmark::State& aState, int micRate) {
  for (auto _ : aState) {
    // A fresh tap and decoder each iteration, so no intake state carries over between runs.
    IntakeTap tap(micRate);
    qv::MusicDecoder decoder(tap, {.pacing = false});
    if (!decoder.open(musicFile())) {
      aState.SkipWithError("open");
      return;
    }
    decoder.run();
    benchmark::DoNotOptimize(tap.bytes);
  }
}

void BM_Music_DecodeConvertResample22050(benchmark::State& aState) { decodeIntoMic(aState, 22050); }
BENCHMARK(BM_Music_DecodeConvertResample22050)->Unit(benchmark::kMillisecond);

// The mic's rate equals the file's 44100 Hz, so this run has no rate change and the 22050 run's
// extra cost is the resampling.
void BM_Music_DecodeConvert44100(benchmark::State& aState) { decodeIntoMic(aState, 44100); }
BENCHMARK(BM_Music_DecodeConvert44100)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  // Only FFmpeg errors are logged, so its informational output does not mix into the results.
  av_log_set_level(AV_LOG_ERROR);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  // Makes the file before any timing starts. Without this, the first FFmpeg iteration would
  // include the encoding inside its measured loop.
  musicFile();
  CRatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.PrintRatio("BM_Music_DecodeConvertResample22050", "BM_Music_FFmpegDecodeAlone");
  reporter.PrintRatio("BM_Music_DecodeConvert44100", "BM_Music_FFmpegDecodeAlone");
  // Deletes the temporary file after the ratios are printed.
  std::filesystem::remove(musicFile());
  benchmark::Shutdown();
  return 0;
}
