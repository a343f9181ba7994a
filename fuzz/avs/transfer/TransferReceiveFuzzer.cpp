// Datagrams from a peer and from a stranger, handed to an open transfer
// layer the way its receive thread hands them on, mixed with loss scans on
// a moving clock and media sent through it: nothing is read past a
// datagram, nothing from the stranger goes up or is answered, and all the
// layer sends is repair requests for its receive streams, acknowledgements,
// or media of its own send streams, to the peer.
//
// Input: records of an operation byte and its data until the input ends.
//   op & 3 == 0 or 1  a datagram behind a 16-bit little-endian length (cut
//                     to what is left), from the peer (0) or a stranger (1)
//   op & 3 == 2       the clock moves on by 2 ms × the next byte; a time pass
//   op & 3 == 3       media sent: a 16-bit sequence number; bit 2 of op
//                     picks the audio stream
#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "avs/base/Random.h"
#include "avs/rtp/RtpPacket.h"
#include "avs/transfer/PeerManager.h"
#include "avs/transfer/ZellTransfer.h"
#include "fuzz/avs/transfer/TransferFuzzSupport.h"

namespace {

constexpr char kLoopback[] = "127.0.0.1";
constexpr std::uint16_t kPeerPort = 9000;
constexpr std::uint16_t kStrangerPort = 9001;
constexpr std::uint32_t kRecvVideo = 0x11, kRecvAudio = 0x22, kRecvPaused = 0x55;
constexpr std::uint32_t kSendVideo = 0x33, kSendAudio = 0x44;

class SimClock final : public IClock {
 public:
  std::int64_t NowMs() const override { return miNowMs.load(); }
  void Advance(std::int64_t aiMs) { miNowMs.fetch_add(aiMs); }

 private:
  std::atomic<std::int64_t> miNowMs{1'000'000};
};

std::int32_t CheckDelivered(void* apContext, const std::uint8_t* apData, std::int32_t aiLength,
                            const char*, std::uint16_t ausPort, std::uint8_t) {
  Check(ausPort == kPeerPort);
  Check(aiLength >= 12 && aiLength <= 1152);
  Check(apData[1] != 105 && (apData[1] & 0x7E) <= 109);
  ++*static_cast<int*>(apContext);
  return 0;
}

std::uint32_t SsrcOf(const std::vector<std::uint8_t>& aBytes) {
  return static_cast<std::uint32_t>(aBytes[8] | aBytes[9] << 8 | aBytes[10] << 16 | aBytes[11] << 24);
}

void SendMedia(avs::CZellTransfer& aTransfer, std::uint32_t auiSsrc, std::uint16_t ausSequence) {
  avs::CRtpPacket packet(16);
  packet.SetPayloadType(auiSsrc == kSendAudio ? 11 : 29);
  packet.SetSsrc(auiSsrc);
  packet.SetSequenceNumber(ausSequence);
  packet.SetTimestamp(ausSequence * 20u);
  Check(aTransfer.SendRtpData(kLoopback, kPeerPort, 0, packet));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* apData, std::size_t aSize) {
  static NullLog log;
  SimClock clock;
  avs::SEnv env;
  env.mpClock = &clock;
  env.mpLog = &log;
  avs::CRandom random(1);
  RecordingUdp transport;
  int delivered = 0;
  avs::CZellTransfer transfer(env, random);
  transfer.SetRecvHandler(&CheckDelivered, &delivered);
  Check(transfer.Open(&transport));
  Check(transfer.AddPeer(1));
  Check(transfer.SetPeerAddress(1, kLoopback, kPeerPort, 0));
  Check(transfer.AddRecvStream(1, kRecvVideo, avs::kStreamKindVideo, 64, true));
  Check(transfer.AddRecvStream(1, kRecvAudio, avs::kStreamKindAudio, 32, true));
  Check(transfer.AddRecvStream(1, kRecvPaused, avs::kStreamKindVideo, 16, false));
  Check(transfer.AddSendStream(kSendVideo, avs::kStreamKindVideo, 64));
  Check(transfer.AddSendStream(kSendAudio, avs::kStreamKindAudio, 32));
  // Kept packets across the sequence wrap, for the requests to ask for.
  for (std::uint16_t sequence = 65520; sequence != 24; ++sequence) {
    SendMedia(transfer, kSendVideo, sequence);
    SendMedia(transfer, kSendAudio, sequence);
  }

  std::size_t offset = 0;
  while (offset < aSize) {
    const std::uint8_t op = apData[offset++];
    switch (op & 3) {
      case 0:
      case 1: {
        if (aSize - offset < 2) break;
        std::size_t length = static_cast<std::size_t>(apData[offset] | apData[offset + 1] << 8);
        offset += 2;
        length = std::min(length, aSize - offset);
        transfer.ReceiveDatagram({apData + offset, length}, kLoopback,
                                 (op & 1) != 0 ? kStrangerPort : kPeerPort, 0);
        offset += length;
        break;
      }
      case 2:
        if (offset < aSize) clock.Advance(2 * apData[offset++]);
        transfer.TimeTick();
        break;
      default:
        if (aSize - offset < 2) {
          offset = aSize;
          break;
        }
        SendMedia(transfer, (op & 4) != 0 ? kSendAudio : kSendVideo,
                  static_cast<std::uint16_t>(apData[offset] | apData[offset + 1] << 8));
        offset += 2;
        break;
    }
  }
  transfer.Close();

  for (const RecordingUdp::SSent& sent : transport.Sent()) {
    Check(sent.musPort == kPeerPort);
    const std::vector<std::uint8_t>& bytes = sent.mBytes;
    Check(bytes.size() >= 12);
    const std::uint8_t payloadType = bytes[1] & 0x7F;
    if (payloadType == 105) {
      const std::uint32_t ssrc = SsrcOf(bytes);
      Check(bytes.size() == 20 && (ssrc == kRecvVideo || ssrc == kRecvAudio || ssrc == kRecvPaused));
    } else if (payloadType == 110) {
      Check(bytes.size() == 20 && bytes[0] == 0x90);
    } else {
      const std::uint32_t ssrc = SsrcOf(bytes);
      Check(payloadType <= 98 && (ssrc == kSendVideo || ssrc == kSendAudio) && bytes.size() == 28);
    }
  }
  return 0;
}
