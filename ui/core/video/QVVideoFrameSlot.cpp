#include "ui/core/video/QVVideoFrameSlot.h"

#include <cassert>
#include <cstring>

#include "client/platform/Log.h"

namespace qv::ui {

namespace {

constexpr std::size_t kBytesPerPixel = 3;

std::size_t pictureBytes(int width, int height) {
  return static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * kBytesPerPixel;
}

}  // namespace

bool isAcceptableVideoSize(int width, int height) {
  if (width <= 0 || height <= 0 || width > kMaxVideoFrameSide || height > kMaxVideoFrameSide) return false;
  return static_cast<std::int64_t>(width) * height <= kMaxVideoFramePixels;
}

bool isAcceptableVideoFrame(std::size_t length, int width, int height) {
  return isAcceptableVideoSize(width, height) && length >= pictureBytes(width, height);
}

QVVideoFrameSlot::Put QVVideoFrameSlot::put(std::span<const std::uint8_t> rgb, int width, int height) {
  const bool acceptable = !rgb.empty() && isAcceptableVideoFrame(rgb.size(), width, height);
  std::lock_guard lock(mLock);
  if (!acceptable) {
    if (!mDropLogged) {
      Log("video view: dropped a picture of %dx%d with %zu bytes (quiet until a good one)", width, height,
          rgb.size());
      mDropLogged = true;
    }
    return Put::dropped;
  }
  mDropLogged = false;
  Put result = Put::noBuffer;
  if (mHasBuffer) {
    const std::size_t bytes = pictureBytes(width, height);
    if (width != mWidth || height != mHeight) {
      // A new vector rather than resize(): the old size's storage may be far
      // larger than needed now.
      mBuffer = std::vector<std::uint8_t>(bytes);
      mWidth = width;
      mHeight = height;
    }
    std::memcpy(mBuffer.data(), rgb.data(), bytes);
    ++mGeneration;
    result = Put::stored;
  }
  if (mOnArrival) mOnArrival();
  return result;
}

void QVVideoFrameSlot::allocate(int width, int height) {
  assert(isAcceptableVideoSize(width, height) && "the view sets itself up with a picture size it can hold");
  std::lock_guard lock(mLock);
  mBuffer.assign(pictureBytes(width, height), 0);
  mWidth = width;
  mHeight = height;
  mHasBuffer = true;
  ++mGeneration;
}

void QVVideoFrameSlot::release() {
  std::lock_guard lock(mLock);
  mBuffer = {};
  mWidth = 0;
  mHeight = 0;
  mHasBuffer = false;
  ++mGeneration;
}

bool QVVideoFrameSlot::hasBuffer() const {
  std::lock_guard lock(mLock);
  return mHasBuffer;
}

bool QVVideoFrameSlot::copyPicture(VideoPicture& out) const {
  std::uint64_t generation = 0;
  return copyPicture(out, generation);
}

bool QVVideoFrameSlot::copyPicture(VideoPicture& out, std::uint64_t& generation) const {
  std::lock_guard lock(mLock);
  generation = mGeneration;
  if (!mHasBuffer) return false;
  out.rgb.assign(mBuffer.begin(), mBuffer.end());
  out.width = mWidth;
  out.height = mHeight;
  return true;
}

std::uint64_t QVVideoFrameSlot::generation() const { return mGeneration.load(); }

void QVVideoFrameSlot::setArrivalHandler(std::function<void()> handler) {
  std::function<void()> old;
  {
    std::lock_guard lock(mLock);
    old.swap(mOnArrival);
    mOnArrival = std::move(handler);
  }
  // The old handler's captures die outside the lock.
}

}  // namespace qv::ui
