#pragma once

// The fake media server's own reading and writing of what the engine puts on
// the wire: the engine's RTP header (its multi-byte fields little-endian),
// the reliable mode's acknowledgement, the control packets, repair requests
// and RTCP (big-endian, but for the reporter SSRC of a receiver report).
// Written apart from the engine's code, so a fault in that code cannot hide
// in both.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace testbed::media {

using Bytes = std::vector<std::uint8_t>;

// Payload types the server tells apart.
inline constexpr std::uint8_t kPtLastMedia = 99;
inline constexpr std::uint8_t kPtControl = 104;
inline constexpr std::uint8_t kPtRepair = 105;
inline constexpr std::uint8_t kPtMicNotice = 106;
inline constexpr std::uint8_t kPtReliable = 110;
inline constexpr std::uint8_t kRtcpSenderReport = 200;
inline constexpr std::uint8_t kRtcpReceiverReport = 201;

// Control packet types.
inline constexpr std::uint16_t kCtlAlive = 1;
inline constexpr std::uint16_t kCtlJoin = 11;
inline constexpr std::uint16_t kCtlJoinState = 20;
inline constexpr std::uint16_t kCtlJoinAnswer = 21;
inline constexpr std::uint16_t kCtlLeave = 30;
inline constexpr std::uint16_t kCtlAliveAnswer = 70;
inline constexpr std::uint16_t kCtlTokenNotice = 71;
inline constexpr std::uint16_t kCtlRecvState = 100;
inline constexpr std::uint16_t kCtlRecvStateAnswer = 101;
inline constexpr std::uint16_t kCtlJoinNameAnswer = 102;
inline constexpr std::uint16_t kCtlJoinName = 103;
inline constexpr std::uint16_t kCtlMicNoticeAck = 104;

// Little-endian values at fixed offsets.
class CLeWriter {
 public:
  CLeWriter& U8(std::uint8_t aucValue);
  CLeWriter& U16(std::uint16_t ausValue);
  CLeWriter& U32(std::uint32_t auiValue);
  CLeWriter& U64(std::uint64_t aui64Value);
  CLeWriter& Raw(std::span<const std::uint8_t> aBytes);
  // `astrText` in a zero-filled field of `auiSize` bytes.
  CLeWriter& Field(const std::string& astrText, std::size_t auiSize);
  Bytes Take() { return std::move(mBytes); }

 private:
  Bytes mBytes;
};

// Values at an offset, or none when the bytes end before them.
std::optional<std::uint16_t> Le16At(std::span<const std::uint8_t> aBytes, std::size_t auiAt);
std::optional<std::uint32_t> Le32At(std::span<const std::uint8_t> aBytes, std::size_t auiAt);
std::optional<std::uint64_t> Le64At(std::span<const std::uint8_t> aBytes, std::size_t auiAt);
std::optional<std::uint32_t> Be32At(std::span<const std::uint8_t> aBytes, std::size_t auiAt);

// --- RTP ---
struct SRtp {
  bool mbExtension = false;
  bool mbMarker = false;
  std::uint8_t mucPayloadType = 0;
  std::uint16_t musSequence = 0;
  std::uint32_t muiTimestamp = 0;
  std::uint32_t muiSsrc = 0;
  std::uint16_t musProfile = 0;  // with the extension
  std::size_t muiHeaderSize = 0;
  std::span<const std::uint8_t> mPayload;  // into the bytes read
};
// None for what is not an RTP packet of the engine (too short, version not
// 2, RTCP, a header that runs past the end).
std::optional<SRtp> ReadRtp(std::span<const std::uint8_t> aDatagram);
// A packet with the fields of `aHeader` (profile and extension length 0
// when the extension is set, no CSRC) and `aPayload`.
Bytes BuildRtp(const SRtp& aHeader, std::span<const std::uint8_t> aPayload);

// --- Reliable mode ---
bool IsAcknowledgement(const SRtp& aPacket);
bool WantsAcknowledgement(const SRtp& aPacket);
Bytes BuildAcknowledgement(std::uint16_t ausSequence);
// A control packet as the reliable mode sends it.
Bytes BuildControlPacket(std::uint16_t ausSequence, std::span<const std::uint8_t> aPayload,
                         bool abWantAcknowledgement);

// --- Control payloads the server sends ---
Bytes JoinAnswer(std::uint64_t aui64UserId, std::uint16_t ausState, std::uint32_t auiToken);
Bytes JoinNameAnswer(std::uint64_t aui64UserId, std::uint32_t auiToken, const std::string& astrName,
                     std::uint32_t auiState);
Bytes JoinStateNotice(std::uint64_t aui64UserId, std::uint16_t ausState);
Bytes AliveAnswer(std::uint64_t aui64UserId);
Bytes TokenNotice(std::uint64_t aui64UserId, std::uint16_t ausState, std::uint32_t auiNewToken);

// The fields of a receive-state change (100) and its answer (101).
struct SRecvState {
  std::uint64_t mui64UserId = 0;
  std::uint32_t muiMic = 0;
  std::uint32_t muiChannelId = 0;
  std::uint32_t muiMediaKind = 0;
  std::uint32_t muiState = 0;
  std::uint32_t muiCounter = 0;
};
std::optional<SRecvState> ReadRecvState(std::span<const std::uint8_t> aPayload);
Bytes RecvStateAnswer(const SRecvState& aState);

// --- Repair requests (payload type 105, 8-byte payload) ---
struct SRepairRequest {
  std::uint32_t muiSsrc = 0;
  std::uint16_t musSequence = 0;
};
std::optional<SRepairRequest> ReadRepairRequest(const SRtp& aPacket);

// --- RTCP ---
bool IsRtcp(std::span<const std::uint8_t> aDatagram);
// The NTP time of a sender report without report blocks: the probe.
struct SProbe {
  std::uint32_t muiSsrc = 0;
  std::uint32_t muiNtpSeconds = 0;
  std::uint32_t muiNtpFraction = 0;
};
std::optional<SProbe> ReadProbe(std::span<const std::uint8_t> aDatagram);
struct SReportBlock {
  std::uint32_t muiSsrc = 0;
  std::uint8_t mucFractionLost = 0;
  std::uint32_t muiCumulativeLost = 0;  // 24 bits
  std::uint32_t muiExtendedHighest = 0;
  std::uint32_t muiJitter = 0;
  std::uint32_t muiLastSr = 0;
  std::uint32_t muiDelaySinceLastSr = 0;
};
// A receiver report: the reporter SSRC goes little-endian, as the engine
// reads it; everything else big-endian.
Bytes BuildReceiverReport(std::uint32_t auiReporterSsrc, const std::vector<SReportBlock>& aBlocks);

}  // namespace testbed::media
