/*
 * Tests VideoPictureScaler::scale, which fills a caller's buffer of 32-bit pixels, each
 * 0xffRRGGBB, with a VideoPicture of packed RGB bytes stretched to the given size, using a row
 * stride and putting the picture's first row at the bottom. It returns false and writes nothing
 * when the picture's bytes, the size, the stride or the buffer do not fit. pictureOf builds test
 * pictures from a colour function.
 */
#include "ui/core/video/VideoScaling.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace qv::ui {
namespace {

// A picture of width x height whose pixel (x, y), rows first row first, is
// colour(x, y) as 0xRRGGBB.
template <typename Colour>
VideoPicture pictureOf(int width, int height, Colour colour) {
  // The bytes go red, green, blue for each pixel, a row at a time.
  VideoPicture picture{.rgb = {}, .width = width, .height = height};
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const std::uint32_t rgb = colour(x, y);
      picture.rgb.push_back(static_cast<std::uint8_t>(rgb >> 16));
      picture.rgb.push_back(static_cast<std::uint8_t>(rgb >> 8));
      picture.rgb.push_back(static_cast<std::uint8_t>(rgb));
    }
  }
  return picture;
}

constexpr std::uint32_t kRed = 0xff0000;
constexpr std::uint32_t kGreen = 0x00ff00;
constexpr std::uint32_t kBlue = 0x0000ff;
constexpr std::uint32_t kWhite = 0xffffff;

TEST(VideoScalingTest, ThePictureFillsTheSizeUpsideDown) {
  // Quadrants, first rows red (left) and green (right), last rows blue and
  // white: on screen the first rows are at the bottom.
  const VideoPicture quadrants = pictureOf(4, 4, [](int x, int y) {
    // Each quadrant is 2 x 2 pixels.
    if (y < 2) return x < 2 ? kRed : kGreen;
    return x < 2 ? kBlue : kWhite;
  });
  struct Case {
    int width;
    int height;
  };
  // Sizes up, down and odd; only the corners are checked, since each lies inside one quadrant at
  // any scale.
  for (const Case& c : {Case{4, 4}, Case{2, 2}, Case{8, 6}, Case{161, 3}, Case{7, 9}}) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
    const std::size_t stride = static_cast<std::size_t>(c.width) + 3;  // rows padded, as a QImage's may be
    std::vector<std::uint32_t> out(stride * static_cast<std::size_t>(c.height), 0);
    ASSERT_TRUE(VideoPictureScaler().scale(quadrants, c.width, c.height, out, stride));
    const auto at = [&](int x, int y) { return out[static_cast<std::size_t>(y) * stride + x]; };
    const int right = c.width - 1;
    const int bottom = c.height - 1;
    EXPECT_EQ(at(0, 0), 0xff000000u | kBlue);
    EXPECT_EQ(at(right, 0), 0xff000000u | kWhite);
    EXPECT_EQ(at(0, bottom), 0xff000000u | kRed);
    EXPECT_EQ(at(right, bottom), 0xff000000u | kGreen);
    // The padding between rows is left alone.
    EXPECT_EQ(out[stride - 1], 0u);
  }
}

TEST(VideoScalingTest, AtItsOwnSizeEveryPixelIsKeptAndBetweenTwoTheyMix) {
  const VideoPicture gradient = pictureOf(3, 2, [](int x, int y) {
    // Pixel (x, y) has red x * 100, green y * 200 and blue 7; for example, (2, 1) is 0xc8c807.
    return static_cast<std::uint32_t>((x * 100) << 16 | (y * 200) << 8 | 7);
  });
  std::vector<std::uint32_t> same(6);
  ASSERT_TRUE(VideoPictureScaler().scale(gradient, 3, 2, same, 3));
  for (int y = 0; y < 2; ++y) {
    for (int x = 0; x < 3; ++x) {
      // Source row y lands in output row 1 - y.
      EXPECT_EQ(same[static_cast<std::size_t>(1 - y) * 3 + x], 0xff000000u | (x * 100) << 16 | (y * 200) << 8 | 7)
          << x << "," << y;
    }
  }
  // Two columns of black and white to four: from black to white through a
  // grey, each channel alike.
  const VideoPicture edge = pictureOf(2, 1, [](int x, int) { return x == 0 ? 0u : kWhite; });
  std::vector<std::uint32_t> wide(4);
  ASSERT_TRUE(VideoPictureScaler().scale(edge, 4, 1, wide, 4));
  // The end pixels keep their colours exactly; only the pixels in between mix.
  EXPECT_EQ(wide.front(), 0xff000000u);
  EXPECT_EQ(wide.back(), 0xffffffffu);
  const std::uint32_t grey = wide[1] & 0xff;
  EXPECT_GT(grey, 0u);
  EXPECT_LT(grey, 0xffu);
  EXPECT_EQ(wide[1], 0xff000000u | grey << 16 | grey << 8 | grey);
}

TEST(VideoScalingTest, NothingIsWrittenForAPictureOrATargetThatDoesNotFit) {
  const VideoPicture good = pictureOf(4, 4, [](int, int) { return kRed; });
  VideoPicture short_ = good;
  short_.rgb.pop_back();
  const VideoPicture empty{};
  struct Case {
    const char* what;
    const VideoPicture* picture;
    int width;
    int height;
    std::size_t outPixels;
    std::size_t stride;
    bool fits;
  };
  // The last row needs only width pixels, not a whole stride: 3 * 5 + 4 = 19 fits, and 18 is one
  // short.
  const Case cases[] = {
      {"bytes short of the picture", &short_, 4, 4, 16, 4, false},
      {"an empty picture", &empty, 4, 4, 16, 4, false},
      {"no width", &good, 0, 4, 16, 4, false},
      {"no height", &good, 4, 0, 16, 4, false},
      {"a stride below the width", &good, 4, 4, 16, 3, false},
      {"one pixel short", &good, 4, 4, 15, 4, false},
      {"one pixel short of the last padded row", &good, 4, 4, 3 * 5 + 3, 5, false},
      {"the last row needs no padding", &good, 4, 4, 3 * 5 + 4, 5, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Filled with 1s, so any write shows.
    std::vector<std::uint32_t> out(c.outPixels, 1);
    EXPECT_EQ(VideoPictureScaler().scale(*c.picture, c.width, c.height, out, c.stride), c.fits);
    if (!c.fits) {
      EXPECT_EQ(out, std::vector<std::uint32_t>(c.outPixels, 1));
    }
  }
}

}  // namespace
}  // namespace qv::ui
