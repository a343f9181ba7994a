/*
 * Tests for CRtpPacket as an RTP datagram whose multi-byte header fields are written
 * little-endian. A new packet holds a zeroed version-2 header plus its payload length. The setters
 * resize the buffer and move the CSRC list, extension and payload so they stay consistent. Parse
 * rejects any datagram whose declared CSRC list or extension runs past its end, and resets the
 * packet when it does. The tests also cover assignment, writing a received datagram in place, and
 * telling RTCP from RTP by the first two bytes.
 */
#include "avs/rtp/RtpPacket.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "avs/rtp/RtpFormat.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// Copies exactly Size() bytes, so any spare capacity never shows up in a golden comparison.
Bytes Wire(const avs::CRtpPacket& aPacket) {
  return Bytes(aPacket.Data(), aPacket.Data() + aPacket.Size());
}

// The length is set first because it may grow the buffer; copying before that could write past the
// old capacity.
void SetPayload(avs::CRtpPacket& aPacket, const Bytes& aPayload) {
  aPacket.SetPayloadLength(static_cast<int>(aPayload.size()));
  std::copy(aPayload.begin(), aPayload.end(), aPacket.Payload());
}

TEST(RtpPacketTest, ANewPacketIsAZeroedVersionTwoHeaderWithItsPayloadLength) {
  const avs::CRtpPacket packet(4);
  // 12 header bytes plus 4 payload bytes.
  EXPECT_EQ(packet.Capacity(), 16);
  EXPECT_EQ(packet.PayloadLength(), 4);
  EXPECT_EQ(Wire(packet), (Bytes{0x80, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
}

TEST(RtpPacketTest, HeaderFieldsAreLittleEndian) {
  avs::CRtpPacket packet(0);
  packet.SetMarker(true);
  packet.SetPayloadType(avs::rtp::kPayloadTypeH264);  // keeps the marker
  packet.SetSequenceNumber(0x1234);
  packet.SetTimestamp(0x11223344);
  packet.SetSsrc(0xAABBCCDD);
  SetPayload(packet, {'a', 'b', 'c', 'd'});
  // clang-format off
  const Bytes golden = {
      0x80,                    // V=2, P=0, X=0, CC=0
      0x80 | 29,               // M, PT 29
      0x34, 0x12,              // sequence 0x1234
      0x44, 0x33, 0x22, 0x11,  // timestamp
      0xDD, 0xCC, 0xBB, 0xAA,  // SSRC
      'a', 'b', 'c', 'd',
  };
  // clang-format on
  EXPECT_EQ(Wire(packet), golden);

  avs::CRtpPacket read;
  ASSERT_TRUE(read.Parse(golden));
  EXPECT_EQ(read.Version(), 2);
  EXPECT_TRUE(read.Marker());
  EXPECT_EQ(read.PayloadType(), 29);
  EXPECT_EQ(read.SequenceNumber(), 0x1234);
  EXPECT_EQ(read.Timestamp(), 0x11223344u);
  EXPECT_EQ(read.Ssrc(), 0xAABBCCDDu);
  EXPECT_EQ(read.HeaderLength(), 12);
  EXPECT_EQ(read.PayloadLength(), 4);
  EXPECT_EQ(read.Payload()[0], 'a');

  // 0xA0 is the version bits 0x80 plus the padding bit 0x20, and byte 1 keeps type 29 with the
  // marker bit cleared.
  read.SetMarker(false);
  read.SetPadding(true);
  EXPECT_EQ(read.Data()[0], 0xA0);
  EXPECT_EQ(read.Data()[1], 29);
}

TEST(RtpPacketTest, ExtensionLengthCountsBytesAndTheProfileReadsSigned) {
  avs::CRtpPacket packet(0);
  packet.SetExtension(true);
  packet.SetExtensionProfile(0xFFFE);
  ASSERT_TRUE(packet.SetExtensionData(Bytes{1, 2, 3}));
  SetPayload(packet, {'p'});
  // clang-format off
  const Bytes golden = {
      0x90, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  // X
      0xFE, 0xFF,                             // profile
      0x03, 0x00,                             // length: 3 bytes
      1, 2, 3,                                // extension data
      'p',
  };
  // clang-format on
  EXPECT_EQ(Wire(packet), golden);
  // 12 header bytes, 4 bytes of profile and length, and 3 data bytes, with no rounding up to a
  // multiple of four.
  EXPECT_EQ(packet.HeaderLength(), 19);
  EXPECT_EQ(packet.ExtensionProfile(), -2);

  avs::CRtpPacket read;
  ASSERT_TRUE(read.Parse(golden));
  EXPECT_EQ(read.ExtensionLength(), 3);
  EXPECT_EQ(read.PayloadLength(), 1);
  EXPECT_EQ(read.Payload()[0], 'p');

  packet.SetExtensionProfile(7);  // writes a length of 0 with it
  EXPECT_EQ(packet.HeaderLength(), 16);
}

TEST(RtpPacketTest, GrowingThePayloadKeepsTheExtensionHeaderInPlace) {
  avs::CRtpPacket packet(0);
  packet.SetExtension(true);
  packet.SetExtensionProfile(2);
  SetPayload(packet, Bytes(3000, 0x5A));
  // 16 header bytes plus 3000 payload bytes, and the extension header stays in the 4 bytes after
  // the fixed header.
  EXPECT_GE(packet.Capacity(), 3016);
  EXPECT_EQ(packet.ExtensionProfile(), 2);
  EXPECT_EQ(packet.HeaderLength(), 16);
  EXPECT_EQ(packet.Payload()[2999], 0x5A);
  EXPECT_FALSE(packet.SetPayloadLength(-1));
}

TEST(RtpPacketTest, ACsrcPastTheListMovesExtensionAndPayloadBehindIt) {
  avs::CRtpPacket packet(0);
  packet.SetExtension(true);
  packet.SetExtensionProfile(2);
  SetPayload(packet, {'P', 'A', 'Y', '!'});
  // Index 1 with a count of 0 raises CC to 2, inserts 8 bytes ahead of the extension and fills
  // CSRC 0 with zero.
  ASSERT_TRUE(packet.SetCsrc(1, 0x11223344));
  // clang-format off
  const Bytes golden = {
      0x92, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  // X, CC=2
      0x00, 0x00, 0x00, 0x00,                 // CSRC 0, new and zero
      0x44, 0x33, 0x22, 0x11,                 // CSRC 1
      0x02, 0x00, 0x00, 0x00,                 // extension: profile 2, length 0
      'P', 'A', 'Y', '!',
  };
  // clang-format on
  EXPECT_EQ(Wire(packet), golden);
  EXPECT_EQ(packet.Csrc(1), 0x11223344u);
  // Reading beyond CsrcCount gives 0 and not bytes from the extension.
  EXPECT_EQ(packet.Csrc(2), 0u) << "past the count";

  ASSERT_TRUE(packet.SetCsrc(0, 0xCAFE));  // inside the list: nothing moves
  EXPECT_EQ(packet.CsrcCount(), 2);
  EXPECT_EQ(packet.PayloadLength(), 4);
  EXPECT_EQ(packet.Payload()[0], 'P');
  EXPECT_FALSE(packet.SetCsrc(15, 1)) << "CC has four bits";
}

TEST(RtpPacketTest, AssigningReplacesOnlyASmallerBuffer) {
  avs::CRtpPacket large(100);
  large.SetSequenceNumber(7);
  large.SetPayloadLength(10);
  avs::CRtpPacket small(4);
  small = large;
  // 12 header bytes plus 10 payload bytes; the source's spare capacity is not copied.
  EXPECT_EQ(small.Capacity(), 22) << "just the source's header and payload, not its whole buffer";
  EXPECT_EQ(small.PayloadLength(), 10);
  EXPECT_EQ(small.SequenceNumber(), 7);

  avs::CRtpPacket roomy(500);
  avs::CRtpPacket tiny(2);
  tiny.SetSsrc(9);
  roomy = tiny;
  // The 512-byte buffer (12 + 500) is large enough for the source, so it is kept and only the used
  // bytes are copied.
  EXPECT_EQ(roomy.Capacity(), 512) << "a large enough buffer is kept";
  EXPECT_EQ(roomy.PayloadLength(), 2);
  EXPECT_EQ(roomy.Ssrc(), 9u);
}

// Every datagram a peer may send, checked against the header it declares.
TEST(RtpPacketTest, ParsingRefusesHeadersThatRunPastTheDatagram) {
  // Guards index 0 so that the empty case builds a zero-length datagram.
  const auto header = [](std::uint8_t aucByte0, std::size_t auiLength) {
    Bytes bytes(auiLength, 0);
    if (!bytes.empty()) bytes[0] = aucByte0;
    return bytes;
  };
  const auto withExtension = [](std::uint8_t aucCc, std::uint16_t ausLength, std::size_t auiTotal) {
    Bytes bytes(auiTotal, 0);
    bytes[0] = static_cast<std::uint8_t>(0x90 | aucCc);
    // The length field follows the CSRCs and the 2-byte profile; for example, 15 CSRCs put it at
    // offset 74. It is written only when both of its bytes fit, so a cut datagram keeps only byte
    // 0.
    const std::size_t at = 12 + 4 * aucCc + 2;
    if (at + 1 < bytes.size()) {
      bytes[at] = static_cast<std::uint8_t>(ausLength);
      bytes[at + 1] = static_cast<std::uint8_t>(ausLength >> 8);
    }
    return bytes;
  };
  struct {
    const char* mpWhat;
    Bytes mDatagram;
    bool mbAccepted;
    int miHeaderLength;
    int miPayloadLength;
  } const cases[] = {
      {"empty", {}, false, 12, 0},
      {"11 bytes", header(0x80, 11), false, 12, 0},
      {"bare header", header(0x80, 12), true, 12, 0},
      {"header and payload", header(0x80, 30), true, 12, 18},
      {"CSRC list cut", header(0x82, 19), false, 12, 0},
      {"CSRC list whole", header(0x82, 20), true, 20, 0},
      {"15 CSRCs cut", header(0x8F, 71), false, 12, 0},
      {"extension header cut", withExtension(0, 0, 15), false, 12, 0},
      {"extension data cut", withExtension(0, 8, 23), false, 12, 0},
      {"largest extension length", withExtension(0, 0xFFFF, 100), false, 12, 0},
      {"extension exactly", withExtension(0, 3, 19), true, 19, 0},
      {"CSRCs and extension", withExtension(15, 4, 86), true, 80, 6},
      {"version 1 is read as it is", header(0x40, 12), true, 12, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mpWhat);
    avs::CRtpPacket packet(2048);
    // Set so that a rejected parse can be seen to clear fields from before.
    packet.SetSequenceNumber(0x7777);  // left from an earlier packet
    EXPECT_EQ(packet.Parse(c.mDatagram), c.mbAccepted);
    // A rejected datagram leaves the packet with the bare 12-byte header and an empty payload.
    EXPECT_EQ(packet.HeaderLength(), c.miHeaderLength);
    EXPECT_EQ(packet.PayloadLength(), c.miPayloadLength);
    if (!c.mbAccepted) {
      EXPECT_EQ(packet.SequenceNumber(), 0) << "nothing half-read stays";
    }
  }
}

TEST(RtpPacketTest, ReceivingInPlaceChecksTheCountAgainstTheBuffer) {
  avs::CRtpPacket packet(20);
  // Byte 1 is payload type 11 with no marker, and the sequence field 01 00 reads as 1.
  const Bytes datagram = {0x80, 11, 0x01, 0x00, 0, 0, 0, 0, 0, 0, 0, 0, 'x', 'y'};
  std::copy(datagram.begin(), datagram.end(), packet.Buffer());
  // The bytes are already in the packet's own buffer, so only the length is given and the header
  // is read in place.
  ASSERT_TRUE(packet.SetReceivedLength(static_cast<int>(datagram.size())));
  EXPECT_EQ(packet.PayloadType(), avs::rtp::kPayloadTypeAac);
  EXPECT_EQ(packet.PayloadLength(), 2);
  EXPECT_FALSE(packet.SetReceivedLength(-1));
  // The capacity is 32 (12 + 20), so a count of 33 would run past the buffer.
  EXPECT_FALSE(packet.SetReceivedLength(packet.Capacity() + 1));
}

TEST(RtpPacketTest, RtcpIsVersionTwoWithATypeFrom200To204) {
  // 0x81 still has version 2, so a nonzero count in the low bits is allowed. The 0x40 case fails
  // because it is version 1, and a single byte is too short to hold the type.
  EXPECT_TRUE(avs::rtp::IsRtcp(Bytes{0x80, 200}));
  EXPECT_TRUE(avs::rtp::IsRtcp(Bytes{0x81, 204}));
  EXPECT_FALSE(avs::rtp::IsRtcp(Bytes{0x80, 199}));
  EXPECT_FALSE(avs::rtp::IsRtcp(Bytes{0x80, 205}));
  EXPECT_FALSE(avs::rtp::IsRtcp(Bytes{0x40, 200}));
  EXPECT_FALSE(avs::rtp::IsRtcp(Bytes{0x80}));
}

}  // namespace
