#pragma once

#include <cstdint>
#include <functional>
#include <span>

namespace avs {

class CRtpPacket;

// The stream an encoded frame belongs to.
struct SRtpStreamStamp {
  std::uint32_t muiSsrc = 0;
  std::uint8_t mucPayloadType = 0;
};

// Cuts one encoded frame into packets of at most 960 payload bytes in
// `aPacket` (reused for each) and hands each to `aSend` in order. All carry
// the stream's SSRC and payload type, the frame's marker and timestamp, and
// consecutive sequence numbers taken from `aSequence` (which ends one past
// the last packet, wrapping at 16 bits). A frame of one packet has no
// extension; a longer one has X on every packet, profile n on the first and
// 0 on the others. Returns the number of packets; 0, with nothing sent, for
// an empty frame or one of more than 32767 packets.
int CutFrameIntoPackets(std::span<const std::uint8_t> aFrame, bool abMarker,
                        std::uint32_t auiTimestamp, const SRtpStreamStamp& aStream,
                        std::uint16_t& aSequence, CRtpPacket& aPacket,
                        const std::function<void(const CRtpPacket&)>& aSend);

// The receiver's view of one packet's place in its frame: 1 for a packet
// without X (a frame by itself), n for the first of n packets, 0 for a
// packet that continues a frame, and negative for a profile of 0x8000 or
// more, which no sender writes.
int FramePacketCount(const CRtpPacket& aPacket);

}  // namespace avs
