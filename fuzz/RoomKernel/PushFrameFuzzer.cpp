/*
 * Passes arbitrary input to FuzzFrameLoop with the push codec and a frame overhead of six bytes.
 */
#include <cstddef>
#include <cstdint>

#include "RoomKernel/base/pack/NetPack.h"
#include "fuzz/RoomKernel/FrameFuzz.h"

namespace {
constexpr int kPushFrameOverhead = 6;
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* apData, std::size_t aSize) {
  CNetPackMPS codec;
  FuzzFrameLoop(codec, apData, aSize, kPushFrameOverhead);
  return 0;
}
