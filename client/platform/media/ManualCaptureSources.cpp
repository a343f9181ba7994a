/*
 * Implements the manual input volume, which answers and accepts a level only while it is marked
 * available, and the row-numbered test picture, which writes each row's index into its own pixels.
 * rowNumberOf reads that index back, so a test can tell which source row a copied or flipped row
 * came from.
 */
#include "client/platform/media/ManualCaptureSources.h"

#include <cassert>

namespace qv {

void ManualInputVolume::setAvailable(bool available) {
  std::lock_guard lock(mLock);
  mAvailable = available;
}

std::optional<float> ManualInputVolume::lastSet() const {
  std::lock_guard lock(mLock);
  return mLastSet;
}

std::optional<float> ManualInputVolume::volume() {
  std::lock_guard lock(mLock);
  // While unavailable, the stored level is hidden but kept, so it comes back when the volume is
  // made available again.
  if (!mAvailable) return std::nullopt;
  return mVolume;
}

bool ManualInputVolume::setVolume(float value) {
  std::lock_guard lock(mLock);
  if (!mAvailable) return false;
  mVolume = value;
  // mLastSet stays empty until the first accepted set, so a test can tell "never set" apart from a
  // set to the default 0.5.
  mLastSet = value;
  return true;
}

RowNumberedPicture::RowNumberedPicture(int aWidth, int aHeight, std::size_t aBytesPerRow)
    : width(aWidth), height(aHeight), bytesPerRow(aBytesPerRow) {
  assert(width > 0 && height > 0 && bytesPerRow >= static_cast<std::size_t>(width) * 3);
  // Filling every byte with kPadByte first leaves the bytes past width × 3 in each row as padding,
  // because the loop below writes only the pixels.
  bytes.assign(bytesPerRow * height, kPadByte);
  for (int r = 0; r < height; ++r) {
    std::uint8_t* row = bytes.data() + bytesPerRow * r;
    for (int x = 0; x < width; ++x) {
      row[x * 3] = static_cast<std::uint8_t>(r & 0xff);
      // Row 300, for example, gets 0x2c and then 0x01.
      row[x * 3 + 1] = static_cast<std::uint8_t>(r >> 8);
      row[x * 3 + 2] = kRowMark;
    }
  }
}

VideoFrame RowNumberedPicture::frame() const {
  return VideoFrame{bytes.data(), bytes.size(), width, height, bytesPerRow};
}

int RowNumberedPicture::rowNumberOf(const std::uint8_t* row, int width) {
  if (width <= 0 || row[2] != kRowMark) return -1;
  for (int x = 1; x < width; ++x) {
    if (row[x * 3] != row[0] || row[x * 3 + 1] != row[1] || row[x * 3 + 2] != kRowMark) return -1;
  }
  // Rebuilds the number from its low and high bytes: 0x2c | (0x01 << 8) gives 300.
  return row[0] | (row[1] << 8);
}

}  // namespace qv
