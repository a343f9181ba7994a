/*
 * Drives one RTP session's RTCP. Tick advances a clock kept in a CRtcpContinuity, either owned or
 * shared, and on each 2-second mark closes every channel's statistics period and tells the host.
 * On marks that are multiples of both 2000 and 5000 ms, it also builds sender or receiver report
 * compounds with CCompoundWriter and hands them to the session to send. ReceiveRtcp walks incoming
 * compounds, feeds each block's fraction lost to the channel with that SSRC, and passes every
 * block to the host. Channel lists are reached only through the session's visit calls.
 */
#include "avs/rtcp/RtcpReporter.h"

#include <optional>
#include <string>
#include <vector>

#include "avs/HostRecords.h"
#include "avs/rtcp/ReceptionStatistics.h"
#include "avs/rtcp/RtcpPacket.h"
#include "avs/rtcp/SendStatistics.h"
#include "avs/transfer/PeerManager.h"
#include "avs/transfer/TransferInterface.h"

namespace avs {
namespace {

// A send channel has no local loss figures.
constexpr float kNoLocalLoss = -1.0f;
// Loss counts reach the transfer as one byte, so they are taken modulo 256: 300 packets lost in a
// period are reported as 44.
constexpr std::uint64_t kLossCountModulus = 256;
constexpr std::uint32_t kLowestReporterMark = 1;

// The fraction lost of the first block of `aReport` about `auiSsrc`.
std::optional<std::uint8_t> FractionFor(const rtcp::SReceivedReport& aReport,
                                        std::uint32_t auiSsrc) {
  // Scans in block order and stops at the first match, so when a report names the same SSRC twice
  // the first block's fraction wins.
  for (std::size_t i = 0; i < aReport.BlockCount(); ++i) {
    if (rtcp::BlockSsrc(aReport.Block(i)) == auiSsrc) {
      return rtcp::BlockFractionLost(aReport.Block(i));
    }
  }
  return std::nullopt;
}

}  // namespace

// The sum and the returned value come from one locked step; with 100 per call the clock reads 100,
// 200, and so on, and meets the 2000 mark every 20 calls.
std::uint64_t CRtcpContinuity::Advance(std::uint32_t auiMs) {
  std::lock_guard<std::mutex> lock(mLock);
  muiClockMs += auiMs;
  return muiClockMs;
}

std::uint64_t CRtcpContinuity::ClockMs() {
  std::lock_guard<std::mutex> lock(mLock);
  return muiClockMs;
}

// The first call fixes the anchor pair of wall NTP time and tick; each later call adds the ticks
// elapsed since that anchor to the anchored NTP time instead of reading the wall clock again.
CRtcpContinuity::SReportTimes CRtcpContinuity::Stamp(SNtpTime aWallNow, std::uint64_t auiTickMs) {
  std::lock_guard<std::mutex> lock(mLock);
  if (!mbStamped) {
    mbStamped = true;
    mFirstNtp = aWallNow;
    muiFirstTickMs = auiTickMs;
  } else if (auiTickMs < muiLastTickMs) {
    // A tick earlier than the last stamped one would make elapsed time run backwards, so the
    // previous times come back and nothing is stored.
    return mLast;
  }
  // Example: 2500 ms after the anchor, the seconds part adds 2 << 32 and the remainder adds (500
  // << 32) / 1000 = 2147483648, half a second in the 32-bit fraction.
  const std::uint64_t elapsedMs = auiTickMs - muiFirstTickMs;
  // Whole seconds apart from the rest, so the product cannot overflow.
  const std::uint64_t ntp = NtpTime64(mFirstNtp) + ((elapsedMs / 1000) << 32) +
                            ((elapsedMs % 1000) << 32) / 1000;
  muiLastTickMs = auiTickMs;
  // NTP is split back into seconds (high half) and fraction (low half); the RTP time is the tick
  // cut to its low 32 bits.
  mLast = {{static_cast<std::uint32_t>(ntp >> 32), static_cast<std::uint32_t>(ntp)},
           static_cast<std::uint32_t>(auiTickMs)};
  return mLast;
}

// mpOwnContinuity is declared before mContinuity, so it is already built when the reference binds
// to it.
CRtcpReporter::CRtcpReporter(const SEnv& aEnv, IRtcpSession& aSession,
                             CRtcpContinuity* apContinuity)
    : mEnv(aEnv),
      mSession(aSession),
      mpOwnContinuity(apContinuity == nullptr ? std::make_unique<CRtcpContinuity>() : nullptr),
      mContinuity(apContinuity == nullptr ? *mpOwnContinuity : *apContinuity) {}

void CRtcpReporter::Tick(std::uint32_t auiMs) {
  const std::uint64_t clockMs = mContinuity.Advance(auiMs);
  // Example with 100 ms steps: at 4000 only the statistics period closes; at 10000, a multiple of
  // both 2000 and 5000, reports go out first and then the period closes.
  if (clockMs % kStatisticsPeriodMs != 0) return;
  // Receiver reports are sent only when the audio sender report answers 0, which includes having
  // no audio send channel; the video answer is ignored.
  if (clockMs % kReportGridMs == 0 && SendSenderReports() == 0) SendReceiverReports();
  CloseStatisticsPeriod();
}

// Records are gathered during the two visits, under the session's list locks, and host events fire
// only after both walks end.
void CRtcpReporter::CloseStatisticsPeriod() {
  std::vector<STRU_CHANNEL_STAT_INFO> records;
  std::uint64_t lostAudio = 0;
  std::uint64_t lostVideo = 0;
  mSession.VisitRecvStreams([&](const IRtcpSession::SRecvStream& aStream) {
    CReceptionStatistics& statistics = *aStream.mpStatistics;
    const CReceptionStatistics::SPeriodLoss loss = statistics.TakePeriodLoss();
    records.push_back({aStream.muiSsrc, loss.mfRate, loss.mfSmoothedBefore,
                       statistics.PeerFraction(), statistics.PeerSmoothedFraction()});
    (aStream.mucKind == kStreamKindAudio ? lostAudio : lostVideo) += statistics.LostInPeriod();
    // The period loss and LostInPeriod are read before StartPeriod, so they describe the period
    // just ended.
    statistics.StartPeriod();
  });
  mSession.VisitSendStreams([&](const IRtcpSession::SSendStream& aStream) {
    records.push_back({aStream.muiSsrc, kNoLocalLoss, kNoLocalLoss,
                       aStream.mpStatistics->PeerFraction(),
                       aStream.mpStatistics->PeerSmoothedFraction()});
  });
  // The host hears of it with no engine lock held, so it may call back in.
  ITransfer* const transfer = mSession.Transfer();
  // With no transfer nothing reaches the host, yet the receive periods above have already been
  // restarted.
  if (transfer == nullptr) return;
  for (const STRU_CHANNEL_STAT_INFO& record : records) {
    // FireEvent gets a pointer into records, which lives only until this method returns.
    transfer->FireEvent(kAvsEventChannelStatistics, &record);
  }
  transfer->ReportLoss(static_cast<std::uint8_t>(lostAudio % kLossCountModulus), kStreamKindAudio);
  transfer->ReportLoss(static_cast<std::uint8_t>(lostVideo % kLossCountModulus), kStreamKindVideo);
}

std::uint8_t CRtcpReporter::SendSenderReports() {
  SendSenderReport(kStreamKindVideo);
  return SendSenderReport(kStreamKindAudio);
}

void CRtcpReporter::SendReceiverReports() {
  SendReceiverReport(kStreamKindVideo);
  SendReceiverReport(kStreamKindAudio);
}

std::uint8_t CRtcpReporter::SendSenderReport(std::uint8_t aucKind) {
  return SendReport(aucKind, true);
}

std::uint8_t CRtcpReporter::SendReceiverReport(std::uint8_t aucKind) {
  return SendReport(aucKind, false);
}

// One walk of the send list finds both the first send channel of any kind, whose SSRC heads the
// source description, and the first of the wanted kind, which a sender report speaks for;
// firstSendSsrc stays 0 with no send channels.
std::uint8_t CRtcpReporter::SendReport(std::uint8_t aucKind, bool abSender) {
  std::optional<IRtcpSession::SSendStream> sender;
  std::uint32_t firstSendSsrc = 0;
  bool anySend = false;
  mSession.VisitSendStreams([&](const IRtcpSession::SSendStream& aStream) {
    if (!anySend) firstSendSsrc = aStream.muiSsrc;
    anySend = true;
    if (!sender && aStream.mucKind == aucKind) sender = aStream;
  });

  rtcp::CCompoundWriter writer;
  if (abSender) {
    // A sender report without a send channel of the kind sends nothing and answers 0.
    if (!sender) return 0;
    rtcp::CCompoundWriter::SSenderInfo info;
    info.muiSsrc = sender->muiSsrc;
    // Media timestamps are capture times in ms of the engine's tick, so the
    // report pairs the NTP time with the tick of the same moment.
    const CRtcpContinuity::SReportTimes times =
        mContinuity.Stamp(NtpTime(*mEnv.mpWallClock), TickCount64(*mEnv.mpClock));
    info.mNtp = times.mNtp;
    info.muiRtpTimestamp = sender->mpStatistics->StampReportTime(true, times.muiRtp);
    info.muiPackets = sender->mpStatistics->PacketsSent();
    info.muiOctets = sender->mpStatistics->OctetsSent();
    writer.BeginSenderReport(info);
  } else {
    writer.BeginReceiverReport(mSession.ReporterSsrc(aucKind));
  }
  // Each receive channel of the kind adds its block; past 31 blocks AddReportBlock writes nothing
  // and the rest stay out of this compound.
  mSession.VisitRecvStreams([&](const IRtcpSession::SRecvStream& aStream) {
    if (aStream.mucKind == aucKind) {
      writer.AddReportBlock(aStream.mpStatistics->ReportBlock(aStream.muiSsrc));
    }
  });
  ITransfer* const transfer = mSession.Transfer();
  // The CNAME is the user id, then '@', then the transfer's last local address; with no transfer
  // it ends at '@', so user 42 gives 42@.
  const std::string cname =
      std::to_string(static_cast<long long>(mSession.UserId())) + "@" +
      (transfer != nullptr ? transfer->GetLastLocalAddress() : std::string());
  writer.EndWithSourceDescription(firstSendSsrc, cname);
  return mSession.SendRtcp(writer.Bytes());
}

std::int32_t CRtcpReporter::ReceiveRtcp(std::span<const std::uint8_t> aDatagram,
                                        const char* apAddress, std::uint16_t ausPort) {
  // The callback runs once per receiver report holding at least one whole block; block spans point
  // into aDatagram and are valid only during this call.
  rtcp::ReadReceiverReports(aDatagram, [&](const rtcp::SReceivedReport& aReport) {
    // Only reports from the media server (reporter 0 or 1) speak for the
    // streams this engine receives.
    const bool fromServer = aReport.muiReporterSsrc <= kLowestReporterMark;
    // For each block, a receive channel with its SSRC takes the fraction only from a server
    // report, while a send channel with that SSRC takes it from any reporter.
    for (std::size_t i = 0; i < aReport.BlockCount(); ++i) {
      const std::span<const std::uint8_t, rtcp::kReportBlockSize> block = aReport.Block(i);
      const std::uint32_t ssrc = rtcp::BlockSsrc(block);
      bool found = false;
      mSession.VisitRecvStreams([&](const IRtcpSession::SRecvStream& aStream) {
        // found lets only the first channel with the SSRC take the report, should a list hold the
        // SSRC twice.
        if (found || aStream.muiSsrc != ssrc) return;
        found = true;
        // FractionFor finds at least block i, so the optional holds a value here.
        if (fromServer) aStream.mpStatistics->OnPeerReport(*FractionFor(aReport, ssrc));
      });
      // Reset so the send-list walk matches the same SSRC on its own.
      found = false;
      mSession.VisitSendStreams([&](const IRtcpSession::SSendStream& aStream) {
        if (found || aStream.muiSsrc != ssrc) return;
        found = true;
        aStream.mpStatistics->OnPeerReport(*FractionFor(aReport, ssrc));
      });
      // Every block goes to the host, matched or not, as a pointer to its 24 raw bytes in the
      // datagram.
      ITransfer* const transfer = mSession.Transfer();
      if (transfer != nullptr) {
        STRU_RTT_INFO info;
        info.mpszAddress = apAddress;
        info.mwPort = ausPort;
        info.mpReportBlock = block.data();
        transfer->FireEvent(kAvsEventReceiverReport, &info);
      }
    }
  });
  return 0;
}

}  // namespace avs
