#pragma once

// The reliable mode on top of the engine's RTP header (avs/rtp/RtpFormat.h,
// little-endian fields). A reliable packet is an RTP packet of payload type
// 110 (reliable data) or 104 (media-server control) that may ask for an
// acknowledgement:
//
//   byte 0   0x80, or 0x90 (X) when an acknowledgement is wanted
//   byte 1   payload type, with M (0x80) when an acknowledgement is wanted
//   2-3      sequence number (LE16)
//   4-7      timestamp 0
//   8-11     SSRC 0
//   12-15    only with X: profile 0 (LE16), extension length 0 (LE16)
//   ...      payload, at most 1024 bytes
//
// The acknowledgement names the packet by its sequence number:
//
//   byte 0   0x90 (X)
//   byte 1   110 (M clear)
//   2-3      sequence number of the acknowledged packet (LE16)
//   4-11     timestamp 0, SSRC 0
//   12-13    profile 1 (LE16): this marks an acknowledgement
//   14-15    extension length 0
//   16-19    "ECHO"

#include <cstdint>

namespace avs::reliable {

inline constexpr int kMaxPayload = 1024;
inline constexpr int kAcknowledgementSize = 20;
inline constexpr std::uint16_t kAcknowledgementProfile = 1;
inline constexpr char kAcknowledgementPayload[4] = {'E', 'C', 'H', 'O'};

// Payload types 110 to 127 belong to the reliable mode: they are answered
// and recorded by the transfer itself and never handed further.
inline bool IsReliableModeType(std::uint8_t aucByte1) { return (aucByte1 & 0x7E) > 109; }

// The receive thread takes datagrams of this many bytes at most; anything
// longer is not an engine packet.
inline constexpr int kMaxDatagram = 1152;

// The transfer layer sends an unacknowledged packet again at this interval.
inline constexpr int kResendIntervalMs = 800;

// One reliable packet of one peer: its IPv4 address (network byte order),
// port and sequence number in one key, as the resend buffer and the
// duplicate filter look packets up.
inline std::uint64_t PacketKey(std::uint32_t auiAddress, std::uint16_t ausPort,
                               std::uint16_t ausSequence) {
  return static_cast<std::uint64_t>(auiAddress) << 32 | static_cast<std::uint64_t>(ausPort) << 16 |
         ausSequence;
}

}  // namespace avs::reliable
