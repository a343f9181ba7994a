#pragma once

// The engine's RTCP packets (RFC 3550 layouts). Unlike the engine's RTP
// header every field is big-endian, except the reporter SSRC of the
// receiver reports this engine writes, which is little-endian.
//
// Sender report (SR), 28 bytes, then RC report blocks:
//
//   0                   1                   2                   3
//   0 1 2 3 4 5 6 7 8 9 0 1 2 3 4 5 6 7 8 9 0 1 2 3 4 5 6 7 8 9 0 1
//  +-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+
//  |V=2|P|   RC    |   PT=200      |   length (words − 1, BE16)    |  0
//  |                 SSRC of the send channel (BE32)               |  4
//  |                 NTP seconds (BE32)                            |  8
//  |                 NTP fraction (BE32)                           | 12
//  |                 RTP timestamp (BE32)                          | 16
//  |                 sender's packet count (BE32, low 32 bits)     | 20
//  |                 sender's octet count (BE32, low 32 bits)      | 24
//  +-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+
//
// Receiver report (RR), 8 bytes, then RC report blocks:
//
//  |V=2|P|   RC    |   PT=201      |   length (words − 1, BE16)    |  0
//  |                 reporter SSRC (LE32)                          |  4
//
// Report block, 24 bytes:
//
//  |                 SSRC of the reported stream (BE32)            |  0
//  | fraction lost |   cumulative lost (BE24, low 24 bits)         |  4
//  |                 extended highest sequence (BE32)              |  8
//  |                 interarrival jitter (BE32, ms)                | 12
//  |                 last SR (always 0)                            | 16
//  |                 delay since last SR (always 0)                | 20
//
// Source description (SDES), one chunk with one CNAME item:
//
//  |V=2|P|  SC=1   |   PT=202      |   length (words − 1, BE16)    |  0
//  |                 SSRC (BE32)                                   |  4
//  |   CNAME=1     |   text length |   text ...                    |  8
//  |   ... text, then 1 to 4 zero bytes up to a 32-bit boundary    |
//
// A received compound is walked packet by packet; only receiver reports
// are read, and their block count comes from the length field, not RC.

#include <cstdint>

namespace avs::rtcp {

inline constexpr std::uint8_t kVersion2 = 0x80;  // byte 0, bits 7-6
inline constexpr std::uint8_t kVersionMask = 0xC0;
inline constexpr std::uint8_t kCountMask = 0x1F;  // RC or SC
inline constexpr int kMaxReportBlocks = 31;

inline constexpr std::uint8_t kTypeSenderReport = 200;
inline constexpr std::uint8_t kTypeReceiverReport = 201;
inline constexpr std::uint8_t kTypeSourceDescription = 202;

inline constexpr int kCommonHeaderSize = 4;
inline constexpr int kSenderReportSize = 28;
inline constexpr int kReceiverReportHeaderSize = 8;
inline constexpr int kReportBlockSize = 24;
inline constexpr int kWordSize = 4;

// SDES: header, SSRC, item type and item length before the text.
inline constexpr int kSdesTextOffset = 10;
inline constexpr std::uint8_t kSdesCname = 1;
inline constexpr int kMaxSdesTextLength = 255;

// Every compound this engine sends is built in a buffer of this size.
inline constexpr int kCompoundCapacity = 1024;

}  // namespace avs::rtcp
