/*
 * Each Serialize overload asks Take for its width and puts the bytes together little-endian, low
 * byte first. A short buffer or an earlier failure returns false and leaves the value unchanged.
 */
#include "illegalword/StandardSerialize.h"

namespace kwc {

bool CStandardSerialize::Serialize(std::uint8_t& aValue) {
  const auto bytes = Take(1);
  if (bytes.empty()) return false;
  aValue = bytes[0];
  return true;
}

bool CStandardSerialize::Serialize(std::uint16_t& aValue) {
  const auto bytes = Take(2);
  if (bytes.empty()) return false;
  aValue = static_cast<std::uint16_t>(bytes[0] | (bytes[1] << 8));
  return true;
}

bool CStandardSerialize::Serialize(std::int32_t& aValue) {
  const auto bytes = Take(4);
  if (bytes.empty()) return false;
  const std::uint32_t raw =
      static_cast<std::uint32_t>(bytes[0]) | (static_cast<std::uint32_t>(bytes[1]) << 8) |
      (static_cast<std::uint32_t>(bytes[2]) << 16) | (static_cast<std::uint32_t>(bytes[3]) << 24);
  // Bytes FF FF FF FF give -1.
  aValue = static_cast<std::int32_t>(raw);
  return true;
}

std::span<const std::uint8_t> CStandardSerialize::Take(std::size_t aiLength) {
  // A zero length succeeds and returns an empty span without setting the failure, so an empty
  // result means failure only when Failed() says so.
  if (mbFailed || aiLength > Remaining()) {
    mbFailed = true;
    return {};
  }
  const auto bytes = mBuffer.subspan(miPos, aiLength);
  miPos += aiLength;
  return bytes;
}

}  // namespace kwc
