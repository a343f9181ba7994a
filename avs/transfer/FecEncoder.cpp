/*
 * Builds and reads XOR forward-error-correction packets over at most 16 RTP media packets. Encode
 * leaves room for an RTP header and writes the FEC header, carrying the XOR of level 0's header
 * fields and its SN base. It then writes one block per level: protection length, mask, and the XOR
 * of the masked packets' bytes after the fixed header. ParseFecPayload and SerializeFecPayload
 * convert between that payload and an SFecLevelTable. AttachFecPacket parses a received FEC
 * packet, and Recover rebuilds the single missing packet one of its levels covers from the media
 * added with AddMediaPacket.
 */
#include "avs/transfer/FecEncoder.h"

#include <algorithm>
#include <cassert>
#include <cstring>

#include "avs/base/ByteOrder.h"
#include "avs/rtp/RtpFormat.h"
#include "avs/transfer/FecFormat.h"
#include "avs/transfer/SequenceNumber.h"

namespace avs {
namespace {

using namespace fec;

// Bits in one short mask word; both capacities are clamped to it, so every held packet can be
// named by a bit.
constexpr int kMaskBits = 16;

int LevelHeaderSize(bool abLongMasks) {
  return abLongMasks ? kLongLevelHeaderSize : kLevelHeaderSize;
}

// The header fields that level 0 protects, as they sit in an RTP header.
struct SRecoveredFields {
  std::uint8_t mucByte0 = 0;  // P, X and CC bits of RTP byte 0
  std::uint8_t mucByte1 = 0;  // M and PT
  std::uint32_t muiTimestamp = 0;

  // Keeps P, X and CC of byte 0 but not the version, all of byte 1, and the timestamp at byte 4;
  // callers pass packets of at least a fixed header.
  static SRecoveredFields Of(std::span<const std::uint8_t> aPacket) {
    return {static_cast<std::uint8_t>(aPacket[0] & (rtp::kPaddingBit | rtp::kExtensionBit |
                                                    rtp::kCsrcCountMask)),
            aPacket[1], LoadLittle<std::uint32_t>(&aPacket[4])};
  }
  void Xor(const SRecoveredFields& aOther) {
    mucByte0 ^= aOther.mucByte0;
    mucByte1 ^= aOther.mucByte1;
    muiTimestamp ^= aOther.muiTimestamp;
  }
  // To and from the FEC header's recovery fields. Writing clears L and E:
  // only short masks are built, and E is always 0.
  void WriteTo(std::uint8_t* apHeader) const {
    // PT moves to the recovery PT field and M to its own bit; byte 1 gets CC, X and P the same
    // way.
    apHeader[0] = static_cast<std::uint8_t>((mucByte1 & rtp::kPayloadTypeMask) << kPayloadTypeRecoveryShift |
                                            ((mucByte1 & rtp::kMarkerBit) != 0 ? kMarkerRecoveryBit : 0));
    apHeader[1] = static_cast<std::uint8_t>(
        (mucByte0 & rtp::kCsrcCountMask) << kCsrcCountRecoveryShift |
        ((mucByte0 & rtp::kExtensionBit) != 0 ? kExtensionRecoveryBit : 0) |
        ((mucByte0 & rtp::kPaddingBit) != 0 ? kPaddingRecoveryBit : 0));
    StoreLittle(apHeader + kTsRecoveryOffset, muiTimestamp);
  }
  static SRecoveredFields ReadFrom(const std::uint8_t* apHeader) {
    SRecoveredFields fields;
    fields.mucByte1 = static_cast<std::uint8_t>(apHeader[0] >> kPayloadTypeRecoveryShift |
                                                ((apHeader[0] & kMarkerRecoveryBit) != 0 ? rtp::kMarkerBit : 0));
    fields.mucByte0 = static_cast<std::uint8_t>(
        apHeader[1] >> kCsrcCountRecoveryShift |
        ((apHeader[1] & kExtensionRecoveryBit) != 0 ? rtp::kExtensionBit : 0) |
        ((apHeader[1] & kPaddingRecoveryBit) != 0 ? rtp::kPaddingBit : 0));
    fields.muiTimestamp = LoadLittle<std::uint32_t>(apHeader + kTsRecoveryOffset);
    return fields;
  }
};

// Any CSRC list, extension or padding lies in these protected bytes.
std::span<const std::uint8_t> Protected(std::span<const std::uint8_t> aPacket) {
  return aPacket.subspan(kRtpHeaderSize);
}

// XORs `aSource` into the front of `aTarget`, over the shorter of the two.
void XorInto(std::span<std::uint8_t> aTarget, std::span<const std::uint8_t> aSource) {
  const std::size_t count = std::min(aTarget.size(), aSource.size());
  // Bytes past the shorter span are left alone, which equals XOR with zeros: shorter packets count
  // as zero-padded.
  for (std::size_t k = 0; k < count; ++k) aTarget[k] ^= aSource[k];
}

bool MaskHas(std::uint16_t ausMask, int aiBit) { return (ausMask >> aiBit & 1) != 0; }

}  // namespace

// Walks level blocks after the fixed header, each a length and one or kLongMaskWords mask words
// followed by that many protected bytes. A payload ending exactly at a block boundary passes, and
// one with no blocks gives zero levels.
int ParseFecPayload(std::span<const std::uint8_t> aPayload, int aiMaxLevels,
                    SFecLevelTable* apTable) {
  if (aPayload.size() < static_cast<std::size_t>(kHeaderSize)) return kFecLevelOverrun;
  SFecLevelTable table;
  table.mHeader = aPayload.first(kHeaderSize);
  table.mbLongMasks = (aPayload[1] & kLongMaskBit) != 0;
  const std::size_t levelHeader = static_cast<std::size_t>(LevelHeaderSize(table.mbLongMasks));
  std::size_t offset = kHeaderSize;
  while (offset < aPayload.size()) {
    // max turns a negative limit into 0, so any block then fails; with a limit of 2 the third
    // block fails.
    if (table.mLevels.size() >= static_cast<std::size_t>(std::max(aiMaxLevels, 0))) {
      return kFecTooManyLevels;
    }
    if (aPayload.size() - offset < levelHeader) return kFecLevelOverrun;
    SFecLevel level;
    level.musProtectionLength = LoadLittle<std::uint16_t>(&aPayload[offset]);
    const int maskWords = table.mbLongMasks ? kLongMaskWords : 1;
    for (int word = 0; word < maskWords; ++word) {
      level.mMasks[static_cast<std::size_t>(word)] =
          LoadLittle<std::uint16_t>(&aPayload[offset + 2 + 2 * static_cast<std::size_t>(word)]);
    }
    offset += levelHeader;
    if (aPayload.size() - offset < level.musProtectionLength) return kFecLevelOverrun;
    level.mPayload = aPayload.subspan(offset, level.musProtectionLength);
    offset += level.musProtectionLength;
    table.mLevels.push_back(level);
  }
  *apTable = std::move(table);
  return static_cast<int>(apTable->mLevels.size());
}

int FecPayloadSize(const SFecLevelTable& aTable) {
  int size = kHeaderSize;
  for (const SFecLevel& level : aTable.mLevels) {
    size += LevelHeaderSize(aTable.mbLongMasks) + level.musProtectionLength;
  }
  return size;
}

// A -1 from the size checks writes nothing, but a -1 inside the loop leaves the output partly
// written.
int SerializeFecPayload(const SFecLevelTable& aTable, std::span<std::uint8_t> aOutput) {
  const int size = FecPayloadSize(aTable);
  if (aTable.mHeader.size() != static_cast<std::size_t>(kHeaderSize) ||
      static_cast<std::size_t>(size) > aOutput.size()) {
    return -1;
  }
  std::memcpy(aOutput.data(), aTable.mHeader.data(), kHeaderSize);
  std::size_t offset = kHeaderSize;
  for (const SFecLevel& level : aTable.mLevels) {
    // A table put together by hand may say more than its bytes hold.
    if (level.mPayload.size() != level.musProtectionLength) return -1;
    StoreLittle(&aOutput[offset], level.musProtectionLength);
    const int maskWords = aTable.mbLongMasks ? kLongMaskWords : 1;
    for (int word = 0; word < maskWords; ++word) {
      StoreLittle(&aOutput[offset + 2 + 2 * static_cast<std::size_t>(word)],
                  level.mMasks[static_cast<std::size_t>(word)]);
    }
    offset += static_cast<std::size_t>(LevelHeaderSize(aTable.mbLongMasks));
    if (!level.mPayload.empty()) {
      std::memcpy(&aOutput[offset], level.mPayload.data(), level.mPayload.size());
    }
    offset += level.mPayload.size();
  }
  return size;
}

// Both capacities are clamped to 0–16, and levels start at full capacity; the assert flags only
// media capacities over 16, and only in debug builds.
CFecEncoder::CFecEncoder(int aiLevelCapacity, int aiMediaCapacity)
    : miLevelCapacity(std::clamp(aiLevelCapacity, 0, kMaskBits)),
      miMediaCapacity(std::clamp(aiMediaCapacity, 0, kMaskBits)),
      miLevelCount(miLevelCapacity) {
  assert(aiMediaCapacity <= kMaskBits && "a mask word names at most 16 packets");
  mMedia.reserve(static_cast<std::size_t>(miMediaCapacity));
}

// Returns the new count, or 0 when full or shorter than a fixed header: with capacity 3, four adds
// give 1, 2, 3, 0.
int CFecEncoder::AddMediaPacket(std::span<const std::uint8_t> aPacket) {
  if (MediaCount() >= miMediaCapacity || aPacket.size() < static_cast<std::size_t>(kRtpHeaderSize)) {
    return 0;
  }
  mMedia.push_back(aPacket);
  return MediaCount();
}

void CFecEncoder::SetLevelCount(int aiCount) {
  miLevelCount = std::clamp(aiCount, 0, miLevelCapacity);
}

// Gives each level the longest protected part among the held packets its mask names. Levels end at
// miLevelCount, the end of aMasks or the first zero mask; mask 0b101 over packets with 100 and 60
// protected bytes gives 100.
bool CFecEncoder::LayOutLevels(bool abLongMasks, std::span<const std::uint16_t> aMasks,
                               std::vector<int>* apProtectionLengths) const {
  // Long masks would need a 48-bit mask per level; nothing builds them.
  if (abLongMasks) return false;
  apProtectionLengths->clear();
  for (std::size_t i = 0; i < aMasks.size() && i < static_cast<std::size_t>(miLevelCount); ++i) {
    if (aMasks[i] == 0) break;
    int longest = -1;
    for (int j = 0; j < MediaCount(); ++j) {
      if (MaskHas(aMasks[i], j)) {
        longest = std::max(longest, static_cast<int>(Protected(mMedia[static_cast<std::size_t>(j)]).size()));
      }
    }
    // A level over no listed packet protects nothing and has no header
    // fields to give.
    if (longest < 0 || longest > 0xFFFF) return false;
    apProtectionLengths->push_back(longest);
  }
  return !apProtectionLengths->empty();
}

// Example: levels of 100 and 60 bytes give kRtpHeaderSize + kHeaderSize + 2 × kLevelHeaderSize +
// 160.
int CFecEncoder::EncodedSize(bool abLongMasks, std::span<const std::uint16_t> aMasks) const {
  std::vector<int> lengths;
  if (!LayOutLevels(abLongMasks, aMasks, &lengths)) return -1;
  int size = kRtpHeaderSize + kHeaderSize;
  for (const int length : lengths) size += kLevelHeaderSize + length;
  return size;
}

int CFecEncoder::Encode(std::span<std::uint8_t> aOutput, bool abLongMasks,
                        std::span<const std::uint16_t> aMasks) const {
  const int size = EncodedSize(abLongMasks, aMasks);
  if (size < 0 || static_cast<std::size_t>(size) > aOutput.size()) return -1;
  std::vector<int> lengths;
  // Cannot fail: EncodedSize just laid out the same inputs.
  LayOutLevels(abLongMasks, aMasks, &lengths);

  std::uint8_t* const header = aOutput.data() + kRtpHeaderSize;
  // The header's recovery fields and SN base come from level 0's packets.
  SRecoveredFields recovery;
  std::uint16_t snBase = 0;
  bool first = true;
  for (int j = 0; j < MediaCount(); ++j) {
    if (!MaskHas(aMasks[0], j)) continue;
    const std::span<const std::uint8_t> packet = mMedia[static_cast<std::size_t>(j)];
    const SRecoveredFields fields = SRecoveredFields::Of(packet);
    const std::uint16_t sequence = LoadLittle<std::uint16_t>(&packet[2]);
    if (first) {
      recovery = fields;
      snBase = sequence;
      first = false;
    } else {
      recovery.Xor(fields);
      // snBase ends as OlderSequence over level 0's packets. Recover reads mask bit j as sequence
      // SN base + j, so encoding and recovery agree only when held packet j carries that sequence.
      snBase = OlderSequence(snBase, sequence);
    }
  }
  recovery.WriteTo(header);
  StoreLittle(header + kSnBaseOffset, snBase);

  std::size_t offset = kRtpHeaderSize + kHeaderSize;
  for (std::size_t i = 0; i < lengths.size(); ++i) {
    const auto length = static_cast<std::uint16_t>(lengths[i]);
    StoreLittle(&aOutput[offset], length);
    StoreLittle(&aOutput[offset + 2], aMasks[i]);
    offset += kLevelHeaderSize;
    const std::span<std::uint8_t> payload = aOutput.subspan(offset, length);
    // Zeroed first because the output may hold old bytes and shorter packets leave the tail
    // untouched.
    std::fill(payload.begin(), payload.end(), 0);
    for (int j = 0; j < MediaCount(); ++j) {
      if (MaskHas(aMasks[i], j)) XorInto(payload, Protected(mMedia[static_cast<std::size_t>(j)]));
    }
    offset += length;
  }
  return size;
}

// Clears the previous attachment first, so a failed attach leaves none and Recover returns 0.
bool CFecEncoder::AttachFecPacket(std::span<const std::uint8_t> aFecPacket) {
  mFecPacket = {};
  mFecLevels = SFecLevelTable();
  if (aFecPacket.size() < static_cast<std::size_t>(kRtpHeaderSize)) return false;
  SFecLevelTable levels;
  if (ParseFecPayload(aFecPacket.subspan(kRtpHeaderSize), miLevelCapacity, &levels) < 0) {
    return false;
  }
  mFecPacket = aFecPacket;
  mFecLevels = std::move(levels);
  return true;
}

// Linear search by the sequence at byte 2; the first match wins, and an empty span means not held.
std::span<const std::uint8_t> CFecEncoder::FindMedia(std::uint16_t ausSequence) const {
  for (const std::span<const std::uint8_t> packet : mMedia) {
    if (LoadLittle<std::uint16_t>(&packet[2]) == ausSequence) return packet;
  }
  return {};
}

// Returns the bytes written, the fixed header plus the level's full protection length, or 0 when
// nothing can be rebuilt.
int CFecEncoder::Recover(std::span<std::uint8_t> aOutput, int aiLevel) const {
  if (mFecPacket.empty() || mFecLevels.mbLongMasks || aiLevel < 0 ||
      aiLevel >= static_cast<int>(mFecLevels.mLevels.size())) {
    return 0;
  }
  const SFecLevel& level = mFecLevels.mLevels[static_cast<std::size_t>(aiLevel)];
  const std::size_t size = kRtpHeaderSize + static_cast<std::size_t>(level.musProtectionLength);
  if (aOutput.size() < size) return 0;
  const std::uint8_t* const header = mFecLevels.mHeader.data();
  const std::uint16_t snBase = LoadLittle<std::uint16_t>(header + kSnBaseOffset);
  const std::uint16_t mask = level.mMasks[0];

  // Mask bits stand for consecutive sequence numbers from SN base on, so
  // the bit positions give wrap-free distances between them.
  int missingBit = -1;
  std::vector<int> receivedBits;
  // Example: SN base 100, mask 0b1011, with 100 and 103 held and 101 missing, gives missingBit 1
  // and received bits 0 and 3; were 103 missing too, it returns 0.
  for (int j = 0; j < kMaskBits; ++j) {
    if (!MaskHas(mask, j)) continue;
    if (!FindMedia(static_cast<std::uint16_t>(snBase + j)).empty()) {
      receivedBits.push_back(j);
    } else if (missingBit >= 0) {
      return 0;  // two lost: one level cannot tell them apart
    } else {
      missingBit = j;
    }
  }
  // Every packet the level names is here, so there is nothing to rebuild.
  if (missingBit < 0) return 0;
  const auto sequence = static_cast<std::uint16_t>(snBase + missingBit);
  const auto media = [&](int aiBit) { return FindMedia(static_cast<std::uint16_t>(snBase + aiBit)); };

  SRecoveredFields fields;
  if (aiLevel == 0) {
    fields = SRecoveredFields::ReadFrom(header);
    for (const int bit : receivedBits) fields.Xor(SRecoveredFields::Of(media(bit)));
  } else {
    // Higher levels carry no header fields: a plain header, with the
    // timestamp interpolated from two packets that arrived.
    if (receivedBits.size() < 2) return 0;
    const std::span<const std::uint8_t> first = media(receivedBits[0]);
    const std::span<const std::uint8_t> second = media(receivedBits[1]);
    const std::uint32_t t1 = LoadLittle<std::uint32_t>(&first[4]);
    const std::uint32_t t2 = LoadLittle<std::uint32_t>(&second[4]);
    // Unsigned arithmetic: times 1000 at bit 0 and 4000 at bit 3 give step 1000, so bit 1 gets
    // 2000; with bits 1 and 2 received and bit 0 missing, the multiplier wraps to 2^32 − 1 and
    // yields t1 − step.
    const auto step = (t2 - t1) / static_cast<std::uint32_t>(receivedBits[1] - receivedBits[0]);
    // Only PT survives from the first packet; M, P, X and CC stay zero.
    fields.mucByte1 = first[1] & rtp::kPayloadTypeMask;
    fields.muiTimestamp = t1 + step * static_cast<std::uint32_t>(missingBit - receivedBits[0]);
  }
  aOutput[0] = rtp::kVersion2 | fields.mucByte0;
  aOutput[1] = fields.mucByte1;
  StoreLittle(&aOutput[2], sequence);
  StoreLittle(&aOutput[4], fields.muiTimestamp);
  std::memcpy(&aOutput[8], &mFecPacket[8], 4);  // the SSRC

  // Starts as the level's XOR and has each received packet's protected bytes XORed out, leaving
  // the lost one's, zero-padded to the protection length.
  const std::span<std::uint8_t> payload = aOutput.subspan(kRtpHeaderSize, level.musProtectionLength);
  std::copy(level.mPayload.begin(), level.mPayload.end(), payload.begin());
  for (const int bit : receivedBits) XorInto(payload, Protected(media(bit)));
  return static_cast<int>(size);
}

}  // namespace avs
