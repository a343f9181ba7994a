/*
 * Provides a table-driven CRC-16, upper-case hex conversion for single bytes and byte runs, and
 * the path of the running program. Crc16Init, then Crc16Update over consecutive chunks any number
 * of times, then Crc16Final must be applied to one running value in that order. HexToBytes decodes
 * each pair through HexToByte, so both accept the same digits.
 */
#include "RoomKernel/base/CryptHelpers.h"

#include <unistd.h>

#include <array>
#include <cstring>

namespace {

constexpr std::uint16_t kCrc16ReflectedPolynomial = 0xA001;

// Built at compile time: entry i is byte i after eight reflected shift steps, so Update handles a
// whole byte per lookup instead of a bit per step.
constexpr auto kCrc16Table = [] {
  std::array<std::uint16_t, 256> table{};
  for (unsigned i = 0; i < table.size(); ++i) {
    std::uint16_t crc = static_cast<std::uint16_t>(i);
    for (int bit = 0; bit < 8; ++bit) {
      crc = (crc & 1) ? static_cast<std::uint16_t>(crc >> 1 ^ kCrc16ReflectedPolynomial)
                      : static_cast<std::uint16_t>(crc >> 1);
    }
    table[i] = crc;
  }
  return table;
}();

constexpr char kHexDigits[] = "0123456789ABCDEF";

}  // namespace

void Crc16Init(std::uint16_t* apCrc) { *apCrc = 0xFFFF; }

void Crc16Update(std::uint16_t* apCrc, const std::uint8_t* apData, std::size_t auiLength) {
  std::uint16_t crc = *apCrc;
  for (std::size_t i = 0; i < auiLength; ++i) {
    // Reflected form: the low byte meets the data byte and the register shifts right by 8.
    crc = static_cast<std::uint16_t>(crc >> 8 ^ kCrc16Table[(crc ^ apData[i]) & 0xFF]);
  }
  *apCrc = crc;
}

// Complements a copy, so the running value is unchanged and more data could still be fed.
std::uint16_t Crc16Final(const std::uint16_t* apCrc) { return static_cast<std::uint16_t>(~*apCrc); }

void ByteToHex(std::uint8_t auyValue, char apText[3]) {
  apText[0] = kHexDigits[auyValue >> 4];
  apText[1] = kHexDigits[auyValue & 0xF];
  apText[2] = '\0';
}

std::uint8_t HexToByte(const char* apText) {
  unsigned value = 0;
  for (int i = 0; i < 2; ++i) {
    const char c = apText[i];
    unsigned digit = 0;
    if (c >= '0' && c <= '9') {
      digit = static_cast<unsigned>(c - '0');
    } else if (c >= 'A' && c <= 'F') {
      digit = static_cast<unsigned>(c - 'A' + 10);
    } else {
      // Stops at the first non-digit: "A" then the terminator gives 0x0A, "G1" gives 0.
      break;
    }
    value = value << 4 | digit;
  }
  return static_cast<std::uint8_t>(value);
}

void BytesToHex(const std::uint8_t* apBytes, std::size_t auiLength, std::string& astrOut) {
  // Reserves for all appended digits at once so the loop does not reallocate.
  astrOut.reserve(astrOut.size() + 2 * auiLength);
  for (std::size_t i = 0; i < auiLength; ++i) {
    astrOut += kHexDigits[apBytes[i] >> 4];
    astrOut += kHexDigits[apBytes[i] & 0xF];
  }
}

std::size_t HexToBytes(const char* apText, std::size_t auiTextLength, std::uint8_t* apBytes,
                       std::size_t auiCapacity) {
  std::size_t count = 0;
  // An odd trailing character is ignored: "ABC" with room for 4 yields one byte, 0xAB.
  for (std::size_t i = 0; i + 1 < auiTextLength && count < auiCapacity; i += 2) {
    const char pair[3] = {apText[i], apText[i + 1], '\0'};
    apBytes[count++] = HexToByte(pair);
  }
  return count;
}

int GetExePath(char* apBuffer, std::size_t auiSize) {
  if (apBuffer == nullptr || auiSize == 0) return -1;
  std::memset(apBuffer, 0, auiSize);
  // readlink writes no terminator; the zero fill and the size - 1 limit leave the last byte 0.
  const ssize_t length = readlink("/proc/self/exe", apBuffer, auiSize - 1);
  return length < 0 ? -1 : static_cast<int>(length);
}
