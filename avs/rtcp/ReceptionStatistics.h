#pragma once

#include <cstdint>
#include <mutex>

#include "avs/rtcp/RtcpPacket.h"

namespace avs {

// What one receive channel knows of its stream for RTCP: the extended
// highest sequence number, the interarrival jitter, the packets delivered
// and given up, and the far end's view of the loss.
//
// Thread-safe: the receive thread stores packets, the channel's reader
// counts what it delivers and gives up, the RTCP thread reads and resets
// the period, and a received receiver report sets the peer's figures.
class CReceptionStatistics {
 public:
  struct SPeriodLoss {
    float mfRate = 0;            // lost / (lost + read) in the period; 0 for neither
    float mfSmoothedBefore = 0;  // the smoothed rate as it stood before this period
  };

  // Every figure to 0; the next stored packet starts the sequence and
  // jitter tracking afresh.
  void Reset();

  // One packet stored in the channel's ring, arriving at `aiNowMs` on the
  // engine's monotonic clock. `auiTimestamp` is the sender's capture time
  // in ms.
  void OnPacketStored(std::uint16_t ausSequence, std::uint32_t auiTimestamp, std::int64_t aiNowMs);
  // Packets of frames read from the ring.
  void CountRead(std::uint64_t auiPackets);
  // Packets given up: holes, orphans, parts of broken frames.
  void CountLost(std::uint64_t auiPackets);

  // The period's loss rate and the smoothed rate before it; the smoothed
  // rate then becomes the mean of the two.
  SPeriodLoss TakePeriodLoss();
  // A new period: counts of the period and the peer fraction 0, the base
  // sequence the highest one seen.
  void StartPeriod();

  // Fraction lost as a received report block carries it (0 to 255): the
  // peer fraction becomes fraction / 256, its smoothed value the mean of
  // the new fraction and the old smoothed value.
  void OnPeerReport(std::uint8_t aucFractionLost);

  // The block this channel contributes to an RTCP report.
  rtcp::SReportBlock ReportBlock(std::uint32_t auiSsrc) const;

  std::uint64_t LostTotal() const;
  std::uint64_t LostInPeriod() const;
  std::uint64_t ReadInPeriod() const;
  float PeerFraction() const;
  float PeerSmoothedFraction() const;
  // Multiples of 0x10000 plus the highest sequence number seen.
  std::uint32_t ExtendedHighestSequence() const;
  std::uint32_t BaseSequence() const;
  // Integer part of the jitter estimate, in ms.
  std::int32_t Jitter() const;

 private:
  mutable std::mutex mLock;
  bool mbTracking = false;             // guarded by mLock; a packet was stored since Reset
  std::uint16_t musHighest = 0;        // guarded by mLock
  std::uint32_t muiCycles = 0;         // guarded by mLock
  std::uint32_t muiBase = 0;           // guarded by mLock
  std::int64_t miLastArrivalMs = 0;    // guarded by mLock
  std::uint32_t muiLastTimestamp = 0;  // guarded by mLock
  double mdJitter = 0;                 // guarded by mLock
  std::uint64_t muiLostTotal = 0;      // guarded by mLock
  std::uint64_t muiReadInPeriod = 0;   // guarded by mLock
  std::uint64_t muiLostInPeriod = 0;   // guarded by mLock
  float mfSmoothedLoss = 0;            // guarded by mLock
  float mfPeerFraction = 0;            // guarded by mLock
  float mfPeerSmoothed = 0;            // guarded by mLock
};

// RTCP's fraction lost of a period: lost / (lost + read) in units of
// 1/256, 255 when every packet was lost, 0 when there were none.
std::uint8_t FractionLost(std::uint64_t auiLost, std::uint64_t auiRead);

}  // namespace avs
