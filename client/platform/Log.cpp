#include "client/platform/Log.h"

#include <cstdarg>
#include <cstdio>

namespace qv {

void Log(const char* format, ...) {
  char line[512];
  va_list args;
  va_start(args, format);
  std::vsnprintf(line, sizeof(line), format, args);
  va_end(args);
  std::fprintf(stderr, "client: %s\n", line);
}

}  // namespace qv
