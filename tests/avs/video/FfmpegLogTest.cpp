#include "avs/ffmpeg/FfmpegLog.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "RoomKernel/base/Diagnostics.h"
#include "avs/video/ColorConvert.h"
#include "avs/video/H264Decoder.h"
#include "tests/avs/video/VideoTestSupport.h"

extern "C" {
#include <libavutil/log.h>
}

namespace {

// The lines the process's log would take.
std::mutex gLock;
std::vector<std::string> gLines;

void TakeLine(std::string_view aLine) {
  std::lock_guard guard(gLock);
  gLines.emplace_back(aLine);
}

// What a codec's context starts with: FFmpeg names the sender by it.
const AVClass kProbeClass = [] {
  AVClass probe{};
  probe.class_name = "probe";
  probe.item_name = av_default_item_name;
  probe.version = LIBAVUTIL_VERSION_INT;
  return probe;
}();
struct Probe {
  const AVClass* pClass = &kProbeClass;
};

class FfmpegLogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    avs::ffmpeg::RouteMessages();
    std::lock_guard guard(gLock);
    gLines.clear();
    roomkernel::SetDiagnosticWriter(TakeLine);
  }
  void TearDown() override { roomkernel::SetDiagnosticWriter(nullptr); }

  static std::vector<std::string> LinesWith(const std::string& aText) {
    std::lock_guard guard(gLock);
    std::vector<std::string> found;
    std::copy_if(gLines.begin(), gLines.end(), std::back_inserter(found),
                 [&](const std::string& line) { return line.find(aText) != std::string::npos; });
    return found;
  }

  Probe mProbe;
};

TEST_F(FfmpegLogTest, AMessageReachesTheLogOnceWholeAndCounted) {
  av_log(&mProbe, AV_LOG_ERROR, "bad slice %d\n", 7);
  const std::vector<std::string> lines = LinesWith("bad slice");
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_TRUE(lines[0].starts_with("FFmpeg: [probe @ 0x")) << lines[0];
  EXPECT_TRUE(lines[0].ends_with("] bad slice 7 (so far: 1)")) << lines[0];

  // Built from pieces, as FFmpeg's stream dumps are: one line.
  av_log(&mProbe, AV_LOG_WARNING, "Stream #0: ");
  av_log(&mProbe, AV_LOG_WARNING, "%s, %d Hz", "aac", 44100);
  EXPECT_TRUE(LinesWith("Stream #0").empty()) << "no line before it ends";
  av_log(&mProbe, AV_LOG_WARNING, "\n");
  ASSERT_EQ(LinesWith("Stream #0").size(), 1u);
  EXPECT_TRUE(LinesWith("Stream #0")[0].ends_with("Stream #0: aac, 44100 Hz (so far: 1)"));

  // Below FFmpeg's level: not a line at all.
  av_log(&mProbe, AV_LOG_DEBUG, "decoder internals\n");
  EXPECT_TRUE(LinesWith("internals").empty());

}

// A file's tags reach messages: none of their bytes may steer the terminal
// the log is mirrored to, and the text around them is kept.
TEST_F(FfmpegLogTest, ControlsInAMessageAreShownAsQuestionMarks) {
  struct Row {
    const char* pFormat;  // a format of its own per row: each is counted apart
    const char* pTag;
    const char* pShown;
  };
  // clang-format off
  const Row rows[] = {
      {"title %s\n",   "\x1b]0;pwned\x07\r",   "title ?]0;pwned?"},  // C0: ESC, BEL, CR
      {"artist %s\n",  "a\x7f" "b\tc",          "artist a?b\tc"},     // DEL; a tab is text
      {"album %s\n",   "\xc2\x9b" "31m\xc2\x9d" "0;x\xc2\x9c", "album ?31m?0;x?"},  // C1 as UTF-8: CSI, OSC, ST
      {"genre %s\n",   "\xc2\x80\xc2\x9f\xc2\xa0\xc3\xa9\xe4\xb8\xad", "genre ??\xc2\xa0\xc3\xa9\xe4\xb8\xad"},  // C1's ends; NBSP, é, 中 kept
      {"comment %s\n", "end\xc2",                "comment end\xc2"},   // a lone lead byte at the end is no control
  };
  // clang-format on
  for (const Row& row : rows) {
    SCOPED_TRACE(row.pFormat);
    av_log(&mProbe, AV_LOG_ERROR, row.pFormat, row.pTag);
    const std::string marker = std::string(row.pShown).substr(0, std::string(row.pShown).find(' '));
    const std::vector<std::string> lines = LinesWith("] " + marker + " ");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_TRUE(lines[0].ends_with(std::string(row.pShown) + " (so far: 1)")) << lines[0];
  }
}

TEST_F(FfmpegLogTest, AFloodOfOneMessageIsCappedAndOthersStillGetThrough) {
  constexpr int kFlood = 10000;
  for (int i = 0; i < kFlood; ++i) av_log(&mProbe, AV_LOG_ERROR, "flood %d\n", i);
  const std::vector<std::string> flood = LinesWith("flood");
  // The first, then each doubling: 1, 2, 4 ... 8192.
  ASSERT_EQ(flood.size(), 14u);
  EXPECT_TRUE(flood.front().ends_with("flood 0 (so far: 1)")) << flood.front();
  EXPECT_TRUE(flood.back().ends_with("flood 8191 (so far: 8192)")) << flood.back();

  av_log(&mProbe, AV_LOG_ERROR, "another matter\n");
  EXPECT_EQ(LinesWith("another matter").size(), 1u);

  // A message longer than a line is cut, never held without bound.
  const std::string longWord(5000, 'x');
  av_log(&mProbe, AV_LOG_ERROR, "long %s", longWord.c_str());
  av_log(&mProbe, AV_LOG_ERROR, "%s", longWord.c_str());
  const std::vector<std::string> cut = LinesWith("long xxx");
  ASSERT_EQ(cut.size(), 1u);
  EXPECT_LT(cut[0].size(), 1100u);
}

// Codec threads interleave: each thread's line is its own.
TEST_F(FfmpegLogTest, PiecesOfTwoThreadsMakeTwoLines) {
  std::promise<void> begun;
  std::promise<void> otherDone;
  std::thread codecThread([&] {
    av_log(&mProbe, AV_LOG_ERROR, "thread one begins ");
    begun.set_value();
    otherDone.get_future().wait();
    av_log(&mProbe, AV_LOG_ERROR, "and ends\n");
  });
  begun.get_future().wait();
  av_log(&mProbe, AV_LOG_ERROR, "thread two says all\n");
  otherDone.set_value();
  codecThread.join();
  ASSERT_EQ(LinesWith("thread one").size(), 1u);
  EXPECT_TRUE(LinesWith("thread one")[0].ends_with("thread one begins and ends (so far: 1)"));
  ASSERT_EQ(LinesWith("thread two").size(), 1u);
}

// The real road: a peer's slice that names a picture set never sent.
TEST_F(FfmpegLogTest, TheH264DecodersOwnComplaintsReachTheLogCounted) {
  videotest::CRecordingLog engineLog;
  std::unique_ptr<avs::H264DecoderContext> decoder = avs::CreateH264Decoder(engineLog);
  ASSERT_NE(decoder, nullptr);
  ASSERT_EQ(avs::OpenH264Decoder(decoder.get()), 1);
  const std::vector<std::uint8_t> slice = {0x00, 0x00, 0x00, 0x01, 0x65, 0x88, 0x84, 0x00, 0x33, 0xFF, 0x10, 0x42};
  std::vector<std::uint8_t> out(avs::I420Bytes(352, 288));
  constexpr int kPackets = 100;
  for (int i = 0; i < kPackets; ++i) {
    std::int32_t copied = 0;
    avs::DecodeH264(decoder.get(), slice.data(), static_cast<std::int32_t>(slice.size()), out.data(),
                    static_cast<std::int32_t>(out.size()), &copied);
  }
  const std::vector<std::string> lines = LinesWith("FFmpeg: [h264 @");
  ASSERT_FALSE(lines.empty()) << "the decoder's own words are kept";
  EXPECT_LE(lines.size(), 3u * 8u) << "a few kinds of complaint, each at most once per doubling";
}

}  // namespace
