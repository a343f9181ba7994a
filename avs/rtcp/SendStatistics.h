#pragma once

#include <atomic>
#include <cstdint>

namespace avs {

// What one send channel counts for its sender reports, and the far end's
// view of the loss of its stream.
//
// Lock-free: the thread that sends the stream counts, the receive thread
// sets the peer's figures from receiver reports, and the RTCP thread reads
// them; each value is read whole, and readers need no two of them to agree.
class CSendStatistics {
 public:
  // At the channel's open: the counts restart (the peer figures stay).
  void ResetCounts();
  // One packet that a room session accepted: `auiBytes` of header and
  // payload.
  void CountSent(std::uint32_t auiBytes);
  std::uint64_t PacketsSent() const { return muiPackets.load(std::memory_order_relaxed); }
  std::uint64_t OctetsSent() const { return muiOctets.load(std::memory_order_relaxed); }

  // Fraction lost of a received report block about this stream (0 to 255):
  // the peer fraction becomes fraction / 256, its smoothed value the mean
  // of the new fraction and the old smoothed value.
  void OnPeerReport(std::uint8_t aucFractionLost);
  float PeerFraction() const { return mfPeerFraction.load(std::memory_order_relaxed); }
  float PeerSmoothedFraction() const { return mfPeerSmoothed.load(std::memory_order_relaxed); }

  // The RTP timestamp of the stream's sender reports: `auiTick` when
  // `abStamp` is set; the value it holds either way.
  std::uint32_t StampReportTime(bool abStamp, std::uint32_t auiTick);

 private:
  std::atomic<std::uint64_t> muiPackets{0};
  std::atomic<std::uint64_t> muiOctets{0};
  // Written only by the receive thread, so the mean needs no lock.
  std::atomic<float> mfPeerFraction{0};
  std::atomic<float> mfPeerSmoothed{0};
  std::atomic<std::uint32_t> muiReportTimestamp{0};
};

}  // namespace avs
