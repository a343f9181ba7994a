#pragma once

// One line on standard error, prefixed with "RoomKernel: ". Never given a
// password, its digest or a key.
namespace roomkernel {

void Log(const char* apFormat, ...) __attribute__((format(printf, 1, 2)));

}  // namespace roomkernel
