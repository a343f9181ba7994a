#include "RoomKernel/base/Md5.h"

#include <gtest/gtest.h>
#include <openssl/md5.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <span>
#include <string>
#include <vector>

namespace {

CMd5::Digest OpenSslMd5(const std::vector<std::uint8_t>& aData) {
  CMd5::Digest digest;
  MD5(aData.data(), aData.size(), digest.data());
  return digest;
}

std::vector<std::uint8_t> RandomBytes(std::size_t auiLength, std::mt19937& aEngine) {
  std::vector<std::uint8_t> bytes(auiLength);
  std::uniform_int_distribution<int> byte(0, 255);
  for (auto& b : bytes) b = static_cast<std::uint8_t>(byte(aEngine));
  return bytes;
}

// Every length up to three blocks covers the padding cases (55 bytes leave
// room for the length in the last block, 56 do not) and the block seams.
TEST(Md5Test, MatchesOpenSslForEveryLengthUpToThreeBlocks) {
  std::mt19937 engine(1321);
  for (std::size_t uiLength = 0; uiLength <= 3 * 64 + 1; ++uiLength) {
    SCOPED_TRACE(uiLength);
    const auto bytes = RandomBytes(uiLength, engine);
    EXPECT_EQ(CMd5::Of(bytes), OpenSslMd5(bytes));
  }
}

TEST(Md5Test, PiecewiseUpdatesMatchOneShot) {
  std::mt19937 engine(7);
  CMd5 md5;
  for (std::size_t uiLength : {1u, 55u, 56u, 63u, 64u, 65u, 127u, 128u, 1000u, 4099u}) {
    SCOPED_TRACE(uiLength);
    const auto bytes = RandomBytes(uiLength, engine);
    std::size_t uiFed = 0;
    while (uiFed < bytes.size()) {
      const std::size_t uiPiece = std::min<std::size_t>(
          std::uniform_int_distribution<std::size_t>(0, 70)(engine), bytes.size() - uiFed);
      md5.Update(bytes.data() + uiFed, uiPiece);
      uiFed += uiPiece;
    }
    // Final leaves the context fresh, so the same object serves the next round.
    EXPECT_EQ(md5.Final(), OpenSslMd5(bytes));
  }
}

// An empty piece may come with no buffer at all (an empty span's data is
// null); it must change nothing, also in the middle of a block.
TEST(Md5Test, EmptyPieceWithoutBufferChangesNothing) {
  CMd5 md5;
  md5.Update("abc", 3);
  md5.Update(nullptr, 0);
  md5.Update(std::span<const std::uint8_t>());
  md5.Update("de", 2);
  const std::vector<std::uint8_t> abcde = {'a', 'b', 'c', 'd', 'e'};
  EXPECT_EQ(md5.Final(), OpenSslMd5(abcde));
}

TEST(Md5Test, InitForgetsEarlierInput) {
  CMd5 md5;
  md5.Update("stale", 5);
  md5.Init();
  md5.Update("abc", 3);
  const std::vector<std::uint8_t> abc = {'a', 'b', 'c'};
  EXPECT_EQ(md5.Final(), OpenSslMd5(abc));
}

}  // namespace
