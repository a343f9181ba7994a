#pragma once

#include <cstddef>
#include <cstdint>

// Loads and stores of the engine's wire fields, whatever the host's order:
// RTP, FEC and control headers are little-endian, RTCP is big-endian.
namespace avs {

template <typename T>
T LoadLittle(const std::uint8_t* apBytes) {
  T value = 0;
  for (std::size_t i = sizeof(T); i-- > 0;) value = static_cast<T>(value << 8 | apBytes[i]);
  return value;
}

template <typename T>
void StoreLittle(std::uint8_t* apBytes, T aValue) {
  for (std::size_t i = 0; i < sizeof(T); ++i) {
    apBytes[i] = static_cast<std::uint8_t>(aValue);
    aValue = static_cast<T>(aValue >> 8);
  }
}

template <typename T>
T LoadBig(const std::uint8_t* apBytes) {
  T value = 0;
  for (std::size_t i = 0; i < sizeof(T); ++i) value = static_cast<T>(value << 8 | apBytes[i]);
  return value;
}

template <typename T>
void StoreBig(std::uint8_t* apBytes, T aValue) {
  for (std::size_t i = sizeof(T); i-- > 0;) {
    apBytes[i] = static_cast<std::uint8_t>(aValue);
    aValue = static_cast<T>(aValue >> 8);
  }
}

}  // namespace avs
