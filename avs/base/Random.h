#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <random>
#include <span>

namespace avs {

// Fills `aBytes` from a source of randomness; false when it could not.
using RandomSource = std::function<bool(std::span<std::uint8_t> aBytes)>;

// The operating system's randomness (getrandom): no number of its values
// lets anyone predict the next.
bool SystemRandomBytes(std::span<std::uint8_t> aBytes);

// One engine's random numbers, in place of the C library's shared
// generator: two engines in one process (or an engine and its tests) never
// reseed or draw from each other's sequence. Thread-safe.
class CRandom {
 public:
  static constexpr std::int32_t kMax = 0x7FFFFFFF;

  // A repeatable sequence (mt19937) from `auiSeed`, for values nobody gains
  // by guessing (local ports).
  explicit CRandom(std::uint32_t auiSeed = 1) : mGenerator(auiSeed) {}
  // Each value drawn afresh from `aSource` (SystemRandomBytes, or a test's),
  // for values a peer must not predict from those it has seen: stream ids
  // and sequence starts. A 32-bit seed would not do: one stream id lets a
  // member search every seed. Should the source ever fail, a generator
  // seeded from the system stands in. `aSource` is called on whichever
  // thread draws, without a lock.
  explicit CRandom(RandomSource aSource);
  CRandom(const CRandom&) = delete;
  CRandom& operator=(const CRandom&) = delete;

  // Restarts the sequence; the same seed gives the same sequence. Does
  // nothing to a generator that draws from a source.
  void Seed(std::uint32_t auiSeed);
  // The next value, 0 to kMax.
  std::int32_t Rand();

 private:
  const RandomSource mSource;  // empty for a seeded sequence
  std::mutex mLock;
  std::mt19937 mGenerator;  // guarded by mLock
};

}  // namespace avs
