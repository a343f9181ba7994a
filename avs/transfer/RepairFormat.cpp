/*
 * Encodes and decodes the repair request: BuildRequest fills a fixed 20-byte array, and
 * ReadRequest takes the SSRC and sequence number back from the payload of a received packet, not
 * from its header.
 */
#include "avs/transfer/RepairFormat.h"

#include "avs/base/ByteOrder.h"
#include "avs/rtp/RtpFormat.h"
#include "avs/rtp/RtpPacket.h"

namespace avs::repair {
namespace {

constexpr int kSsrcOffset = 8;
constexpr int kPayloadOffset = rtp::kFixedHeaderSize;

}  // namespace

std::array<std::uint8_t, kRequestSize> BuildRequest(std::uint32_t auiSsrc,
                                                    std::uint16_t ausSequence) {
  // Value-initialised, so the header sequence number, timestamp and payload bytes 6-7 stay zero.
  std::array<std::uint8_t, kRequestSize> bytes{};
  bytes[0] = rtp::kVersion2;
  bytes[1] = rtp::kPayloadTypePeerBufferNotice;
  StoreLittle(&bytes[kSsrcOffset], auiSsrc);
  StoreLittle(&bytes[kPayloadOffset], auiSsrc);
  StoreLittle(&bytes[kPayloadOffset + 4], ausSequence);
  return bytes;
}

std::optional<SRequest> ReadRequest(const CRtpPacket& aPacket) {
  if (aPacket.PayloadLength() != kRequestPayloadSize) return std::nullopt;
  const std::uint8_t* const payload = aPacket.Payload();
  return SRequest{LoadLittle<std::uint32_t>(payload), LoadLittle<std::uint16_t>(payload + 4)};
}

}  // namespace avs::repair
