/*
 * Reads and writes the engine's packets byte by byte. Little-endian helpers (CLeWriter and the
 * LeNNAt readers) carry the RTP header and the control payloads, and big-endian helpers carry
 * RTCP. ReadRtp yields an SRtp whose payload is a span into the caller's datagram, so that
 * datagram must outlive the SRtp. BuildRtp reverses ReadRtp for headers without CSRCs. The
 * reliable-mode, control, repair and probe functions are built on these two, while
 * BuildReceiverReport writes its RTCP bytes directly.
 */
#include "testbed/media/MediaWire.h"

#include <algorithm>

namespace testbed::media {
namespace {

constexpr std::size_t kRtpFixedHeader = 12;
constexpr std::uint8_t kVersionBits = 0x80;
constexpr std::uint8_t kExtensionBit = 0x10;
constexpr std::uint8_t kMarkerBit = 0x80;
constexpr std::uint16_t kAcknowledgementProfile = 1;
// A sender report with no blocks has a 4-byte header, SSRC, 8 bytes of NTP time, RTP timestamp,
// packet count and octet count: 28 bytes, so 6 in its length field.
constexpr std::size_t kProbeSize = 28;
// Six 32-bit words, matching the six PutBe32 calls per block.
constexpr std::size_t kReportBlockSize = 24;
constexpr std::size_t kNameFieldSize = 64;

template <typename T>
std::optional<T> LittleAt(std::span<const std::uint8_t> aBytes, std::size_t auiAt) {
  // Subtracting instead of adding keeps a huge auiAt from wrapping. Example: 4 bytes, auiAt 3, a
  // 16-bit T leaves 1 byte, which is less than 2, so none.
  if (auiAt > aBytes.size() || aBytes.size() - auiAt < sizeof(T)) return std::nullopt;
  T value = 0;
  // Byte i goes to bits 8*i, least significant first, so {0x34, 0x12} gives 0x1234.
  for (std::size_t i = 0; i < sizeof(T); ++i) value |= static_cast<T>(aBytes[auiAt + i]) << (8 * i);
  return value;
}

void PutBe32(Bytes& aBytes, std::uint32_t auiValue) {
  // Shifts 24, 16, 8, 0 put the most significant byte first.
  for (int shift = 24; shift >= 0; shift -= 8) aBytes.push_back(static_cast<std::uint8_t>(auiValue >> shift));
}

}  // namespace

CLeWriter& CLeWriter::U8(std::uint8_t aucValue) {
  mBytes.push_back(aucValue);
  return *this;
}
CLeWriter& CLeWriter::U16(std::uint16_t ausValue) {
  for (int i = 0; i < 2; ++i) mBytes.push_back(static_cast<std::uint8_t>(ausValue >> (8 * i)));
  return *this;
}
CLeWriter& CLeWriter::U32(std::uint32_t auiValue) {
  for (int i = 0; i < 4; ++i) mBytes.push_back(static_cast<std::uint8_t>(auiValue >> (8 * i)));
  return *this;
}
CLeWriter& CLeWriter::U64(std::uint64_t aui64Value) {
  for (int i = 0; i < 8; ++i) mBytes.push_back(static_cast<std::uint8_t>(aui64Value >> (8 * i)));
  return *this;
}
CLeWriter& CLeWriter::Raw(std::span<const std::uint8_t> aBytes) {
  mBytes.insert(mBytes.end(), aBytes.begin(), aBytes.end());
  return *this;
}
CLeWriter& CLeWriter::Field(const std::string& astrText, std::size_t auiSize) {
  // Text longer than the field is cut with no terminator. Shorter text is zero-padded, so "abc" in
  // 64 bytes is 3 bytes and 61 zeros.
  const std::size_t used = std::min(astrText.size(), auiSize);
  mBytes.insert(mBytes.end(), astrText.begin(), astrText.begin() + static_cast<std::ptrdiff_t>(used));
  mBytes.insert(mBytes.end(), auiSize - used, 0);
  return *this;
}

std::optional<std::uint16_t> Le16At(std::span<const std::uint8_t> aBytes, std::size_t auiAt) {
  return LittleAt<std::uint16_t>(aBytes, auiAt);
}
std::optional<std::uint32_t> Le32At(std::span<const std::uint8_t> aBytes, std::size_t auiAt) {
  return LittleAt<std::uint32_t>(aBytes, auiAt);
}
std::optional<std::uint64_t> Le64At(std::span<const std::uint8_t> aBytes, std::size_t auiAt) {
  return LittleAt<std::uint64_t>(aBytes, auiAt);
}
std::optional<std::uint32_t> Be32At(std::span<const std::uint8_t> aBytes, std::size_t auiAt) {
  // The same wrap-proof bound as LittleAt, but assembled most significant byte first.
  if (auiAt > aBytes.size() || aBytes.size() - auiAt < 4) return std::nullopt;
  return static_cast<std::uint32_t>(aBytes[auiAt]) << 24 | static_cast<std::uint32_t>(aBytes[auiAt + 1]) << 16 |
         static_cast<std::uint32_t>(aBytes[auiAt + 2]) << 8 | aBytes[auiAt + 3];
}

std::optional<SRtp> ReadRtp(std::span<const std::uint8_t> aDatagram) {
  // The top two bits must be 10 (version 2). RTCP types 200-204 would otherwise read as marker set
  // with payload types 72-76, so they are rejected next.
  if (aDatagram.size() < kRtpFixedHeader || (aDatagram[0] & 0xC0) != kVersionBits) return std::nullopt;
  if (IsRtcp(aDatagram)) return std::nullopt;
  SRtp packet;
  packet.mbExtension = (aDatagram[0] & kExtensionBit) != 0;
  packet.mbMarker = (aDatagram[1] & kMarkerBit) != 0;
  packet.mucPayloadType = aDatagram[1] & 0x7F;
  // These dereferences cannot fail, since the 12-byte minimum was checked above.
  packet.musSequence = *Le16At(aDatagram, 2);
  packet.muiTimestamp = *Le32At(aDatagram, 4);
  packet.muiSsrc = *Le32At(aDatagram, 8);
  // The low four bits count CSRCs of 4 bytes each. Example: first byte 0x92 gives 2 CSRCs and a
  // header of 20 before the extension.
  std::size_t header = kRtpFixedHeader + 4u * (aDatagram[0] & 0x0F);
  if (packet.mbExtension) {
    const std::optional<std::uint16_t> profile = Le16At(aDatagram, header);
    const std::optional<std::uint16_t> length = Le16At(aDatagram, header + 2);
    if (!profile || !length) return std::nullopt;
    packet.musProfile = *profile;
    // Example: header 12 and length 8 put the payload at 12 + 4 + 8 = 24.
    header += 4u + *length;  // the engine counts the extension in bytes
  }
  // A lying CSRC count or extension length is caught here. Equality is allowed and gives an empty
  // payload.
  if (header > aDatagram.size()) return std::nullopt;
  packet.muiHeaderSize = header;
  packet.mPayload = aDatagram.subspan(header);
  return packet;
}

Bytes BuildRtp(const SRtp& aHeader, std::span<const std::uint8_t> aPayload) {
  CLeWriter writer;
  // The CSRC count is written as 0, so ReadRtp finds a 12-byte header, or 16 with the extension.
  writer.U8(static_cast<std::uint8_t>(kVersionBits | (aHeader.mbExtension ? kExtensionBit : 0)))
      .U8(static_cast<std::uint8_t>((aHeader.mbMarker ? kMarkerBit : 0) | (aHeader.mucPayloadType & 0x7F)))
      .U16(aHeader.musSequence)
      .U32(aHeader.muiTimestamp)
      .U32(aHeader.muiSsrc);
  // The extension length is 0, so only the profile word and the length word follow the fixed
  // header.
  if (aHeader.mbExtension) writer.U16(aHeader.musProfile).U16(0);
  writer.Raw(aPayload);
  return writer.Take();
}

bool IsAcknowledgement(const SRtp& aPacket) {
  // An acknowledgement is a reliable packet whose extension carries profile 1. Its sequence number
  // echoes the acknowledged packet's.
  return aPacket.mucPayloadType == kPtReliable && aPacket.mbExtension &&
         aPacket.musProfile == kAcknowledgementProfile;
}

bool WantsAcknowledgement(const SRtp& aPacket) {
  // An acknowledgement never asks for one itself, so two peers cannot acknowledge each other's
  // acknowledgements forever.
  return (aPacket.mucPayloadType == kPtControl || aPacket.mucPayloadType == kPtReliable) &&
         aPacket.mbExtension && aPacket.mbMarker && !IsAcknowledgement(aPacket);
}

Bytes BuildAcknowledgement(std::uint16_t ausSequence) {
  static constexpr std::uint8_t kEcho[] = {'E', 'C', 'H', 'O'};
  SRtp header;
  header.mbExtension = true;
  header.mucPayloadType = kPtReliable;
  header.musSequence = ausSequence;
  header.musProfile = kAcknowledgementProfile;
  return BuildRtp(header, kEcho);
}

Bytes BuildControlPacket(std::uint16_t ausSequence, std::span<const std::uint8_t> aPayload,
                         bool abWantAcknowledgement) {
  SRtp header;
  // Extension and marker together are exactly what WantsAcknowledgement tests. The profile stays
  // 0, so IsAcknowledgement never matches.
  header.mbExtension = abWantAcknowledgement;
  header.mbMarker = abWantAcknowledgement;
  header.mucPayloadType = kPtControl;
  header.musSequence = ausSequence;
  return BuildRtp(header, aPayload);
}

Bytes JoinAnswer(std::uint64_t aui64UserId, std::uint16_t ausState, std::uint32_t auiToken) {
  // Type 2, user 8, state 2, token 4: 16 bytes.
  return CLeWriter().U16(kCtlJoinAnswer).U64(aui64UserId).U16(ausState).U32(auiToken).Take();
}

Bytes JoinNameAnswer(std::uint64_t aui64UserId, std::uint32_t auiToken, const std::string& astrName,
                     std::uint32_t auiState) {
  // Here the 16-bit slot after the user id is 0, and the state goes as 32 bits after the name: 2 +
  // 8 + 2 + 4 + 64 + 4 = 84 bytes.
  return CLeWriter()
      .U16(kCtlJoinNameAnswer)
      .U64(aui64UserId)
      .U16(0)
      .U32(auiToken)
      .Field(astrName, kNameFieldSize)
      .U32(auiState)
      .Take();
}

Bytes JoinStateNotice(std::uint64_t aui64UserId, std::uint16_t ausState) {
  return CLeWriter().U16(kCtlJoinState).U64(aui64UserId).U16(ausState).Take();
}

Bytes AliveAnswer(std::uint64_t aui64UserId) {
  // After the type and user id come 10 zero bytes.
  return CLeWriter().U16(kCtlAliveAnswer).U64(aui64UserId).U16(0).U32(0).U32(0).Take();
}

Bytes TokenNotice(std::uint64_t aui64UserId, std::uint16_t ausState, std::uint32_t auiNewToken) {
  return CLeWriter().U16(kCtlTokenNotice).U64(aui64UserId).U16(ausState).U32(auiNewToken).U32(0).U32(0).Take();
}

std::optional<SRecvState> ReadRecvState(std::span<const std::uint8_t> aPayload) {
  // The fields sit at offsets 2 to 26, so a payload needs at least 30 bytes. The type at offset 0
  // is not checked, and extra bytes are ignored.
  const auto user = Le64At(aPayload, 2);
  const auto mic = Le32At(aPayload, 10);
  const auto channel = Le32At(aPayload, 14);
  const auto kind = Le32At(aPayload, 18);
  const auto state = Le32At(aPayload, 22);
  const auto counter = Le32At(aPayload, 26);
  if (!user || !mic || !channel || !kind || !state || !counter) return std::nullopt;
  return SRecvState{*user, *mic, *channel, *kind, *state, *counter};
}

Bytes RecvStateAnswer(const SRecvState& aState) {
  // Mirrors the request's layout field for field, 30 bytes, with the answer type in front.
  return CLeWriter()
      .U16(kCtlRecvStateAnswer)
      .U64(aState.mui64UserId)
      .U32(aState.muiMic)
      .U32(aState.muiChannelId)
      .U32(aState.muiMediaKind)
      .U32(aState.muiState)
      .U32(aState.muiCounter)
      .Take();
}

std::optional<SRepairRequest> ReadRepairRequest(const SRtp& aPacket) {
  // Exactly 8 bytes: SSRC at 0, sequence at 4, and bytes 6-7 unread. The size check makes the
  // dereferences below sound.
  if (aPacket.mucPayloadType != kPtRepair || aPacket.mPayload.size() != 8) return std::nullopt;
  return SRepairRequest{*Le32At(aPacket.mPayload, 0), *Le16At(aPacket.mPayload, 4)};
}

bool IsRtcp(std::span<const std::uint8_t> aDatagram) {
  return aDatagram.size() >= 2 && (aDatagram[0] & 0xC0) == kVersionBits && aDatagram[1] >= 200 &&
         aDatagram[1] <= 204;
}

std::optional<SProbe> ReadProbe(std::span<const std::uint8_t> aDatagram) {
  // Version 2, no report blocks, sender report, length 6 words.
  if (aDatagram.size() != kProbeSize || aDatagram[0] != kVersionBits ||
      aDatagram[1] != kRtcpSenderReport || aDatagram[2] != 0 || aDatagram[3] != 6) {
    return std::nullopt;
  }
  // SSRC and NTP seconds and fraction only. The RTP timestamp and the counts are not read.
  return SProbe{*Be32At(aDatagram, 4), *Be32At(aDatagram, 8), *Be32At(aDatagram, 12)};
}

Bytes BuildReceiverReport(std::uint32_t auiReporterSsrc, const std::vector<SReportBlock>& aBlocks) {
  Bytes report;
  // The count field has five bits, so blocks past 31 are dropped.
  const std::size_t count = std::min<std::size_t>(aBlocks.size(), 31);
  report.push_back(static_cast<std::uint8_t>(kVersionBits | count));
  report.push_back(kRtcpReceiverReport);
  // RTCP length is 32-bit words minus one: (8 + 24n) / 4 - 1 = 1 + 6n. Two blocks give 13, or 56
  // bytes.
  const std::uint16_t words = static_cast<std::uint16_t>(1 + count * kReportBlockSize / 4);
  report.push_back(static_cast<std::uint8_t>(words >> 8));
  report.push_back(static_cast<std::uint8_t>(words));
  for (int i = 0; i < 4; ++i) report.push_back(static_cast<std::uint8_t>(auiReporterSsrc >> (8 * i)));
  for (std::size_t i = 0; i < count; ++i) {
    const SReportBlock& block = aBlocks[i];
    PutBe32(report, block.muiSsrc);
    // The fraction goes in the top byte and the loss is masked to 24 bits. Fraction 25 with loss
    // 0x1000005 gives 0x19000005.
    PutBe32(report, static_cast<std::uint32_t>(block.mucFractionLost) << 24 |
                        (block.muiCumulativeLost & 0xFFFFFF));
    PutBe32(report, block.muiExtendedHighest);
    PutBe32(report, block.muiJitter);
    PutBe32(report, block.muiLastSr);
    PutBe32(report, block.muiDelaySinceLastSr);
  }
  return report;
}

}  // namespace testbed::media
