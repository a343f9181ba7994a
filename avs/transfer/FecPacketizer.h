#pragma once

#include <array>
#include <cstdint>

#include "avs/rtp/RtpPacket.h"
#include "avs/transfer/FecEncoder.h"

namespace avs {

// A send channel's FEC source: it keeps copies of the media packets handed
// to it and, after every fourth, builds an FEC packet over those four with
// two levels: packets 0 and 1 (mask 0x0003), and all four (0x000F). Not
// thread-safe; the send channel's own.
class CFecPacketizer {
 public:
  static constexpr int kGroupSize = 4;

  // `auiSsrc` goes into every FEC packet; their sequence numbers count up
  // from `ausFirstSequence`.
  explicit CFecPacketizer(std::uint32_t auiSsrc, std::uint16_t ausFirstSequence = 0);
  CFecPacketizer(const CFecPacketizer&) = delete;
  CFecPacketizer& operator=(const CFecPacketizer&) = delete;

  // Copies `aPacket` into the group. At the fourth: the FEC packet (payload
  // type 99, the stream's SSRC, the next FEC sequence number and the
  // fourth packet's timestamp), valid until the next call; otherwise null.
  const CRtpPacket* AddMediaPacket(const CRtpPacket& aPacket);

 private:
  std::array<CRtpPacket, kGroupSize> mGroup;
  int miCount = 0;
  CRtpPacket mOutput;
  CFecEncoder mEncoder;
  const std::uint32_t muiSsrc;
  std::uint16_t musSequence;
};

}  // namespace avs
