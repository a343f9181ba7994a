/*
 * Keeps one send channel's counters and peer loss figures in atomics stored with relaxed order, so
 * each value is read whole but no two are kept consistent.
 */
#include "avs/rtcp/SendStatistics.h"

namespace avs {
namespace {

constexpr float kPeerFractionScale = 256.0f;

}  // namespace

void CSendStatistics::ResetCounts() {
  muiPackets.store(0, std::memory_order_relaxed);
  muiOctets.store(0, std::memory_order_relaxed);
}

void CSendStatistics::CountSent(std::uint32_t auiBytes) {
  muiPackets.fetch_add(1, std::memory_order_relaxed);
  muiOctets.fetch_add(auiBytes, std::memory_order_relaxed);
}

void CSendStatistics::OnPeerReport(std::uint8_t aucFractionLost) {
  // Example: 64 gives 0.25; with an old smoothed value of 0.5 the new one is 0.375.
  const float fraction = aucFractionLost / kPeerFractionScale;
  mfPeerFraction.store(fraction, std::memory_order_relaxed);
  mfPeerSmoothed.store((fraction + mfPeerSmoothed.load(std::memory_order_relaxed)) / 2,
                       std::memory_order_relaxed);
}

std::uint32_t CSendStatistics::StampReportTime(bool abStamp, std::uint32_t auiTick) {
  if (abStamp) muiReportTimestamp.store(auiTick, std::memory_order_relaxed);
  return muiReportTimestamp.load(std::memory_order_relaxed);
}

}  // namespace avs
