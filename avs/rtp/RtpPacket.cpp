/*
 * Holds one RTP packet as a byte buffer, header then payload, with the payload length kept apart
 * from the buffer size. Received datagrams are copied in by Parse or written in place and
 * confirmed by SetReceivedLength; both end in AcceptReceived, which checks the declared header
 * against the bytes present. Setters that lengthen the header reserve room before writing.
 */
#include "avs/rtp/RtpPacket.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "avs/base/ByteOrder.h"
#include "avs/rtp/RtpFormat.h"

namespace avs {
namespace {

using namespace rtp;

constexpr int kSequenceOffset = 2;
constexpr int kTimestampOffset = 4;
constexpr int kSsrcOffset = 8;
// The extension length is a 16-bit field, so the largest header is 12 + 60 + 4 + 65535 = 65611
// bytes.
constexpr int kMaxExtensionLength = std::numeric_limits<std::uint16_t>::max();
// A header can never be longer than this (15 CSRCs and the largest extension).
constexpr int kMaxHeaderLength =
    kFixedHeaderSize + kMaxCsrcCount * kCsrcSize + kExtensionHeaderSize + kMaxExtensionLength;

void SetBit(std::uint8_t& aucByte, std::uint8_t aucBit, bool abSet) {
  aucByte = static_cast<std::uint8_t>(abSet ? aucByte | aucBit : aucByte & ~aucBit);
}

}  // namespace

// A negative capacity counts as 0; the zeroed buffer gets the version bits, and the payload length
// starts equal to the capacity.
CRtpPacket::CRtpPacket(int aiPayloadCapacity)
    : mData(static_cast<std::size_t>(kFixedHeaderSize + std::max(aiPayloadCapacity, 0)), 0),
      miPayloadLength(std::max(aiPayloadCapacity, 0)) {
  mData[0] = kVersion2;
}

CRtpPacket::CRtpPacket(const CRtpPacket& aOther)
    : mData(aOther.mData), miPayloadLength(aOther.miPayloadLength) {}

// Copies only the other packet's Size() bytes and reallocates only when this buffer is smaller, so
// a larger buffer keeps its room.
CRtpPacket& CRtpPacket::operator=(const CRtpPacket& aOther) {
  if (this == &aOther) return *this;
  const int size = aOther.Size();
  if (mData.size() < static_cast<std::size_t>(size)) mData.assign(static_cast<std::size_t>(size), 0);
  std::memcpy(mData.data(), aOther.mData.data(), static_cast<std::size_t>(size));
  miPayloadLength = aOther.miPayloadLength;
  return *this;
}

bool CRtpPacket::Parse(std::span<const std::uint8_t> aDatagram) {
  // Datagrams over INT_MAX / 2 bytes go through AcceptReceived(0), which fails the 12-byte minimum
  // and resets the header.
  if (aDatagram.size() > static_cast<std::size_t>(std::numeric_limits<int>::max() / 2)) {
    return AcceptReceived(0);
  }
  const int length = static_cast<int>(aDatagram.size());
  // At least 12 bytes are reserved, so the header can be reset even after a short datagram.
  Reserve(std::max(length, kFixedHeaderSize));
  if (length > 0) std::memcpy(mData.data(), aDatagram.data(), aDatagram.size());
  return AcceptReceived(length);
}

// A length outside 0 to Capacity() becomes 0, which always fails.
bool CRtpPacket::SetReceivedLength(int aiLength) {
  if (aiLength < 0 || aiLength > Capacity()) return AcceptReceived(0);
  return AcceptReceived(aiLength);
}

// Example: byte 0 = 0x92 (version 2, X, CC = 2) makes the header 20 bytes and needs 24 to read the
// extension length at bytes 22-23; a length of 8 gives a 32-byte header, and 40 received bytes
// leave an 8-byte payload.
bool CRtpPacket::AcceptReceived(int aiLength) {
  // Walk the header as declared, checking each part against the bytes that
  // actually arrived before reading it.
  int header = kFixedHeaderSize;
  bool ok = aiLength >= header;
  if (ok) {
    header += (mData[0] & kCsrcCountMask) * kCsrcSize;
    ok = aiLength >= header;
  }
  if (ok && (mData[0] & kExtensionBit) != 0) {
    ok = aiLength >= header + kExtensionHeaderSize;
    if (ok) {
      header += kExtensionHeaderSize + LoadLittle<std::uint16_t>(&mData[header + 2]);
      ok = aiLength >= header;
    }
  }
  if (!ok) {
    // Nothing of the bad datagram stays readable as a header.
    std::fill(mData.begin(), mData.begin() + kFixedHeaderSize, 0);
    mData[0] = kVersion2;
    miPayloadLength = 0;
    return false;
  }
  miPayloadLength = aiLength - header;
  return true;
}

int CRtpPacket::ExtensionHeaderOffset() const { return kFixedHeaderSize + CsrcCount() * kCsrcSize; }

int CRtpPacket::HeaderLength() const {
  int header = ExtensionHeaderOffset();
  if (Extension()) header += kExtensionHeaderSize + ExtensionLength();
  return header;
}

void CRtpPacket::Reserve(int aiSize) {
  if (aiSize > Capacity()) mData.resize(static_cast<std::size_t>(aiSize), 0);
}

bool CRtpPacket::SetPayloadLength(int aiLength) {
  // The upper bound keeps HeaderLength() + aiLength within int for any header this class can hold.
  if (aiLength < 0 || aiLength > std::numeric_limits<int>::max() - kMaxHeaderLength) return false;
  Reserve(HeaderLength() + aiLength);
  miPayloadLength = aiLength;
  return true;
}

bool CRtpPacket::Padding() const { return (mData[0] & kPaddingBit) != 0; }
void CRtpPacket::SetPadding(bool abSet) { SetBit(mData[0], kPaddingBit, abSet); }

bool CRtpPacket::Extension() const { return (mData[0] & kExtensionBit) != 0; }
void CRtpPacket::SetExtension(bool abSet) {
  if (abSet) Reserve(ExtensionHeaderOffset() + kExtensionHeaderSize);
  SetBit(mData[0], kExtensionBit, abSet);
  KeepPayloadInside();
}

int CRtpPacket::CsrcCount() const { return mData[0] & kCsrcCountMask; }

bool CRtpPacket::Marker() const { return (mData[1] & kMarkerBit) != 0; }
void CRtpPacket::SetMarker(bool abSet) { SetBit(mData[1], kMarkerBit, abSet); }

std::uint8_t CRtpPacket::PayloadType() const { return mData[1] & kPayloadTypeMask; }
void CRtpPacket::SetPayloadType(std::uint8_t aucPayloadType) {
  // The marker bit is kept; a payload type above 127 loses its top bit.
  mData[1] = static_cast<std::uint8_t>((mData[1] & kMarkerBit) | (aucPayloadType & kPayloadTypeMask));
}

std::uint16_t CRtpPacket::SequenceNumber() const {
  return LoadLittle<std::uint16_t>(&mData[kSequenceOffset]);
}
void CRtpPacket::SetSequenceNumber(std::uint16_t ausSequence) {
  StoreLittle(&mData[kSequenceOffset], ausSequence);
}

std::uint32_t CRtpPacket::Timestamp() const {
  return LoadLittle<std::uint32_t>(&mData[kTimestampOffset]);
}
void CRtpPacket::SetTimestamp(std::uint32_t auiTimestamp) {
  StoreLittle(&mData[kTimestampOffset], auiTimestamp);
}

std::uint32_t CRtpPacket::Ssrc() const { return LoadLittle<std::uint32_t>(&mData[kSsrcOffset]); }
void CRtpPacket::SetSsrc(std::uint32_t auiSsrc) { StoreLittle(&mData[kSsrcOffset], auiSsrc); }

std::int16_t CRtpPacket::ExtensionProfile() const {
  const int offset = ExtensionHeaderOffset();
  if (offset + kExtensionHeaderSize > Capacity()) return 0;
  // Read as signed, so profiles of 0x8000 and up come back negative; a buffer too short for the
  // extension header reads as 0.
  return static_cast<std::int16_t>(LoadLittle<std::uint16_t>(&mData[offset]));
}

void CRtpPacket::SetExtensionProfile(std::uint16_t ausProfile) {
  const int offset = ExtensionHeaderOffset();
  Reserve(offset + kExtensionHeaderSize);
  StoreLittle(&mData[offset], ausProfile);
  // The extension length becomes 0, so the header ends right after these 4 bytes.
  StoreLittle(&mData[offset + 2], std::uint16_t{0});
  KeepPayloadInside();
}

std::uint16_t CRtpPacket::ExtensionLength() const {
  const int offset = ExtensionHeaderOffset();
  if (offset + kExtensionHeaderSize > Capacity()) return 0;
  return LoadLittle<std::uint16_t>(&mData[offset + 2]);
}

void CRtpPacket::SetExtensionLength(std::uint16_t ausLength) {
  const int offset = ExtensionHeaderOffset();
  Reserve(offset + kExtensionHeaderSize);
  StoreLittle(&mData[offset + 2], ausLength);
  KeepPayloadInside();
}

bool CRtpPacket::SetExtensionData(std::span<const std::uint8_t> aData) {
  // Data over 65535 bytes is refused because its length must fit the 16-bit field.
  if (aData.size() > static_cast<std::size_t>(kMaxExtensionLength)) return false;
  const int offset = ExtensionHeaderOffset();
  const int length = static_cast<int>(aData.size());
  Reserve(offset + kExtensionHeaderSize + length);
  StoreLittle(&mData[offset + 2], static_cast<std::uint16_t>(length));
  if (length > 0) std::memcpy(&mData[offset + kExtensionHeaderSize], aData.data(), aData.size());
  KeepPayloadInside();
  return true;
}

std::uint32_t CRtpPacket::Csrc(int aiIndex) const {
  if (aiIndex < 0 || aiIndex >= CsrcCount()) return 0;
  return LoadLittle<std::uint32_t>(&mData[kFixedHeaderSize + aiIndex * kCsrcSize]);
}

bool CRtpPacket::SetCsrc(int aiIndex, std::uint32_t auiCsrc) {
  if (aiIndex < 0 || aiIndex >= kMaxCsrcCount) return false;
  const int count = CsrcCount();
  // Example: with CC = 0, index 2 moves extension and payload 12 bytes up, zeroes bytes 12-23 and
  // sets CC to 3 before CSRC 2 is stored.
  if (aiIndex >= count) {
    const int listEnd = ExtensionHeaderOffset();
    const int shift = (aiIndex + 1 - count) * kCsrcSize;
    const int tail = Size() - listEnd;  // extension and payload
    Reserve(Size() + shift);
    std::memmove(&mData[listEnd + shift], &mData[listEnd], static_cast<std::size_t>(tail));
    std::memset(&mData[listEnd], 0, static_cast<std::size_t>(shift));
    // CC changes only after the move, since listEnd and tail were taken from the old count.
    mData[0] = static_cast<std::uint8_t>((mData[0] & ~kCsrcCountMask) | (aiIndex + 1));
  }
  StoreLittle(&mData[kFixedHeaderSize + aiIndex * kCsrcSize], auiCsrc);
  return true;
}

}  // namespace avs
