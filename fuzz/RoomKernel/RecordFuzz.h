#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// What every room-record fuzz target does with a body: the first input byte
// picks a record from the target's table, the rest is the body (message id
// included), held in a buffer of exactly its size so that any read past it
// is caught.
namespace recordfuzz {

// Room enough to pack any record read from a fuzzer body (at most 8192
// bytes): writing never takes more bytes than reading consumed, plus the
// zero byte that a broadcast text gains.
inline constexpr int kPackCapacity = 3 * 8192;

using Exerciser = void (*)(const std::uint8_t* apBody, std::size_t auiLength);

template <typename R>
std::vector<char> PackOrTrap(R& aRecord) {
  std::vector<char> buffer(kPackCapacity);
  const int length = aRecord.Pack(buffer.data(), kPackCapacity);
  if (length < 2) __builtin_trap();
  buffer.resize(static_cast<std::size_t>(length));
  return buffer;
}

// A body that reads must pack again, and what that packs must read back and
// pack to the same bytes: reading keeps nothing that writing drops.
template <typename R>
void RoundTrip(const std::uint8_t* apBody, std::size_t auiLength) {
  R record;
  if (record.Unpack(reinterpret_cast<const char*>(apBody), static_cast<int>(auiLength)) != 1) {
    return;
  }
  const std::vector<char> first = PackOrTrap(record);
  R again;
  if (again.Unpack(first.data(), static_cast<int>(first.size())) != 1) __builtin_trap();
  if (PackOrTrap(again) != first) __builtin_trap();
}

template <std::size_t N>
void Dispatch(const Exerciser (&aRecords)[N], const std::uint8_t* apData, std::size_t auiSize) {
  if (auiSize < 1) return;
  const Exerciser exercise = aRecords[apData[0] % N];
  const std::vector<std::uint8_t> body(apData + 1, apData + auiSize);
  exercise(body.data(), body.size());
}

}  // namespace recordfuzz
