#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// The push protocol as the fake push server speaks it, written from the wire
// description with its own big-endian helpers, so that a mistake in the
// kernel's frame codec or push records is not mirrored here.
//
// Frame:
//   offset  size  field
//   0       1     head 03
//   1       2     total = payload length + 6, big-endian
//   3       2     0
//   5       n     payload: one push record
//   5+n     1     tail 07
//
// Record head (every integer big-endian):
//   0  u16 command   2  u32 reserved   6  u32 seconds since 1970
namespace testbed {

using Bytes = std::vector<std::uint8_t>;

inline constexpr std::size_t kPushFrameOverhead = 6;

void PutBe16(Bytes& aOut, std::uint16_t ausValue);
void PutBe32(Bytes& aOut, std::uint32_t auiValue);
void PutBe64(Bytes& aOut, std::uint64_t auiValue);
std::uint16_t GetBe16(const std::uint8_t* apBytes);
std::uint32_t GetBe32(const std::uint8_t* apBytes);
std::uint64_t GetBe64(const std::uint8_t* apBytes);

Bytes BuildPushFrame(std::span<const std::uint8_t> aPayload);

enum class PushParse { kFrame, kIncomplete, kBroken };
// Looks at the frame at the front of `aData`: on kFrame the payload and the
// frame's length; kBroken leaves a reason in `apError`.
PushParse ParsePushFrame(std::span<const std::uint8_t> aData, Bytes* apPayload,
                         std::size_t* apFrameLength, std::string* apError);

// Login answer (0x8001): head, u16 result, u8 0, u16 payload length, payload.
Bytes BuildLoginAck(std::uint16_t ausResult, std::span<const std::uint8_t> aPayload = {});
// Push message (0x0002): head, u8 encoding, u16 text length, text.
Bytes BuildPushMessage(std::uint8_t aucEncoding, std::string_view aText);
// The redirect payload: the IPv4 address's four bytes in network order, then
// the port little-endian.
Bytes BuildRedirectPayload(std::string_view aIp, std::uint16_t ausPort);

// The login the client sends (0x0001), 40 bytes.
struct PushLogin {
  std::uint16_t musCommand = 0;
  std::uint32_t muiReserved = 0;
  std::uint32_t muiTime = 0;
  std::uint64_t muiUserId = 0;
  std::uint16_t musClientType = 0;
  std::uint32_t muiWord = 0;
  std::array<std::uint8_t, 16> mBlock{};
};
inline constexpr std::size_t kPushLoginBytes = 40;
// Nullopt unless the payload is exactly one login.
std::optional<PushLogin> ParsePushLogin(std::span<const std::uint8_t> aPayload);

}  // namespace testbed
