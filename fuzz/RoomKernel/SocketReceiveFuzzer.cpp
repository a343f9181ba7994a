#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "RoomKernel/FrameReceiver.h"
#include "RoomKernel/base/pack/NetPack.h"

// Drives the receive side of a connection with an arbitrary byte stream.
// Input: a byte whose low bit picks the codec (room or push frames), a byte
// that seeds the sizes of the pieces the stream arrives in, then the stream.
//
// Besides staying inside its cache, the receiver must not care how the
// stream was cut: fed whole and fed in pieces it yields the same bodies and
// the same verdict.
namespace {

struct Outcome {
  CFrameReceiver::EResult mResult = CFrameReceiver::EResult::kOk;
  std::vector<std::vector<char>> mBodies;
};

[[noreturn]] void Fail(const char* apWhat) {
  std::fprintf(stderr, "fuzz_socket_receive: %s\n", apWhat);
  std::abort();
}

void Collect(CFrameReceiver& aReceiver, Outcome* apOutcome) {
  std::vector<char> body;
  while (aReceiver.PopBody(&body)) {
    if (body.size() > static_cast<std::size_t>(CFrameReceiver::kMaxBodyLength)) {
      Fail("body longer than the decode buffer");
    }
    apOutcome->mBodies.push_back(body);
  }
  if (aReceiver.CachedBytes() < 0 || aReceiver.CachedBytes() > CFrameReceiver::kCacheSize ||
      aReceiver.FreeSpace() != CFrameReceiver::kCacheSize - aReceiver.CachedBytes()) {
    Fail("cache bookkeeping out of bounds");
  }
}

// Writes each piece straight into the cache, as the socket's receive does.
Outcome Feed(CNetPack& aPack, const char* apData, std::size_t aSize, std::uint8_t aucSeed) {
  CFrameReceiver receiver(&aPack);
  Outcome outcome;
  std::uint32_t state = aucSeed * 2654435761u + 1;
  std::size_t offset = 0;
  while (offset < aSize && outcome.mResult == CFrameReceiver::EResult::kOk) {
    state = state * 1103515245u + 12345u;
    std::size_t piece = aucSeed == 0 ? aSize - offset : 1 + (state >> 16) % 300;
    piece = std::min({piece, aSize - offset, static_cast<std::size_t>(receiver.FreeSpace())});
    if (piece == 0) Fail("a healthy receiver ran out of room");
    std::memcpy(receiver.WritePointer(), apData + offset, piece);
    outcome.mResult = receiver.Commit(static_cast<int>(piece));
    offset += piece;
    Collect(receiver, &outcome);
  }
  return outcome;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* apData, std::size_t aSize) {
  if (aSize < 2) return 0;
  CNetPackCRS roomPack;
  CNetPackMPS pushPack;
  CNetPack& pack = (apData[0] & 1) != 0 ? static_cast<CNetPack&>(pushPack) : roomPack;
  const char* stream = reinterpret_cast<const char*>(apData + 2);
  const std::size_t length = aSize - 2;

  const Outcome whole = Feed(pack, stream, length, 0);
  const Outcome pieces = Feed(pack, stream, length, apData[1] == 0 ? 1 : apData[1]);
  if (whole.mResult != pieces.mResult) Fail("the verdict depends on how the stream was cut");
  if (whole.mBodies != pieces.mBodies) Fail("the bodies depend on how the stream was cut");
  return 0;
}
