#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <span>
#include <vector>

namespace qv::ui {

// The largest picture a video view takes: no side above 2048 pixels (what
// any GL 2.1 texture can hold) and no more pixels than the engine's decoder
// makes.
inline constexpr int kMaxVideoFrameSide = 2048;
inline constexpr std::int64_t kMaxVideoFramePixels = 1920 * 1088;

// One RGB24 picture, rows packed (width * 3 bytes each), first row first.
struct VideoPicture {
  std::vector<std::uint8_t> rgb;
  int width = 0;
  int height = 0;
};

// Whether width x height lies within the bounds above.
bool isAcceptableVideoSize(int width, int height);
// Whether `length` bytes can be an RGB24 picture of width x height within the
// bounds above (extra bytes after the picture are ignored).
bool isAcceptableVideoFrame(std::size_t length, int width, int height);

// The last picture of one video view. Engine threads copy pictures in while
// the view's main thread sets it up, frees it and reads it back; one lock,
// made with the slot and never replaced, guards all of it.
//
// Shared: the view holds it, and so may whoever delivers frames from a thread
// that can outlive the view. Once the view has gone (setArrivalHandler with
// nothing), frames are still copied but tell no one.
class QVVideoFrameSlot {
 public:
  enum class Put {
    stored,    // copied in
    noBuffer,  // a good picture, but the view holds no buffer now
    dropped,   // not a picture: a size out of bounds or too few bytes
  };

  QVVideoFrameSlot() = default;
  QVVideoFrameSlot(const QVVideoFrameSlot&) = delete;
  QVVideoFrameSlot& operator=(const QVVideoFrameSlot&) = delete;

  // Any thread. Checks the size before anything is allocated; a picture of
  // a new size replaces the buffer with one of that size. The arrival
  // handler runs, under the lock, for every picture that is not dropped.
  Put put(std::span<const std::uint8_t> rgb, int width, int height);

  // A black buffer of width x height (an acceptable size), as at the view's
  // set-up.
  void allocate(int width, int height);
  // Frees the buffer; pictures are not kept until the next allocate().
  void release();
  bool hasBuffer() const;
  // Copies the picture out; false while no buffer is held.
  bool copyPicture(VideoPicture& out) const;
  // Changes with every change of what copyPicture() gives (a picture stored,
  // a set-up, a release), so a view can tell whether it shows the latest.
  // Takes no lock: the view asks at every picture, while an engine thread may
  // hold the lock copying the next one in.
  std::uint64_t generation() const;
  // copyPicture(), with the generation of what was copied.
  bool copyPicture(VideoPicture& out, std::uint64_t& generation) const;
  // Runs `read` on the picture itself, under the lock, and gives the
  // generation of what it read; false, without running it, while no buffer is
  // held. The next picture waits meanwhile: what a view does here (scaling
  // the picture to its size) takes a fraction of a frame, and spares it a
  // copy of every picture of its own.
  bool readPicture(const std::function<void(const VideoPicture&)>& read, std::uint64_t& generation) const;
  // Replaces the handler told of each picture that is not dropped; an empty
  // one detaches. After this returns the old handler runs no more.
  void setArrivalHandler(std::function<void()> handler);

 private:
  mutable std::mutex mLock;
  VideoPicture mPicture;              // guarded by mLock
  bool mHasBuffer = false;            // guarded by mLock
  // Changed under mLock, read with or without it.
  std::atomic<std::uint64_t> mGeneration{0};
  // Logging the first dropped picture of a run is enough; guarded by mLock.
  bool mDropLogged = false;
  std::function<void()> mOnArrival;   // guarded by mLock
};

}  // namespace qv::ui
