#pragma once

// One line on standard error, prefixed with "client: ". Never given a
// password, a token or any other secret.
namespace qv {

void Log(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace qv
