/*
 * Resizes pictures bilinearly in two separable passes. HorizontalPass blends each source row to
 * the destination width into an intermediate buffer that has the source height; VerticalPass then
 * blends those rows to the destination height. Scale stores the sizes and the format and marks the
 * tables stale when any of them changes, and BuildTables rebuilds them only then. The 16-bit
 * formats go through Scale16Bit, which unpacks each pixel's three bit fields into 4 bytes, runs
 * the same passes and packs the result back. Weights are 16-bit fixed-point fractions.
 */
#include "avs/video/CImageScaler.h"

#include <cstring>

namespace avs {
namespace {

// The weight of a whole pixel: a fraction f gives the right or lower pixel f/65536 of the result.
constexpr std::int64_t kFractionOne = 65536;
// Only the colour bytes of a pixel are interpolated; a 4-byte pixel's fourth
// byte is carried only where whole pixels are copied.
constexpr std::int32_t kInterpolatedBytes = 3;

// Adds 3 and clears the two low bits, so 15 gives 16 and 16 stays 16.
constexpr std::size_t RoundUp4(std::size_t aBytes) { return (aBytes + 3) & ~std::size_t{3}; }

// Bytes per pixel while scaling: the 16-bit formats are unpacked to 4 bytes.
constexpr std::int32_t ScaledPixelBytes(std::uint32_t auiFormat) {
  return auiFormat == CImageScaler::kFormatRGB24 ? 3 : 4;
}

constexpr bool Is16Bit(std::uint32_t auiFormat) {
  return auiFormat == CImageScaler::kFormat565 || auiFormat == CImageScaler::kFormat556;
}

// Blends a toward b by aiFraction/65536: a=10, b=30 and fraction 32768 give 10 + (20*32768 >> 16)
// = 20. With a fraction below 65536 the result stays between a and b, so the cast cannot wrap.
inline std::uint8_t Lerp(std::int32_t a, std::int32_t b, std::int32_t aiFraction) {
  // >> on a negative int is an arithmetic shift, as the weights expect.
  return static_cast<std::uint8_t>(a + (((b - a) * aiFraction) >> 16));
}

// Field widths of the two 16-bit layouts, from the low bits up.
struct Layout16 {
  unsigned lowBits, middleBits, topBits;
};
// Both layouts have a 5-bit low field; they differ only in whether the middle or the top field has
// 6 bits.
constexpr Layout16 LayoutOf(std::uint32_t auiFormat) {
  return auiFormat == CImageScaler::kFormat565 ? Layout16{5, 6, 5} : Layout16{5, 5, 6};
}

}  // namespace

// Width 5 gives 16 bytes in RGB24 (15 rounded up), 20 in kFormat32 and 12 in a 16-bit format (10
// rounded up).
std::size_t CImageScaler::RowBytes(std::int32_t aiWidth, std::uint32_t auiFormat) {
  if (aiWidth < 1 || auiFormat > kFormat556) return 0;
  const std::size_t width = static_cast<std::size_t>(aiWidth);
  switch (auiFormat) {
    case kFormatRGB24:
      return RoundUp4(3 * width);
    case kFormat32:
      return 4 * width;
    default:
      return RoundUp4(2 * width);
  }
}

std::size_t CImageScaler::PictureBytes(std::int32_t aiWidth, std::int32_t aiHeight,
                                       std::uint32_t auiFormat) {
  if (aiHeight < 1) return 0;
  return RowBytes(aiWidth, auiFormat) * static_cast<std::size_t>(aiHeight);
}

bool CImageScaler::Scale(const std::uint8_t* apSource, std::int32_t aiSourceWidth,
                         std::int32_t aiSourceHeight, std::uint8_t* apDest,
                         std::int32_t aiDestWidth, std::int32_t aiDestHeight,
                         std::uint32_t auiFormat) {
  if (apSource == nullptr || apDest == nullptr || auiFormat > kFormat556) return false;
  // The new sizes are stored even when the call is then refused, so that call still marks the
  // tables stale.
  if (aiSourceWidth != miSourceWidth || aiSourceHeight != miSourceHeight ||
      aiDestWidth != miDestWidth || aiDestHeight != miDestHeight) {
    miSourceWidth = aiSourceWidth;
    miSourceHeight = aiSourceHeight;
    miDestWidth = aiDestWidth;
    miDestHeight = aiDestHeight;
    mbDirty = true;
  }
  if (auiFormat != muiFormat) {
    muiFormat = auiFormat;
    // The 16-bit formats count 4 bytes here because they are scaled in unpacked form.
    miBytesPerPixel = ScaledPixelBytes(auiFormat);
    mbDirty = true;
  }
  // Tables of sizes below 1 would be meaningless, so the size check comes
  // before building them; they are built on the next valid call.
  if (aiSourceWidth < 1 || aiSourceHeight < 1 || aiDestWidth < 1 || aiDestHeight < 1) return false;
  if (mbDirty) BuildTables();
  return Is16Bit(muiFormat) ? Scale16Bit(apSource, apDest) : ScalePacked(apSource, apDest);
}

// Both strides use the scaled pixel size, so for the 16-bit formats they describe the unpacked
// pictures. Example: sw=2 to dw=4 with 3-byte pixels gives x = 0,0,1,1, offsets 0,0,3,3 and
// fractions 0 and 32768. Column 2 lands on the last source pixel, so miInterpolatedColumns = 2 and
// columns 2 and 3 copy pixel 1.
void CImageScaler::BuildTables() {
  const std::int64_t bpp = miBytesPerPixel;
  const std::int64_t sw = miSourceWidth;
  const std::int64_t sh = miSourceHeight;
  const std::int64_t dw = miDestWidth;
  const std::int64_t dh = miDestHeight;
  miSourceStride = static_cast<std::int32_t>(RoundUp4(static_cast<std::size_t>(sw * bpp)));
  miDestStride = static_cast<std::int32_t>(RoundUp4(static_cast<std::size_t>(dw * bpp)));

  STRU_TABLES& t = mTables;
  t.mColumnOffsets.assign(static_cast<std::size_t>(dw), 0);
  t.mColumnFractions.assign(static_cast<std::size_t>(dw), 0);
  // Columns up to the first one that lands on the last source pixel blend it
  // with its right neighbour; from there on the right edge is repeated.
  t.miInterpolatedColumns = static_cast<std::int32_t>(dw - 1);
  bool edgeReached = false;
  for (std::int64_t i = 0; i < dw; ++i) {
    const std::int64_t x = i * sw / dw;
    t.mColumnOffsets[i] = bpp * x;
    if (!edgeReached && x >= sw - 1) {
      t.miInterpolatedColumns = static_cast<std::int32_t>(i);
      edgeReached = true;
    }
    // i*sw - x*dw is the remainder of i*sw/dw and is always below dw, so the fraction stays under
    // 65536.
    if (!edgeReached) t.mColumnFractions[i] = ((i * sw - x * dw) * kFractionOne) / dw;
  }

  t.mUpperRows.assign(static_cast<std::size_t>(dh), 0);
  t.mLowerRows.assign(static_cast<std::size_t>(dh), 0);
  t.mRowFractions.assign(static_cast<std::size_t>(dh), 0);
  // Example: sh=2 to dh=4 gives y = 0,0,1,1. Rows 0-1 blend intermediate rows 0 and 1 with
  // fractions 0 and 32768; rows 2-3 pair row 1 with itself.
  for (std::int64_t i = 0; i < dh; ++i) {
    const std::int64_t y = i * sh / dh;
    // Offsets use the destination stride because they index the intermediate picture, whose rows
    // already have the destination width.
    t.mUpperRows[i] = y * miDestStride;
    t.mLowerRows[i] = y < sh - 1 ? (y + 1) * miDestStride : y * miDestStride;
    t.mRowFractions[i] = ((i * sh - y * dh) * kFractionOne) / dh;
  }
  mbDirty = false;
  ++muiTableBuilds;
}

// Source rows (source stride) → sh rows of dw pixels (destination stride).
void CImageScaler::HorizontalPass(const std::uint8_t* apSource, std::uint8_t* apOut) const {
  const std::size_t sh = static_cast<std::size_t>(miSourceHeight);
  // With equal widths every column maps to its own source pixel with fraction 0, so whole rows are
  // copied, fourth bytes included.
  if (muiFormat != kFormatRGB24 && miSourceWidth == miDestWidth) {
    for (std::size_t row = 0; row < sh; ++row) {
      std::memcpy(apOut + row * miDestStride, apSource + row * miSourceStride,
                  static_cast<std::size_t>(miSourceWidth) * 4);
    }
    return;
  }
  const std::size_t bpp = static_cast<std::size_t>(miBytesPerPixel);
  const std::size_t dw = static_cast<std::size_t>(miDestWidth);
  const std::size_t interpolated = static_cast<std::size_t>(mTables.miInterpolatedColumns);
  const std::int64_t* offsets = mTables.mColumnOffsets.data();
  const std::int64_t* fractions = mTables.mColumnFractions.data();
  for (std::size_t row = 0; row < sh; ++row) {
    const std::uint8_t* in = apSource + row * miSourceStride;
    std::uint8_t* out = apOut + row * miDestStride;
    for (std::size_t i = 0; i < interpolated; ++i) {
      const std::uint8_t* left = in + offsets[i];
      const std::int32_t fraction = static_cast<std::int32_t>(fractions[i]);
      for (std::int32_t k = 0; k < kInterpolatedBytes; ++k) {
        // The right neighbour lies bpp bytes on; columns before miInterpolatedColumns sit left of
        // the last source pixel, so that neighbour exists.
        out[k] = Lerp(left[k], left[bpp + k], fraction);
      }
      // The fourth byte is taken from the left pixel without blending.
      if (bpp == 4) out[3] = left[3];
      out += bpp;
    }
    // interpolated ≤ dw - 1, so this column exists.
    const std::uint8_t* edge = in + offsets[interpolated];
    for (std::size_t i = interpolated; i < dw; ++i) {
      std::memcpy(out, edge, bpp);
      out += bpp;
    }
  }
}

// sh intermediate rows → dh destination rows.
void CImageScaler::VerticalPass(const std::uint8_t* apIn, std::uint8_t* apDest) const {
  const std::size_t dh = static_cast<std::size_t>(miDestHeight);
  const std::size_t dw = static_cast<std::size_t>(miDestWidth);
  // With equal heights every row maps to itself with fraction 0, so the whole intermediate picture
  // is copied in one run.
  if (muiFormat != kFormatRGB24 && miSourceHeight == miDestHeight) {
    std::memcpy(apDest, apIn, dh * static_cast<std::size_t>(miDestStride));
    return;
  }
  for (std::size_t row = 0; row < dh; ++row) {
    const std::uint8_t* upper = apIn + mTables.mUpperRows[row];
    const std::uint8_t* lower = apIn + mTables.mLowerRows[row];
    const std::int32_t fraction = static_cast<std::int32_t>(mTables.mRowFractions[row]);
    std::uint8_t* out = apDest + row * miDestStride;
    if (muiFormat == kFormatRGB24) {
      // Every byte of a row is a colour byte: one straight run.
      for (std::size_t b = 0; b < 3 * dw; ++b) out[b] = Lerp(upper[b], lower[b], fraction);
    } else {
      // Only the three colour bytes of each 4-byte pixel are written here.
      for (std::size_t p = 0; p < 4 * dw; p += 4) {
        for (std::int32_t k = 0; k < kInterpolatedBytes; ++k) {
          out[p + k] = Lerp(upper[p + k], lower[p + k], fraction);
        }
      }
    }
  }
}

// resize keeps the vector's storage, so frames of one size reuse it.
bool CImageScaler::ScalePacked(const std::uint8_t* apSource, std::uint8_t* apDest) {
  mIntermediate.resize(static_cast<std::size_t>(miSourceHeight) *
                       static_cast<std::size_t>(miDestStride));
  HorizontalPass(apSource, mIntermediate.data());
  VerticalPass(mIntermediate.data(), apDest);
  return true;
}

// Unpacked fields keep their raw 5- or 6-bit values (0xFFFF in 565 gives 31, 63, 31). A blend
// stays between its inputs, so repacked fields stay in range.
bool CImageScaler::Scale16Bit(const std::uint8_t* apSource, std::uint8_t* apDest) {
  const Layout16 layout = LayoutOf(muiFormat);
  const std::uint32_t lowMask = (1u << layout.lowBits) - 1;
  const std::uint32_t middleMask = (1u << layout.middleBits) - 1;
  const std::uint32_t topMask = (1u << layout.topBits) - 1;
  const unsigned middleShift = layout.lowBits;
  const unsigned topShift = layout.lowBits + layout.middleBits;

  const std::size_t sw = static_cast<std::size_t>(miSourceWidth);
  const std::size_t sh = static_cast<std::size_t>(miSourceHeight);
  // The packed pictures use the 16-bit row size; miSourceStride belongs to the unpacked 4-byte
  // form.
  const std::size_t packedSourceStride = RoundUp4(2 * sw);
  mUnpackedSource.resize(sh * static_cast<std::size_t>(miSourceStride));
  for (std::size_t row = 0; row < sh; ++row) {
    const std::uint8_t* in = apSource + row * packedSourceStride;
    std::uint8_t* out = mUnpackedSource.data() + row * miSourceStride;
    for (std::size_t x = 0; x < sw; ++x) {
      const std::uint32_t v = in[2 * x] | (std::uint32_t{in[2 * x + 1]} << 8);
      out[4 * x] = static_cast<std::uint8_t>(v & lowMask);
      out[4 * x + 1] = static_cast<std::uint8_t>((v >> middleShift) & middleMask);
      out[4 * x + 2] = static_cast<std::uint8_t>((v >> topShift) & topMask);
      out[4 * x + 3] = 0;
    }
  }

  const std::size_t dw = static_cast<std::size_t>(miDestWidth);
  const std::size_t dh = static_cast<std::size_t>(miDestHeight);
  // Zero-filled, so bytes the passes do not write hold 0.
  mUnpackedDest.assign(dh * static_cast<std::size_t>(miDestStride), 0);
  ScalePacked(mUnpackedSource.data(), mUnpackedDest.data());

  const std::size_t packedDestStride = RoundUp4(2 * dw);
  for (std::size_t row = 0; row < dh; ++row) {
    const std::uint8_t* in = mUnpackedDest.data() + row * miDestStride;
    std::uint8_t* out = apDest + row * packedDestStride;
    for (std::size_t x = 0; x < dw; ++x) {
      const std::uint32_t v = (in[4 * x] & lowMask) |
                              ((in[4 * x + 1] & middleMask) << middleShift) |
                              ((in[4 * x + 2] & topMask) << topShift);
      out[2 * x] = static_cast<std::uint8_t>(v);
      out[2 * x + 1] = static_cast<std::uint8_t>(v >> 8);
    }
  }
  return true;
}

// Works in place pixel by pixel: 0xFFFF becomes 0x7FDF.
void CImageScaler::Repack16Bit(std::uint8_t* apPicture, std::int32_t aiWidth,
                               std::int32_t aiHeight) {
  if (apPicture == nullptr || aiWidth < 1 || aiHeight < 1) return;
  const std::size_t width = static_cast<std::size_t>(aiWidth);
  const std::size_t stride = RoundUp4(2 * width);
  for (std::size_t row = 0; row < static_cast<std::size_t>(aiHeight); ++row) {
    std::uint8_t* p = apPicture + row * stride;
    for (std::size_t x = 0; x < width; ++x) {
      const std::uint32_t v = p[2 * x] | (std::uint32_t{p[2 * x + 1]} << 8);
      const std::uint32_t repacked = (v & 0x1Fu) | ((v >> 1) & 0x7FC0u);
      p[2 * x] = static_cast<std::uint8_t>(repacked);
      p[2 * x + 1] = static_cast<std::uint8_t>(repacked >> 8);
    }
  }
}

}  // namespace avs
