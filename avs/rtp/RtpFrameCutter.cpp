/*
 * Splits an encoded frame into RTP packets for sending, and tells a receiver how many packets a
 * frame's first packet announces.
 */
#include "avs/rtp/RtpFrameCutter.h"

#include <cstring>

#include "avs/rtp/RtpFormat.h"
#include "avs/rtp/RtpPacket.h"

namespace avs {

int CutFrameIntoPackets(std::span<const std::uint8_t> aFrame, bool abMarker,
                        std::uint32_t auiTimestamp, const SRtpStreamStamp& aStream,
                        std::uint16_t& aSequence, CRtpPacket& aPacket,
                        const std::function<void(const CRtpPacket&)>& aSend) {
  const std::size_t length = aFrame.size();
  // Ceiling division: 2000 bytes give (2000 + 959) / 960 = 3 packets carrying 960, 960 and 80
  // bytes.
  const std::size_t count = (length + rtp::kFragmentPayloadSize - 1) / rtp::kFragmentPayloadSize;
  if (count == 0 || count > static_cast<std::size_t>(rtp::kMaxFragments)) return 0;

  // Fields shared by every packet of the frame are written once; only the extension, payload and
  // sequence number change per packet.
  aPacket.SetPadding(false);
  aPacket.SetSsrc(aStream.muiSsrc);
  aPacket.SetMarker(abMarker);
  aPacket.SetTimestamp(auiTimestamp);
  aPacket.SetPayloadType(aStream.mucPayloadType);
  for (std::size_t i = 0; i < count; ++i) {
    if (count == 1) {
      aPacket.SetExtension(false);
    } else {
      aPacket.SetExtension(true);
      aPacket.SetExtensionProfile(static_cast<std::uint16_t>(i == 0 ? count : 0));
    }
    const std::size_t offset = i * rtp::kFragmentPayloadSize;
    const std::size_t size = i + 1 < count ? rtp::kFragmentPayloadSize : length - offset;
    aPacket.SetPayloadLength(static_cast<int>(size));
    std::memcpy(aPacket.Payload(), aFrame.data() + offset, size);
    // The post-increment wraps from 65535 to 0.
    aPacket.SetSequenceNumber(aSequence++);
    aSend(aPacket);
  }
  return static_cast<int>(count);
}

int FramePacketCount(const CRtpPacket& aPacket) {
  return aPacket.Extension() ? aPacket.ExtensionProfile() : 1;
}

}  // namespace avs
