#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "RoomKernel/base/pack/NetPack.h"

// Runs the receive loop's extraction over `apData` the way the socket layer
// does: take frames off the front while any bytes are left, stop at the
// first incomplete or broken one. The first two bytes of the input choose the
// capacity of the body output (at most 2560, what the receive loop passes),
// and the output is allocated at exactly that size so that any write past it
// is caught.
inline void FuzzFrameLoop(CNetPack& aCodec, const std::uint8_t* apData, std::size_t aSize,
                          int aiMinFrameLength) {
  if (aSize < 2) return;
  const int capacity = (apData[0] | apData[1] << 8) % 2561;
  const char* data = reinterpret_cast<const char*>(apData + 2);
  int left = static_cast<int>(aSize - 2);
  auto out = std::make_unique<char[]>(static_cast<std::size_t>(capacity));

  const auto fail = [](const char* apWhat, int aiA, int aiB) {
    std::fprintf(stderr, "%s: %d %d\n", apWhat, aiA, aiB);
    std::abort();
  };
  while (left > 0) {
    int outLength = capacity;
    int consumed = -1;
    const int result = aCodec.Unpack(data, left, out.get(), &outLength, &consumed);
    if (result == kNetPackIncomplete) break;
    if (result < 0) {
      if (result != kNetPackBadHead && result != kNetPackBadTail && result != kNetPackBadLength &&
          result != kNetPackBadCipher && result != kNetPackOversize) {
        fail("unknown result", result, 0);
      }
      if (outLength != capacity || consumed != -1)
        fail("counts changed on failure", outLength, consumed);
      break;
    }
    if (result != kNetPackTaken) fail("unknown result", result, 0);
    if (consumed < aiMinFrameLength || consumed > left)
      fail("consumed out of bounds", consumed, left);
    if (outLength < 0 || outLength > capacity || outLength > consumed - aiMinFrameLength) {
      fail("body length out of bounds", outLength, capacity);
    }
    data += consumed;
    left -= consumed;
  }
}
