/*
 * Formats a printf-style message into a 256-byte buffer, cutting longer text, and prints it as one
 * prefixed diagnostic line.
 */
#include "RoomKernel/KernelLog.h"

#include <cstdarg>
#include <cstdio>

#include "RoomKernel/base/Diagnostics.h"

namespace roomkernel {

void Log(const char* apFormat, ...) {
  char line[256];
  va_list args;
  va_start(args, apFormat);
  std::vsnprintf(line, sizeof(line), apFormat, args);
  va_end(args);
  roomkernel::PrintDiagnostic(stderr, "RoomKernel: %s\n", line);
}

}  // namespace roomkernel
