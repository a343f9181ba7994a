// Any byte stream from a relay, however it is cut into reads, is taken
// apart without reading past its bytes: the buffer stays within its
// capacity, every body taken packs back into a frame that gives the same
// body, and the bodies' parsers stay inside them.
#include <cstddef>
#include <cstdint>
#include <algorithm>
#include <cstdlib>
#include <optional>
#include <span>
#include <vector>

#include "avs/net/RelayBodies.h"
#include "avs/net/RelayFrameCodec.h"

namespace {

void Check(bool abCondition) {
  if (!abCondition) std::abort();
}

void CheckBody(const std::vector<std::uint8_t>& aBody) {
  Check(aBody.size() <= avs::kRelayMaxBodyLength);
  if (const auto datagram = avs::relay::ParseDatagram(aBody)) {
    Check(datagram->mData.data() >= aBody.data());
    Check(datagram->mData.data() + datagram->mData.size() <= aBody.data() + aBody.size());
  }
  avs::relay::ParseRegistrationAnswer(aBody);
  avs::relay::IsStreamConnected(aBody);

  static avs::CRelayFrameCodec echo;
  std::vector<std::uint8_t> frame;
  Check(echo.Pack(aBody, frame) == avs::CRelayFrameCodec::kOk);
  Check(echo.Append(frame) == avs::CRelayFrameCodec::kOk);
  std::vector<std::uint8_t> again;
  std::uint16_t sequence = 0;
  Check(echo.Unpack(again, sequence) == avs::CRelayFrameCodec::kOk);
  Check(again == aBody);
  Check(sequence == echo.LastSequence());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* apData, std::size_t aSize) {
  if (aSize == 0) return 0;
  // The first byte sets the size of the reads, so frames are split anywhere.
  const std::size_t read = 1 + apData[0] % 64;
  const std::span<const std::uint8_t> stream(apData + 1, aSize - 1);
  // A small capacity too, so that the overflow and the frames that cannot
  // fit are reached.
  const std::size_t capacity = apData[0] & 0x80 ? 256 : avs::kRelayMaxFrameLength;
  avs::CRelayFrameCodec codec(std::nullopt, capacity);
  std::vector<std::uint8_t> body;
  std::uint16_t sequence = 0;
  for (std::size_t at = 0; at < stream.size(); at += read) {
    codec.Append(stream.subspan(at, std::min(read, stream.size() - at)));
    Check(codec.Buffered() + codec.FreeSpace() == capacity);
    for (int result; (result = codec.Unpack(body, sequence)) != avs::CRelayFrameCodec::kNoFrame;) {
      if (result == avs::CRelayFrameCodec::kOk) CheckBody(body);
    }
  }
  return 0;
}
