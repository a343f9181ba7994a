#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string_view>
#include <vector>

// Builds expected record bodies field by field, little-endian, with plain
// shifts of its own (nothing from the codecs under test).
namespace rktest {

using Bytes = std::vector<std::uint8_t>;

class Wire {
 public:
  Wire& U8(std::uint64_t aValue) { return Int(aValue, 1); }
  Wire& U16(std::uint64_t aValue) { return Int(aValue, 2); }
  Wire& U32(std::uint64_t aValue) { return Int(aValue, 4); }
  Wire& U64(std::uint64_t aValue) { return Int(aValue, 8); }
  Wire& I32(std::int64_t aValue) { return Int(static_cast<std::uint64_t>(aValue), 4); }
  Wire& I64(std::int64_t aValue) { return Int(static_cast<std::uint64_t>(aValue), 8); }
  // A room-record text: uint16 count and the bytes.
  Wire& Text(std::string_view aText) {
    U16(aText.size());
    return Raw(aText);
  }
  // An extended-codec buffer: uint32 count and the bytes.
  Wire& Buf(std::string_view aText) {
    U32(aText.size());
    return Raw(aText);
  }
  Wire& Raw(std::string_view aBytes) {
    mBytes.insert(mBytes.end(), aBytes.begin(), aBytes.end());
    return *this;
  }
  Wire& Raw(const Bytes& aBytes) {
    mBytes.insert(mBytes.end(), aBytes.begin(), aBytes.end());
    return *this;
  }
  Wire& Zeros(std::size_t aCount) {
    mBytes.insert(mBytes.end(), aCount, 0);
    return *this;
  }

  const Bytes& bytes() const { return mBytes; }
  std::size_t size() const { return mBytes.size(); }
  const char* data() const { return reinterpret_cast<const char*>(mBytes.data()); }
  int length() const { return static_cast<int>(mBytes.size()); }

 private:
  Wire& Int(std::uint64_t aValue, int aiWidth) {
    for (int i = 0; i < aiWidth; ++i) {
      mBytes.push_back(static_cast<std::uint8_t>(aValue >> (8 * i)));
    }
    return *this;
  }

  Bytes mBytes;
};

// Packs a room record into a roomy buffer and returns the body.
template <typename R>
Bytes PackBody(R& aRecord, int aiCapacity = 6144) {
  std::vector<char> buffer(static_cast<std::size_t>(aiCapacity));
  const int length = aRecord.Pack(buffer.data(), aiCapacity);
  if (length < 0) {
    return {};
  }
  return Bytes(buffer.begin(), buffer.begin() + length);
}

inline const char* Chars(const Bytes& aBytes) {
  return reinterpret_cast<const char*>(aBytes.data());
}
inline int Length(const Bytes& aBytes) { return static_cast<int>(aBytes.size()); }

}  // namespace rktest
