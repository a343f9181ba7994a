/*
 * Builds and parses relay frame bodies with the wire writer and reader. Each builder writes a type
 * byte (after the version byte for registration and stream connect), then the 8-byte address field
 * or 8 zeros when a name is sent, then little-endian lengths. Builders with variable parts return
 * nothing once the body would exceed kRelayMaxBodyLength. Parsers read every field first and check
 * the reader's Ok state once at the end, so a short body is found only after all reads.
 */
#include "avs/net/RelayBodies.h"

#include "avs/net/RelayFrameCodec.h"
#include "avs/net/WireCursor.h"

namespace avs::relay {
namespace {

constexpr std::uint8_t kVersion = 0x01;
constexpr std::uint8_t kRegister = 0x00;
constexpr std::uint8_t kStreamConnect = 0x01;
constexpr std::uint8_t kDatagram = 0x03;
constexpr std::uint8_t kDatagramByName = 0x06;
constexpr std::uint8_t kSuccess = 0x01;
constexpr std::size_t kAddressPadding = 4;
constexpr std::size_t kAddressFieldLength = 8;

// The address is followed by 4 zero bytes, which makes the 8-byte field of the wire layout.
void AddressField(CWireWriter& aWriter, std::uint32_t auiAddress) {
  aWriter.Address(auiAddress);
  aWriter.Zeros(kAddressPadding);
}

// Reads the 8-byte address field, then the 2-byte port; the caller checks the reader's Ok state
// afterwards.
SAddressAndPort ReadAddressAndPort(CWireReader& aReader) {
  SAddressAndPort result;
  result.muiAddress = aReader.Address();
  aReader.Take(kAddressPadding);
  result.musPort = aReader.Le16();
  return result;
}

// Frames carry at most kRelayMaxBodyLength bytes, and lengths are uint16.
std::optional<std::vector<std::uint8_t>> Fitting(CWireWriter& aWriter) {
  // Catches bodies that pass the early part checks but grow too long with their header; for
  // example, a 65518-byte name makes a 65532-byte stream connect body, which is refused here.
  if (aWriter.Bytes().size() > kRelayMaxBodyLength) return std::nullopt;
  return std::move(aWriter.Bytes());
}

}  // namespace

std::vector<std::uint8_t> RegistrationBody(std::uint32_t auiAddress) {
  CWireWriter writer;
  writer.U8(kVersion);
  writer.U8(kRegister);
  AddressField(writer, auiAddress);
  // Registration carries port 0, so its body has the same 12 bytes as a stream connect.
  writer.Le16(0);
  return std::move(writer.Bytes());
}

std::vector<std::uint8_t> StreamConnectBody(std::uint32_t auiAddress, std::uint16_t ausPort) {
  CWireWriter writer;
  writer.U8(kVersion);
  writer.U8(kStreamConnect);
  AddressField(writer, auiAddress);
  writer.Le16(ausPort);
  return std::move(writer.Bytes());
}

std::optional<std::vector<std::uint8_t>> StreamConnectByNameBody(std::string_view aName,
                                                                  std::uint16_t ausPort) {
  // This early test keeps the uint16 length cast below from wrapping; Fitting makes the final size
  // check.
  if (aName.size() > kRelayMaxBodyLength) return std::nullopt;
  CWireWriter writer;
  writer.U8(kVersion);
  writer.U8(kStreamConnect);
  writer.Zeros(kAddressFieldLength);
  writer.Le16(ausPort);
  writer.Le16(static_cast<std::uint16_t>(aName.size()));
  writer.Append(aName);
  return Fitting(writer);
}

std::optional<std::vector<std::uint8_t>> DatagramBody(std::uint32_t auiAddress,
                                                       std::uint16_t ausPort,
                                                       std::span<const std::uint8_t> aData) {
  // As for names: the uint16 cast of the data length cannot wrap once this test passes.
  if (aData.size() > kRelayMaxBodyLength) return std::nullopt;
  CWireWriter writer;
  writer.U8(kDatagram);
  AddressField(writer, auiAddress);
  writer.Le16(ausPort);
  writer.Le16(static_cast<std::uint16_t>(aData.size()));
  writer.Append(aData);
  return Fitting(writer);
}

std::optional<std::vector<std::uint8_t>> DatagramByNameBody(std::string_view aName,
                                                             std::uint16_t ausPort,
                                                             std::span<const std::uint8_t> aData) {
  // Each part is tested alone, so together they may still be too long, which Fitting catches; for
  // example, a 40000-byte name with 30000 data bytes gives 70019 bytes.
  if (aName.size() > kRelayMaxBodyLength || aData.size() > kRelayMaxBodyLength) {
    return std::nullopt;
  }
  CWireWriter writer;
  writer.U8(kDatagramByName);
  writer.Zeros(kAddressFieldLength);
  writer.Le16(ausPort);
  writer.Le16(static_cast<std::uint16_t>(aName.size()));
  writer.Append(aName);
  writer.Le16(static_cast<std::uint16_t>(aData.size()));
  writer.Append(aData);
  return Fitting(writer);
}

std::optional<SAddressAndPort> ParseRegistrationAnswer(std::span<const std::uint8_t> aBody) {
  CWireReader reader(aBody);
  // The first byte is skipped, whatever it holds.
  reader.U8();
  const bool success = reader.U8() == kSuccess;
  const SAddressAndPort answer = ReadAddressAndPort(reader);
  // A refusal and a short body both give nothing; bytes after the first 12 are not read.
  if (!reader.Ok() || !success) return std::nullopt;
  return answer;
}

bool IsStreamConnected(std::span<const std::uint8_t> aBody) {
  // Only the second byte is looked at; the rest of the answer is ignored.
  return aBody.size() >= 2 && aBody[1] == kSuccess;
}

std::optional<SRelayDatagram> ParseDatagram(std::span<const std::uint8_t> aBody) {
  CWireReader reader(aBody);
  reader.U8();
  SRelayDatagram datagram;
  datagram.mSource = ReadAddressAndPort(reader);
  const std::uint16_t length = reader.Le16();
  // The data span points into aBody, so it stays valid only as long as the body's storage.
  datagram.mData = reader.Take(length);
  if (!reader.Ok()) return std::nullopt;
  return datagram;
}

}  // namespace avs::relay
