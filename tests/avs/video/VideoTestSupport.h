#pragma once
// Shared by the video tests: a recording log sink, synthetic camera frames and a
// picture-quality measure.

#include <cmath>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "avs/base/Env.h"
#include "avs/base/Log.h"

namespace videotest {

using Bytes = std::vector<std::uint8_t>;

// Keeps the engine's console lines for the test to read.
class CRecordingLog final : public avs::ILogSink {
 public:
  void WriteLine(std::string_view aLine) override {
    std::lock_guard<std::mutex> guard(mLock);
    mLines.emplace_back(aLine);
  }
  std::vector<std::string> Lines() const {
    std::lock_guard<std::mutex> guard(mLock);
    return mLines;
  }
  bool Contains(std::string_view aText) const {
    for (const std::string& line : Lines()) {
      if (line.find(aText) != std::string::npos) return true;
    }
    return false;
  }
  // An engine environment whose lines come here.
  avs::SEnv Env() { return avs::SEnv{.mpLog = this}; }

 private:
  mutable std::mutex mLock;
  std::vector<std::string> mLines;
};

// A bottom-up RGB24 camera-like frame: smooth colour gradients with a bright
// square that moves with the frame index, so consecutive frames differ the
// way a camera's do.
inline Bytes CameraFrame(int aiWidth, int aiHeight, int aiIndex) {
  Bytes frame(static_cast<std::size_t>(aiWidth) * aiHeight * 3);
  const int side = aiWidth / 6;
  const int left = (aiIndex * 3) % (aiWidth - side);
  const int top = (aiIndex * 2) % (aiHeight - side);
  for (int y = 0; y < aiHeight; ++y) {
    std::uint8_t* row = frame.data() + static_cast<std::size_t>(aiHeight - 1 - y) * aiWidth * 3;
    for (int x = 0; x < aiWidth; ++x) {
      const bool inSquare = x >= left && x < left + side && y >= top && y < top + side;
      row[3 * x] = static_cast<std::uint8_t>(inSquare ? 230 : 40 + 160 * x / aiWidth);
      row[3 * x + 1] = static_cast<std::uint8_t>(inSquare ? 200 : 60 + 120 * y / aiHeight);
      row[3 * x + 2] =
          static_cast<std::uint8_t>(inSquare ? 40 : 180 - 100 * (x + y) / (aiWidth + aiHeight));
    }
  }
  return frame;
}

// Peak signal-to-noise ratio in dB over all bytes; 99 for identical input.
inline double Psnr(const std::uint8_t* apA, const std::uint8_t* apB, std::size_t aBytes) {
  double squares = 0;
  for (std::size_t i = 0; i < aBytes; ++i) {
    const double d = double(apA[i]) - double(apB[i]);
    squares += d * d;
  }
  if (squares == 0) return 99;
  return 10 * std::log10(255.0 * 255.0 * double(aBytes) / squares);
}

}  // namespace videotest
