#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// Small helpers that sit beside the big-number library: a CRC-16, hex text
// and the path of the running program.

// CRC-16/USB: polynomial 0x8005 processed bit-reversed, initial value 0xFFFF,
// final complement ("123456789" gives 0xB4C8).
void Crc16Init(std::uint16_t* apCrc);
void Crc16Update(std::uint16_t* apCrc, const std::uint8_t* apData, std::size_t auiLength);
std::uint16_t Crc16Final(const std::uint16_t* apCrc);

// Two upper-case hex digits and a terminating zero into `apText` (3 bytes).
void ByteToHex(std::uint8_t auyValue, char apText[3]);
// Reads at most two characters of a zero-terminated text; accepts 0-9 and
// A-F only and stops at the first other character with the value so far.
std::uint8_t HexToByte(const char* apText);
// Appends two upper-case hex digits per byte to `astrOut`.
void BytesToHex(const std::uint8_t* apBytes, std::size_t auiLength, std::string& astrOut);
// Reads pairs of characters of the text as bytes (as HexToByte does), at
// most `auiCapacity` of them; returns the number of bytes written.
std::size_t HexToBytes(const char* apText, std::size_t auiTextLength, std::uint8_t* apBytes,
                       std::size_t auiCapacity);

// Zero-fills the buffer and reads the link "/proc/self/exe" into it (at
// most `auiSize - 1` bytes, so the text stays terminated). Returns the
// length read, or -1.
int GetExePath(char* apBuffer, std::size_t auiSize);
