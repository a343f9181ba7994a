#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// The bytes of SOCKS5 (RFC 1928) with the user name and password method
// (RFC 1929). Multi-byte integers are big-endian; addresses are IPv4 (type
// 01: 4 bytes in network byte order) or names (type 03: a length byte and
// the name).
//
//   greeting        05, NMETHODS, methods (00; 02 too with a user)
//   method choice   05, METHOD
//   authentication  01, ULEN, user, PLEN, password
//   its answer      01, STATUS (00: accepted)
//   request         05, CMD, 00, ATYP, DST.ADDR, DST.PORT
//   reply           05, REP, 00, ATYP, BND.ADDR, BND.PORT
//   UDP datagram    00 00, FRAG, ATYP, DST.ADDR, DST.PORT, data
namespace avs::socks5 {

inline constexpr std::uint8_t kVersion = 0x05;
inline constexpr std::uint8_t kMethodNone = 0x00;
inline constexpr std::uint8_t kMethodUserPassword = 0x02;
inline constexpr std::uint8_t kAuthVersion = 0x01;
inline constexpr std::uint8_t kAuthAccepted = 0x00;
inline constexpr std::uint8_t kConnect = 0x01;
inline constexpr std::uint8_t kBind = 0x02;
inline constexpr std::uint8_t kUdpAssociate = 0x03;
inline constexpr std::uint8_t kAddressIPv4 = 0x01;
inline constexpr std::uint8_t kAddressName = 0x03;
inline constexpr std::uint8_t kSucceeded = 0x00;
// Longest user name, password and host name: their lengths are one byte.
inline constexpr std::size_t kMaxField = 255;
// A reply's head: VER, REP, RSV, ATYP.
inline constexpr std::size_t kReplyHeadLength = 4;

// The handshake's error codes (0: none).
inline constexpr int kErrorReply = 4;         // a reply that is not SOCKS5, or an unknown REP or address type
inline constexpr int kErrorUnreachable = 9;   // REP 3, 4 or 5
inline constexpr int kErrorNoProxy = 10;      // the proxy host is not dotted, or cannot be reached
inline constexpr int kErrorNotAllowed = 23;   // REP 2
inline constexpr int kErrorNotSocks5 = 24;    // the method choice is not SOCKS5

std::vector<std::uint8_t> Greeting(bool abWithUser);
// Nothing when the user or the password is longer than kMaxField.
std::optional<std::vector<std::uint8_t>> Authentication(std::string_view aUser,
                                                        std::string_view aPassword);
// The destination goes as an IPv4 address when it is a dotted one, as all
// zeros when it is empty (the address a datagram association will send from
// is not known), else as a name. Nothing for a name longer than kMaxField.
std::optional<std::vector<std::uint8_t>> Request(std::uint8_t aucCommand,
                                                 const std::string& astrDestination,
                                                 std::uint16_t ausPort);

// The error code of a reply's head (kReplyHeadLength bytes); 0 for success.
int ReplyError(std::span<const std::uint8_t> aHead);
// How many bytes follow a successful reply's head: the address and the
// port. `aucNameLength` is the first byte after the head, needed for names.
// Nothing for an address type other than IPv4 and names.
std::optional<std::size_t> ReplyAddressLength(std::uint8_t aucAddressType,
                                              std::uint8_t aucNameLength);
// BND.PORT from the bytes after the head.
std::uint16_t ReplyPort(std::span<const std::uint8_t> aAddressAndPort);

// A datagram for the proxy's relay, to an IPv4 address or a name.
std::vector<std::uint8_t> UdpDatagram(std::uint32_t auiAddress, std::uint16_t ausPort,
                                      std::span<const std::uint8_t> aData);
// Nothing for a name longer than kMaxField.
std::optional<std::vector<std::uint8_t>> UdpDatagram(std::string_view aName, std::uint16_t ausPort,
                                                     std::span<const std::uint8_t> aData);

struct SUdpHeader {
  std::uint8_t mucAddressType = 0;
  std::uint32_t muiAddress = 0;  // type 01, network byte order
  std::string mstrName;          // type 03
  std::uint16_t musPort = 0;
  std::size_t muiLength = 0;     // bytes before the data
};
// The header of a datagram from the proxy's relay. Nothing when it is cut
// short, is a fragment (FRAG not 0) or has another address type.
std::optional<SUdpHeader> ParseUdpHeader(std::span<const std::uint8_t> aDatagram);

}  // namespace avs::socks5
