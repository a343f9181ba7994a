#pragma once

#include <mutex>
#include <random>

// Where the server choice draws its random numbers. Tests pass a stub.
class IORandom {
 public:
  virtual ~IORandom() = default;
  // A value from 0 to 2^31 - 2, drawn like rand().
  virtual int Rand() = 0;
};

// The process's source: a generator seeded once with the time, with its own
// lock, so several threads may draw at once and nobody reseeds the C
// library's shared generator.
class CORandom final : public IORandom {
 public:
  CORandom();
  int Rand() override;

 private:
  std::mutex mLock;
  std::minstd_rand mGenerator;  // guarded by mLock
};
