#pragma once

#include <cstdint>

// RTP sequence numbers live on a 16-bit circle: after 65535 comes 0. Every
// "older" or "newer" in the engine goes through these helpers, so a stream
// that wraps is never taken for one that jumped back 65535 packets.
namespace avs {

// How far `ausTo` lies ahead of `ausFrom` (0 to 65535), wrapping.
inline std::uint16_t SequenceDistance(std::uint16_t ausFrom, std::uint16_t ausTo) {
  return static_cast<std::uint16_t>(ausTo - ausFrom);
}

// True when `ausA` comes after `ausB`: it lies less than half the circle
// ahead. Of two numbers exactly half the circle apart, the larger one counts
// as the newer, so that the order stays strict.
inline bool IsNewerSequence(std::uint16_t ausA, std::uint16_t ausB) {
  const std::uint16_t ahead = SequenceDistance(ausB, ausA);
  return ahead != 0 && (ahead < 0x8000 || (ahead == 0x8000 && ausA > ausB));
}

// The older of two sequence numbers.
inline std::uint16_t OlderSequence(std::uint16_t ausA, std::uint16_t ausB) {
  return IsNewerSequence(ausA, ausB) ? ausB : ausA;
}

}  // namespace avs
