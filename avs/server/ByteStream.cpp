/*
 * Implements the control-packet cursor: every field, simple or composite, goes through
 * TakeForWrite or TakeForRead, which check the bytes left and latch the failure flag. Value turns
 * a fixed-width integer into little-endian bytes or back; the 64-bit U32, Identifier, Text and
 * Bytes are built on it or on the take functions.
 */
#include "avs/server/ByteStream.h"

#include <cstring>

#include "avs/base/ByteOrder.h"

namespace avs {

CByteStream::CByteStream(std::span<std::uint8_t> aBuffer)
    : mpWrite(aBuffer.data()), muiSize(aBuffer.size()) {}

CByteStream::CByteStream(std::span<const std::uint8_t> aBytes)
    : mpRead(aBytes.data()), muiSize(aBytes.size()) {}

std::uint8_t* CByteStream::TakeForWrite(std::size_t auiCount) {
  // Comparing with the bytes left, rather than adding count to position, keeps the check from
  // overflowing; position never passes size.
  if (mbFailed || auiCount > muiSize - muiPosition) {
    mbFailed = true;
    return nullptr;
  }
  std::uint8_t* at = mpWrite + muiPosition;
  muiPosition += auiCount;
  return at;
}

const std::uint8_t* CByteStream::TakeForRead(std::size_t auiCount) {
  if (mbFailed || auiCount > muiSize - muiPosition) {
    mbFailed = true;
    return nullptr;
  }
  const std::uint8_t* at = mpRead + muiPosition;
  muiPosition += auiCount;
  return at;
}

template <typename T>
void CByteStream::Value(T* apValue) {
  if (IsWriting()) {
    if (std::uint8_t* at = TakeForWrite(sizeof(T))) StoreLittle(at, *apValue);
  } else if (const std::uint8_t* at = TakeForRead(sizeof(T))) {
    *apValue = LoadLittle<T>(at);
  }
}

void CByteStream::U8(std::uint8_t* apValue) { Value(apValue); }
void CByteStream::U16(std::uint16_t* apValue) { Value(apValue); }
void CByteStream::U32(std::uint32_t* apValue) { Value(apValue); }
void CByteStream::U64(std::uint64_t* apValue) { Value(apValue); }

void CByteStream::U32(std::uint64_t* apValue) {
  std::uint32_t low = static_cast<std::uint32_t>(*apValue);
  Value(&low);
  // Reading replaces only the low half: 7 read into 0x100000005 gives 0x100000007.
  if (!IsWriting() && !mbFailed) *apValue = (*apValue & 0xFFFFFFFF00000000ull) | low;
}

void CByteStream::Identifier(SIdentifier* apValue) {
  U32(&apValue->muiData1);
  U16(&apValue->musData2);
  U16(&apValue->musData3);
  // 4 + 2 + 2 + 8 = 16 bytes.
  Bytes(apValue->mData4, sizeof(apValue->mData4), sizeof(apValue->mData4));
}

void CByteStream::Text(char* apText, std::size_t auiCapacity) {
  if (mbFailed) return;
  if (IsWriting()) {
    const std::size_t length = strnlen(apText, auiCapacity);
    // Both checks come before the count is written, so a failed text leaves nothing behind;
    // capacity 8 and "abc" writes count 3 then 3 bytes, 5 in all.
    if (length >= auiCapacity || 2 + length > muiSize - muiPosition) {
      mbFailed = true;
      return;
    }
    std::uint16_t count = static_cast<std::uint16_t>(length);
    U16(&count);
    std::memcpy(TakeForWrite(length), apText, length);
    return;
  }
  std::uint16_t length = 0;
  U16(&length);
  if (mbFailed) return;
  // Capacity must leave room for the terminator, so a length equal to capacity fails.
  if (length >= auiCapacity) {
    mbFailed = true;
    return;
  }
  if (const std::uint8_t* at = TakeForRead(length)) {
    std::memcpy(apText, at, length);
    apText[length] = '\0';
  }
}

void CByteStream::Bytes(std::uint8_t* apBytes, std::size_t auiLength, std::size_t auiCapacity) {
  if (auiLength > auiCapacity) {
    mbFailed = true;
    return;
  }
  if (IsWriting()) {
    if (std::uint8_t* at = TakeForWrite(auiLength)) std::memcpy(at, apBytes, auiLength);
  } else if (const std::uint8_t* at = TakeForRead(auiLength)) {
    std::memcpy(apBytes, at, auiLength);
  }
}

}  // namespace avs
