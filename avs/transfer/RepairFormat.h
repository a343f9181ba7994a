#pragma once

// A receiver asks the peer of a stream to send one lost packet again with a
// repair request: an RTP packet (avs/rtp/RtpFormat.h, little-endian fields)
// of payload type 105, 20 bytes:
//
//   byte 0   0x80
//   byte 1   105
//   2-3      sequence number 0
//   4-7      timestamp 0
//   8-11     SSRC of the stream (LE32)
//   12-15    SSRC of the stream again (LE32)      payload bytes 0-3
//   16-17    sequence number of the lost packet (LE16)   payload 4-5
//   18-19    0                                    payload 6-7
//
// A receiver takes a payload-type-105 packet as a request only when its
// payload is exactly 8 bytes, and reads the SSRC and the sequence number
// from the payload.

#include <array>
#include <cstdint>
#include <optional>

namespace avs {

class CRtpPacket;

namespace repair {

inline constexpr int kRequestSize = 20;
inline constexpr int kRequestPayloadSize = 8;

struct SRequest {
  std::uint32_t muiSsrc = 0;
  std::uint16_t musSequence = 0;
};

std::array<std::uint8_t, kRequestSize> BuildRequest(std::uint32_t auiSsrc,
                                                    std::uint16_t ausSequence);
// The request a received packet of payload type 105 carries; none when its
// payload is not exactly 8 bytes.
std::optional<SRequest> ReadRequest(const CRtpPacket& aPacket);

}  // namespace repair
}  // namespace avs
