#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "tests/RoomKernel/RecordTestBytes.h"

// Builds expected record bodies field by field, little-endian, with plain
// shifts of its own (nothing from the codecs under test).
namespace rktest {

using recordtest::Bytes;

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

// Unpacks a body as record R, expecting Unpack to return `aiExpected`.
template <typename R>
R Unpacked(const Bytes& aBody, int aiExpected = 1) {
  R record;
  EXPECT_EQ(record.Unpack(recordtest::Data(aBody), recordtest::Size(aBody)), aiExpected);
  return record;
}
template <typename R>
R Unpacked(const Wire& aBody, int aiExpected = 1) {
  return Unpacked<R>(aBody.bytes(), aiExpected);
}

}  // namespace rktest
