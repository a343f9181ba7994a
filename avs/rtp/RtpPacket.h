#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace avs {

// One RTP packet of the engine (layout in avs/rtp/RtpFormat.h) in a buffer
// that grows as needed: the header, then `PayloadLength()` bytes of
// payload. The packet only builds and reads; sequencing and timing belong
// to the channels.
//
// The buffer always holds the whole header and payload: every setter that
// lengthens the header (X, CC, the extension length) grows the buffer to
// keep the payload inside it. A packet read from the wire is accepted only
// when the header it declares fits in the bytes received.
class CRtpPacket {
 public:
  // A zeroed packet with room for `aiPayloadCapacity` payload bytes behind
  // a 12-byte header; version 2, payload length `aiPayloadCapacity`.
  explicit CRtpPacket(int aiPayloadCapacity = 0);
  // Copying keeps a buffer that is large enough. Assigning replaces a
  // smaller one by one just large enough for the source's packet, so that
  // the rings that keep packets hold their bytes rather than room for the
  // largest datagram in every slot; constructing copies the source's whole
  // buffer.
  CRtpPacket(const CRtpPacket& aOther);
  CRtpPacket& operator=(const CRtpPacket& aOther);
  CRtpPacket(CRtpPacket&&) noexcept = default;
  CRtpPacket& operator=(CRtpPacket&&) noexcept = default;

  // --- Reading a datagram ---
  // Copies `aDatagram` in (growing the buffer when needed) and sets the
  // payload length to what follows the header. False when the datagram is
  // shorter than the header it declares (less than 12 bytes, a CSRC list or
  // an extension that runs past its end); the packet is then left as a bare
  // 12-byte header with no payload.
  bool Parse(std::span<const std::uint8_t> aDatagram);
  // Receiving in place: up to `Capacity()` bytes written at `Buffer()`,
  // then `SetReceivedLength` with the count, which checks them as `Parse`
  // does.
  std::uint8_t* Buffer() { return mData.data(); }
  int Capacity() const { return static_cast<int>(mData.size()); }
  bool SetReceivedLength(int aiLength);

  // --- The whole packet ---
  const std::uint8_t* Data() const { return mData.data(); }
  // Header length + payload length: the bytes to send.
  int Size() const { return HeaderLength() + miPayloadLength; }
  // 12 + 4·CC, plus 4 + the extension length when X is set.
  int HeaderLength() const;
  int PayloadLength() const { return miPayloadLength; }
  // Grows the buffer when the payload would not fit. False only for a
  // negative or impossibly large length.
  bool SetPayloadLength(int aiLength);
  std::uint8_t* Payload() { return mData.data() + HeaderLength(); }
  const std::uint8_t* Payload() const { return mData.data() + HeaderLength(); }

  // --- Fixed header ---
  int Version() const { return mData[0] >> 6; }
  bool Padding() const;
  void SetPadding(bool abSet);
  bool Extension() const;
  // Only the flag: the extension header is whatever the 4 bytes after the
  // CSRC list hold (set the profile to write it).
  void SetExtension(bool abSet);
  int CsrcCount() const;
  bool Marker() const;
  void SetMarker(bool abSet);
  std::uint8_t PayloadType() const;
  // Keeps the marker bit.
  void SetPayloadType(std::uint8_t aucPayloadType);
  std::uint16_t SequenceNumber() const;
  void SetSequenceNumber(std::uint16_t ausSequence);
  std::uint32_t Timestamp() const;
  void SetTimestamp(std::uint32_t auiTimestamp);
  std::uint32_t Ssrc() const;
  void SetSsrc(std::uint32_t auiSsrc);

  // --- Extension header (none of these sets X) ---
  std::int16_t ExtensionProfile() const;
  // Also writes an extension length of 0.
  void SetExtensionProfile(std::uint16_t ausProfile);
  // In bytes, not 32-bit words.
  std::uint16_t ExtensionLength() const;
  void SetExtensionLength(std::uint16_t ausLength);
  // Writes the length and copies the data behind the extension header.
  // False when the data is longer than 65535 bytes.
  bool SetExtensionData(std::span<const std::uint8_t> aData);

  // --- CSRC list ---
  // Entry `aiIndex`, or 0 when it is not below the count.
  std::uint32_t Csrc(int aiIndex) const;
  // Writes entry `aiIndex` (0 to 14). An index at or past the count raises
  // the count to index + 1: what followed the list (extension and payload)
  // moves behind the longer list, and the new entries before it are zero.
  bool SetCsrc(int aiIndex, std::uint32_t auiCsrc);

 private:
  int ExtensionHeaderOffset() const;
  // Grows the buffer (zero-filled) to at least `aiSize` bytes.
  void Reserve(int aiSize);
  // After the header changed length: keep the payload inside the buffer.
  void KeepPayloadInside() { Reserve(HeaderLength() + miPayloadLength); }
  // Validates a datagram of `aiLength` bytes at the start of the buffer.
  bool AcceptReceived(int aiLength);

  std::vector<std::uint8_t> mData;  // its size is the capacity
  int miPayloadLength = 0;
};

}  // namespace avs
