/*
 * Random values come from one of two paths: a byte source packed big-endian into 31 bits, or a
 * mutex-guarded mt19937 that also stands in whenever the source fails. SystemRandomBytes calls
 * getrandom until the whole span is filled.
 */
#include "avs/base/Random.h"

#include <sys/random.h>

#include <cerrno>
#include <utility>

namespace avs {

bool SystemRandomBytes(std::span<std::uint8_t> aBytes) {
  std::size_t filled = 0;
  while (filled < aBytes.size()) {
    // getrandom may hand back fewer bytes than asked, so each pass asks only for what is still
    // unfilled.
    const ssize_t got = getrandom(aBytes.data() + filled, aBytes.size() - filled, 0);
    if (got < 0) {
      if (errno == EINTR) continue;  // a signal while the pool was still filling at boot
      return false;
    }
    filled += static_cast<std::size_t>(got);
  }
  return true;
}

CRandom::CRandom(RandomSource aSource)
    : mSource(std::move(aSource)), mGenerator(std::random_device()()) {}

void CRandom::Seed(std::uint32_t auiSeed) {
  if (mSource) return;
  std::lock_guard<std::mutex> lock(mLock);
  mGenerator.seed(auiSeed);
}

std::int32_t CRandom::Rand() {
  std::uint8_t bytes[4];
  if (mSource && mSource(bytes)) {
    const std::uint32_t value = static_cast<std::uint32_t>(bytes[0]) << 24 |
                                static_cast<std::uint32_t>(bytes[1]) << 16 |
                                static_cast<std::uint32_t>(bytes[2]) << 8 | bytes[3];
    // The right shift drops the low bit so every value lies in 0 to kMax; bytes FF FF FF FF give
    // 0x7FFFFFFF.
    return static_cast<std::int32_t>(value >> 1);
  }
  std::lock_guard<std::mutex> lock(mLock);
  return static_cast<std::int32_t>(mGenerator() >> 1);
}

}  // namespace avs
