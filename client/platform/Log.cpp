/*
 * Formats into a 512-byte buffer, so longer lines are cut, then hands the line to the shared
 * diagnostic printer.
 */
#include "client/platform/Log.h"

#include <cstdarg>
#include <cstdio>

#include "RoomKernel/base/Diagnostics.h"

namespace qv {

void Log(const char* format, ...) {
  char line[512];
  va_list args;
  va_start(args, format);
  std::vsnprintf(line, sizeof(line), format, args);
  va_end(args);
  roomkernel::PrintDiagnostic(stderr, "client: %s", line);
}

}  // namespace qv
