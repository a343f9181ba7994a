#pragma once

// What the engine's RTP datagrams carry, shared by the packet class, the
// frame cutter, the transfer layer and the session.
//
// Fixed header (RFC 3550 layout, but every multi-byte field little-endian):
//
//   0                   1                   2                   3
//   0 1 2 3 4 5 6 7 8 9 0 1 2 3 4 5 6 7 8 9 0 1 2 3 4 5 6 7 8 9 0 1
//  +-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+
//  |V=2|P|X|  CC   |M|     PT      |   sequence number (LE16)      |  0
//  +-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+
//  |                    timestamp (LE32, ms)                       |  4
//  +-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+
//  |                    SSRC (LE32)                                |  8
//  +-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+
//  |                    CSRC × CC (LE32 each)                      | 12
//  +-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+
//  |  profile (LE16), only with X  | ext. length in BYTES (LE16)   | 12 + 4·CC
//  +-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+
//  |                    extension data (ext. length bytes)         | 16 + 4·CC
//  +-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+
//  |                    payload                                    |
//
// A frame cut into n ≥ 2 packets carries X on each, with profile n on the
// first and 0 on the rest (extension length 0); a frame of one packet has
// no X.

#include <cstddef>
#include <cstdint>
#include <span>

namespace avs::rtp {

inline constexpr int kFixedHeaderSize = 12;
inline constexpr int kCsrcSize = 4;
inline constexpr int kExtensionHeaderSize = 4;
inline constexpr int kMaxCsrcCount = 15;
inline constexpr std::uint8_t kVersion2 = 0x80;  // byte 0, bits 7-6
// Payload room of the packet every datagram is received into, so the
// largest packet the engine ever copies. Rings that keep received packets
// give each slot this much at once: a smaller slot would be replaced by a
// buffer of the receive packet's size at its first copy.
inline constexpr int kReceivePayloadCapacity = 1536;

// Byte 0.
inline constexpr std::uint8_t kVersionMask = 0xC0;
inline constexpr std::uint8_t kPaddingBit = 0x20;
inline constexpr std::uint8_t kExtensionBit = 0x10;
inline constexpr std::uint8_t kCsrcCountMask = 0x0F;
// Byte 1.
inline constexpr std::uint8_t kMarkerBit = 0x80;
inline constexpr std::uint8_t kPayloadTypeMask = 0x7F;

// Payload types.
inline constexpr std::uint8_t kPayloadTypeMpeg4 = 1;
inline constexpr std::uint8_t kPayloadTypeMp3 = 2;
inline constexpr std::uint8_t kPayloadTypeH263 = 3;
inline constexpr std::uint8_t kPayloadTypeVcm = 4;
inline constexpr std::uint8_t kPayloadTypeDivx = 5;
inline constexpr std::uint8_t kPayloadTypeG7221 = 6;
inline constexpr std::uint8_t kPayloadTypeH264Old = 10;  // received only
inline constexpr std::uint8_t kPayloadTypeAac = 11;
inline constexpr std::uint8_t kPayloadTypeVp8 = 12;
inline constexpr std::uint8_t kPayloadTypeOpus = 13;
inline constexpr std::uint8_t kPayloadTypeH264 = 29;
inline constexpr std::uint8_t kPayloadTypeFec = 99;
inline constexpr std::uint8_t kPayloadTypeTransportNotice = 100;  // and 101; ignored
inline constexpr std::uint8_t kPayloadTypeTransportNotice2 = 101;
inline constexpr std::uint8_t kPayloadTypeRemoveChannel = 103;
inline constexpr std::uint8_t kPayloadTypeControl = 104;
inline constexpr std::uint8_t kPayloadTypePeerBufferNotice = 105;
inline constexpr std::uint8_t kPayloadTypeMicNotice = 106;
inline constexpr std::uint8_t kPayloadTypeReliable = 110;
// Media payload types are this or below; the transport's are above.
inline constexpr std::uint8_t kLastMediaPayloadType = 99;

// RTCP packet types, in byte 1 where RTP has M and PT.
inline constexpr std::uint8_t kFirstRtcpType = 200;
inline constexpr std::uint8_t kLastRtcpType = 204;

// Frames are cut into payloads of this size (the last one takes the rest).
inline constexpr int kFragmentPayloadSize = 960;
// The packet count travels as a signed 16-bit profile.
inline constexpr int kMaxFragments = 32767;

// True for an RTCP datagram: version 2 and an RTCP type in byte 1.
inline bool IsRtcp(std::span<const std::uint8_t> aDatagram) {
  return aDatagram.size() >= 2 && (aDatagram[0] & kVersionMask) == kVersion2 &&
         aDatagram[1] >= kFirstRtcpType && aDatagram[1] <= kLastRtcpType;
}

}  // namespace avs::rtp
