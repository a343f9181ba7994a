#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "avs/video/CImageScaler.h"
#include "tests/avs/video/VideoTestSupport.h"

namespace {

using avs::CImageScaler;
using videotest::Bytes;
using I64s = std::vector<std::int64_t>;

Bytes RandomPicture(std::size_t aBytes, unsigned aSeed) {
  std::mt19937 random(aSeed);
  Bytes picture(aBytes);
  for (std::uint8_t& b : picture) b = static_cast<std::uint8_t>(random());
  return picture;
}

TEST(CImageScalerTest, RowBytesRoundUpToFour) {
  EXPECT_EQ(CImageScaler::RowBytes(5, CImageScaler::kFormatRGB24), 16u);  // 15 → 16
  EXPECT_EQ(CImageScaler::RowBytes(4, CImageScaler::kFormatRGB24), 12u);
  EXPECT_EQ(CImageScaler::RowBytes(5, CImageScaler::kFormat32), 20u);
  EXPECT_EQ(CImageScaler::RowBytes(3, CImageScaler::kFormat565), 8u);  // 6 → 8
  EXPECT_EQ(CImageScaler::RowBytes(3, 4), 0u);
  EXPECT_EQ(CImageScaler::PictureBytes(176, 144, CImageScaler::kFormatRGB24), 176u * 144 * 3);
  EXPECT_EQ(CImageScaler::PictureBytes(176, 0, CImageScaler::kFormatRGB24), 0u);
}

// Upscaling 2 pixels to 4: columns 0 and 1 blend the two source pixels,
// columns 2 and 3 repeat the right-hand one.
TEST(CImageScalerTest, UpscaleTablesAndPixels) {
  CImageScaler scaler;
  // One row, two RGB24 pixels, padded to 8 bytes.
  const Bytes source{0, 100, 200, 200, 0, 50, 0xEE, 0xEE};
  Bytes dest(12, 0xEE);
  ASSERT_TRUE(scaler.Scale(source.data(), 2, 1, dest.data(), 4, 1, CImageScaler::kFormatRGB24));

  const CImageScaler::STRU_TABLES& t = scaler.Tables();
  EXPECT_EQ(t.miInterpolatedColumns, 2);
  EXPECT_EQ(t.mColumnOffsets, (I64s{0, 0, 3, 3}));
  EXPECT_EQ(t.mColumnFractions[0], 0);
  EXPECT_EQ(t.mColumnFractions[1], 32768);
  // One source row: both row offsets point at it.
  EXPECT_EQ(t.mUpperRows, (I64s{0}));
  EXPECT_EQ(t.mLowerRows, (I64s{0}));
  EXPECT_EQ(t.mRowFractions, (I64s{0}));

  // clang-format off
  EXPECT_EQ(dest, (Bytes{
      0, 100, 200,
      100, 50, 125,   // a + ((b - a) · 32768 >> 16): 0→200 gives 100, 100→0 gives 50, 200→50 gives 125
      200, 0, 50,
      200, 0, 50}));
  // clang-format on
}

// 1 × 2 to 1 × 4 down the rows; the last source row has no row below, so it
// is its own lower row.
TEST(CImageScalerTest, VerticalTablesAndPixels) {
  CImageScaler scaler;
  // Rows of one RGB24 pixel are padded to 4 bytes.
  const Bytes source{10, 20, 30, 0, 110, 220, 30, 0};
  Bytes dest(16, 0xEE);
  ASSERT_TRUE(scaler.Scale(source.data(), 1, 2, dest.data(), 1, 4, CImageScaler::kFormatRGB24));
  const CImageScaler::STRU_TABLES& t = scaler.Tables();
  EXPECT_EQ(t.mUpperRows, (I64s{0, 0, 4, 4}));
  EXPECT_EQ(t.mLowerRows, (I64s{4, 4, 4, 4}));
  EXPECT_EQ(t.mRowFractions, (I64s{0, 32768, 0, 32768}));
  // clang-format off
  EXPECT_EQ(dest, (Bytes{
      10, 20, 30, 0xEE,     // padding bytes are left alone
      60, 120, 30, 0xEE,
      110, 220, 30, 0xEE,
      110, 220, 30, 0xEE}));
  // clang-format on
}

// Downscaling 4 columns to 2 never lands on the last source column: every
// column but the last interpolates and the last copies its own pixel.
TEST(CImageScalerTest, DownscaleThatNeverReachesTheEdge) {
  CImageScaler scaler;
  const Bytes source{1, 1, 1, 2, 2, 2, 3, 3, 3, 4, 4, 4};
  Bytes dest(8, 0xEE);
  ASSERT_TRUE(scaler.Scale(source.data(), 4, 1, dest.data(), 2, 1, CImageScaler::kFormatRGB24));
  EXPECT_EQ(scaler.Tables().miInterpolatedColumns, 1);
  EXPECT_EQ(scaler.Tables().mColumnOffsets, (I64s{0, 6}));
  EXPECT_EQ(dest, (Bytes{1, 1, 1, 3, 3, 3, 0xEE, 0xEE}));
}

// A fraction that is neither 0 nor a half, and a falling slope, where the
// arithmetic shift rounds towards minus infinity: 3 → 5 columns, column 1
// sits at 3/5 between pixels 0 and 1.
TEST(CImageScalerTest, FractionsAndNegativeSlopes) {
  CImageScaler scaler;
  const Bytes source{200, 0, 0, 100, 10, 0, 0, 20, 0, 0xEE, 0xEE, 0xEE};
  Bytes dest(16, 0xEE);
  ASSERT_TRUE(scaler.Scale(source.data(), 3, 1, dest.data(), 5, 1, CImageScaler::kFormatRGB24));
  const CImageScaler::STRU_TABLES& t = scaler.Tables();
  EXPECT_EQ(t.mColumnOffsets, (I64s{0, 0, 3, 3, 6}));
  EXPECT_EQ(t.miInterpolatedColumns, 4);
  // ((i·3 - x·5) · 65536) / 5
  EXPECT_EQ(t.mColumnFractions[1], 39321);
  EXPECT_EQ(t.mColumnFractions[2], 13107);
  EXPECT_EQ(t.mColumnFractions[3], 52428);
  // Column 1, red: 200 + ((-100 · 39321) >> 16) = 200 - 60 = 140 (-59.99 rounds down).
  EXPECT_EQ(dest[3], 140);
  // Column 3, red: 100 + ((-100 · 52428) >> 16) = 100 - 80 = 20.
  EXPECT_EQ(dest[9], 20);
  EXPECT_EQ((Bytes{dest[12], dest[13], dest[14]}), (Bytes{0, 20, 0}));
}

TEST(CImageScalerTest, EqualSizesCopyExactly) {
  for (const std::uint32_t format :
       {CImageScaler::kFormat32, CImageScaler::kFormatRGB24, CImageScaler::kFormat565}) {
    SCOPED_TRACE(format);
    const std::size_t bytes = CImageScaler::PictureBytes(7, 5, format);
    Bytes source = RandomPicture(bytes, 11);
    if (format == CImageScaler::kFormatRGB24 || format == CImageScaler::kFormat565) {
      // Row padding is not picture: give it the value the destination has.
      const std::size_t used = format == CImageScaler::kFormatRGB24 ? 21 : 14;
      const std::size_t stride = CImageScaler::RowBytes(7, format);
      for (std::size_t row = 0; row < 5; ++row) {
        for (std::size_t b = used; b < stride; ++b) source[row * stride + b] = 0;
      }
    }
    Bytes dest(bytes, 0);
    CImageScaler scaler;
    ASSERT_TRUE(scaler.Scale(source.data(), 7, 5, dest.data(), 7, 5, format));
    EXPECT_EQ(dest, source);
  }
}

// In the 32-bit format only the first three bytes of a pixel are blended:
// the fourth byte of a blended destination pixel is the caller's.
TEST(CImageScalerTest, FourthByteIsNotBlended) {
  CImageScaler scaler;
  const Bytes source{0, 0, 0, 9, 200, 200, 200, 9};  // one row, two pixels
  Bytes dest(4 * 4 * 2, 0x77);
  ASSERT_TRUE(scaler.Scale(source.data(), 2, 1, dest.data(), 4, 2, CImageScaler::kFormat32));
  for (std::size_t p = 0; p < 8; ++p) EXPECT_EQ(dest[4 * p + 3], 0x77) << "pixel " << p;
  EXPECT_EQ(dest[4], 100);
}

// 16-bit pixels are unpacked to their three fields, each blended alone, and
// packed back; full-scale fields halve to 15/31/15 (5-6-5) or 15/15/31 (5-5-6).
TEST(CImageScalerTest, SixteenBitFormatsBlendEachField) {
  struct Case {
    std::uint32_t format;
    std::uint16_t half;
  };
  for (const Case c :
       {Case{CImageScaler::kFormat565, 0x7BEF}, Case{CImageScaler::kFormat556, 0x7DEF}}) {
    SCOPED_TRACE(c.format);
    CImageScaler scaler;
    const Bytes source{0x00, 0x00, 0xFF, 0xFF};  // 0x0000 then 0xFFFF, little-endian
    Bytes dest(8, 0xEE);
    ASSERT_TRUE(scaler.Scale(source.data(), 2, 1, dest.data(), 4, 1, c.format));
    EXPECT_EQ(dest, (Bytes{0x00, 0x00, std::uint8_t(c.half & 0xFF), std::uint8_t(c.half >> 8), 0xFF,
                           0xFF, 0xFF, 0xFF}));
  }
}

TEST(CImageScalerTest, RefusesWithoutWriting) {
  CImageScaler scaler;
  const Bytes source(4 * 4 * 3, 9);
  Bytes dest(4 * 4 * 3, 0xEE);
  const Bytes untouched = dest;
  EXPECT_FALSE(scaler.Scale(source.data(), 4, 4, dest.data(), 4, 0, CImageScaler::kFormatRGB24));
  EXPECT_FALSE(scaler.Scale(source.data(), 0, 4, dest.data(), 4, 4, CImageScaler::kFormatRGB24));
  EXPECT_FALSE(scaler.Scale(source.data(), 4, 4, dest.data(), -4, 4, CImageScaler::kFormatRGB24));
  EXPECT_FALSE(scaler.Scale(nullptr, 4, 4, dest.data(), 4, 4, CImageScaler::kFormatRGB24));
  EXPECT_FALSE(scaler.Scale(source.data(), 4, 4, nullptr, 4, 4, CImageScaler::kFormatRGB24));
  EXPECT_FALSE(scaler.Scale(source.data(), 4, 4, dest.data(), 4, 4, 4));
  EXPECT_EQ(dest, untouched);
  // The scaler is still usable afterwards.
  EXPECT_TRUE(scaler.Scale(source.data(), 4, 4, dest.data(), 4, 4, CImageScaler::kFormatRGB24));
  EXPECT_EQ(dest, source);
}

// The capture path scales every camera frame: tables are built once per
// change of size or format, not per frame.
TEST(CImageScalerTest, TablesAreBuiltOncePerSize) {
  CImageScaler scaler;
  const Bytes camera = videotest::CameraFrame(640, 480, 0);
  Bytes small(CImageScaler::PictureBytes(176, 144, CImageScaler::kFormatRGB24));
  Bytes large(camera.size());
  ASSERT_TRUE(
      scaler.Scale(camera.data(), 640, 480, small.data(), 176, 144, CImageScaler::kFormatRGB24));
  ASSERT_TRUE(
      scaler.Scale(small.data(), 176, 144, large.data(), 640, 480, CImageScaler::kFormatRGB24));
  EXPECT_EQ(scaler.TableBuilds(), 2u);
  ASSERT_TRUE(
      scaler.Scale(small.data(), 176, 144, large.data(), 640, 480, CImageScaler::kFormatRGB24));
  EXPECT_EQ(scaler.TableBuilds(), 2u);
  // A format change alone rebuilds too.
  Bytes large32(CImageScaler::PictureBytes(640, 480, CImageScaler::kFormat32));
  Bytes small32(CImageScaler::PictureBytes(176, 144, CImageScaler::kFormat32));
  ASSERT_TRUE(
      scaler.Scale(small32.data(), 176, 144, large32.data(), 640, 480, CImageScaler::kFormat32));
  EXPECT_EQ(scaler.TableBuilds(), 3u);
  // Down and up again keeps a smooth picture close to where it started.
  EXPECT_GT(videotest::Psnr(camera.data(), large.data(), camera.size()), 25.0);
}

TEST(CImageScalerTest, Repack16BitDropsTheMiddleFieldsLowBit) {
  // clang-format off
  Bytes picture{
      0xFF, 0xFF,   // → 0x7FDF
      0x20, 0x00,   // bit 5 → 0
      0x80, 0x00,   // bit 7 → bit 6
      0x00, 0x00,   // row padding to 8 bytes
      0x1F, 0x80,   // bits 0-4 stay, bit 15 → bit 14: 0x401F
      0x00, 0x00,
      0x00, 0x00,
      0xAB, 0xCD};  // padding is left alone
  // clang-format on
  CImageScaler::Repack16Bit(picture.data(), 3, 2);
  EXPECT_EQ(picture, (Bytes{0xDF, 0x7F, 0x00, 0x00, 0x40, 0x00, 0x00, 0x00, 0x1F, 0x40, 0x00, 0x00,
                            0x00, 0x00, 0xAB, 0xCD}));
}

}  // namespace
