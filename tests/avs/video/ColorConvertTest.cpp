#include <gtest/gtest.h>

#include "avs/video/ColorConvert.h"
#include "avs/video/ColorConvertPaths.h"

extern "C" {
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <random>

#include "tests/avs/video/VideoTestSupport.h"

namespace {

using videotest::Bytes;

struct Rgb {
  std::uint8_t r, g, b;
};
struct Yuv {
  std::uint8_t y, u, v;
};

// A 2 × 2 block of one colour, as bottom-up RGB24.
Bytes Block(Rgb aColour) {
  Bytes rgb;
  for (int i = 0; i < 4; ++i) rgb.insert(rgb.end(), {aColour.r, aColour.g, aColour.b});
  return rgb;
}

struct ForwardCase {
  const char* name;
  Rgb rgb;
  Yuv expected;
};

// Worked by hand from Y = ((66R + 129G + 25B) >> 8) + 16 and, over the four
// pixels of a block, U = ((112ΣB - 74ΣG - 38ΣR) >> 10) + 128,
// V = ((112ΣR - 94ΣG - 18ΣB) >> 10) + 128.
const ForwardCase kForward[] = {
    {"white", {255, 255, 255}, {235, 128, 128}},  // (220·255) >> 8 = 219
    {"black", {0, 0, 0}, {16, 128, 128}},
    {"grey", {128, 128, 128}, {126, 128, 128}},  // 28160 >> 8 = 110
    // U: -38760 >> 10 = -38 (towards minus infinity, not -37); V: 114240 >> 10 = 111
    {"red", {255, 0, 0}, {81, 90, 239}},
    // Y: 32895 >> 8 = 128; U: -75480 >> 10 = -74; V: -95880 >> 10 = -94
    {"green", {0, 255, 0}, {144, 54, 34}},
    // Y: 6375 >> 8 = 24; U: 114240 >> 10 = 111; V: -18360 >> 10 = -18
    {"blue", {0, 0, 255}, {40, 239, 110}},
};

TEST(ColorConvertTest, RGB24ToI420GoldenBlocks) {
  for (const ForwardCase& c : kForward) {
    SCOPED_TRACE(c.name);
    const Bytes rgb = Block(c.rgb);
    Bytes i420(6, 0xEE);
    ASSERT_TRUE(avs::ConvertRGB24ToI420(rgb.data(), i420.data(), 2, 2));
    EXPECT_EQ(i420, (Bytes{c.expected.y, c.expected.y, c.expected.y, c.expected.y, c.expected.u,
                           c.expected.v}));
  }
}

struct InverseCase {
  const char* name;
  Yuv yuv;
  Rgb expected;
};

// L = 76309(Y - 16); R = (L + 104597(V - 128)) >> 16;
// G = (L - 53279(V - 128) - 25675(U - 128)) >> 16; B = (L + 132201(U - 128)) >> 16,
// each clipped to 0-255.
const InverseCase kInverse[] = {
    {"black", {16, 128, 128}, {0, 0, 0}},
    // 76309 · 219 = 16711671, just short of 255 · 65536
    {"white", {235, 128, 128}, {254, 254, 254}},
    {"grey", {126, 128, 128}, {128, 128, 128}},  // 8393990 >> 16
    // R: (4960085 + 11610267) >> 16 = 252; G: 21766 >> 16 = 0; B: -63553 >> 16 = -1 → 0
    {"red", {81, 90, 239}, {252, 0, 0}},
    // Below black and above white clip rather than wrap.
    {"luma 0", {0, 128, 128}, {0, 0, 0}},
    {"luma 255", {255, 128, 128}, {255, 255, 255}},
    // L = 8546608. R: (L - 13388416) >> 16 = -74 → 0;
    // G: (L + 6819712 - 3260725) >> 16 = 184; B: (L + 16789527) >> 16 = 386 → 255
    {"extreme chroma", {128, 255, 0}, {0, 184, 255}},
};

TEST(ColorConvertTest, I420ToRGB24GoldenBlocks) {
  for (const InverseCase& c : kInverse) {
    SCOPED_TRACE(c.name);
    const Bytes i420{c.yuv.y, c.yuv.y, c.yuv.y, c.yuv.y, c.yuv.u, c.yuv.v};
    Bytes rgb(12, 0xEE);
    ASSERT_TRUE(avs::ConvertI420ToRGB24(i420.data(), rgb.data(), 2, 2));
    EXPECT_EQ(rgb, Block(c.expected));
  }
}

// The first RGB24 row in memory is the bottom of the picture; I420 starts at
// the top. A 2 × 4 picture with only its bottom row white shows the order.
TEST(ColorConvertTest, RowOrderIsFlippedBothWays) {
  Bytes rgb(2 * 4 * 3, 0);
  std::fill(rgb.begin(), rgb.begin() + 6, 255);  // memory row 0: the bottom
  Bytes i420(12, 0xEE);
  ASSERT_TRUE(avs::ConvertRGB24ToI420(rgb.data(), i420.data(), 2, 4));
  // clang-format off
  EXPECT_EQ(i420, (Bytes{
      16, 16,     // top row
      16, 16,
      16, 16,
      235, 235,   // bottom row
      // U of the upper block, then of the lower one: ΣR = ΣG = ΣB = 510
      128, 128,
      128, 128}));
  // clang-format on

  Bytes back(rgb.size(), 0xEE);
  ASSERT_TRUE(avs::ConvertI420ToRGB24(i420.data(), back.data(), 2, 4));
  for (int row = 0; row < 4; ++row) {
    const std::uint8_t expected = row == 0 ? 254 : 0;
    for (int i = 0; i < 6; ++i) EXPECT_EQ(back[row * 6 + i], expected) << "memory row " << row;
  }
}

// Chroma comes from each 2 × 2 block alone: a block of red beside a block of
// blue keeps them apart.
TEST(ColorConvertTest, ChromaIsPerBlock) {
  Bytes rgb;
  for (int row = 0; row < 2; ++row) {
    rgb.insert(rgb.end(), {255, 0, 0, 255, 0, 0, 0, 0, 255, 0, 0, 255});
  }
  Bytes i420(4 * 2 * 3 / 2);
  ASSERT_TRUE(avs::ConvertRGB24ToI420(rgb.data(), i420.data(), 4, 2));
  EXPECT_EQ(i420, (Bytes{81, 81, 40, 40, 81, 81, 40, 40, 90, 239, 239, 110}));
}

// Every U and V pair, one per 2 × 2 block, under luma values that run
// through 0-255 along the rows. The width leaves a tail beyond the groups of
// columns that the vector paths convert together.
struct ChromaSweep {
  static constexpr int kWidth = 520;
  static constexpr int kBlocksPerRow = kWidth / 2;
  static constexpr int kHeight = 2 * ((65536 + kBlocksPerRow - 1) / kBlocksPerRow);
  Bytes mI420 = Bytes(avs::I420Bytes(kWidth, kHeight));
  std::uint8_t* const mpY = mI420.data();
  std::uint8_t* const mpU = mpY + kWidth * kHeight;
  std::uint8_t* const mpV = mpU + kWidth * kHeight / 4;

  ChromaSweep() {
    for (int y = 0; y < kHeight; ++y) {
      for (int x = 0; x < kWidth; ++x) {
        const int block = (y / 2) * kBlocksPerRow + x / 2;
        mpY[y * kWidth + x] = std::uint8_t(x * 7 + y * 13 + block);
        mpU[(y / 2) * kBlocksPerRow + x / 2] = std::uint8_t(block);
        mpV[(y / 2) * kBlocksPerRow + x / 2] = std::uint8_t(block >> 8);
      }
    }
  }
  avs::I420Planes Planes() const { return {mpY, mpU, mpV, kWidth, kBlocksPerRow, kBlocksPerRow}; }
};

// The sweep against the formula evaluated pixel by pixel in 64-bit
// arithmetic.
TEST(ColorConvertTest, I420ToRGB24MatchesTheFormulaEverywhere) {
  const ChromaSweep sweep;
  constexpr int kWidth = ChromaSweep::kWidth;
  constexpr int kBlocksPerRow = ChromaSweep::kBlocksPerRow;
  constexpr int kHeight = ChromaSweep::kHeight;
  const std::uint8_t* planeY = sweep.mpY;
  const std::uint8_t* planeU = sweep.mpU;
  const std::uint8_t* planeV = sweep.mpV;
  Bytes rgb(avs::RGB24Bytes(kWidth, kHeight));
  ASSERT_TRUE(avs::ConvertI420ToRGB24(sweep.mI420.data(), rgb.data(), kWidth, kHeight));

  const auto channel = [](std::int64_t aFixed) {
    // Floor division, as an arithmetic shift rounds.
    const std::int64_t value = aFixed >= 0 ? aFixed / 65536 : -((-aFixed + 65535) / 65536);
    return std::uint8_t(std::clamp<std::int64_t>(value, 0, 255));
  };
  int mismatches = 0;
  for (int y = 0; y < kHeight && mismatches < 5; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      const std::int64_t luma = 76309LL * (planeY[y * kWidth + x] - 16);
      const std::int64_t u = planeU[(y / 2) * kBlocksPerRow + x / 2] - 128;
      const std::int64_t v = planeV[(y / 2) * kBlocksPerRow + x / 2] - 128;
      const std::uint8_t* pixel = rgb.data() + (std::size_t(kHeight - 1 - y) * kWidth + x) * 3;
      const Bytes expected{channel(luma + 104597 * v), channel(luma - 53279 * v - 25675 * u),
                           channel(luma + 132201 * u)};
      if (Bytes(pixel, pixel + 3) != expected) {
        ADD_FAILURE() << "pixel " << x << "," << y;
        ++mismatches;
      }
    }
  }
}

// Decoders hand out planes with padded rows: the result is the same as from
// the packed picture.
TEST(ColorConvertTest, PaddedPlanesConvertLikePackedOnes) {
  constexpr int kWidth = 34;  // two groups of sixteen and a tail
  constexpr int kHeight = 6;
  const Bytes rgb = videotest::CameraFrame(kWidth, kHeight, 1);
  Bytes packed(avs::I420Bytes(kWidth, kHeight));
  ASSERT_TRUE(avs::ConvertRGB24ToI420(rgb.data(), packed.data(), kWidth, kHeight));
  Bytes expected(rgb.size());
  ASSERT_TRUE(avs::ConvertI420ToRGB24(packed.data(), expected.data(), kWidth, kHeight));

  // The same planes with 64-byte luma rows and 32-byte chroma rows.
  Bytes y(64 * kHeight, 0x55), u(32 * kHeight / 2, 0x55), v(32 * kHeight / 2, 0x55);
  const std::uint8_t* packedU = packed.data() + kWidth * kHeight;
  const std::uint8_t* packedV = packedU + kWidth * kHeight / 4;
  for (int row = 0; row < kHeight; ++row) {
    std::copy_n(packed.data() + row * kWidth, kWidth, y.data() + row * 64);
  }
  for (int row = 0; row < kHeight / 2; ++row) {
    std::copy_n(packedU + row * kWidth / 2, kWidth / 2, u.data() + row * 32);
    std::copy_n(packedV + row * kWidth / 2, kWidth / 2, v.data() + row * 32);
  }
  Bytes fromPlanes(rgb.size());
  ASSERT_TRUE(avs::ConvertI420ToRGB24(avs::I420Planes{y.data(), u.data(), v.data(), 64, 32, 32},
                                      fromPlanes.data(), kWidth, kHeight));
  EXPECT_EQ(fromPlanes, expected);

  // A stride shorter than the row it must hold is refused.
  const Bytes untouched = fromPlanes;
  EXPECT_FALSE(
      avs::ConvertI420ToRGB24(avs::I420Planes{y.data(), u.data(), v.data(), kWidth - 2, 32, 32},
                              fromPlanes.data(), kWidth, kHeight));
  EXPECT_FALSE(avs::ConvertI420ToRGB24(avs::I420Planes{y.data(), u.data(), nullptr, 64, 32, 32},
                                       fromPlanes.data(), kWidth, kHeight));
  EXPECT_EQ(fromPlanes, untouched);
}

// The vector paths are chosen by the processor at run time; each must give
// the scalar tables' bytes, on random pictures whose widths leave every
// kind of tail (none, part of a 32-column group, part of a 16-column one)
// and whose planes are padded.
class ColorConvertPathTest : public ::testing::TestWithParam<avs::color::EPath> {};

TEST_P(ColorConvertPathTest, GivesTheScalarBytes) {
  using avs::color::EPath;
  const EPath path = GetParam();
  if (!avs::color::PathAvailable(path)) GTEST_SKIP() << "not on this processor";
  std::mt19937 random(20261213);
  const int widths[] = {2, 14, 16, 30, 32, 34, 48, 62, 64, 66, 94, 176, 318, 320, 352, 642};
  for (const int width : widths) {
    SCOPED_TRACE(::testing::Message() << "width " << width);
    const int height = 2 + 2 * (width % 5);
    const int strideY = width + 7;
    const int strideC = width / 2 + 3;
    Bytes y(std::size_t(strideY) * height), u(std::size_t(strideC) * height / 2), v(u.size());
    for (Bytes* plane : {&y, &u, &v}) {
      for (std::uint8_t& byte : *plane) byte = std::uint8_t(random());
    }
    const avs::I420Planes planes{y.data(), u.data(), v.data(), strideY, strideC, strideC};
    Bytes scalar(avs::RGB24Bytes(width, height), 0xEE), wide(scalar.size(), 0x11);
    ASSERT_TRUE(
        avs::color::ConvertI420ToRGB24On(EPath::kScalar, planes, scalar.data(), width, height));
    ASSERT_TRUE(avs::color::ConvertI420ToRGB24On(path, planes, wide.data(), width, height));
    ASSERT_EQ(wide, scalar);
  }

  // Every U and V pair: the carries between the 16-bit halves the vector
  // paths compute in come out as the tables' 32-bit sums.
  const ChromaSweep sweep;
  Bytes scalar(avs::RGB24Bytes(ChromaSweep::kWidth, ChromaSweep::kHeight)), wide(scalar.size());
  ASSERT_TRUE(avs::color::ConvertI420ToRGB24On(EPath::kScalar, sweep.Planes(), scalar.data(),
                                               ChromaSweep::kWidth, ChromaSweep::kHeight));
  ASSERT_TRUE(avs::color::ConvertI420ToRGB24On(path, sweep.Planes(), wide.data(),
                                               ChromaSweep::kWidth, ChromaSweep::kHeight));
  EXPECT_TRUE(wide == scalar);  // not EXPECT_EQ, which would print both pictures
  EXPECT_TRUE(avs::color::PathAvailable(avs::color::BestPath()));
}

INSTANTIATE_TEST_SUITE_P(VectorPaths, ColorConvertPathTest,
                         ::testing::Values(avs::color::EPath::kSse2, avs::color::EPath::kSsse3,
                                           avs::color::EPath::kAvx2),
                         [](const ::testing::TestParamInfo<avs::color::EPath>& aInfo) {
                           switch (aInfo.param) {
                             case avs::color::EPath::kSse2:
                               return "Sse2";
                             case avs::color::EPath::kSsse3:
                               return "Ssse3";
                             default:
                               return "Avx2";
                           }
                         });

TEST(ColorConvertTest, RefusesSizesItCannotHalve) {
  Bytes rgb(6 * 6 * 3), i420(6 * 6 * 3 / 2, 0xEE);
  const Bytes untouched = i420;
  const std::array<std::array<int, 2>, 5> sizes{{{3, 2}, {2, 3}, {0, 2}, {2, 0}, {-2, 2}}};
  for (const auto& [width, height] : sizes) {
    SCOPED_TRACE(::testing::Message() << width << "x" << height);
    EXPECT_FALSE(avs::ConvertRGB24ToI420(rgb.data(), i420.data(), width, height));
    EXPECT_FALSE(avs::ConvertI420ToRGB24(i420.data(), rgb.data(), width, height));
    EXPECT_EQ(i420, untouched);
  }
  EXPECT_FALSE(avs::ConvertRGB24ToI420(nullptr, i420.data(), 2, 2));
  EXPECT_FALSE(avs::ConvertI420ToRGB24(i420.data(), nullptr, 2, 2));
}

// libswscale rounds where this conversion truncates and filters chroma
// slightly differently, so the two agree closely but not exactly; a swapped
// channel, plane or row would differ by far more.
TEST(ColorConvertTest, AgreesWithLibswscale) {
  constexpr int kWidth = 64;
  constexpr int kHeight = 48;
  const Bytes rgb = videotest::CameraFrame(kWidth, kHeight, 5);
  Bytes ours(avs::I420Bytes(kWidth, kHeight));
  ASSERT_TRUE(avs::ConvertRGB24ToI420(rgb.data(), ours.data(), kWidth, kHeight));

  SwsContext* sws = sws_getContext(kWidth, kHeight, AV_PIX_FMT_RGB24, kWidth, kHeight,
                                   AV_PIX_FMT_YUV420P, SWS_POINT, nullptr, nullptr, nullptr);
  ASSERT_NE(sws, nullptr);
  Bytes theirs(ours.size());
  // Bottom-up: start at the last row and step backwards.
  const std::uint8_t* src[1] = {rgb.data() + (kHeight - 1) * kWidth * 3};
  const int srcStride[1] = {-kWidth * 3};
  std::uint8_t* dst[3] = {theirs.data(), theirs.data() + kWidth * kHeight,
                          theirs.data() + kWidth * kHeight * 5 / 4};
  const int dstStride[3] = {kWidth, kWidth / 2, kWidth / 2};
  sws_scale(sws, src, srcStride, 0, kHeight, dst, dstStride);
  sws_freeContext(sws);

  const std::size_t lumaBytes = kWidth * kHeight;
  int worstLuma = 0;
  int worstChroma = 0;
  for (std::size_t i = 0; i < ours.size(); ++i) {
    const int d = std::abs(int(ours[i]) - int(theirs[i]));
    int& worst = i < lumaBytes ? worstLuma : worstChroma;
    worst = std::max(worst, d);
  }
  EXPECT_LE(worstLuma, 1);
  EXPECT_LE(worstChroma, 2);

  // And back: close to where the picture started.
  Bytes oursBack(rgb.size());
  ASSERT_TRUE(avs::ConvertI420ToRGB24(ours.data(), oursBack.data(), kWidth, kHeight));
  EXPECT_GT(videotest::Psnr(rgb.data(), oursBack.data(), rgb.size()), 30.0);
}

}  // namespace
