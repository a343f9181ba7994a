#include "RoomKernel/base/BlowfishTables.h"

#include <cassert>
#include <cstdint>

void BlowfishFoldKey(const char* apKey, int aiLength, std::uint32_t aWords[18]) {
  assert(apKey != nullptr && aiLength > 0 && "a Blowfish key needs at least one byte");
  const bool hasKey = apKey != nullptr && aiLength > 0;
  int j = 0;
  for (int i = 0; i < 18; ++i) {
    std::uint32_t word = 0;
    for (int k = 0; k < 4; ++k) {
      if (hasKey) {
        // Both peers OR in the byte as a signed char, so a byte of 0x80 or
        // more sets every bit above it, and shift after the OR, so the first
        // byte of each group ends up shifted out. Both quirks are part of the
        // key schedule the servers use.
        const auto extended = static_cast<std::int32_t>(static_cast<signed char>(apKey[j]));
        word |= static_cast<std::uint32_t>(extended);
        j = (j + 1 == aiLength) ? 0 : j + 1;
      }
      word <<= 8;
    }
    aWords[i] = word;
  }
}
