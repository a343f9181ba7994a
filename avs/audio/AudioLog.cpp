/*
 * Formats each audio console line into a fixed buffer and hands it, under one process-wide lock,
 * to the sink set last, or to standard error when none is set. The same lock guards replacing the
 * sink, so a line never meets a sink that is half assigned.
 */
#include "avs/audio/AudioLog.h"

#include <cstdarg>
#include <cstdio>
#include <mutex>
#include <string>
#include <utility>

namespace avs {
namespace {

std::mutex& SinkLock() {
  static std::mutex lock;
  return lock;
}

AudioLogSink& Sink() {
  static AudioLogSink sink;
  return sink;
}

}  // namespace

void SetAudioLogSink(AudioLogSink aSink) {
  const std::lock_guard<std::mutex> guard(SinkLock());
  Sink() = std::move(aSink);
}

void AudioLog(const char* apFormat, ...) {
  // vsnprintf cuts longer lines to 511 bytes.
  char line[512];
  va_list args;
  va_start(args, apFormat);
  std::vsnprintf(line, sizeof(line), apFormat, args);
  va_end(args);
  std::string_view text(line);
  if (!text.empty() && text.back() == '\n') text.remove_suffix(1);

  const std::lock_guard<std::mutex> guard(SinkLock());
  if (Sink()) {
    Sink()(text);
  } else {
    std::fprintf(stderr, "%.*s\n", static_cast<int>(text.size()), text.data());
  }
}

}  // namespace avs
