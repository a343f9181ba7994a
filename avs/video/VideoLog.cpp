/*
 * Formats printf-style lines into a 512-byte buffer and passes each to the installed sink, or to
 * standard output when none is set. One mutex guards both replacing the sink and calling it.
 */
#include "avs/video/VideoLog.h"

#include <cstdarg>
#include <cstdio>
#include <mutex>
#include <utility>

namespace avs {
namespace {

std::mutex gSinkLock;
VideoLogSink gSink;  // guarded by gSinkLock

}  // namespace

void SetVideoLogSink(VideoLogSink aSink) {
  std::lock_guard<std::mutex> guard(gSinkLock);
  gSink = std::move(aSink);
}

void VideoLog(const char* apFormat, ...) {
  char line[512];
  va_list args;
  va_start(args, apFormat);
  // Longer lines are cut to 511 characters.
  std::vsnprintf(line, sizeof(line), apFormat, args);
  va_end(args);
  std::lock_guard<std::mutex> guard(gSinkLock);
  if (gSink) {
    gSink(line);
  } else {
    std::printf("%s\n", line);
    std::fflush(stdout);
  }
}

}  // namespace avs
