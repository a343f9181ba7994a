#include "avs/base/Log.h"

#include <cstdarg>
#include <cstdio>
#include <string>

#include "RoomKernel/base/Diagnostics.h"

namespace avs {
namespace {

class CStdoutLogSink final : public ILogSink {
 public:
  void WriteLine(std::string_view aLine) override { roomkernel::WriteDiagnostic(stdout, aLine); }
};

}  // namespace

ILogSink& StdoutLogSink() {
  // Never destroyed: an engine built in static storage may still log while
  // the process exits.
  static CStdoutLogSink* const sink = new CStdoutLogSink;
  return *sink;
}

void LogLine(ILogSink& aSink, const char* apFormat, ...) {
  va_list args;
  va_start(args, apFormat);
  std::string line = roomkernel::FormatDiagnostic(apFormat, args);
  va_end(args);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
  aSink.WriteLine(line);
}

}  // namespace avs
