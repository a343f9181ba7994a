#pragma once
// Bilinear resizing of packed RGB pictures. The capture path scales every
// camera frame to the mic's size with one long-lived scaler, so the per-column
// and per-row tables are built once per size and format and reused.
//
// Rows of the source and of the destination are RowBytes(width, format) bytes
// apart (a multiple of 4); the caller provides height × RowBytes bytes for
// each, which PictureBytes computes. The row order is whatever the caller
// uses: the scaler does not flip.
//
// A scaler is not thread-safe: one thread at a time.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace avs {

class CImageScaler {
 public:
  enum : std::uint32_t {
    kFormat32 = 0,     // 4-byte pixels; the first three bytes are interpolated
    kFormatRGB24 = 1,  // 3-byte pixels
    kFormat565 = 2,    // 16-bit little-endian: low 5, middle 6, top 5 bits
    kFormat556 = 3,    // 16-bit little-endian: low 5, middle 5, top 6 bits
  };

  // The tables of the current sizes and format, for inspection.
  struct STRU_TABLES {
    std::int32_t miInterpolatedColumns = 0;
    std::vector<std::int64_t> mColumnOffsets;    // byte offset of the left source pixel
    std::vector<std::int64_t> mColumnFractions;  // weight of the right pixel, 0-65535
    std::vector<std::int64_t> mUpperRows;        // byte offsets in the intermediate picture
    std::vector<std::int64_t> mLowerRows;
    std::vector<std::int64_t> mRowFractions;  // weight of the lower row, 0-65535
  };

  CImageScaler() = default;
  CImageScaler(const CImageScaler&) = delete;
  CImageScaler& operator=(const CImageScaler&) = delete;

  // Bytes from one row to the next for a picture of this width and format;
  // 0 for an unknown format or a width below 1.
  static std::size_t RowBytes(std::int32_t aiWidth, std::uint32_t auiFormat);
  // RowBytes × height; 0 when either is not positive or the format unknown.
  static std::size_t PictureBytes(std::int32_t aiWidth, std::int32_t aiHeight,
                                  std::uint32_t auiFormat);

  // Scales apSource (aiSourceWidth × aiSourceHeight) into apDest (aiDestWidth
  // × aiDestHeight). False, with nothing written, for a null picture, a size
  // below 1 or an unknown format.
  bool Scale(const std::uint8_t* apSource, std::int32_t aiSourceWidth, std::int32_t aiSourceHeight,
             std::uint8_t* apDest, std::int32_t aiDestWidth, std::int32_t aiDestHeight,
             std::uint32_t auiFormat);

  // Turns a 5-6-5 picture into 5-5-5 in place: bits 0-4 stay, bits 7-15 move
  // to 6-14, bits 5 and 15 become 0. Rows as RowBytes(aiWidth, kFormat565).
  static void Repack16Bit(std::uint8_t* apPicture, std::int32_t aiWidth, std::int32_t aiHeight);

  const STRU_TABLES& Tables() const { return mTables; }
  // How many times the tables were built; a stream of one size builds once.
  std::uint64_t TableBuilds() const { return muiTableBuilds; }

 private:
  void BuildTables();
  void HorizontalPass(const std::uint8_t* apSource, std::uint8_t* apOut) const;
  void VerticalPass(const std::uint8_t* apIn, std::uint8_t* apDest) const;
  bool ScalePacked(const std::uint8_t* apSource, std::uint8_t* apDest);
  bool Scale16Bit(const std::uint8_t* apSource, std::uint8_t* apDest);

  std::uint32_t muiFormat = kFormat32;
  std::int32_t miSourceStride = 0;
  std::int32_t miDestStride = 0;
  std::int64_t miSourceWidth = 0;
  std::int64_t miSourceHeight = 0;
  std::int64_t miDestWidth = 0;
  std::int64_t miDestHeight = 0;
  std::int32_t miBytesPerPixel = 4;
  bool mbDirty = true;
  STRU_TABLES mTables;
  std::uint64_t muiTableBuilds = 0;
  // Reused between frames so a stream of one size allocates nothing.
  std::vector<std::uint8_t> mIntermediate;
  std::vector<std::uint8_t> mUnpackedSource;
  std::vector<std::uint8_t> mUnpackedDest;
};

}  // namespace avs
