// Whatever datagrams a peer sends, the RTP session's dispatch drops what it
// cannot read with a line and hands the rest on without reading past it:
// media to the receive channel of its SSRC, control packets and mic notices
// with a payload length that lies inside the datagram, removals to the
// transfer.
//
// Input: records of one byte of time to pass (ms), two bytes of length
// (little-endian, cut to what is left), then the datagram.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string_view>

#include "avs/HostRecords.h"
#include "avs/base/Random.h"
#include "avs/channel/ChannelParams.h"
#include "avs/session/RtpSession.h"
#include "avs/transfer/PeerManager.h"
#include "fuzz/avs/FuzzSupport.h"
#include "testbed/AvsFakes.h"

namespace {

// Takes every peer and stream, and checks the events it is handed.
class CheckingTransfer final : public testbed::NullTransfer {
 public:
  bool AddPeer(std::uint64_t) override { return true; }
  bool SetPeerAddress(std::uint64_t, const char*, std::uint16_t, std::uint8_t) override { return true; }
  bool AddRecvStream(std::uint64_t, std::uint32_t, std::uint8_t, std::int32_t, std::uint8_t) override {
    return true;
  }
  std::int32_t FireEvent(std::int16_t asKind, const void* apData) override {
    Check(apData != nullptr);
    if (asKind == kAvsEventRecvTotals) {
      Check(static_cast<const STRU_RECV_TOTAL_INFO*>(apData)->muiCounterId <= 6);
    }
    return 0;
  }
};

struct SDatagram {
  const std::uint8_t* mpBegin = nullptr;
  std::size_t muiSize = 0;
};
SDatagram gDatagram;

void OnControl(void*, const std::uint8_t* apPayload, std::int32_t aiLength, std::uint16_t,
               const char*, std::uint16_t, std::uint8_t, std::uint8_t aucPayloadType) {
  Check(aucPayloadType == 104 || aucPayloadType == 106);
  // The payload is the datagram's tail: never longer than what came.
  Check(aiLength >= 0 && static_cast<std::size_t>(aiLength) + 12 <= gDatagram.muiSize);
  std::uint8_t sum = 0;
  for (std::int32_t i = 0; i < aiLength; ++i) sum ^= apPayload[i];
  (void)sum;
}

STRU_RECV_CHANNEL_PARAM Param(std::uint8_t aucKind) {
  STRU_RECV_CHANNEL_PARAM param;
  param.mbyPayloadType = aucKind == avs::kStreamKindAudio ? 11 : 29;
  param.mbyNoMixer = aucKind == avs::kStreamKindAudio ? 0 : 1;
  param.muiDelayMs = 200;
  param.mwKBitsPerSec = 32;
  param.mlSamplesPerSec = 44100;
  param.mwChannels = 2;
  param.mwBitsPerSample = 16;
  param.mwWidth = 176;
  param.mwHeight = 144;
  param.mwBitCount = 24;
  return param;
}

// One session for the whole run: making the receive channels' decoders
// and threads for every input would take most of the time. Channels that an
// input removed are made again before the next.
struct SFixture {
  SFixture() {
    session.Open(&transfer);
    for (const std::uint64_t id : {1ull, 2ull, 1000ull}) {
      Check(session.AddSession(id));
      Check(session.SetSessionAddress(id, "127.0.0.1", 5000, false));
    }
    session.SetControlRecvCallBack(&OnControl, nullptr);
  }
  void MakeChannels() {
    const struct {
      std::uint64_t ui64Session;
      std::uint32_t uiSsrc;
      std::uint8_t ucKind;
    } channels[] = {{1, 0x5EC, avs::kStreamKindVideo},
                    {2, 0xA0D, avs::kStreamKindAudio},
                    {1000, 42, avs::kStreamKindAudio}};
    bool made = false;
    for (const auto& channel : channels) {
      if (session.HasRecvChannel(channel.uiSsrc)) continue;
      Check(session.CreateRecvChannel(channel.ui64Session, channel.uiSsrc, channel.ucKind,
                                      Param(channel.ucKind), 1));
      made = true;
    }
    // Nothing reads: the ring and the dispatch are what is checked.
    if (made) session.Stop();
  }

  ManualClock clock;
  NullLog log;
  avs::SEnv env{.mpClock = &clock, .mpLog = &log};
  avs::CRandom random{1};
  CheckingTransfer transfer;
  avs::CRtpSession session{env, random};
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* apData, std::size_t aSize) {
  static SFixture* const fixture = new SFixture();
  fixture->MakeChannels();
  std::size_t position = 0;
  while (position + 3 <= aSize) {
    fixture->clock.miNowMs += apData[position];
    std::size_t length = apData[position + 1] | static_cast<std::size_t>(apData[position + 2]) << 8;
    position += 3;
    if (length > aSize - position) length = aSize - position;
    gDatagram = {apData + position, length};
    const std::int32_t result = avs::CRtpSession::DealRecvData(
        &fixture->session, apData + position, static_cast<std::int32_t>(length), "127.0.0.1", 5000,
        0);
    Check(result == 0 || result == 1);
    position += length;
  }
  return 0;
}
