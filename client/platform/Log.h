#pragma once

// One diagnostic line, prefixed with "client: ": on standard error, or in
// the process's log once the program keeps one (LogFile.h). Never given a
// password, a token or any other secret.
namespace qv {

void Log(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace qv
