// Input: byte 0 says where the datagram comes from (bit 0: another port
// than the probed one, bit 1: another address), byte 1 how many ms pass
// before it arrives; the rest is an RTCP compound. Three probes wait, sent
// 1 ms apart at a known wall-clock time (their echoes carry last-SR fields
// 0x6F808000, 0x6F808041 and 0x6F808083). Every report block is matched as
// the chat-room object matches it: each probe is answered at most once,
// with the time that passed, and only from where it went.
#include <cstddef>
#include <cstdint>
#include <span>

#include "avs/HostRecords.h"
#include "avs/probe/MediaServerProbeList.h"
#include "avs/rtcp/RtcpPacket.h"
#include "fuzz/avs/FuzzSupport.h"
#include "testbed/AvsFakes.h"
#include "testbed/NullEndPoint.h"

namespace {

constexpr char kServer[] = "127.0.0.9";
constexpr std::uint16_t kServerPort = 9000;
constexpr int kProbes = 3;

class SinkEndPoint final : public testbed::NullEndPoint {
 public:
  bool SendRaw(std::span<const std::uint8_t> aData, const char*, std::uint16_t) override {
    Check(aData.size() == avs::MediaServer::kProbeSize);
    return true;
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* apData, std::size_t auiSize) {
  if (auiSize < 2) return 0;
  const std::uint8_t from = apData[0];
  const std::uint8_t elapsedMs = apData[1];
  const std::span<const std::uint8_t> datagram(apData + 2, auiSize - 2);

  ManualClock clock;
  testbed::FakeWallClock wall(1'700'000'000'500'000);
  NullLog log;
  const avs::SEnv env{.mpClock = &clock, .mpWallClock = &wall, .mpLog = &log};
  SinkEndPoint endPoint;
  avs::CMediaServerProbeList list(env);
  list.SetEndPoint(&endPoint);
  for (int i = 0; i < kProbes; ++i) {
    Check(list.Probe(kServer, kServerPort, static_cast<std::uint64_t>(i)));
    wall.Set(wall.NowUs() + 1000);
  }
  clock.miNowMs += elapsedMs;

  const char* address = (from & 2) != 0 ? "127.0.0.10" : kServer;
  const std::uint16_t port = (from & 1) != 0 ? kServerPort + 1 : kServerPort;
  std::size_t matched = 0;
  avs::rtcp::ReadReceiverReports(datagram, [&](const avs::rtcp::SReceivedReport& aReport) {
    for (std::size_t i = 0; i < aReport.BlockCount(); ++i) {
      STRU_RTT_INFO info;
      info.mpszAddress = address;
      info.mwPort = port;
      info.mpReportBlock = aReport.Block(i).data();
      if (list.Match(info)) {
        ++matched;
        Check((from & 3) == 0 && info.muiRttMs == elapsedMs);
      }
    }
  });
  Check(matched <= kProbes);
  Check(list.PendingCount() == kProbes - matched);
  return 0;
}
