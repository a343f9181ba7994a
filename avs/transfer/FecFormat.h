#pragma once

// Forward error correction by XOR parity, in the manner of RFC 5109 but
// with this engine's little-endian fields. An FEC packet is an RTP packet of
// payload type 99 whose payload is a 10-byte FEC header and one or more
// levels; each level is the XOR of a subset of media packets.
//
// FEC header:
//
//   0                   1                   2                   3
//   0 1 2 3 4 5 6 7 8 9 0 1 2 3 4 5 6 7 8 9 0 1 2 3 4 5 6 7 8 9 0 1
//  +-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+
//  |M|PT recovery  |E|L|P|X|CC rec.|   SN base (LE16)              |  0
//  +-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+
//  |                    TS recovery (LE32)                         |  4
//  +-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+
//  |   length recovery (not used)  |                                  8
//  +-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+
//
// (Bits drawn least significant first: byte 0 = PT × 2 + M, byte 1 =
// CC × 16 + X × 8 + P × 4 + L × 2 + E.) The recovery fields are the XOR of
// those of the packets of level 0; SN base is the oldest of their sequence
// numbers, and mask bit j stands for sequence number SN base + j.
//
// Level, one after the other behind the header:
//
//   0-1   protection length (LE16)
//   2-3   mask (LE16); with L, three mask words (6 bytes)
//   ...   protection length bytes: the XOR of the protected bytes (all
//         bytes after the first 12) of the level's packets, each padded
//         with zeros to the protection length

#include <cstdint>

namespace avs::fec {

inline constexpr int kRtpHeaderSize = 12;  // what the protected bytes follow
inline constexpr int kHeaderSize = 10;
inline constexpr int kLevelHeaderSize = 4;
inline constexpr int kLongLevelHeaderSize = 8;
inline constexpr int kLongMaskWords = 3;

inline constexpr int kSnBaseOffset = 2;
inline constexpr int kTsRecoveryOffset = 4;

// Byte 0 of the header.
inline constexpr std::uint8_t kMarkerRecoveryBit = 0x01;
inline constexpr int kPayloadTypeRecoveryShift = 1;
// Byte 1 of the header.
inline constexpr std::uint8_t kLongMaskBit = 0x02;
inline constexpr std::uint8_t kPaddingRecoveryBit = 0x04;
inline constexpr std::uint8_t kExtensionRecoveryBit = 0x08;
inline constexpr int kCsrcCountRecoveryShift = 4;

}  // namespace avs::fec
