// Any datagram a peer sends is read into a packet without reading past it,
// and an accepted one stays self-consistent through a copy and through the
// edits the engine makes to packets.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <span>

#include "avs/rtp/RtpFrameCutter.h"
#include "avs/rtp/RtpPacket.h"

namespace {

void Check(bool abCondition) {
  if (!abCondition) std::abort();
}

void CheckConsistent(const avs::CRtpPacket& aPacket) {
  Check(aPacket.HeaderLength() >= 12);
  Check(aPacket.PayloadLength() >= 0);
  Check(aPacket.Size() <= aPacket.Capacity());
  Check(aPacket.Payload() == aPacket.Data() + aPacket.HeaderLength());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* apData, std::size_t aSize) {
  const std::span<const std::uint8_t> datagram(apData, aSize);

  // Received the way the receive thread does: in place, into a fixed buffer.
  avs::CRtpPacket received(1536);
  const std::size_t fits = aSize < static_cast<std::size_t>(received.Capacity())
                               ? aSize
                               : static_cast<std::size_t>(received.Capacity());
  if (fits > 0) std::memcpy(received.Buffer(), apData, fits);
  const bool inPlace = received.SetReceivedLength(static_cast<int>(fits));
  CheckConsistent(received);

  avs::CRtpPacket packet;
  const bool accepted = packet.Parse(datagram);
  CheckConsistent(packet);
  if (fits == aSize) Check(inPlace == accepted);
  if (!accepted) return 0;
  Check(packet.Size() == static_cast<int>(aSize));
  Check(std::memcmp(packet.Data(), apData, aSize) == 0);

  volatile std::uint32_t sink = packet.Version() + packet.CsrcCount() + packet.Marker() +
                                packet.PayloadType() + packet.SequenceNumber() +
                                packet.Timestamp() + packet.Ssrc() +
                                static_cast<std::uint16_t>(packet.ExtensionProfile()) +
                                packet.ExtensionLength() + packet.Csrc(0) +
                                static_cast<std::uint32_t>(avs::FramePacketCount(packet));
  (void)sink;

  avs::CRtpPacket copy(4);
  copy = packet;
  Check(copy.Size() == packet.Size());
  Check(std::memcmp(copy.Data(), packet.Data(), static_cast<std::size_t>(packet.Size())) == 0);

  // Edits chosen by the input's own bytes keep the packet consistent and the
  // payload intact.
  const int payloadLength = copy.PayloadLength();
  const std::uint8_t choice = aSize > 0 ? apData[aSize - 1] : 0;
  copy.SetCsrc(choice % 16, 0xDEADBEEF);
  CheckConsistent(copy);
  copy.SetExtension((choice & 0x10) != 0);
  CheckConsistent(copy);
  copy.SetExtensionProfile(choice);
  CheckConsistent(copy);
  Check(copy.PayloadLength() == payloadLength);
  copy.SetPayloadLength(payloadLength + choice);
  CheckConsistent(copy);
  return 0;
}
