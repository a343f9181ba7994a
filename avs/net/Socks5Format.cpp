/*
 * Builds and reads the SOCKS5 byte layouts with a CWireWriter or CWireReader, so callers send and
 * parse whole messages without handling offsets themselves. Builders return nothing rather than a
 * message whose one-byte length field would overflow. A reply is read in steps: ReplyError checks
 * the fixed head, ReplyAddressLength says how many more bytes to read, and ReplyPort takes the
 * last two of them.
 */
#include "avs/net/Socks5Format.h"

#include "avs/net/NetAddress.h"
#include "avs/net/WireCursor.h"

namespace avs::socks5 {
namespace {

constexpr std::uint8_t kReserved = 0x00;
constexpr std::uint8_t kNoFragment = 0x00;
constexpr std::uint8_t kRepNotAllowed = 0x02;
constexpr std::uint8_t kRepNetworkUnreachable = 0x03;
constexpr std::uint8_t kRepHostUnreachable = 0x04;
constexpr std::uint8_t kRepRefused = 0x05;
constexpr std::size_t kIPv4Length = 4;
constexpr std::size_t kPortLength = 2;

// Writes a one-byte length and then the text; callers check kMaxField first, because the cast
// would turn a 256-byte text into a length of 0.
void Field(CWireWriter& aWriter, std::string_view aText) {
  aWriter.U8(static_cast<std::uint8_t>(aText.size()));
  aWriter.Append(aText);
}

}  // namespace

std::vector<std::uint8_t> Greeting(bool abWithUser) {
  // Method 00 is offered in both cases, so a proxy that asks for no authentication can still
  // accept when a user is set.
  if (abWithUser) return {kVersion, 2, kMethodNone, kMethodUserPassword};
  return {kVersion, 1, kMethodNone};
}

std::optional<std::vector<std::uint8_t>> Authentication(std::string_view aUser,
                                                        std::string_view aPassword) {
  // Checked before anything is written, so no partial message is built; a 255-byte field still
  // fits, since its length byte holds 255.
  if (aUser.size() > kMaxField || aPassword.size() > kMaxField) return std::nullopt;
  CWireWriter writer;
  writer.U8(kAuthVersion);
  Field(writer, aUser);
  Field(writer, aPassword);
  return std::move(writer.Bytes());
}

std::optional<std::vector<std::uint8_t>> Request(std::uint8_t aucCommand,
                                                 const std::string& astrDestination,
                                                 std::uint16_t ausPort) {
  CWireWriter writer;
  writer.U8(kVersion);
  writer.U8(aucCommand);
  writer.U8(kReserved);
  std::uint32_t address = 0;
  // The short-circuit leaves address at its initial 0 for an empty destination; a text that does
  // not parse as dotted falls through to the name branch.
  if (astrDestination.empty() || ParseDottedIPv4(astrDestination.c_str(), &address)) {
    writer.U8(kAddressIPv4);
    writer.Address(address);
  } else if (astrDestination.size() <= kMaxField) {
    writer.U8(kAddressName);
    Field(writer, astrDestination);
  } else {
    return std::nullopt;
  }
  writer.Be16(ausPort);
  return std::move(writer.Bytes());
}

int ReplyError(std::span<const std::uint8_t> aHead) {
  // A head shorter than four bytes, or of another version, counts as a bad reply, the same code as
  // an unknown REP.
  if (aHead.size() < kReplyHeadLength || aHead[0] != kVersion) return kErrorReply;
  switch (aHead[1]) {
    case kSucceeded:
      return 0;
    case kRepNotAllowed:
      return kErrorNotAllowed;
    case kRepNetworkUnreachable:
    // Three REP codes share one error code, so callers cannot tell an unreachable network, an
    // unreachable host and a refusal apart.
    case kRepHostUnreachable:
    case kRepRefused:
      return kErrorUnreachable;
    default:
      return kErrorReply;
  }
}

std::optional<std::size_t> ReplyAddressLength(std::uint8_t aucAddressType,
                                              std::uint8_t aucNameLength) {
  if (aucAddressType == kAddressIPv4) return kIPv4Length + kPortLength;
  // For a name: its length byte, the name and the port; a 10-byte name gives 1 + 10 + 2 = 13 bytes
  // after the head.
  if (aucAddressType == kAddressName) return 1 + std::size_t{aucNameLength} + kPortLength;
  return std::nullopt;
}

std::uint16_t ReplyPort(std::span<const std::uint8_t> aAddressAndPort) {
  if (aAddressAndPort.size() < kPortLength) return 0;
  // The port is taken from the last two bytes whatever the address type, so the span must end
  // exactly at BND.PORT; an IPv4 span of 6 bytes reads bytes 4 and 5.
  return LoadBig<std::uint16_t>(aAddressAndPort.data() + aAddressAndPort.size() - kPortLength);
}

std::vector<std::uint8_t> UdpDatagram(std::uint32_t auiAddress, std::uint16_t ausPort,
                                      std::span<const std::uint8_t> aData) {
  CWireWriter writer;
  // RSV is two zero bytes, and FRAG 0 marks a datagram that is not split.
  writer.Zeros(2);
  writer.U8(kNoFragment);
  writer.U8(kAddressIPv4);
  writer.Address(auiAddress);
  writer.Be16(ausPort);
  writer.Append(aData);
  return std::move(writer.Bytes());
}

std::optional<std::vector<std::uint8_t>> UdpDatagram(std::string_view aName, std::uint16_t ausPort,
                                                     std::span<const std::uint8_t> aData) {
  if (aName.size() > kMaxField) return std::nullopt;
  CWireWriter writer;
  writer.Zeros(2);
  writer.U8(kNoFragment);
  writer.U8(kAddressName);
  Field(writer, aName);
  writer.Be16(ausPort);
  writer.Append(aData);
  return std::move(writer.Bytes());
}

std::optional<SUdpHeader> ParseUdpHeader(std::span<const std::uint8_t> aDatagram) {
  CWireReader reader(aDatagram);
  // RSV is skipped without checking its value; the reads are checked together through Ok after the
  // fixed fields and again after the port.
  reader.Take(2);
  const std::uint8_t fragment = reader.U8();
  SUdpHeader header;
  header.mucAddressType = reader.U8();
  if (!reader.Ok() || fragment != kNoFragment) return std::nullopt;
  if (header.mucAddressType == kAddressIPv4) {
    header.muiAddress = reader.Address();
  } else if (header.mucAddressType == kAddressName) {
    // The name's own length byte sizes the Take; a name that runs past the end relies on the Ok
    // check after the port.
    const std::span<const std::uint8_t> name = reader.Take(reader.U8());
    header.mstrName.assign(name.begin(), name.end());
  } else {
    return std::nullopt;
  }
  header.musPort = reader.Be16();
  if (!reader.Ok()) return std::nullopt;
  // The position after the port is the header length, where the data starts: 4 + 4 + 2 = 10 for an
  // IPv4 address.
  header.muiLength = reader.Position();
  return header;
}

}  // namespace avs::socks5
