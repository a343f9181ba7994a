// Any datagram that looks like RTCP is walked without reading past it: every
// report block handed on lies whole inside the datagram, and the channels
// it names take a fraction that is a fraction.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <span>

#include "avs/HostRecords.h"
#include "avs/rtcp/ReceptionStatistics.h"
#include "avs/rtcp/RtcpPacket.h"
#include "avs/rtcp/RtcpReporter.h"
#include "avs/rtcp/SendStatistics.h"
#include "avs/transfer/PeerManager.h"
#include "testbed/AvsFakes.h"

namespace {

void Check(bool abCondition) {
  if (!abCondition) std::abort();
}

std::span<const std::uint8_t> gDatagram;

// Reads every byte of each block it is handed.
class CheckingTransfer final : public testbed::NullTransfer {
 public:
  std::int32_t FireEvent(std::int16_t asKind, const void* apData) override {
    Check(asKind == kAvsEventReceiverReport);
    const auto* info = static_cast<const STRU_RTT_INFO*>(apData);
    Check(info->mpReportBlock >= gDatagram.data());
    Check(info->mpReportBlock + avs::rtcp::kReportBlockSize <= gDatagram.data() + gDatagram.size());
    std::uint8_t sum = 0;
    for (int i = 0; i < avs::rtcp::kReportBlockSize; ++i) sum ^= info->mpReportBlock[i];
    mucSink = static_cast<std::uint8_t>(mucSink + sum);
    return 0;
  }

 private:
  std::uint8_t mucSink = 0;  // keeps the reads
};

// Streams with SSRCs the seeds use: 42 received and sent, 0x01020304 received.
class FuzzSession final : public avs::IRtcpSession {
 public:
  void VisitRecvStreams(const std::function<void(const SRecvStream&)>& aVisit) override {
    aVisit({42, avs::kStreamKindAudio, &mRecvAudio});
    aVisit({0x01020304, avs::kStreamKindVideo, &mRecvVideo});
  }
  void VisitSendStreams(const std::function<void(const SSendStream&)>& aVisit) override {
    aVisit({42, avs::kStreamKindAudio, &mSend});
  }
  std::uint32_t ReporterSsrc(std::uint8_t) override { return 0; }
  std::uint8_t SendRtcp(std::span<const std::uint8_t>) override { return 0; }
  avs::ITransfer* Transfer() override { return &mTransfer; }
  std::uint64_t UserId() override { return 1; }

  avs::CReceptionStatistics mRecvAudio;
  avs::CReceptionStatistics mRecvVideo;
  avs::CSendStatistics mSend;
  CheckingTransfer mTransfer;
};

bool IsFraction(float afValue) { return afValue >= 0.0f && afValue < 1.0f; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* apData, std::size_t aSize) {
  gDatagram = std::span<const std::uint8_t>(apData, aSize);

  std::size_t blocks = 0;
  avs::rtcp::ReadReceiverReports(gDatagram, [&](const avs::rtcp::SReceivedReport& aReport) {
    Check(aReport.BlockCount() >= 1);
    Check(aReport.mBlocks.data() >= apData);
    Check(aReport.mBlocks.data() + aReport.mBlocks.size() <= apData + aSize);
    blocks += aReport.BlockCount();
  });
  Check(blocks * avs::rtcp::kReportBlockSize <= aSize);

  FuzzSession session;
  avs::SEnv env;
  avs::CRtcpReporter reporter(env, session);
  Check(reporter.ReceiveRtcp(gDatagram, "127.0.0.1", 5004) == 0);
  Check(IsFraction(session.mRecvAudio.PeerFraction()));
  Check(IsFraction(session.mRecvVideo.PeerSmoothedFraction()));
  Check(IsFraction(session.mSend.PeerFraction()));
  Check(IsFraction(session.mSend.PeerSmoothedFraction()));
  return 0;
}
