#include "avs/rtcp/ReceptionStatistics.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "avs/transfer/SequenceNumber.h"

namespace avs {
namespace {

constexpr std::uint32_t kSequenceCycle = 0x10000;
// RFC 3550's gain for the jitter estimate.
constexpr double kJitterGain = 1.0 / 16.0;
constexpr std::uint64_t kFractionUnits = 256;
constexpr std::uint64_t kMaxFraction = 255;
constexpr std::uint32_t kCumulativeLostMask = 0xFFFFFF;
constexpr float kPeerFractionScale = 256.0f;

float Rate(std::uint64_t auiLost, std::uint64_t auiRead) {
  const std::uint64_t total = auiLost + auiRead;
  return total == 0 ? 0.0f : static_cast<float>(static_cast<double>(auiLost) / total);
}

// The estimate's integer part. A peer's wild timestamps can push the
// estimate past what the report's field holds; it stops there.
std::int32_t WholeMilliseconds(double adJitter) {
  return static_cast<std::int32_t>(
      std::min(adJitter, static_cast<double>(std::numeric_limits<std::int32_t>::max())));
}

}  // namespace

std::uint8_t FractionLost(std::uint64_t auiLost, std::uint64_t auiRead) {
  const std::uint64_t total = auiLost + auiRead;
  if (total == 0) return 0;
  // A period that lost everything is 256/256, which the byte cannot hold;
  // RFC 3550 keeps it at the top of the range instead of letting it wrap
  // to "no loss".
  const long double units = static_cast<long double>(auiLost) * kFractionUnits / total;
  return static_cast<std::uint8_t>(std::min<std::uint64_t>(static_cast<std::uint64_t>(units),
                                                           kMaxFraction));
}

void CReceptionStatistics::Reset() {
  std::lock_guard<std::mutex> lock(mLock);
  mbTracking = false;
  musHighest = 0;
  muiCycles = 0;
  muiBase = 0;
  miLastArrivalMs = 0;
  muiLastTimestamp = 0;
  mdJitter = 0;
  muiLostTotal = 0;
  muiReadInPeriod = 0;
  muiLostInPeriod = 0;
  mfSmoothedLoss = 0;
  mfPeerFraction = 0;
  mfPeerSmoothed = 0;
}

void CReceptionStatistics::OnPacketStored(std::uint16_t ausSequence, std::uint32_t auiTimestamp,
                                          std::int64_t aiNowMs) {
  std::lock_guard<std::mutex> lock(mLock);
  if (!mbTracking) {
    // The first packet: nothing to measure a transit difference against.
    mbTracking = true;
    musHighest = ausSequence;
    if (ausSequence == 0) {
      // The packet before it was 0xFFFF of the cycle before, so this one
      // opens cycle 1.
      muiBase = 0xFFFF;
      muiCycles = kSequenceCycle;
    } else {
      muiBase = static_cast<std::uint16_t>(ausSequence - 1);
    }
    miLastArrivalMs = aiNowMs;
    muiLastTimestamp = auiTimestamp;
    return;
  }
  // Timestamps are milliseconds too; both differences are taken on their
  // circles so a wrap of either clock is a small step.
  const std::int64_t arrivalDifference = aiNowMs - miLastArrivalMs;
  const std::int32_t timestampDifference = static_cast<std::int32_t>(auiTimestamp - muiLastTimestamp);
  const double transitChange = static_cast<double>(arrivalDifference - timestampDifference);
  mdJitter += (std::fabs(transitChange) - mdJitter) * kJitterGain;
  miLastArrivalMs = aiNowMs;
  muiLastTimestamp = auiTimestamp;
  if (IsNewerSequence(ausSequence, musHighest)) {
    if (ausSequence < musHighest) muiCycles += kSequenceCycle;
    musHighest = ausSequence;
  }
}

void CReceptionStatistics::CountRead(std::uint64_t auiPackets) {
  std::lock_guard<std::mutex> lock(mLock);
  muiReadInPeriod += auiPackets;
}

void CReceptionStatistics::CountLost(std::uint64_t auiPackets) {
  std::lock_guard<std::mutex> lock(mLock);
  muiLostTotal += auiPackets;
  muiLostInPeriod += auiPackets;
}

CReceptionStatistics::SPeriodLoss CReceptionStatistics::TakePeriodLoss() {
  std::lock_guard<std::mutex> lock(mLock);
  SPeriodLoss loss{Rate(muiLostInPeriod, muiReadInPeriod), mfSmoothedLoss};
  mfSmoothedLoss = (mfSmoothedLoss + loss.mfRate) / 2;
  return loss;
}

void CReceptionStatistics::StartPeriod() {
  std::lock_guard<std::mutex> lock(mLock);
  mfPeerFraction = 0;
  muiReadInPeriod = 0;
  muiLostInPeriod = 0;
  muiBase = musHighest;
}

void CReceptionStatistics::OnPeerReport(std::uint8_t aucFractionLost) {
  std::lock_guard<std::mutex> lock(mLock);
  mfPeerFraction = aucFractionLost / kPeerFractionScale;
  mfPeerSmoothed = (mfPeerFraction + mfPeerSmoothed) / 2;
}

rtcp::SReportBlock CReceptionStatistics::ReportBlock(std::uint32_t auiSsrc) const {
  std::lock_guard<std::mutex> lock(mLock);
  rtcp::SReportBlock block;
  block.muiSsrc = auiSsrc;
  block.mucFractionLost = FractionLost(muiLostInPeriod, muiReadInPeriod);
  block.muiCumulativeLost = static_cast<std::uint32_t>(muiLostTotal) & kCumulativeLostMask;
  block.muiExtendedHighestSequence = muiCycles + musHighest;
  block.muiJitter = static_cast<std::uint32_t>(WholeMilliseconds(mdJitter));
  return block;
}

std::uint64_t CReceptionStatistics::LostTotal() const {
  std::lock_guard<std::mutex> lock(mLock);
  return muiLostTotal;
}

std::uint64_t CReceptionStatistics::LostInPeriod() const {
  std::lock_guard<std::mutex> lock(mLock);
  return muiLostInPeriod;
}

std::uint64_t CReceptionStatistics::ReadInPeriod() const {
  std::lock_guard<std::mutex> lock(mLock);
  return muiReadInPeriod;
}

float CReceptionStatistics::PeerFraction() const {
  std::lock_guard<std::mutex> lock(mLock);
  return mfPeerFraction;
}

float CReceptionStatistics::PeerSmoothedFraction() const {
  std::lock_guard<std::mutex> lock(mLock);
  return mfPeerSmoothed;
}

std::uint32_t CReceptionStatistics::ExtendedHighestSequence() const {
  std::lock_guard<std::mutex> lock(mLock);
  return muiCycles + musHighest;
}

std::uint32_t CReceptionStatistics::BaseSequence() const {
  std::lock_guard<std::mutex> lock(mLock);
  return muiBase;
}

std::int32_t CReceptionStatistics::Jitter() const {
  std::lock_guard<std::mutex> lock(mLock);
  return WholeMilliseconds(mdJitter);
}

}  // namespace avs
