/*
 * Encodes and decodes the fake push server's wire format. Builders append to a fresh byte vector
 * and return it. A record (login answer, message, redirect payload) is built first and then
 * wrapped by BuildPushFrame. On the way in, ParsePushFrame strips one frame from the front of a
 * stream and ParsePushLogin reads the login record inside it.
 */
#include "testbed/PushWire.h"

#include <arpa/inet.h>

#include <cstring>
#include <stdexcept>

namespace testbed {
namespace {

constexpr std::uint8_t kHead = 0x03;
constexpr std::uint8_t kTail = 0x07;
constexpr std::uint16_t kCommandLogin = 0x0001;
constexpr std::uint16_t kCommandMessage = 0x0002;
constexpr std::uint16_t kCommandLoginAck = 0x8001;

// Writes the 10-byte record head that every record built here starts with: the command, a reserved
// word of zero, then the time word.
void PutHead(Bytes& aOut, std::uint16_t ausCommand) {
  PutBe16(aOut, ausCommand);
  PutBe32(aOut, 0);
  PutBe32(aOut, 0x5F5E1000);  // any time: the client does not read it
}

}  // namespace

void PutBe16(Bytes& aOut, std::uint16_t ausValue) {
  aOut.push_back(static_cast<std::uint8_t>(ausValue >> 8));
  aOut.push_back(static_cast<std::uint8_t>(ausValue));
}

void PutBe32(Bytes& aOut, std::uint32_t auiValue) {
  PutBe16(aOut, static_cast<std::uint16_t>(auiValue >> 16));
  PutBe16(aOut, static_cast<std::uint16_t>(auiValue));
}

void PutBe64(Bytes& aOut, std::uint64_t auiValue) {
  PutBe32(aOut, static_cast<std::uint32_t>(auiValue >> 32));
  PutBe32(aOut, static_cast<std::uint32_t>(auiValue));
}

// The bytes are promoted to int before shifting, so the high byte survives the shift; the caller
// must supply two readable bytes.
std::uint16_t GetBe16(const std::uint8_t* apBytes) {
  return static_cast<std::uint16_t>((apBytes[0] << 8) | apBytes[1]);
}

std::uint32_t GetBe32(const std::uint8_t* apBytes) {
  return (std::uint32_t{GetBe16(apBytes)} << 16) | GetBe16(apBytes + 2);
}

std::uint64_t GetBe64(const std::uint8_t* apBytes) {
  return (std::uint64_t{GetBe32(apBytes)} << 32) | GetBe32(apBytes + 4);
}

Bytes BuildPushFrame(std::span<const std::uint8_t> aPayload) {
  // The 16-bit total counts the six overhead bytes as well, so the largest payload is 65529 bytes;
  // a longer one throws rather than wrapping the length.
  if (aPayload.size() + kPushFrameOverhead > 0xFFFF) {
    throw std::invalid_argument("push payload too long for one frame");
  }
  Bytes frame;
  frame.push_back(kHead);
  PutBe16(frame, static_cast<std::uint16_t>(aPayload.size() + kPushFrameOverhead));
  // Bytes 3 and 4 are written as zero, and ParsePushFrame never reads them.
  PutBe16(frame, 0);
  frame.insert(frame.end(), aPayload.begin(), aPayload.end());
  frame.push_back(kTail);
  return frame;
}

PushParse ParsePushFrame(std::span<const std::uint8_t> aData, Bytes* apPayload,
                         std::size_t* apFrameLength, std::string* apError) {
  if (aData.empty()) return PushParse::kIncomplete;
  // The head is checked as soon as one byte is there, so a stream that is out of step is reported
  // without waiting for more data.
  if (aData[0] != kHead) {
    *apError = "head byte " + std::to_string(aData[0]);
    return PushParse::kBroken;
  }
  if (aData.size() < 3) return PushParse::kIncomplete;
  const std::size_t total = GetBe16(&aData[1]);
  if (total < kPushFrameOverhead) {
    *apError = "total " + std::to_string(total) + " below the frame overhead";
    return PushParse::kBroken;
  }
  // Example: a 10-byte payload gives total 16, so 16 bytes are needed; the tail sits at index 15
  // and the payload is bytes 5 through 14.
  if (aData.size() < total) return PushParse::kIncomplete;
  if (aData[total - 1] != kTail) {
    *apError = "tail byte " + std::to_string(aData[total - 1]);
    return PushParse::kBroken;
  }
  apPayload->assign(aData.begin() + 5, aData.begin() + static_cast<std::ptrdiff_t>(total - 1));
  *apFrameLength = total;
  return PushParse::kFrame;
}

Bytes BuildLoginAck(std::uint16_t ausResult, std::span<const std::uint8_t> aPayload) {
  Bytes record;
  PutHead(record, kCommandLoginAck);
  PutBe16(record, ausResult);
  record.push_back(0);
  PutBe16(record, static_cast<std::uint16_t>(aPayload.size()));
  record.insert(record.end(), aPayload.begin(), aPayload.end());
  return record;
}

Bytes BuildPushMessage(std::uint8_t aucEncoding, std::string_view aText) {
  Bytes record;
  PutHead(record, kCommandMessage);
  record.push_back(aucEncoding);
  PutBe16(record, static_cast<std::uint16_t>(aText.size()));
  record.insert(record.end(), aText.begin(), aText.end());
  return record;
}

Bytes BuildRedirectPayload(std::string_view aIp, std::uint16_t ausPort) {
  in_addr address{};
  // inet_pton returns 1 only for a well-formed dotted IPv4 address; both 0 and -1 throw here.
  if (::inet_pton(AF_INET, std::string(aIp).c_str(), &address) != 1) {
    throw std::invalid_argument("not a dotted IPv4 address");
  }
  Bytes payload(4);
  std::memcpy(payload.data(), &address, 4);  // s_addr is in network order
  // Only the port goes out low byte first: 8080 (0x1F90) becomes 90 1F.
  payload.push_back(static_cast<std::uint8_t>(ausPort));
  payload.push_back(static_cast<std::uint8_t>(ausPort >> 8));
  return payload;
}

std::optional<PushLogin> ParsePushLogin(std::span<const std::uint8_t> aPayload) {
  // Offsets: command 0, reserved 2, time 6, user id 10, client type 18, word 20, and the 16-byte
  // block 24 to 39. Any other size, or a command other than login, gives nullopt.
  if (aPayload.size() != kPushLoginBytes) return std::nullopt;
  const std::uint8_t* bytes = aPayload.data();
  PushLogin login;
  login.musCommand = GetBe16(bytes);
  if (login.musCommand != kCommandLogin) return std::nullopt;
  login.muiReserved = GetBe32(bytes + 2);
  login.muiTime = GetBe32(bytes + 6);
  login.muiUserId = GetBe64(bytes + 10);
  login.musClientType = GetBe16(bytes + 18);
  login.muiWord = GetBe32(bytes + 20);
  std::memcpy(login.mBlock.data(), bytes + 24, login.mBlock.size());
  return login;
}

}  // namespace testbed
