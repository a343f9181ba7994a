#pragma once

#include <cstdint>
#include <mutex>
#include <random>

namespace avs {

// One engine's pseudo-random generator, in place of the C library's shared
// one: two engines in one process (or an engine and its tests) never reseed
// or draw from each other's sequence. Thread-safe.
class CRandom {
 public:
  static constexpr std::int32_t kMax = 0x7FFFFFFF;

  explicit CRandom(std::uint32_t auiSeed = 1) : mGenerator(auiSeed) {}
  CRandom(const CRandom&) = delete;
  CRandom& operator=(const CRandom&) = delete;

  // Restarts the sequence; the same seed gives the same sequence.
  void Seed(std::uint32_t auiSeed);
  // The next value, 0 to kMax.
  std::int32_t Rand();

 private:
  std::mutex mLock;
  std::mt19937 mGenerator;  // guarded by mLock
};

// A seed from the operating system's entropy source, for generators whose
// values a peer must not be able to guess from the time (stream ids).
std::uint32_t SystemSeed();

}  // namespace avs
