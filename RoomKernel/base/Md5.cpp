#include "RoomKernel/base/Md5.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace {

constexpr std::size_t kBlockSize = 64;
// Room for the 0x80 marker byte and the 64-bit length at the end of a block.
constexpr std::size_t kLengthOffset = kBlockSize - 8;

// Per-step left rotations, four per round (RFC 1321 section 3.4).
constexpr std::uint32_t kShift[4][4] = {
    {7, 12, 17, 22}, {5, 9, 14, 20}, {4, 11, 16, 23}, {6, 10, 15, 21}};

// floor(abs(sin(i + 1)) * 2^32), the RFC's table T.
constexpr std::uint32_t kSine[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391};

std::uint32_t LoadLittle32(const std::uint8_t* apBytes) {
  return std::uint32_t{apBytes[0]} | std::uint32_t{apBytes[1]} << 8 |
         std::uint32_t{apBytes[2]} << 16 | std::uint32_t{apBytes[3]} << 24;
}

void StoreLittle32(std::uint32_t auiValue, std::uint8_t* apBytes) {
  for (int i = 0; i < 4; ++i) apBytes[i] = static_cast<std::uint8_t>(auiValue >> (8 * i));
}

}  // namespace

void CMd5::Init() {
  mState = {0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476};
  muiLengthBytes = 0;
  mBlock.fill(0);
}

void CMd5::Update(std::span<const std::uint8_t> aData) {
  // An empty span may have no buffer behind it, and memcpy must never see a
  // null source, not even for zero bytes.
  if (aData.empty()) return;
  std::size_t uiUsed = static_cast<std::size_t>(muiLengthBytes % kBlockSize);
  muiLengthBytes += aData.size();

  if (uiUsed != 0) {
    const std::size_t uiTake = std::min(kBlockSize - uiUsed, aData.size());
    std::memcpy(mBlock.data() + uiUsed, aData.data(), uiTake);
    aData = aData.subspan(uiTake);
    uiUsed += uiTake;
    if (uiUsed < kBlockSize) return;
    Transform(mBlock.data());
  }
  // Whole blocks straight from the caller's buffer, without copying.
  while (aData.size() >= kBlockSize) {
    Transform(aData.data());
    aData = aData.subspan(kBlockSize);
  }
  if (!aData.empty()) std::memcpy(mBlock.data(), aData.data(), aData.size());
}

CMd5::Digest CMd5::Final() {
  const std::uint64_t uiLengthBits = muiLengthBytes << 3;
  std::size_t uiUsed = static_cast<std::size_t>(muiLengthBytes % kBlockSize);

  mBlock[uiUsed++] = 0x80;
  if (uiUsed > kLengthOffset) {
    std::fill(mBlock.begin() + uiUsed, mBlock.end(), 0);
    Transform(mBlock.data());
    uiUsed = 0;
  }
  std::fill(mBlock.begin() + uiUsed, mBlock.begin() + kLengthOffset, 0);
  StoreLittle32(static_cast<std::uint32_t>(uiLengthBits), mBlock.data() + kLengthOffset);
  StoreLittle32(static_cast<std::uint32_t>(uiLengthBits >> 32), mBlock.data() + kLengthOffset + 4);
  Transform(mBlock.data());

  Digest digest;
  for (std::size_t i = 0; i < mState.size(); ++i) StoreLittle32(mState[i], digest.data() + 4 * i);
  Init();
  return digest;
}

CMd5::Digest CMd5::Of(std::span<const std::uint8_t> aData) {
  CMd5 md5;
  md5.Update(aData);
  return md5.Final();
}

void CMd5::Transform(const std::uint8_t* apBlock) {
  std::uint32_t words[16];
  for (int i = 0; i < 16; ++i) words[i] = LoadLittle32(apBlock + 4 * i);

  std::uint32_t a = mState[0], b = mState[1], c = mState[2], d = mState[3];
  // One loop per round keeps each round's function fixed; unrolled, every
  // step has constant shifts and word indexes, as in the RFC's listing.
  const auto step = [&](int i, std::uint32_t f, int iWord) {
    const std::uint32_t uiSum = a + f + kSine[i] + words[iWord];
    a = d;
    d = c;
    c = b;
    b += std::rotl(uiSum, static_cast<int>(kShift[i / 16][i % 4]));
  };
#pragma GCC unroll 16
  for (int i = 0; i < 16; ++i) step(i, (b & c) | (~b & d), i);
#pragma GCC unroll 16
  for (int i = 16; i < 32; ++i) step(i, (d & b) | (~d & c), (5 * i + 1) % 16);
#pragma GCC unroll 16
  for (int i = 32; i < 48; ++i) step(i, b ^ c ^ d, (3 * i + 5) % 16);
#pragma GCC unroll 16
  for (int i = 48; i < 64; ++i) step(i, c ^ (b | ~d), (7 * i) % 16);

  mState[0] += a;
  mState[1] += b;
  mState[2] += c;
  mState[3] += d;
}
