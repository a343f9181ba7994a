// Whatever packets a peer sends and however time passes, the ring hands out
// only frames that fit the reader's buffer, and never stalls, overruns or
// reads past a packet.
//
// Input: a byte whose lowest bit picks the channel (0 audio, 1 video), then
// a list of operations, one byte each plus their arguments:
//   0 store: sequence (2), timestamp step (1), flags (1: bit 0 marker,
//     bit 1 X; the rest of the byte is the profile's low bits, bit 7 its
//     sign), payload length (1)
//   1 read a frame          2 let time pass: ms (1) × 4
//   3 drop late audio       4 pause or resume (1)
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "avs/base/Env.h"
#include "avs/base/Log.h"
#include "avs/channel/AudioPlayoutClock.h"
#include "avs/channel/RecvChannel.h"
#include "avs/channel/VideoOutputDevice.h"
#include "avs/codec/Codec.h"
#include "avs/rtp/RtpFormat.h"
#include "avs/transfer/PeerManager.h"
#include "fuzz/avs/FuzzSupport.h"

namespace {

// Decodes nothing: the ring is what is checked.
class NullCodec final : public avs::CCodec {
 public:
  std::int32_t Open(std::int32_t) override { return 1; }
  void Close() override {}
  std::int32_t DeCodec(const std::uint8_t*, std::int32_t, std::uint8_t*, std::int32_t,
                       std::int32_t* apOutLength, std::int8_t) override {
    *apOutLength = 0;
    return 1;
  }
  std::int32_t EnCodec(const std::uint8_t*, std::int32_t, std::uint8_t*, std::int32_t,
                       std::int32_t*, std::int32_t*) override {
    return 0;
  }
};

class Input {
 public:
  Input(const std::uint8_t* apData, std::size_t aSize) : mpData(apData), mSize(aSize) {}
  bool Empty() const { return mPosition >= mSize; }
  std::uint8_t Byte() { return mPosition < mSize ? mpData[mPosition++] : 0; }

 private:
  const std::uint8_t* mpData;
  std::size_t mSize;
  std::size_t mPosition = 0;
};

void Run(std::uint8_t aucKind, const std::uint8_t* apData, std::size_t aSize) {
  ManualClock clock;
  NullLog log;
  avs::SEnv env;
  env.mpClock = &clock;
  env.mpLog = &log;
  avs::CAudioPlayoutClock playout;
  avs::CRecvChannel channel(env, 1, playout, [](std::uint8_t, const STRU_RECV_CHANNEL_PARAM&) {
    return std::make_unique<NullCodec>();
  });
  STRU_RECV_CHANNEL_PARAM param;
  param.mbyPayloadType =
      aucKind == avs::kStreamKindAudio ? avs::rtp::kPayloadTypeAac : avs::rtp::kPayloadTypeH264;
  param.muiDelayMs = 200;
  param.mwWidth = 176;
  param.mwHeight = 144;
  param.mwBitCount = 24;
  Check(channel.Open(aucKind, param));
  Check(channel.Start());
  if (channel.VideoOutput() != nullptr) channel.VideoOutput()->StopTimer();

  Input input(apData, aSize);
  std::uint32_t timestamp = 5000;
  std::vector<std::uint8_t> buffer(600);
  while (!input.Empty()) {
    switch (input.Byte() % 5) {
      case 0: {
        const std::uint16_t sequence =
            static_cast<std::uint16_t>(input.Byte() | input.Byte() << 8);
        timestamp += input.Byte();
        const std::uint8_t flags = input.Byte();
        const int length = input.Byte();
        avs::CRtpPacket packet(length);
        packet.SetSequenceNumber(sequence);
        packet.SetTimestamp(timestamp);
        packet.SetMarker((flags & 1) != 0);
        if ((flags & 2) != 0) {
          packet.SetExtension(true);
          const int profile = (flags >> 2) & 0x1F;
          packet.SetExtensionProfile(static_cast<std::uint16_t>((flags & 0x80) ? 0x8000 | profile : profile));
        }
        packet.SetPayloadLength(length);
        for (int i = 0; i < length; ++i) packet.Payload()[i] = static_cast<std::uint8_t>(i);
        channel.StorePacket(packet);
        break;
      }
      case 1: {
        std::int32_t length = -1;
        bool marker = false;
        const std::int32_t result = channel.ReadFrame(
            buffer.data(), static_cast<std::int32_t>(buffer.size()), &length, &marker);
        Check(result >= -1 && result <= 2);
        Check(length >= 0 && length <= static_cast<std::int32_t>(buffer.size()));
        Check(result == 1 || length == 0);
        break;
      }
      case 2:
        clock.miNowMs += 4 * input.Byte();
        break;
      case 3:
        channel.DropLateAudio();
        break;
      case 4:
        channel.Pause((input.Byte() & 1) != 0);
        break;
    }
  }
  // However the stream ended, what waits comes out in a bounded number of
  // reads once its time has long passed.
  clock.miNowMs += 100'000;
  playout.SetLatest({timestamp, static_cast<std::uint32_t>(clock.miNowMs)});
  int reads = 0;
  for (;; ++reads) {
    Check(reads <= 2 * avs::CRecvChannel::kWideVideoRingSize);
    std::int32_t length = 0;
    bool marker = false;
    const std::int32_t result = channel.ReadFrame(
        buffer.data(), static_cast<std::int32_t>(buffer.size()), &length, &marker);
    if (result != 1 && result != -1) break;
    clock.miNowMs += 1000;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* apData, std::size_t aSize) {
  if (aSize == 0) return 0;
  Run((apData[0] & 1) != 0 ? avs::kStreamKindVideo : avs::kStreamKindAudio, apData + 1, aSize - 1);
  return 0;
}
