#pragma once
// Console lines of the video codecs. They go to standard output unless a sink
// is installed (tests install one to read them back).

#include <functional>
#include <string_view>

namespace avs {

using VideoLogSink = std::function<void(std::string_view aLine)>;

// Replaces the sink; an empty one restores standard output. The sink may be
// called from any thread that runs a codec, one line at a time.
void SetVideoLogSink(VideoLogSink aSink);

// One line, printf-style, without its newline.
void VideoLog(const char* apFormat, ...) __attribute__((format(printf, 1, 2)));

}  // namespace avs
