#pragma once

#include <cstddef>
#include <cstdint>

// Layout of the word file, shared by its reader and by any writer.
// All integers are little-endian, with no alignment:
//
//   offset  size  field
//   0       1     header    uint8, not interpreted, summed
//   1       4     count     int32, entries that follow (none when <= 0)
//   5       ...   entries   count times:
//                   +0  1   category    uint8, summed
//                   +1  2   N           uint16, ciphertext length, not summed
//                   +3  N   ciphertext  each byte summed as an int8
//   ...     4     checksum  int32, the running sum, wrapping at 32 bits
//
// An entry's ciphertext is the CBlowfish buffer format under the room-frame
// key: a uint16 plain length L (L <= N - 2), the L bytes of the word, zero
// padding to whole 8-byte blocks, each block enciphered on its own. The word
// is the L bytes up to their first zero. An entry that does not decipher adds
// -1 in place of its byte sum and keeps an empty word.
namespace illegalword {

inline constexpr char kWordFileName[] = "Word_410.zlw";

inline constexpr std::size_t kHeaderSize = 1 + 4;
inline constexpr std::size_t kEntryHeadSize = 1 + 2;
inline constexpr std::size_t kChecksumSize = 4;

// The sum an entry adds when its ciphertext does not decipher.
inline constexpr std::int32_t kUndecipherableEntrySum = -1;

// Only words of this category are loaded; the others are read, summed and
// dropped.
inline constexpr std::uint8_t kLoadedCategory = 5;

}  // namespace illegalword
