/*
 * Groups copies of media packets by four. On each fourth, it reloads the encoder with views of the
 * four copies, sizes the FEC packet for the two fixed masks, has the encoder write the FEC payload
 * into the reused output packet, and then fills in the output's RTP header.
 */
#include "avs/transfer/FecPacketizer.h"

#include <span>

#include "avs/rtp/RtpFormat.h"
#include "avs/transfer/FecFormat.h"

namespace avs {
namespace {

constexpr int kPacketPayloadCapacity = 1024;
// Bit j names SN base + j, so level 0 covers the group's first two packets and level 1 all four;
// both need the four sequence numbers to be consecutive.
constexpr std::uint16_t kMasks[] = {0x0003, 0x000F};

}  // namespace

CFecPacketizer::CFecPacketizer(std::uint32_t auiSsrc, std::uint16_t ausFirstSequence)
    : mGroup{CRtpPacket(kPacketPayloadCapacity), CRtpPacket(kPacketPayloadCapacity),
             CRtpPacket(kPacketPayloadCapacity), CRtpPacket(kPacketPayloadCapacity)},
      mOutput(kPacketPayloadCapacity),
      mEncoder(2, kGroupSize),
      muiSsrc(auiSsrc),
      musSequence(ausFirstSequence) {}

const CRtpPacket* CFecPacketizer::AddMediaPacket(const CRtpPacket& aPacket) {
  mGroup[static_cast<std::size_t>(miCount)] = aPacket;
  if (++miCount < kGroupSize) return nullptr;
  miCount = 0;

  mEncoder.ClearMediaPackets();
  for (const CRtpPacket& packet : mGroup) {
    mEncoder.AddMediaPacket({packet.Data(), static_cast<std::size_t>(packet.Size())});
  }
  const int size = mEncoder.EncodedSize(false, kMasks);
  // EncodedSize is -1 when Encode would refuse, for example when a mask names a sequence number
  // not in the group; that group then gives no FEC packet, and the count has already been reset
  // for the next one.
  if (size < 0) return nullptr;
  // The output grows to whatever the four packets need.
  mOutput.SetPayloadLength(size - fec::kRtpHeaderSize);
  mEncoder.Encode({mOutput.Buffer(), static_cast<std::size_t>(mOutput.Capacity())}, false, kMasks);
  mOutput.SetPadding(false);
  mOutput.SetSsrc(muiSsrc);
  mOutput.SetPayloadType(rtp::kPayloadTypeFec);
  mOutput.SetSequenceNumber(musSequence++);
  mOutput.SetTimestamp(aPacket.Timestamp());
  return &mOutput;
}

}  // namespace avs
