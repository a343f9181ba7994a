/*
 * Fuzzes the room-frame codec in two passes: FuzzFrameLoop first feeds the raw input to the codec
 * as frame bytes, then RoundTrip packs a prefix of the input as a body, unpacks it and aborts if
 * anything differs. The codec is a function-local static, so its state carries over between runs.
 */
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "RoomKernel/base/pack/NetPack.h"
#include "fuzz/RoomKernel/FrameFuzz.h"

namespace {

constexpr int kRoomFrameOverhead = 13;
constexpr int kMaxBody = 2558;  // the largest body a room frame carries

// Whatever the input, as a body, must come back unchanged through a frame.
void RoundTrip(CNetPackCRS& aCodec, const std::uint8_t* apData, std::size_t aSize) {
  // Longer inputs are clipped, so a 3000-byte input packs only its first 2558 bytes.
  const int bodyLength = static_cast<int>(aSize < kMaxBody ? aSize : kMaxBody);
  // Sized for the largest body plus the frame's overhead.
  char frame[2560 + kRoomFrameOverhead];
  int frameLength = sizeof(frame);
  const int packed =
      aCodec.Pack(reinterpret_cast<const char*>(apData), bodyLength, frame, &frameLength);
  // Pack's result must be positive and equal to the frame length it reports.
  if (packed <= 0 || packed != frameLength) std::abort();
  auto body = std::make_unique<char[]>(2560);
  int bodyOut = 2560;
  int consumed = 0;
  if (aCodec.Unpack(frame, frameLength, body.get(), &bodyOut, &consumed) != kNetPackTaken)
    std::abort();
  // Unpack must consume the whole frame and give back exactly the body length that was packed.
  if (consumed != frameLength || bodyOut != bodyLength) std::abort();
  if (bodyLength > 0 &&
      std::memcmp(body.get(), apData, static_cast<std::size_t>(bodyLength)) != 0) {
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* apData, std::size_t aSize) {
  static CNetPackCRS codec;
  FuzzFrameLoop(codec, apData, aSize, kRoomFrameOverhead);
  RoundTrip(codec, apData, aSize);
  return 0;
}
