#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string_view>
#include <vector>

#include "avs/base/ByteOrder.h"

// Reading and writing the proxy and relay headers: a reader over received
// bytes whose reads fail stickily once they would pass the end (check `Ok`
// once at the end), and a writer that appends.
namespace avs {

class CWireReader {
 public:
  explicit CWireReader(std::span<const std::uint8_t> aBytes) : mBytes(aBytes) {}

  bool Ok() const { return mbOk; }
  std::size_t Left() const { return mbOk ? mBytes.size() - muiAt : 0; }
  std::size_t Position() const { return muiAt; }

  std::uint8_t U8() { return Take(1).empty() ? 0 : mBytes[muiAt - 1]; }
  std::uint16_t Le16() { return Load<std::uint16_t>(&LoadLittle<std::uint16_t>); }
  std::uint16_t Be16() { return Load<std::uint16_t>(&LoadBig<std::uint16_t>); }
  // Four bytes as they stand: an IPv4 address in network byte order.
  std::uint32_t Address() {
    const std::span<const std::uint8_t> bytes = Take(4);
    std::uint32_t address = 0;
    if (!bytes.empty()) std::memcpy(&address, bytes.data(), 4);
    return address;
  }
  // The next `auiCount` bytes; empty (and failed) when fewer are left.
  std::span<const std::uint8_t> Take(std::size_t auiCount) {
    if (!mbOk || auiCount > mBytes.size() - muiAt) {
      mbOk = false;
      return {};
    }
    const std::span<const std::uint8_t> taken = mBytes.subspan(muiAt, auiCount);
    muiAt += auiCount;
    return taken;
  }
  std::span<const std::uint8_t> Rest() { return Take(Left()); }

 private:
  template <typename T>
  T Load(T (*apLoad)(const std::uint8_t*)) {
    const std::span<const std::uint8_t> bytes = Take(sizeof(T));
    return bytes.empty() ? 0 : apLoad(bytes.data());
  }

  std::span<const std::uint8_t> mBytes;
  std::size_t muiAt = 0;
  bool mbOk = true;
};

class CWireWriter {
 public:
  // The fields go in a byte at a time: GCC 12 takes a range insert or a
  // resize, inlined into these short writers, for a write past the end of
  // the vector's first small allocation and warns of it (-Warray-bounds,
  // -Wstringop-overflow).
  void U8(std::uint8_t aucValue) { mBytes.push_back(aucValue); }
  void Le16(std::uint16_t ausValue) {
    std::uint8_t bytes[2];
    StoreLittle(bytes, ausValue);
    Bytewise(bytes);
  }
  void Be16(std::uint16_t ausValue) {
    std::uint8_t bytes[2];
    StoreBig(bytes, ausValue);
    Bytewise(bytes);
  }
  // An IPv4 address in network byte order, as its four bytes stand.
  void Address(std::uint32_t auiAddress) {
    std::uint8_t bytes[4];
    std::memcpy(bytes, &auiAddress, 4);
    Bytewise(bytes);
  }
  void Append(std::span<const std::uint8_t> aBytes) {
    mBytes.insert(mBytes.end(), aBytes.begin(), aBytes.end());
  }
  void Append(std::string_view aText) {
    mBytes.insert(mBytes.end(), aText.begin(), aText.end());
  }
  void Zeros(std::size_t auiCount) {
    for (std::size_t i = 0; i < auiCount; ++i) mBytes.push_back(0);
  }

  std::vector<std::uint8_t>& Bytes() { return mBytes; }

 private:
  void Bytewise(std::span<const std::uint8_t> aBytes) {
    for (const std::uint8_t byte : aBytes) mBytes.push_back(byte);
  }

  std::vector<std::uint8_t> mBytes;
};

}  // namespace avs
