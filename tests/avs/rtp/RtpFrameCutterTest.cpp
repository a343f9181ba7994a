/*
 * Tests for splitting a frame into RTP packets. Each packet carries up to 960 payload bytes. A
 * frame that needs more than one packet sets the extension bit in every packet, puts the packet
 * count in the first packet's extension profile and 0 in the rest, and uses consecutive sequence
 * numbers that wrap at 65535. The tests also cover receivers rebuilding the frame, a reused packet
 * object, and frames that are empty or too long.
 */
#include "avs/rtp/RtpFrameCutter.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "avs/rtp/RtpFormat.h"
#include "avs/rtp/RtpPacket.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// The golden headers below show this SSRC written little-endian, as 04 03 02 01.
constexpr avs::SRtpStreamStamp kStream{0x01020304, avs::rtp::kPayloadTypeH264};

// The byte at index i is i*7 truncated to eight bits (index 37 gives 259, which becomes 3), so
// packets joined in the wrong order would not compare equal.
Bytes FrameOf(std::size_t auiLength) {
  Bytes frame(auiLength);
  for (std::size_t i = 0; i < auiLength; ++i) frame[i] = static_cast<std::uint8_t>(i * 7);
  return frame;
}

// Cuts a frame and returns each packet as sent on the wire.
std::vector<Bytes> Cut(const Bytes& aFrame, std::uint16_t& aSequence, bool abMarker = true,
                       avs::CRtpPacket* apPacket = nullptr) {
  // Used only when the caller passes no packet, so each such cut starts from a fresh packet with
  // no extension bit left over.
  avs::CRtpPacket own(2048);
  avs::CRtpPacket& packet = apPacket != nullptr ? *apPacket : own;
  std::vector<Bytes> sent;
  const int count = avs::CutFrameIntoPackets(
      aFrame, abMarker, 0x0A0B0C0D, kStream, aSequence, packet,
      [&](const avs::CRtpPacket& aPacket) { sent.emplace_back(aPacket.Data(), aPacket.Data() + aPacket.Size()); });
  // The returned count must match the number of packets handed to the callback.
  EXPECT_EQ(count, static_cast<int>(sent.size()));
  return sent;
}

// Requires auiLength to be no larger than the datagram.
Bytes Head(const Bytes& aDatagram, std::size_t auiLength) {
  return Bytes(aDatagram.begin(), aDatagram.begin() + static_cast<std::ptrdiff_t>(auiLength));
}

TEST(RtpFrameCutterTest, A960ByteFrameIsOnePacketWithoutExtension) {
  std::uint16_t sequence = 0x1234;
  const Bytes frame = FrameOf(960);
  const auto sent = Cut(frame, sequence);
  ASSERT_EQ(sent.size(), 1u);
  // clang-format off
  EXPECT_EQ(Head(sent[0], 12), (Bytes{
      0x80,                    // no X
      0x80 | 29,               // marker, H.264
      0x34, 0x12,              // sequence
      0x0D, 0x0C, 0x0B, 0x0A,  // timestamp
      0x04, 0x03, 0x02, 0x01,  // SSRC
  }));
  // clang-format on
  EXPECT_EQ(Bytes(sent[0].begin() + 12, sent[0].end()), frame);
  EXPECT_EQ(sequence, 0x1235);
}

TEST(RtpFrameCutterTest, A961ByteFrameIsTwoPacketsCountedInTheFirstProfile) {
  std::uint16_t sequence = 0xFFFF;
  const Bytes frame = FrameOf(961);
  const auto sent = Cut(frame, sequence, false);
  ASSERT_EQ(sent.size(), 2u);
  // clang-format off
  EXPECT_EQ(Head(sent[0], 16), (Bytes{
      0x90, 29,                // X, no marker
      0xFF, 0xFF,              // sequence 65535
      0x0D, 0x0C, 0x0B, 0x0A,
      0x04, 0x03, 0x02, 0x01,
      0x02, 0x00,              // profile: 2 packets
      0x00, 0x00,              // extension length 0
  }));
  EXPECT_EQ(Head(sent[1], 16), (Bytes{
      0x90, 29,
      0x00, 0x00,              // wrapped to 0
      0x0D, 0x0C, 0x0B, 0x0A,
      0x04, 0x03, 0x02, 0x01,
      0x00, 0x00,              // profile 0: continues the frame
      0x00, 0x00,
  }));
  // clang-format on
  EXPECT_EQ(sent[0].size(), 16u + 960u);
  EXPECT_EQ(sent[1].size(), 16u + 1u);
  EXPECT_EQ(sent[1].back(), frame.back());
  // The two packets used 0xFFFF and 0, so the next free number is 1.
  EXPECT_EQ(sequence, 1);
}

TEST(RtpFrameCutterTest, AReceiverReassemblesTheFrameFromTheProfiles) {
  std::uint16_t sequence = 100;
  avs::CRtpPacket packet(2048);
  // 3000 bytes need four packets (3 × 960 = 2880 is too few), numbered 100 to 103, so the next
  // frame starts at 104.
  Cut(FrameOf(3000), sequence, true, &packet);  // leaves X set in the packet
  const Bytes frame = FrameOf(2881);            // exactly three full packets and one byte
  const auto sent = Cut(frame, sequence, true, &packet);
  ASSERT_EQ(sent.size(), 4u);

  Bytes joined;
  avs::CRtpPacket read;
  ASSERT_TRUE(read.Parse(sent[0]));
  // Only the first packet's profile gives the total.
  const int count = avs::FramePacketCount(read);
  ASSERT_EQ(count, 4);
  for (int i = 0; i < count; ++i) {
    ASSERT_TRUE(read.Parse(sent[static_cast<std::size_t>(i)]));
    EXPECT_EQ(avs::FramePacketCount(read), i == 0 ? 4 : 0);
    EXPECT_EQ(read.SequenceNumber(), 104 + i);
    joined.insert(joined.end(), read.Payload(), read.Payload() + read.PayloadLength());
  }
  EXPECT_EQ(joined, frame);

  const auto single = Cut(FrameOf(10), sequence, true, &packet);
  ASSERT_TRUE(read.Parse(single.at(0)));
  // The 2881-byte cut set X on this same packet object, and a one-packet frame has to clear it
  // again.
  EXPECT_FALSE(read.Extension()) << "a reused packet drops X for a one-packet frame";
  EXPECT_EQ(avs::FramePacketCount(read), 1);
}

TEST(RtpFrameCutterTest, EmptyAndOverlongFramesSendNothing) {
  std::uint16_t sequence = 5;
  EXPECT_TRUE(Cut(Bytes{}, sequence).empty());

  // 31,453,440 bytes, the largest count the extension profile can hold because it reads as a
  // signed 16-bit value.
  const std::size_t largest = std::size_t{960} * 32767;
  Bytes frame(largest + 1);
  avs::CRtpPacket packet(2048);
  int sent = 0;
  const auto count = [&](const avs::CRtpPacket&) { ++sent; };
  // One byte too many sends nothing, returns 0 and does not advance the sequence number.
  EXPECT_EQ(avs::CutFrameIntoPackets(frame, false, 0, kStream, sequence, packet, count), 0);
  EXPECT_EQ(sent, 0);
  EXPECT_EQ(sequence, 5);

  frame.resize(largest);
  EXPECT_EQ(avs::CutFrameIntoPackets(frame, false, 0, kStream, sequence, packet, count), 32767);
  EXPECT_EQ(sent, 32767);
}

}  // namespace
