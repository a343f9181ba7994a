/*
 * Routes diagnostic lines either to one process-wide writer or to the stdio stream the caller
 * names. The writer pointer is atomic, so it may be installed or cleared while other threads log.
 */
#include "RoomKernel/base/Diagnostics.h"

#include <atomic>

namespace roomkernel {
namespace {

std::atomic<DiagnosticWriter> gWriter{nullptr};

}  // namespace

void SetDiagnosticWriter(DiagnosticWriter apWriter) { gWriter.store(apWriter); }

void WriteDiagnostic(std::FILE* apStream, std::string_view aLine) {
  while (!aLine.empty() && (aLine.back() == '\n' || aLine.back() == '\r')) aLine.remove_suffix(1);
  if (const DiagnosticWriter writer = gWriter.load(); writer != nullptr) {
    writer(aLine);
    return;
  }
  // One write per line, so that lines of several threads do not interleave.
  std::string line(aLine);
  line += '\n';
  std::fwrite(line.data(), 1, line.size(), apStream);
  std::fflush(apStream);
}

std::string FormatDiagnostic(const char* apFormat, va_list aArgs) {
  va_list sizing;
  va_copy(sizing, aArgs);
  // The first pass only measures, on a copy, because a va_list can be consumed once.
  const int length = std::vsnprintf(nullptr, 0, apFormat, sizing);
  va_end(sizing);
  std::string line;
  if (length > 0) {
    line.resize(static_cast<std::size_t>(length) + 1);
    std::vsnprintf(line.data(), line.size(), apFormat, aArgs);
    line.resize(static_cast<std::size_t>(length));
  }
  return line;
}

void PrintDiagnostic(std::FILE* apStream, const char* apFormat, ...) {
  va_list args;
  va_start(args, apFormat);
  const std::string line = FormatDiagnostic(apFormat, args);
  va_end(args);
  WriteDiagnostic(apStream, line);
}

}  // namespace roomkernel
