/*
 * Holds one RGB picture behind a mutex: engine threads put frames, the view reads them. put checks
 * the size against the side and pixel limits and that enough bytes came. It copies the frame only
 * while a buffer exists, that is between allocate and release, and it calls the arrival handler.
 * Every change of picture or buffer bumps a generation counter. Readers copy or read under the
 * same lock and get that counter back, so they can tell whether anything changed.
 */
#include "ui/core/video/QVVideoFrameSlot.h"

#include <cassert>
#include <cstring>

#include "client/platform/Log.h"

namespace qv::ui {

namespace {

constexpr std::size_t kBytesPerPixel = 3;

// Widened before multiplying so the product cannot overflow int: 176x144 gives 76032 bytes.
std::size_t pictureBytes(int width, int height) {
  return static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * kBytesPerPixel;
}

}  // namespace

bool isAcceptableVideoSize(int width, int height) {
  // Each side is bounded first and the product is taken in 64 bits.
  if (width <= 0 || height <= 0 || width > kMaxVideoFrameSide || height > kMaxVideoFrameSide) return false;
  return static_cast<std::int64_t>(width) * height <= kMaxVideoFramePixels;
}

bool isAcceptableVideoFrame(std::size_t length, int width, int height) {
  // Extra bytes past width*height*3 are ignored, while fewer drop the frame.
  return isAcceptableVideoSize(width, height) && length >= pictureBytes(width, height);
}

QVVideoFrameSlot::Put QVVideoFrameSlot::put(std::span<const std::uint8_t> rgb, int width, int height) {
  // Needs only the arguments, so it is checked before locking.
  const bool acceptable = !rgb.empty() && isAcceptableVideoFrame(rgb.size(), width, height);
  std::lock_guard lock(mLock);
  if (!acceptable) {
    // Only the first of a run of bad frames is logged, and a good frame turns logging back on.
    if (!mDropLogged) {
      Log("video view: dropped a picture of %dx%d with %zu bytes (quiet until a good one)", width, height,
          rgb.size());
      mDropLogged = true;
    }
    return Put::dropped;
  }
  mDropLogged = false;
  // Without a buffer the frame is not kept, yet the arrival handler below still runs.
  Put result = Put::noBuffer;
  if (mHasBuffer) {
    const std::size_t bytes = pictureBytes(width, height);
    if (width != mPicture.width || height != mPicture.height) {
      // A new vector rather than resize(): the old size's storage may be far
      // larger than needed now.
      mPicture.rgb = std::vector<std::uint8_t>(bytes);
      mPicture.width = width;
      mPicture.height = height;
    }
    // Copies exactly width*height*3 bytes into storage that has that size, either from the
    // reallocation above or from an earlier frame of the same size.
    std::memcpy(mPicture.rgb.data(), rgb.data(), bytes);
    ++mGeneration;
    result = Put::stored;
  }
  // Runs with the lock held, so setArrivalHandler cannot swap the handler out mid-call.
  if (mOnArrival) mOnArrival();
  return result;
}

void QVVideoFrameSlot::allocate(int width, int height) {
  assert(isAcceptableVideoSize(width, height) && "the view sets itself up with a picture size it can hold");
  std::lock_guard lock(mLock);
  mPicture.rgb.assign(pictureBytes(width, height), 0);
  mPicture.width = width;
  mPicture.height = height;
  mHasBuffer = true;
  ++mGeneration;
}

void QVVideoFrameSlot::release() {
  std::lock_guard lock(mLock);
  // Frees the storage, not just the flag.
  mPicture = {};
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
  return readPicture(
      [&out](const VideoPicture& picture) {
        out.rgb.assign(picture.rgb.begin(), picture.rgb.end());
        out.width = picture.width;
        out.height = picture.height;
      },
      generation);
}

bool QVVideoFrameSlot::readPicture(const std::function<void(const VideoPicture&)>& read,
                                   std::uint64_t& generation) const {
  std::lock_guard lock(mLock);
  // Reported even with no buffer, so a reader also notices a release.
  generation = mGeneration;
  if (!mHasBuffer) return false;
  read(mPicture);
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
