#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "testbed/RoomFrameCodec.h"

// The byte helpers of the local service's records: little-endian integers,
// texts with a uint16 count (or a uint32 one in the extensible encoding).
namespace testbed::local {

class Writer {
 public:
  explicit Writer(std::uint16_t ausMsgId) { Int(ausMsgId); }
  template <typename T>
  Writer& Int(T aValue) {
    const auto value = static_cast<std::uint64_t>(aValue);
    for (std::size_t i = 0; i < sizeof(T); ++i) mBytes.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
    return *this;
  }
  Writer& Text(const std::string& astrText) {
    Int(static_cast<std::uint16_t>(astrText.size()));
    mBytes.insert(mBytes.end(), astrText.begin(), astrText.end());
    return *this;
  }
  // The extensible encoding's text: a uint32 count.
  Writer& LongText(const std::string& astrText) {
    Int(static_cast<std::uint32_t>(astrText.size()));
    mBytes.insert(mBytes.end(), astrText.begin(), astrText.end());
    return *this;
  }
  Writer& Raw(const Bytes& aBytes) {
    mBytes.insert(mBytes.end(), aBytes.begin(), aBytes.end());
    return *this;
  }
  Bytes Take() { return std::move(mBytes); }

 private:
  Bytes mBytes;
};

// Reads little-endian fields; a read past the end fails the whole record.
class Reader {
 public:
  Reader(std::span<const std::uint8_t> aBody, std::uint16_t ausMsgId) : mBytes(aBody) {
    if (Int<std::uint16_t>() != ausMsgId) mbOk = false;
  }
  template <typename T>
  T Int() {
    if (!mbOk || mBytes.size() - muiPos < sizeof(T)) {
      mbOk = false;
      return 0;
    }
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < sizeof(T); ++i) value |= std::uint64_t{mBytes[muiPos + i]} << (8 * i);
    muiPos += sizeof(T);
    return static_cast<T>(value);
  }
  std::string Text(std::size_t auiLimit) { return Counted(Int<std::uint16_t>(), auiLimit); }
  std::string LongText(std::size_t auiLimit) { return Counted(Int<std::uint32_t>(), auiLimit); }
  // A run of `auiCount` bytes that no count field precedes.
  std::string Run(std::size_t auiCount) { return Counted(auiCount, auiCount); }
  // An extension block, skipped.
  void SkipBlock() { Counted(Int<std::uint32_t>(), mBytes.size()); }
  bool Done() const { return mbOk && muiPos == mBytes.size(); }

 private:
  std::string Counted(std::size_t count, std::size_t auiLimit) {
    if (!mbOk || count > auiLimit || mBytes.size() - muiPos < count) {
      mbOk = false;
      return {};
    }
    std::string text(mBytes.begin() + static_cast<std::ptrdiff_t>(muiPos),
                     mBytes.begin() + static_cast<std::ptrdiff_t>(muiPos + count));
    muiPos += count;
    return text;
  }

  std::span<const std::uint8_t> mBytes;
  std::size_t muiPos = 0;
  bool mbOk = true;
};

}  // namespace testbed::local
