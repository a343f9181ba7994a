#include "avs/base/Random.h"

namespace avs {

void CRandom::Seed(std::uint32_t auiSeed) {
  std::lock_guard<std::mutex> lock(mLock);
  mGenerator.seed(auiSeed);
}

std::uint32_t SystemSeed() {
  std::random_device device;
  return device();
}

std::int32_t CRandom::Rand() {
  std::lock_guard<std::mutex> lock(mLock);
  return static_cast<std::int32_t>(mGenerator() >> 1);
}

}  // namespace avs
