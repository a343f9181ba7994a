#include "avs/rtcp/RtcpPacket.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

using avs::rtcp::CCompoundWriter;
using avs::rtcp::SReportBlock;
using Bytes = std::vector<std::uint8_t>;

Bytes Written(const CCompoundWriter& aWriter) {
  return Bytes(aWriter.Bytes().begin(), aWriter.Bytes().end());
}

std::vector<avs::rtcp::SReceivedReport> ReadAll(const Bytes& aDatagram) {
  std::vector<avs::rtcp::SReceivedReport> reports;
  avs::rtcp::ReadReceiverReports(aDatagram, [&](const avs::rtcp::SReceivedReport& aReport) {
    reports.push_back(aReport);
  });
  return reports;
}

TEST(RtcpPacketTest, SenderReportWithOneBlockAndAnElevenByteName) {
  CCompoundWriter writer;
  CCompoundWriter::SSenderInfo sender;
  sender.muiSsrc = 0x11223344;
  sender.mNtp = {0x83AA7E81, 0x80000000};
  sender.muiRtpTimestamp = 0x000F4240;
  sender.muiPackets = 3;
  sender.muiOctets = 0x100000005;  // only the low 32 bits travel
  writer.BeginSenderReport(sender);
  ASSERT_TRUE(writer.AddReportBlock({0xAABBCCDD, 0x40, 0x01000002, 0x00010005, 7}));
  writer.EndWithSourceDescription(0x11223344, "12@10.1.2.3");
  // clang-format off
  const Bytes golden = {
      // sender report
      0x81, 200, 0x00, 0x0C,       // V=2, RC=1, PT, 13 words
      0x11, 0x22, 0x33, 0x44,      // SSRC
      0x83, 0xAA, 0x7E, 0x81,      // NTP seconds
      0x80, 0x00, 0x00, 0x00,      // NTP fraction
      0x00, 0x0F, 0x42, 0x40,      // RTP timestamp
      0x00, 0x00, 0x00, 0x03,      // packets
      0x00, 0x00, 0x00, 0x05,      // octets
      // report block
      0xAA, 0xBB, 0xCC, 0xDD,      // SSRC
      0x40,                        // fraction lost
      0x00, 0x00, 0x02,            // cumulative lost, low 24 bits
      0x00, 0x01, 0x00, 0x05,      // extended highest sequence
      0x00, 0x00, 0x00, 0x07,      // jitter
      0x00, 0x00, 0x00, 0x00,      // last SR
      0x00, 0x00, 0x00, 0x00,      // delay since last SR
      // source description
      0x81, 202, 0x00, 0x05,       // one chunk, 6 words
      0x11, 0x22, 0x33, 0x44,      // SSRC
      0x01, 0x0B,                  // CNAME, 11 bytes
      '1', '2', '@', '1', '0', '.', '1', '.', '2', '.', '3',
      0x00, 0x00, 0x00,            // the list's end, padded to a word
  };
  // clang-format on
  EXPECT_EQ(Written(writer), golden);
  EXPECT_EQ(golden.size(), 28u + 24u + 24u);
}

TEST(RtcpPacketTest, ReceiverReportWritesItsReporterLittleEndian) {
  CCompoundWriter writer;
  writer.BeginReceiverReport(0x05060708);
  ASSERT_TRUE(writer.AddReportBlock({0x01020304, 0xFF, 0x12345678, 0x0002FFFF, 0}));
  ASSERT_TRUE(writer.AddReportBlock({0x0A0B0C0D, 0x00, 0, 1, 0x7FFFFFFF}));
  writer.EndWithSourceDescription(0, "1@10.0.0.1");
  // clang-format off
  const Bytes golden = {
      0x82, 201, 0x00, 0x0D,       // V=2, RC=2, PT, 14 words
      0x08, 0x07, 0x06, 0x05,      // reporter SSRC, little-endian
      0x01, 0x02, 0x03, 0x04,
      0xFF, 0x34, 0x56, 0x78,      // the lost total keeps its low 24 bits
      0x00, 0x02, 0xFF, 0xFF,
      0x00, 0x00, 0x00, 0x00,
      0x00, 0x00, 0x00, 0x00,
      0x00, 0x00, 0x00, 0x00,
      0x0A, 0x0B, 0x0C, 0x0D,
      0x00, 0x00, 0x00, 0x00,
      0x00, 0x00, 0x00, 0x01,
      0x7F, 0xFF, 0xFF, 0xFF,
      0x00, 0x00, 0x00, 0x00,
      0x00, 0x00, 0x00, 0x00,
      0x81, 202, 0x00, 0x05,       // a 10-byte name also takes 24 bytes:
      0x00, 0x00, 0x00, 0x00,
      0x01, 0x0A,
      '1', '@', '1', '0', '.', '0', '.', '0', '.', '1',
      0x00, 0x00, 0x00, 0x00,      // four zero bytes end the list
  };
  // clang-format on
  EXPECT_EQ(Written(writer), golden);

  const auto reports = ReadAll(golden);
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].muiReporterSsrc, 0x05060708u);
  ASSERT_EQ(reports[0].BlockCount(), 2u);
  const SReportBlock first = avs::rtcp::ReadReportBlock(reports[0].Block(0));
  EXPECT_EQ(first.muiSsrc, 0x01020304u);
  EXPECT_EQ(first.mucFractionLost, 0xFF);
  EXPECT_EQ(first.muiCumulativeLost, 0x345678u);
  EXPECT_EQ(first.muiExtendedHighestSequence, 0x0002FFFFu);
  EXPECT_EQ(avs::rtcp::ReadReportBlock(reports[0].Block(1)).muiJitter, 0x7FFFFFFFu);
}

TEST(RtcpPacketTest, SourceDescriptionPadsEveryTextLengthToAWordWithAtLeastOneZero) {
  for (std::size_t length = 0; length <= 13; ++length) {
    SCOPED_TRACE(length);
    CCompoundWriter writer;
    writer.BeginReceiverReport(0);
    writer.EndWithSourceDescription(0, std::string(length, 'x'));
    const Bytes bytes = Written(writer);
    const std::size_t sdes = bytes.size() - 8;
    EXPECT_EQ(sdes, 4 * ((length + 10) / 4 + 1));
    EXPECT_EQ(bytes[8 + 3], sdes / 4 - 1);
    const std::size_t zeros = sdes - 10 - length;
    EXPECT_GE(zeros, 1u);
    EXPECT_LE(zeros, 4u);
  }
}

TEST(RtcpPacketTest, AReportHoldsAtMost31BlocksAndTheNameGivesWayToThem) {
  CCompoundWriter writer;
  writer.BeginSenderReport({});
  for (int i = 0; i < 31; ++i) ASSERT_TRUE(writer.AddReportBlock({}));
  EXPECT_FALSE(writer.AddReportBlock({}));
  writer.EndWithSourceDescription(0, std::string(300, 'n'));
  const Bytes bytes = Written(writer);
  EXPECT_EQ(bytes[0], 0x80 | 31);
  EXPECT_LE(bytes.size(), static_cast<std::size_t>(avs::rtcp::kCompoundCapacity));
  EXPECT_EQ(bytes.size() % 4, 0u);
  EXPECT_EQ(bytes.back(), 0);  // the item list still ends with a zero byte
}

// A compound of a sender report, a receiver report and a source
// description, the way a peer would send it.
Bytes PeerCompound() {
  // clang-format off
  return {
      0x80, 200, 0x00, 0x06,  0, 0, 0, 9,  0, 0, 0, 0,  0, 0, 0, 0,  0, 0, 0, 0,
      0, 0, 0, 0,  0, 0, 0, 0,
      0x81, 201, 0x00, 0x07,  0x01, 0x00, 0x00, 0x00,
      0x00, 0x00, 0x00, 0x2A,  0x80, 0, 0, 1,  0, 0, 0, 0,  0, 0, 0, 0,  0, 0, 0, 0,  0, 0, 0, 0,
      0x81, 202, 0x00, 0x02,  0, 0, 0, 9,  0x01, 0x01, 'a', 0x00,
  };
  // clang-format on
}

TEST(RtcpPacketTest, ReadingWalksTheCompoundAndTakesOnlyReceiverReports) {
  const Bytes compound = PeerCompound();  // the reports point into it
  const auto reports = ReadAll(compound);
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].muiReporterSsrc, 1u);
  ASSERT_EQ(reports[0].BlockCount(), 1u);
  EXPECT_EQ(avs::rtcp::BlockSsrc(reports[0].Block(0)), 42u);
  EXPECT_EQ(avs::rtcp::BlockFractionLost(reports[0].Block(0)), 0x80);
}

TEST(RtcpPacketTest, TheLengthFieldNotTheCountDecidesTheBlocks) {
  struct SCase {
    const char* name;
    std::uint8_t first;
    std::uint16_t words;
    std::size_t bytes;  // of the datagram
    std::size_t blocks;  // -1 when the report is skipped
  };
  const SCase cases[] = {
      {"RC 0, length 7: one block", 0x80, 7, 32, 1},
      {"RC 3, length 7: one block", 0x83, 7, 32, 1},
      {"length 8 gives 28 bytes: still one whole block", 0x81, 8, 36, 1},
      {"length 13: two blocks", 0x81, 13, 56, 2},
      {"length 6 leaves no room for a block", 0x81, 6, 32, 0},
      {"length 0", 0x81, 0, 32, 0},
      {"length runs past the datagram", 0x81, 13, 55, 0},
      {"version 1 ends the walk at once", 0x41, 7, 32, 0},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes datagram(c.bytes, 0);
    datagram[0] = c.first;
    datagram[1] = 201;
    datagram[2] = static_cast<std::uint8_t>(c.words >> 8);
    datagram[3] = static_cast<std::uint8_t>(c.words);
    const auto reports = ReadAll(datagram);
    if (c.blocks == 0) {
      EXPECT_TRUE(reports.empty());
    } else {
      ASSERT_EQ(reports.size(), 1u);
      EXPECT_EQ(reports[0].BlockCount(), c.blocks);
    }
  }
}

TEST(RtcpPacketTest, TheWalkStopsAtAPacketWhoseVersionIsNot2) {
  Bytes datagram = PeerCompound();
  datagram[28] = 0x01;  // the receiver report's first byte
  EXPECT_TRUE(ReadAll(datagram).empty());
  // A zero-length packet before it only moves the walk by one word.
  Bytes padded = {0x80, 204, 0x00, 0x00};
  const Bytes compound = PeerCompound();
  padded.insert(padded.end(), compound.begin(), compound.end());
  EXPECT_EQ(ReadAll(padded).size(), 1u);
}

TEST(RtcpPacketTest, EveryTruncatedPrefixReadsWithinItsBytes) {
  const Bytes compound = PeerCompound();
  for (std::size_t size = 0; size < compound.size(); ++size) {
    SCOPED_TRACE(size);
    const Bytes prefix(compound.begin(), compound.begin() + size);
    for (const auto& report : ReadAll(prefix)) {
      EXPECT_GE(report.mBlocks.data(), prefix.data());
      EXPECT_LE(report.mBlocks.data() + report.mBlocks.size(), prefix.data() + prefix.size());
    }
    // The receiver report survives only once its block is all there.
    EXPECT_EQ(ReadAll(prefix).size(), size >= 60 ? 1u : 0u);
  }
}

}  // namespace
