#pragma once

#include <string_view>

namespace avs {

// Where the engine's console lines go. The engine prints to standard output;
// tests pass a sink that records the lines. Never given a password or a key.
class ILogSink {
 public:
  virtual ~ILogSink() = default;
  // One line without its line break. Any engine thread may call it at any
  // time, so implementations must be thread-safe.
  virtual void WriteLine(std::string_view aLine) = 0;
};

// Standard output, one line per call, unless the program has installed a
// writer for the libraries' diagnostics (RoomKernel/base/Diagnostics.h),
// which then takes the lines. Stateless: shared by every engine.
ILogSink& StdoutLogSink();

// Formats one line and hands it to `aSink`. Line breaks at the end of the
// format are dropped; the sink adds its own.
void LogLine(ILogSink& aSink, const char* apFormat, ...) __attribute__((format(printf, 2, 3)));

}  // namespace avs
