#pragma once

#include <openssl/blowfish.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

// The room frame as the fake room server speaks it, written from the wire
// description with OpenSSL's Blowfish and its own byte helpers, so that a
// mistake in the kernel's codec is not mirrored here.
//
//   offset  size  field (little-endian)
//   0       3     head 01 02 03
//   3       2     n: cipher length, a multiple of 8
//   5       1     flag (1 from the client)
//   6       2     sequence number
//   8       n     cipher: uint16 body length, body, zero padding; Blowfish ECB
//   8+n     3     tail 04 05 06
//   11+n    2     n again
namespace testbed {

using Bytes = std::vector<std::uint8_t>;

inline constexpr std::size_t kRoomFrameOverhead = 13;
// The peers never send a cipher longer than this.
inline constexpr std::size_t kRoomMaxCipherLength = 2560;

void PutLe16(Bytes& aOut, std::uint16_t ausValue);
std::uint16_t GetLe16(const std::uint8_t* apBytes);
std::uint32_t GetLe32(const std::uint8_t* apBytes);
void SetLe32(std::uint8_t* apBytes, std::uint32_t auiValue);

// One room frame taken off a byte stream.
struct RoomFrame {
  std::uint8_t mucFlag = 0;
  std::uint16_t musSequence = 0;
  Bytes mBody;
  std::size_t muiFrameLength = 0;
};

class RoomFrameCodec {
 public:
  // Keyed with the room protocol's eight-character key. Frames with a
  // longer cipher than `auiMaxCipherLength` are broken (the media relay
  // speaks the same frame with bodies up to 65520 bytes).
  explicit RoomFrameCodec(std::size_t auiMaxCipherLength = kRoomMaxCipherLength);

  Bytes Encipher(std::span<const std::uint8_t> aBody) const;
  std::optional<Bytes> Decipher(std::span<const std::uint8_t> aCipher) const;

  Bytes BuildFrame(std::span<const std::uint8_t> aBody, std::uint16_t ausSequence,
                   std::uint8_t aucFlag = 1) const;

  enum class Parse { kFrame, kIncomplete, kBroken };
  // Looks at the frame at the front of `aData`. kBroken leaves a reason in
  // `apError`.
  Parse ParseFrame(std::span<const std::uint8_t> aData, RoomFrame* apFrame,
                   std::string* apError) const;

 private:
  BF_KEY mKey;
  std::size_t muiMaxCipherLength;
};

}  // namespace testbed
