#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace avs {

// The one cursor that writes and reads the media-server control packets.
// A stream is made for one direction, and each record's body moves its
// fields through the same calls in both: writing takes the value at the
// pointer, reading stores into it. Multi-byte values are little-endian,
// fields follow one another without padding.
//
// A field that does not fit in the bytes left fails the stream: the
// position stays before it and every later field is skipped, so a record's
// body can be run to its end and the result checked once (Failed). Fields
// moved before the failure keep what they got.
class CByteStream {
 public:
  // The Windows-style identifier layout: 16 bytes on the wire.
  struct SIdentifier {
    std::uint32_t muiData1 = 0;
    std::uint16_t musData2 = 0;
    std::uint16_t musData3 = 0;
    std::uint8_t mData4[8] = {};
  };

  // A stream that writes into `aBuffer`, which must outlive it.
  explicit CByteStream(std::span<std::uint8_t> aBuffer);
  // A stream that reads `aBytes`, which must outlive it.
  explicit CByteStream(std::span<const std::uint8_t> aBytes);

  bool IsWriting() const { return mpWrite != nullptr; }
  bool Failed() const { return mbFailed; }
  // Bytes written or read so far.
  std::size_t Position() const { return muiPosition; }

  void U8(std::uint8_t* apValue);
  void U16(std::uint16_t* apValue);
  void U32(std::uint32_t* apValue);
  void U64(std::uint64_t* apValue);
  // Four bytes for a 64-bit field: only its low half moves.
  void U32(std::uint64_t* apValue);
  void Identifier(SIdentifier* apValue);
  // A counted text: uint16 L, then L bytes without a terminator. Writing
  // needs L < `auiCapacity`; reading needs the same (one byte is left for
  // the terminator it appends) and moves past the count even when the text
  // itself does not fit.
  void Text(char* apText, std::size_t auiCapacity);
  // `auiLength` raw bytes; `auiLength` must not exceed `auiCapacity`.
  void Bytes(std::uint8_t* apBytes, std::size_t auiLength, std::size_t auiCapacity);

  // Runs `aBody` over trailing fields that a packet may leave out: a field
  // of it that does not fit ends the body there without failing the stream.
  template <typename Body>
  void Optional(Body&& aBody) {
    if (mbFailed) return;
    aBody();
    mbFailed = false;
  }

 private:
  // The `auiCount` bytes at the position, moving past them; null (and the
  // stream failed) when fewer are left.
  std::uint8_t* TakeForWrite(std::size_t auiCount);
  const std::uint8_t* TakeForRead(std::size_t auiCount);
  template <typename T>
  void Value(T* apValue);

  std::uint8_t* mpWrite = nullptr;
  const std::uint8_t* mpRead = nullptr;
  std::size_t muiSize = 0;
  std::size_t muiPosition = 0;
  bool mbFailed = false;
};

}  // namespace avs
