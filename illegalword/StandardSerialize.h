#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace kwc {

// Reads little-endian values from a byte buffer, in order. A value that does
// not fit in what is left is not read and moves nothing; the failure sticks,
// so a parser reads its fields and checks Failed() once.
//
// Only the loading direction exists: nothing in the client writes word files.
class CStandardSerialize {
 public:
  // `aBuffer` must outlive the cursor.
  explicit CStandardSerialize(std::span<const std::uint8_t> aBuffer) : mBuffer(aBuffer) {}

  bool Serialize(std::uint8_t& aValue);
  bool Serialize(std::uint16_t& aValue);
  bool Serialize(std::int32_t& aValue);
  // The next `aiLength` bytes, or an empty span when fewer are left.
  std::span<const std::uint8_t> Take(std::size_t aiLength);

  std::size_t Remaining() const { return mBuffer.size() - miPos; }
  std::size_t GetPos() const { return miPos; }
  bool Failed() const { return mbFailed; }

 private:
  const std::span<const std::uint8_t> mBuffer;
  std::size_t miPos = 0;
  bool mbFailed = false;
};

}  // namespace kwc
