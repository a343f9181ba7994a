/*
 * Byte-order helpers that build and split integers one byte at a time. The results do not depend
 * on the host's endianness, and the pointer need not be aligned.
 */
#pragma once

#include <cstdint>

// Little-endian loads and stores over raw bytes, whatever the host's order.
namespace omg {

inline std::uint16_t LoadLE16(const void* apBytes) {
  const auto* p = static_cast<const unsigned char*>(apBytes);
  // Both bytes are promoted to int before the shift. For example, bytes 0x34, 0x12 give 0x1234.
  return static_cast<std::uint16_t>(p[0] | p[1] << 8);
}

inline std::uint32_t LoadLE32(const void* apBytes) {
  const auto* p = static_cast<const unsigned char*>(apBytes);
  // Each byte is widened to 32 bits before its shift, so the shift by 24 of a byte of 0x80 or more
  // never overflows a signed int.
  return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
         static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

inline std::uint64_t LoadLE64(const void* apBytes) {
  const auto* p = static_cast<const unsigned char*>(apBytes);
  // Built from two 32-bit loads, the low half from the first four bytes.
  return static_cast<std::uint64_t>(LoadLE32(p)) | static_cast<std::uint64_t>(LoadLE32(p + 4))
                                                       << 32;
}

inline void StoreLE16(void* apBytes, std::uint16_t ausValue) {
  auto* p = static_cast<unsigned char*>(apBytes);
  // The cast keeps the low 8 bits, so byte 0 gets the least significant byte.
  p[0] = static_cast<unsigned char>(ausValue);
  p[1] = static_cast<unsigned char>(ausValue >> 8);
}

inline void StoreLE32(void* apBytes, std::uint32_t auiValue) {
  auto* p = static_cast<unsigned char*>(apBytes);
  p[0] = static_cast<unsigned char>(auiValue);
  p[1] = static_cast<unsigned char>(auiValue >> 8);
  p[2] = static_cast<unsigned char>(auiValue >> 16);
  p[3] = static_cast<unsigned char>(auiValue >> 24);
}

inline void StoreLE64(void* apBytes, std::uint64_t auiValue) {
  auto* p = static_cast<unsigned char*>(apBytes);
  StoreLE32(p, static_cast<std::uint32_t>(auiValue));
  StoreLE32(p + 4, static_cast<std::uint32_t>(auiValue >> 32));
}

}  // namespace omg
