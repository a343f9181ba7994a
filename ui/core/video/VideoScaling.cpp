/*
 * Scales one RGB24 picture to width x height pixels of 0xffRRGGBB: it checks both buffers first,
 * copies the source into padded rows when the scaler's row spacing differs, scales into a kept
 * buffer, then writes the rows bottom-up. mSource and mScaled are kept between calls, so pictures
 * of one size are not reallocated.
 */
#include "ui/core/video/VideoScaling.h"

#include <algorithm>

namespace qv::ui {

bool VideoPictureScaler::scale(const VideoPicture& picture, int width, int height, std::span<std::uint32_t> out,
                               std::size_t stride) {
  using avs::CImageScaler;
  if (picture.width <= 0 || picture.height <= 0 || width <= 0 || height <= 0) return false;
  const std::size_t rowBytes = static_cast<std::size_t>(picture.width) * 3;
  // Dividing rather than multiplying cannot overflow; bytes past height rows are ignored.
  if (picture.rgb.size() / rowBytes < static_cast<std::size_t>(picture.height)) return false;
  // The last row needs only width pixels, not a whole stride: width 4, height 2, stride 6 needs 6
  // + 4 = 10 pixels.
  if (stride < static_cast<std::size_t>(width) ||
      out.size() / stride < static_cast<std::size_t>(height) - 1 ||
      out.size() - (static_cast<std::size_t>(height) - 1) * stride < static_cast<std::size_t>(width)) {
    return false;
  }
  // The scaler's rows are a multiple of four bytes apart; the picture's are
  // packed, and are used as they are where that is the same.
  const std::size_t sourceStride = CImageScaler::RowBytes(picture.width, CImageScaler::kFormatRGB24);
  const std::uint8_t* source = picture.rgb.data();
  // Width 5 packs rows of 15 bytes; the scaler's rows, a multiple of four apart, take 16, so the
  // rows are copied.
  if (sourceStride != rowBytes) {
    mSource.resize(CImageScaler::PictureBytes(picture.width, picture.height, CImageScaler::kFormatRGB24));
    for (int y = 0; y < picture.height; ++y) {
      std::copy_n(picture.rgb.data() + static_cast<std::size_t>(y) * rowBytes, rowBytes,
                  mSource.data() + static_cast<std::size_t>(y) * sourceStride);
    }
    source = mSource.data();
  }
  const std::size_t scaledStride = CImageScaler::RowBytes(width, CImageScaler::kFormatRGB24);
  mScaled.resize(CImageScaler::PictureBytes(width, height, CImageScaler::kFormatRGB24));
  if (!mScaler.Scale(source, picture.width, picture.height, mScaled.data(), width, height,
                     CImageScaler::kFormatRGB24)) {
    return false;
  }
  for (int y = 0; y < height; ++y) {
    // The picture's first row goes along the bottom edge.
    const std::uint8_t* pixel = mScaled.data() + static_cast<std::size_t>(height - 1 - y) * scaledStride;
    std::uint32_t* const line = out.data() + static_cast<std::size_t>(y) * stride;
    for (int x = 0; x < width; ++x, pixel += 3) {
      // The bytes go in as 0xffRRGGBB, with pixel[0] in bits 16 to 23.
      line[x] = 0xff000000u | std::uint32_t{pixel[0]} << 16 | std::uint32_t{pixel[1]} << 8 | pixel[2];
    }
  }
  return true;
}

}  // namespace qv::ui
