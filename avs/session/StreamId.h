#pragma once

#include <cstdint>
#include <functional>

namespace avs {

class CRandom;

// The SSRC of one of the user's own streams, from three draws r1, r2, r3 of
// 31 bits, each cut to its top 16 bits x: x1 ^ (x2 << 8) ^ (x3 << 16). An
// id of 0 names no stream anywhere in the engine, so it is drawn again.
// `aDraw` gives values from 0 to 2^31 − 1.
std::uint32_t DrawStreamId(const std::function<std::int32_t()>& aDraw);
// From the engine's generator, which must draw from the system's
// randomness (SystemRandomBytes), so that ids cannot be predicted from the
// time or from other ids.
std::uint32_t DrawStreamId(CRandom& aRandom);

}  // namespace avs
