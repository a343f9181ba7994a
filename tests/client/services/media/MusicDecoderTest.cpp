/*
 * Tests that the music decoder reads audio files through the decoder's delegate into a
 * MusicIntake, and that the 16-bit stereo bytes which come out match what was written. IntakeSink
 * stands in for the delegate: it records each reported source format, forwards the calls to its
 * intake and collects the converted bytes. The fixture writes WAV files into a temporary directory
 * and runs each decoder unpaced from open to end. Further tests build files that must not open,
 * check how long paced decoding takes, and check that stop ends a paused decoding thread.
 */
#include "client/services/media/MusicDecoder.h"

#include <gtest/gtest.h>

extern "C" {
#include <libavformat/avformat.h>
}

#include <chrono>
#include <cstring>
#include <fstream>
#include <numeric>
#include <vector>

#include "client/services/media/MusicIntake.h"
#include "tests/client/support/TempDir.h"
#include "tests/client/support/WavFile.h"

namespace qv {
namespace {

using testing::pcmBytes;
using testing::WavFormat;
using testing::writeWav;

// The arguments of one format report. The defaulted == lets EXPECT_EQ compare whole vectors of
// them, so a test can require exactly one report with exact values.
struct Reported {
  int rate, channels, bits;
  bool isFloat, nonInterleaved;
  bool operator==(const Reported&) const = default;
};

// The decoder's tap feeding an intake, keeping everything that comes out.
class IntakeSink final : public MYAudioTabProcessorDelegate {
 public:
  // The mic format is set before any source format arrives, and a refused mic format fails the
  // test here.
  explicit IntakeSink(MusicBlockFormat mic) { EXPECT_TRUE(intake.setOutputFormat(mic)); }

  // Each report is recorded before it is forwarded, so a format the intake refuses still shows up
  // in formats. The intake's answer goes back to the decoder.
  bool setOplayerFrame(int rate, int channels, int bits, bool isFloat, bool nonInterleaved) override {
    formats.push_back({rate, channels, bits, isFloat, nonInterleaved});
    return intake.setSourceFormat(rate, channels, bits, isFloat, nonInterleaved);
  }
  void putOplayerData(const void* left, const void* right, std::uint32_t frames) override {
    // Counted before conversion, so inputFrames stays in source frames even when the converter
    // changes the frame count.
    inputFrames += frames;
    keep(intake.put(left, right, frames));
  }
  void finishOplayerData() override {
    keep(intake.finish());
    finished = true;
  }
  // Reads the collected bytes as host-order 16-bit samples; an odd trailing byte is dropped.
  std::vector<std::int16_t> samples() const {
    std::vector<std::int16_t> values(bytes.size() / 2);
    std::memcpy(values.data(), bytes.data(), values.size() * 2);
    return values;
  }

  MusicIntake intake;
  std::vector<Reported> formats;
  std::vector<std::uint8_t> bytes;
  std::uint64_t inputFrames = 0;
  bool finished = false;

 private:
  // Appends whatever the intake returned, including empty spans.
  void keep(std::span<const std::uint8_t> out) { bytes.insert(bytes.end(), out.begin(), out.end()); }
};

class MusicDecoderTest : public ::testing::Test {
 protected:
  std::string wav(const char* name, const WavFormat& format, const std::vector<std::uint8_t>& pcm) {
    const auto file = dir.path() / name;
    writeWav(file, format, pcm);
    return file.string();
  }
  // Decodes the whole file at once; false when it does not open.
  bool decode(const std::string& path, IntakeSink& sink) {
    // With pacing off, run returns as fast as decoding allows.
    MusicDecoder decoder(sink, {.pacing = false});
    if (!decoder.open(path)) return false;
    // Read after open and before run; when open fails, it keeps its initial -1.
    duration = decoder.durationSeconds();
    decoder.run();
    // The decoder's end flag must agree with whether the sink was told to finish.
    EXPECT_EQ(decoder.reachedEnd(), sink.finished);
    return true;
  }

  testing::TempDir dir;
  std::int64_t duration = -1;
};

// Interleaved stereo in which left is i mod 30000 and right is its negation, so swapped channels
// or lost frames change the values. For example, frame 30001 holds 1 and -1.
std::vector<std::int16_t> stereoRamp(std::size_t frames) {
  std::vector<std::int16_t> samples(frames * 2);
  for (std::size_t i = 0; i < frames; ++i) {
    samples[i * 2] = static_cast<std::int16_t>(i % 30000);
    samples[i * 2 + 1] = static_cast<std::int16_t>(-static_cast<int>(i % 30000));
  }
  return samples;
}

TEST_F(MusicDecoderTest, AtTheMicsRateEverySampleGoesThroughUnconverted) {
  // 66150 frames, which is 1.5 seconds at 44100 Hz; durationSeconds reports this as 1 below.
  const std::vector<std::int16_t> ramp = stereoRamp(3 * 44100 / 2);
  IntakeSink sink({44100, 2, 16});
  ASSERT_TRUE(decode(wav("ramp.wav", {44100, 2, 16}, pcmBytes(ramp)), sink));
  EXPECT_EQ(sink.formats, (std::vector<Reported>{{44100, 2, 16, false, false}}));
  EXPECT_FALSE(sink.intake.usesConverter());
  EXPECT_EQ(duration, 1);
  EXPECT_TRUE(sink.finished);
  EXPECT_EQ(sink.samples(), ramp);
}

TEST_F(MusicDecoderTest, HalfTheMicsRateGivesAboutTwiceTheFrames) {
  constexpr std::size_t kFrames = 22050;
  IntakeSink sink({44100, 2, 16});
  ASSERT_TRUE(decode(wav("half.wav", {22050, 2, 16}, pcmBytes(stereoRamp(kFrames))), sink));
  EXPECT_TRUE(sink.intake.usesConverter());
  EXPECT_EQ(sink.inputFrames, kFrames);
  // 22050 frames taken from 22050 Hz up to 44100 Hz give about 44100 frames. Each 16-bit stereo
  // frame is 4 bytes, and 4 frames of slack allow for the converter's edges.
  EXPECT_NEAR(static_cast<double>(sink.bytes.size() / 4), 2.0 * kFrames, 4.0);
}

TEST_F(MusicDecoderTest, MonoFloatBecomesTwoEqualChannels) {
  std::vector<float> mono(20000);
  // The values step by 0.01 from -1.0 to 0.99 and repeat every 200 samples.
  for (std::size_t i = 0; i < mono.size(); ++i) mono[i] = static_cast<float>(i % 200) / 100.0f - 1.0f;
  IntakeSink sink({44100, 2, 16});
  ASSERT_TRUE(decode(wav("mono.wav", {44100, 1, 32, true}, pcmBytes(mono)), sink));
  EXPECT_EQ(sink.formats, (std::vector<Reported>{{44100, 1, 32, true, false}}));
  const std::vector<std::int16_t> out = sink.samples();
  ASSERT_EQ(out.size(), mono.size() * 2);
  for (std::size_t i = 0; i < mono.size(); ++i) {
    // Each float is scaled by 32767 and truncated, so -1.0 gives -32767, and the result goes to
    // both channels.
    ASSERT_EQ(out[i * 2], static_cast<std::int16_t>(mono[i] * 32767.0f)) << i;
    ASSERT_EQ(out[i * 2 + 1], out[i * 2]) << i;
  }
}

TEST_F(MusicDecoderTest, EightBitSilenceStaysSilentThroughTheConverter) {
  IntakeSink sink({44100, 2, 16});
  // 8-bit unsigned WAV samples centre on 128, so 22050 bytes of 128 are one second of silence,
  // mono at 22050 Hz.
  ASSERT_TRUE(decode(wav("quiet.wav", {22050, 1, 8}, std::vector<std::uint8_t>(22050, 128)), sink));
  EXPECT_EQ(sink.formats, (std::vector<Reported>{{22050, 1, 8, false, false}}));
  const std::vector<std::int16_t> out = sink.samples();
  // One second at 44100 Hz stereo is 88200 samples; the bound leaves room for converter latency.
  ASSERT_GT(out.size(), 80000u);
  EXPECT_EQ(std::count(out.begin(), out.end(), 0), static_cast<std::ptrdiff_t>(out.size()));
}

TEST_F(MusicDecoderTest, TwentyFourBitSourcesSayTwentyFourBits) {
  IntakeSink sink({44100, 2, 16});
  // 44100 * 6 bytes is one second of 24-bit stereo: 3 bytes times 2 channels per frame.
  ASSERT_TRUE(decode(wav("deep.wav", {44100, 2, 24}, std::vector<std::uint8_t>(44100 * 6, 0)), sink));
  EXPECT_EQ(sink.formats, (std::vector<Reported>{{44100, 2, 24, false, false}}));
  // Refused: nothing follows, and the track does not count as played out.
  EXPECT_TRUE(sink.bytes.empty());
  EXPECT_FALSE(sink.finished);
}

void writeSubtitlesOnly(const std::string& path) {
  AVFormatContext* output = nullptr;
  // Writes a Matroska file whose only stream is SubRip subtitles, so libavformat can open the
  // container but it holds no audio stream.
  ASSERT_GE(avformat_alloc_output_context2(&output, nullptr, "matroska", path.c_str()), 0);
  AVStream* stream = avformat_new_stream(output, nullptr);
  stream->codecpar->codec_type = AVMEDIA_TYPE_SUBTITLE;
  stream->codecpar->codec_id = AV_CODEC_ID_SUBRIP;
  // A millisecond time base, so the packet's duration of 3000 lasts three seconds.
  stream->time_base = {1, 1000};
  ASSERT_GE(avio_open(&output->pb, path.c_str(), AVIO_FLAG_WRITE), 0);
  ASSERT_GE(avformat_write_header(output, nullptr), 0);
  AVPacket* packet = av_packet_alloc();
  ASSERT_GE(av_new_packet(packet, 5), 0);
  std::memcpy(packet->data, "hello", 5);
  packet->pts = packet->dts = 0;
  packet->duration = 3000;
  packet->stream_index = 0;
  ASSERT_GE(av_interleaved_write_frame(output, packet), 0);
  av_packet_free(&packet);
  av_write_trailer(output);
  avio_closep(&output->pb);
  avformat_free_context(output);
}

TEST_F(MusicDecoderTest, FilesWithoutUsableAudioDoNotOpen) {
  const std::string subtitles = (dir.path() / "words.mkv").string();
  writeSubtitlesOnly(subtitles);
  const std::string text = (dir.path() / "notes.mp3").string();
  std::ofstream(text) << "these are not the samples you are looking for\n";
  // A list that names another file: such containers are not read at all.
  const std::string played = wav("played.wav", {44100, 2, 16}, std::vector<std::uint8_t>(44100 * 4, 0));
  const std::string list = (dir.path() / "list.ffconcat").string();
  std::ofstream(list) << "ffconcat version 1.0\nfile '" << played << "'\n";
  // In order: subtitles only, text under an .mp3 name, a concat list that names a valid WAV, a
  // path that does not exist, and a network URL.
  for (const std::string& path : {subtitles, text, list, (dir.path() / "missing.wav").string(),
                                  std::string("http://127.0.0.1:9/music.wav")}) {
    IntakeSink sink({44100, 2, 16});
    MusicDecoder decoder(sink, {.pacing = false});
    EXPECT_FALSE(decoder.open(path)) << path;
  }
  IntakeSink sink({44100, 2, 16});
  // A WAV with a header and no samples still opens, with zero duration and no output.
  ASSERT_TRUE(decode(wav("empty.wav", {44100, 2, 16}, {}), sink));
  EXPECT_EQ(duration, 0);
  EXPECT_TRUE(sink.bytes.empty());
}

TEST_F(MusicDecoderTest, PacedDecodingTakesAtLeastThePlayingTime) {
  IntakeSink sink({44100, 2, 16});
  MusicDecoder decoder(sink, {.pacing = true});
  ASSERT_TRUE(decoder.open(wav("paced.wav", {44100, 2, 16}, pcmBytes(stereoRamp(44100 / 2)))));
  const auto begin = std::chrono::steady_clock::now();
  decoder.run();
  // Pacing can only make it slower than the music, never faster; the last
  // frame is handed over as it starts to play.
  EXPECT_GE(std::chrono::steady_clock::now() - begin, std::chrono::milliseconds(400));
  // The position lands on exactly 0.5 s, the 22050 frames that were handed over.
  EXPECT_NEAR(decoder.positionSeconds(), 0.5, 1e-6);
}

TEST_F(MusicDecoderTest, StopEndsAPausedThread) {
  IntakeSink sink({44100, 2, 16});
  MusicDecoder decoder(sink, {.pacing = true});
  ASSERT_TRUE(decoder.open(wav("long.wav", {44100, 2, 16}, pcmBytes(stereoRamp(44100 * 5)))));
  // Pausing before start leaves the thread waiting when stop arrives; stop must still end it and
  // return.
  decoder.setPaused(true);
  decoder.start();
  decoder.stop();
  EXPECT_FALSE(decoder.reachedEnd());
  EXPECT_FALSE(sink.finished);
  // Less than the 5-second track was played.
  EXPECT_LT(decoder.positionSeconds(), 5.0);
}

}  // namespace
}  // namespace qv
