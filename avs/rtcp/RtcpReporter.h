#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <span>

#include "avs/base/Clock.h"
#include "avs/base/Env.h"

namespace avs {

class CReceptionStatistics;
class CSendStatistics;
class ITransfer;

// What RTCP sees of the RTP session that owns it: its channels with their
// statistics, the SSRCs it reports as, the room sessions it reports to,
// and the transfer layer that carries events.
class IRtcpSession {
 public:
  struct SRecvStream {
    std::uint32_t muiSsrc = 0;
    std::uint8_t mucKind = 0;  // kStreamKindAudio or kStreamKindVideo
    CReceptionStatistics* mpStatistics = nullptr;
  };
  struct SSendStream {
    std::uint32_t muiSsrc = 0;
    std::uint8_t mucKind = 0;
    CSendStatistics* mpStatistics = nullptr;
  };

  // Calls `aVisit` for each receive channel in list order, holding the
  // receive-list lock for the whole walk, so the reader of a channel sees
  // it neither made nor deleted meanwhile.
  virtual void VisitRecvStreams(const std::function<void(const SRecvStream&)>& aVisit) = 0;
  // The same for the send channels under the send-list lock.
  virtual void VisitSendStreams(const std::function<void(const SSendStream&)>& aVisit) = 0;
  // The first SSRC the session recorded of the kind; 0 when none.
  virtual std::uint32_t ReporterSsrc(std::uint8_t aucKind) = 0;
  // Sends a compound to every room session whose capability mask is not 0;
  // the last answer, 0 when none was sent to.
  virtual std::uint8_t SendRtcp(std::span<const std::uint8_t> aCompound) = 0;
  // The open transfer layer, or null while the session is closed.
  virtual ITransfer* Transfer() = 0;
  // The user id of the source description's name.
  virtual std::uint64_t UserId() = 0;

 protected:
  ~IRtcpSession() = default;
};

// What RTCP keeps across the end point's closes and opens, owned by
// whoever outlives them: the RTCP clock, so the report grid runs on instead
// of starting over, and the times of the first and the last sender report.
// Thread-safe.
class CRtcpContinuity {
 public:
  // The clock after it rose by `auiMs`.
  std::uint64_t Advance(std::uint32_t auiMs);
  std::uint64_t ClockMs();
  struct SReportTimes {
    SNtpTime mNtp;
    std::uint32_t muiRtp = 0;
  };
  // The times a sender report made now carries, given the wall clock's
  // NTP time and the tick (the report's RTP time). The first report takes
  // the wall clock; later ones add the ticks since then to it, so the NTP
  // time keeps in step with the RTP time when the wall clock is set back or
  // forward. A tick behind the last report's (another engine's clock)
  // gives the last report's times again.
  SReportTimes Stamp(SNtpTime aWallNow, std::uint64_t auiTickMs);

 private:
  std::mutex mLock;
  std::uint64_t muiClockMs = 0;      // guarded by mLock
  bool mbStamped = false;            // guarded by mLock
  SNtpTime mFirstNtp;                // guarded by mLock
  std::uint64_t muiFirstTickMs = 0;  // guarded by mLock
  std::uint64_t muiLastTickMs = 0;   // guarded by mLock
  SReportTimes mLast;                // guarded by mLock
};

// RTCP of one RTP session: every 2 s the loss statistics of each channel go
// to the host (event kind 2) and the periods restart; every 10 s the
// sender and receiver reports go to the room sessions. Receiver reports
// that arrive give the channels the far end's view of their loss and go
// to the host as event kind 6.
//
// Threads: Tick and the report sends belong to the endpoint's RTCP thread;
// ReceiveRtcp to the transfer's receive thread. The RTCP clock is touched
// only by Tick.
class CRtcpReporter {
 public:
  static constexpr std::uint64_t kStatisticsPeriodMs = 2000;
  // Reports go out when the clock is a multiple of both this and the
  // statistics period: every 10 s.
  static constexpr std::uint64_t kReportGridMs = 5000;

  // `aEnv`'s clocks stamp the reports; they and `aSession` must outlive
  // the reporter, and so must `apContinuity` (null: the reporter keeps
  // its own, starting at 0).
  CRtcpReporter(const SEnv& aEnv, IRtcpSession& aSession,
                CRtcpContinuity* apContinuity = nullptr);
  CRtcpReporter(const CRtcpReporter&) = delete;
  CRtcpReporter& operator=(const CRtcpReporter&) = delete;

  // The RTCP thread's tick: the RTCP clock rises by `auiMs` (100 every
  // 100 ms), and on its 2-second and 10-second marks the work above runs.
  void Tick(std::uint32_t auiMs);
  // A received compound from (address, port). Always 0.
  std::int32_t ReceiveRtcp(std::span<const std::uint8_t> aDatagram, const char* apAddress,
                           std::uint16_t ausPort);

  // The sender-report compound of the first send channel of the kind; 0,
  // sending nothing, when there is none, else the send's answer.
  std::uint8_t SendSenderReport(std::uint8_t aucKind);
  // The receiver-report compound of the kind; the send's answer.
  std::uint8_t SendReceiverReport(std::uint8_t aucKind);
  // Video then audio; the audio answer.
  std::uint8_t SendSenderReports();
  void SendReceiverReports();

  std::uint64_t ClockMs() { return mContinuity.ClockMs(); }

 private:
  // One compound of the kind: a sender report when `abSender`, else a
  // receiver report.
  std::uint8_t SendReport(std::uint8_t aucKind, bool abSender);
  // The 2-second work: statistics events, loss counts to the transfer, a
  // new period for every receive channel.
  void CloseStatisticsPeriod();

  const SEnv mEnv;
  IRtcpSession& mSession;
  std::unique_ptr<CRtcpContinuity> mpOwnContinuity;
  CRtcpContinuity& mContinuity;
};

}  // namespace avs
