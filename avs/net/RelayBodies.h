#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

// The plain bodies of the relay frames (RelayFrameCodec.h). Integers are
// little-endian; an address field is 8 bytes: an IPv4 address in network
// byte order, then 4 zero bytes.
//
//   registration            01 00, address field, uint16 0          (12)
//   registration answer     any byte, 01 for success, address field
//                           (the public address), uint16 public port  (12)
//   stream connect          01 01, address field, uint16 port        (12)
//   stream connect by name  01 01, 8 zero bytes, uint16 port,
//                           uint16 m, m name bytes                    (14 + m)
//   stream connect answer   any byte, 01 for success, anything         (2+)
//   datagram                03, address field, uint16 port,
//                           uint16 n, n data bytes                    (13 + n)
//   datagram by name        06, 8 zero bytes, uint16 port, uint16 m,
//                           m name bytes, uint16 n, n data bytes      (15 + m + n)
//   datagram from the relay any byte, address field (the source),
//                           uint16 port, uint16 n, n data bytes       (13 + n)
namespace avs::relay {

std::vector<std::uint8_t> RegistrationBody(std::uint32_t auiAddress);
std::vector<std::uint8_t> StreamConnectBody(std::uint32_t auiAddress, std::uint16_t ausPort);
// Nothing when the name does not fit a frame.
std::optional<std::vector<std::uint8_t>> StreamConnectByNameBody(std::string_view aName,
                                                                  std::uint16_t ausPort);
// Nothing when the data do not fit a frame.
std::optional<std::vector<std::uint8_t>> DatagramBody(std::uint32_t auiAddress,
                                                       std::uint16_t ausPort,
                                                       std::span<const std::uint8_t> aData);
std::optional<std::vector<std::uint8_t>> DatagramByNameBody(std::string_view aName,
                                                             std::uint16_t ausPort,
                                                             std::span<const std::uint8_t> aData);

struct SAddressAndPort {
  std::uint32_t muiAddress = 0;  // network byte order
  std::uint16_t musPort = 0;
};
// The public address and port of a successful answer; nothing for a
// refusal or a body too short.
std::optional<SAddressAndPort> ParseRegistrationAnswer(std::span<const std::uint8_t> aBody);
// Whether the relay connected the stream.
bool IsStreamConnected(std::span<const std::uint8_t> aBody);

struct SRelayDatagram {
  SAddressAndPort mSource;
  std::span<const std::uint8_t> mData;  // inside the body parsed
};
// Nothing when the body is shorter than its header or its data length says.
std::optional<SRelayDatagram> ParseDatagram(std::span<const std::uint8_t> aBody);

}  // namespace avs::relay
