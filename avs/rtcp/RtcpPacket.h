#pragma once

// Building the engine's RTCP compounds and reading received receiver
// reports. Layouts in avs/rtcp/RtcpFormat.h.

#include <array>
#include <cstdint>
#include <functional>
#include <span>
#include <string_view>

#include "avs/base/Clock.h"
#include "avs/rtcp/RtcpFormat.h"

namespace avs::rtcp {

// The fields of one report block that this engine fills.
struct SReportBlock {
  std::uint32_t muiSsrc = 0;
  std::uint8_t mucFractionLost = 0;
  std::uint32_t muiCumulativeLost = 0;  // only the low 24 bits travel
  std::uint32_t muiExtendedHighestSequence = 0;
  std::uint32_t muiJitter = 0;
};

// Bytes 5-7 of a 24-byte report block: the low 24 bits of `auiLost`.
void WriteCumulativeLost(std::span<std::uint8_t, kReportBlockSize> aBlock,
                         std::uint32_t auiLost);

// One compound in a zeroed buffer of kCompoundCapacity bytes: one report
// (Begin...), its blocks, then the source description that ends it.
class CCompoundWriter {
 public:
  struct SSenderInfo {
    std::uint32_t muiSsrc = 0;
    SNtpTime mNtp;
    std::uint32_t muiRtpTimestamp = 0;
    std::uint64_t muiPackets = 0;  // only the low 32 bits travel
    std::uint64_t muiOctets = 0;
  };

  void BeginSenderReport(const SSenderInfo& aSender);
  void BeginReceiverReport(std::uint32_t auiReporterSsrc);
  // False, writing nothing, once the report holds 31 blocks.
  bool AddReportBlock(const SReportBlock& aBlock);
  // Ends the report and appends the source description with one CNAME;
  // a text longer than 255 bytes is cut there.
  void EndWithSourceDescription(std::uint32_t auiSsrc, std::string_view aCname);

  std::span<const std::uint8_t> Bytes() const { return {mBuffer.data(), mSize}; }

 private:
  void EndReport();

  std::array<std::uint8_t, kCompoundCapacity> mBuffer{};
  std::size_t mSize = 0;
  int miBlocks = 0;
};

// One receiver report of a received compound: its reporter SSRC (read
// little-endian, as this engine's peers write it) and its blocks of 24
// bytes each, pointing into the datagram.
struct SReceivedReport {
  std::uint32_t muiReporterSsrc = 0;
  std::span<const std::uint8_t> mBlocks;

  std::size_t BlockCount() const { return mBlocks.size() / kReportBlockSize; }
  std::span<const std::uint8_t, kReportBlockSize> Block(std::size_t aIndex) const {
    return mBlocks.subspan(aIndex * kReportBlockSize).first<kReportBlockSize>();
  }
};

// The SSRC (bytes 0-3) and fraction lost (byte 4) of a report block.
std::uint32_t BlockSsrc(std::span<const std::uint8_t, kReportBlockSize> aBlock);
std::uint8_t BlockFractionLost(std::span<const std::uint8_t, kReportBlockSize> aBlock);
// Every field of a report block, for readers and tests.
SReportBlock ReadReportBlock(std::span<const std::uint8_t, kReportBlockSize> aBlock);

// Walks a received compound and hands each receiver report that holds at
// least one whole block to `aVisit`, in order. The walk ends at the end of
// the datagram, at a packet whose version is not 2, or at a header cut
// short; a report whose length runs past the datagram, or that has room for
// no block, is skipped. Returns the number of reports handed on.
int ReadReceiverReports(std::span<const std::uint8_t> aDatagram,
                        const std::function<void(const SReceivedReport&)>& aVisit);

}  // namespace avs::rtcp
