/*
 * Builds a nonzero 32-bit stream id from three random draws; the CRandom overload only wraps its
 * generator's Rand in a lambda for the general one.
 */
#include "avs/session/StreamId.h"

#include "avs/base/Random.h"

namespace avs {
namespace {

// r × 65536 / 2^31, truncated: the top 16 of 31 bits.
constexpr int kDrawToSixteenBits = 15;

std::uint32_t SixteenBits(std::int32_t aiDraw) {
  return static_cast<std::uint32_t>(aiDraw) >> kDrawToSixteenBits & 0xFFFFu;
}

}  // namespace

std::uint32_t DrawStreamId(const std::function<std::int32_t()>& aDraw) {
  for (;;) {
    const std::uint32_t x1 = SixteenBits(aDraw());
    const std::uint32_t x2 = SixteenBits(aDraw());
    const std::uint32_t x3 = SixteenBits(aDraw());
    // Shifts bind tighter than ^, so x1 fills bits 0–15, x2 bits 8–23 and x3 bits 16–31.
    const std::uint32_t id = x1 ^ x2 << 8 ^ x3 << 16;
    if (id != 0) return id;
  }
}

std::uint32_t DrawStreamId(CRandom& aRandom) {
  return DrawStreamId([&aRandom] { return aRandom.Rand(); });
}

}  // namespace avs
