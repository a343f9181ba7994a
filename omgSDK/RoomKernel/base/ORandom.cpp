#include "omgSDK/RoomKernel/base/ORandom.h"

#include <ctime>

CORandom::CORandom() : mGenerator(static_cast<std::minstd_rand::result_type>(std::time(nullptr))) {}

int CORandom::Rand() {
  std::lock_guard<std::mutex> lock(mLock);
  // minstd_rand yields 1 to 2^31 - 2; shift it to rand()'s lower bound of 0.
  return static_cast<int>(mGenerator() - std::minstd_rand::min());
}
