/*
 * Builds the compound RTCP packets the engine sends and reads receiver reports out of received
 * datagrams. A CCompoundWriter expects its calls in order: BeginSenderReport or
 * BeginReceiverReport, then AddReportBlock once per block, then EndReport or
 * EndWithSourceDescription. The report's first four bytes are written last, because the block
 * count and the length are known only then. The begin calls leave the packet type in byte 1 for
 * EndReport to read back. ReadReceiverReports walks a datagram and passes each receiver report
 * whose length fits to a visitor, and ReadReportBlock decodes the blocks it carries.
 */
#include "avs/rtcp/RtcpPacket.h"

#include <algorithm>
#include <cassert>
#include <cstring>

#include "avs/base/ByteOrder.h"

namespace avs::rtcp {
namespace {

constexpr std::size_t kLengthOffset = 2;
constexpr std::size_t kSsrcOffset = 4;
// Sender report.
constexpr std::size_t kNtpSecondsOffset = 8;
constexpr std::size_t kNtpFractionOffset = 12;
constexpr std::size_t kRtpTimestampOffset = 16;
constexpr std::size_t kPacketCountOffset = 20;
constexpr std::size_t kOctetCountOffset = 24;
// Report block.
constexpr std::size_t kFractionOffset = 4;
constexpr std::size_t kCumulativeLostOffset = 5;
constexpr std::size_t kHighestSequenceOffset = 8;
constexpr std::size_t kJitterOffset = 12;

constexpr std::size_t kSdesItemTypeOffset = 8;
constexpr std::size_t kSdesItemLengthOffset = 9;
constexpr std::uint8_t kOneChunk = 1;

// `aiCount` must fit the five count bits, or it spills into the version bits. `aSize` is the whole
// packet in bytes and a multiple of 4: 32 bytes give a length field of 7.
void WriteHeader(std::uint8_t* apPacket, int aiCount, std::uint8_t aucType, std::size_t aSize) {
  apPacket[0] = static_cast<std::uint8_t>(kVersion2 | aiCount);
  apPacket[1] = aucType;
  StoreBig(apPacket + kLengthOffset, static_cast<std::uint16_t>(aSize / kWordSize - 1));
}

}  // namespace

// Keeps only the low 24 bits, high byte first. The byte at offset 4 holds the fraction lost and is
// not touched.
void WriteCumulativeLost(std::span<std::uint8_t, kReportBlockSize> aBlock,
                         std::uint32_t auiLost) {
  aBlock[kCumulativeLostOffset] = static_cast<std::uint8_t>(auiLost >> 16);
  aBlock[kCumulativeLostOffset + 1] = static_cast<std::uint8_t>(auiLost >> 8);
  aBlock[kCumulativeLostOffset + 2] = static_cast<std::uint8_t>(auiLost);
}

void CCompoundWriter::BeginSenderReport(const SSenderInfo& aSender) {
  assert(mSize == 0 && "one report per compound");
  std::uint8_t* const packet = mBuffer.data();
  StoreBig(packet + kSsrcOffset, aSender.muiSsrc);
  StoreBig(packet + kNtpSecondsOffset, aSender.mNtp.muiSeconds);
  StoreBig(packet + kNtpFractionOffset, aSender.mNtp.muiFraction);
  StoreBig(packet + kRtpTimestampOffset, aSender.muiRtpTimestamp);
  // The counters are 64-bit, and the report keeps only their low 32 bits, so they wrap after 2^32.
  StoreBig(packet + kPacketCountOffset, static_cast<std::uint32_t>(aSender.muiPackets));
  StoreBig(packet + kOctetCountOffset, static_cast<std::uint32_t>(aSender.muiOctets));
  packet[1] = kTypeSenderReport;
  mSize = kSenderReportSize;
}

void CCompoundWriter::BeginReceiverReport(std::uint32_t auiReporterSsrc) {
  assert(mSize == 0 && "one report per compound");
  std::uint8_t* const packet = mBuffer.data();
  // The engine's peers read this one field little-endian.
  StoreLittle(packet + kSsrcOffset, auiReporterSsrc);
  packet[1] = kTypeReceiverReport;
  mSize = kReceiverReportHeaderSize;
}

// Writes at the current end of the buffer, so the blocks follow the report's header fields in the
// order they are added.
bool CCompoundWriter::AddReportBlock(const SReportBlock& aBlock) {
  assert(mSize > 0 && "a report is begun first");
  // 31 is the most that the five-bit RC field can count. Past that the block is refused and the
  // compound stays as it is.
  if (miBlocks >= kMaxReportBlocks) return false;
  const std::span<std::uint8_t, kReportBlockSize> block(mBuffer.data() + mSize, kReportBlockSize);
  StoreBig(block.data(), aBlock.muiSsrc);
  block[kFractionOffset] = aBlock.mucFractionLost;
  WriteCumulativeLost(block, aBlock.muiCumulativeLost);
  StoreBig(block.data() + kHighestSequenceOffset, aBlock.muiExtendedHighestSequence);
  StoreBig(block.data() + kJitterOffset, aBlock.muiJitter);
  mSize += kReportBlockSize;
  ++miBlocks;
  return true;
}

// Must follow the last AddReportBlock, since it stamps miBlocks and mSize into the header.
void CCompoundWriter::EndReport() {
  // The report opens the compound.
  WriteHeader(mBuffer.data(), miBlocks, mBuffer[1], mSize);
}

void CCompoundWriter::EndWithSourceDescription(std::uint32_t auiSsrc, std::string_view aCname) {
  EndReport();
  // The item list ends with a zero byte: 1 to 4 of them pad the chunk to a
  // word boundary, so n text bytes take 4·(floor((n + 10) / 4) + 1) bytes.
  // Behind 31 blocks the longest text would not fit: the text gives way.
  const std::size_t room = mBuffer.size() - mSize;
  // The third bound leaves at least one zero byte inside the whole words still free. With 31
  // blocks, mSize is 28 + 31·24 = 772 and room is 252, so the text stops at 252 − 11 = 241 bytes.
  const std::size_t textLength =
      std::min({aCname.size(), static_cast<std::size_t>(kMaxSdesTextLength),
                room / kWordSize * kWordSize - kSdesTextOffset - 1});
  // For 5 text bytes: 4·(15/4 + 1) = 16, which is 15 used bytes and 1 zero. For 6: 4·(16/4 + 1) =
  // 20, a full word of zeros after 16 bytes.
  const std::size_t size = kWordSize * ((kSdesTextOffset + textLength) / kWordSize + 1);
  std::uint8_t* const packet = mBuffer.data() + mSize;
  WriteHeader(packet, kOneChunk, kTypeSourceDescription, size);
  StoreBig(packet + kSsrcOffset, auiSsrc);
  packet[kSdesItemTypeOffset] = kSdesCname;
  packet[kSdesItemLengthOffset] = static_cast<std::uint8_t>(textLength);
  std::memcpy(packet + kSdesTextOffset, aCname.data(), textLength);
  mSize += size;
}

std::uint32_t BlockSsrc(std::span<const std::uint8_t, kReportBlockSize> aBlock) {
  return LoadBig<std::uint32_t>(aBlock.data());
}

std::uint8_t BlockFractionLost(std::span<const std::uint8_t, kReportBlockSize> aBlock) {
  return aBlock[kFractionOffset];
}

SReportBlock ReadReportBlock(std::span<const std::uint8_t, kReportBlockSize> aBlock) {
  SReportBlock block;
  block.muiSsrc = BlockSsrc(aBlock);
  block.mucFractionLost = BlockFractionLost(aBlock);
  block.muiCumulativeLost = static_cast<std::uint32_t>(aBlock[kCumulativeLostOffset]) << 16 |
                            static_cast<std::uint32_t>(aBlock[kCumulativeLostOffset + 1]) << 8 |
                            aBlock[kCumulativeLostOffset + 2];
  block.muiExtendedHighestSequence = LoadBig<std::uint32_t>(&aBlock[kHighestSequenceOffset]);
  block.muiJitter = LoadBig<std::uint32_t>(&aBlock[kJitterOffset]);
  return block;
}

// Returns how many reports were visited. The walk stops at the first byte without version 2, or at
// a packet whose length runs past the datagram.
int ReadReceiverReports(std::span<const std::uint8_t> aDatagram,
                        const std::function<void(const SReceivedReport&)>& aVisit) {
  int reports = 0;
  std::size_t offset = 0;
  while (aDatagram.size() - offset >= static_cast<std::size_t>(kCommonHeaderSize) &&
         (aDatagram[offset] & kVersionMask) == kVersion2) {
    const std::uint8_t* const packet = aDatagram.data() + offset;
    const std::size_t words = LoadBig<std::uint16_t>(packet + kLengthOffset);
    // A length of 0 means a bare header with no reporter SSRC, so it is skipped.
    if (packet[1] == kTypeReceiverReport && words > 0) {
      // The blocks' room by the length field, set against what arrived.
      const std::size_t blockBytes = words * kWordSize - kWordSize;
      const std::size_t left = aDatagram.size() - offset;
      // Needs at least one whole block. Length 7 gives 24 block bytes and one block; length 8
      // gives 28, still one block, with the last 4 bytes ignored.
      if (blockBytes >= static_cast<std::size_t>(kReportBlockSize) &&
          left >= kReceiverReportHeaderSize &&
          blockBytes <= left - kReceiverReportHeaderSize) {
        SReceivedReport report;
        report.muiReporterSsrc = LoadLittle<std::uint32_t>(packet + kSsrcOffset);
        report.mBlocks = aDatagram.subspan(offset + kReceiverReportHeaderSize,
                                           blockBytes / kReportBlockSize * kReportBlockSize);
        aVisit(report);
        ++reports;
      }
    }
    // Other packet types, and receiver reports that were refused, are still stepped over by their
    // length field.
    const std::size_t advance = (words + 1) * kWordSize;
    if (advance > aDatagram.size() - offset) break;
    offset += advance;
  }
  return reports;
}

}  // namespace avs::rtcp
