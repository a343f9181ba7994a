#pragma once

#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "RoomKernel/base/Clock.h"
#include "avs/base/Log.h"

// What the engine's fuzz targets share: a check that stops the run, a log
// that keeps nothing, and a clock the input moves.

inline void Check(bool abCondition) {
  if (!abCondition) std::abort();
}

class NullLog final : public avs::ILogSink {
 public:
  void WriteLine(std::string_view) override {}
};

class ManualClock final : public IClock {
 public:
  std::int64_t NowMs() const override { return miNowMs; }
  std::int64_t miNowMs = 1'000'000;
};
