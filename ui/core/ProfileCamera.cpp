/*
 * Runs the profile camera. prepare probes the source once, and start reopens it and routes frames
 * to receive on the capture thread. receive copies each well-formed frame into a packed RGB
 * picture and swaps it into the shared Slot under its lock. An atomic flag lets only the first
 * frame of a batch post a main-loop task, which clears the flag and calls the current arrived
 * callback. The task holds the Slot weakly, so a task still queued after the camera is destroyed
 * does nothing.
 */
#include "ui/core/ProfileCamera.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "client/platform/Log.h"
#include "client/platform/MainLoop.h"

namespace qv::ui {

// Worked example: 640×480 gives side 480 at (80, 0), and 480×640 gives side 480 at (0, 80).
SquareCrop centredSquare(int width, int height) {
  if (width <= 0 || height <= 0) return {};
  const int side = std::min(width, height);
  return {(width - side) / 2, (height - side) / 2, side};
}

struct ProfileCamera::Slot {
  mutable std::mutex lock;
  std::shared_ptr<const CameraPicture> newest;  // guarded by lock
  std::function<void()> arrived;                 // guarded by lock
  std::atomic<bool> announced{false};
};

ProfileCamera::ProfileCamera(IVideoSource* source, IMainLoop& loop)
    : mSource(source), mLoop(loop), mSlot(std::make_shared<Slot>()) {}

ProfileCamera::~ProfileCamera() { stop(); }

bool ProfileCamera::prepare() {
  if (mPrepared) return mHasDevice;
  mPrepared = true;
  mHasDevice = mSource != nullptr && mSource->open(kFormat);
  // Only looked for: each run opens it again.
  if (mHasDevice) mSource->stop();
  return mHasDevice;
}

void ProfileCamera::start(std::function<void()> arrived) {
  // A restart ends the earlier run first, so the source is stopped before it is opened again.
  if (mRunning) stop();
  {
    std::lock_guard lock(mSlot->lock);
    mSlot->newest.reset();
    mSlot->arrived = std::move(arrived);
  }
  mRunning = true;
  // Without a device the run is only marked, so isRunning is true while no picture ever comes.
  if (!mHasDevice) return;
  if (!mSource->open(kFormat)) {
    Log("profile camera: the camera could not be opened again");
    return;
  }
  mSource->start([this](const VideoFrame& frame) { receive(frame); });
}

void ProfileCamera::stop() {
  if (!mRunning) return;
  mRunning = false;
  if (mHasDevice) mSource->stop();
  std::lock_guard lock(mSlot->lock);
  mSlot->arrived = nullptr;
}

std::shared_ptr<const CameraPicture> ProfileCamera::newestPicture() const {
  std::lock_guard lock(mSlot->lock);
  return mSlot->newest;
}

// On the capture thread.
void ProfileCamera::receive(const VideoFrame& frame) {
  if (!isWellFormedFrame(frame)) {
    Log("profile camera: dropped a %dx%d picture of %zu bytes with %zu bytes per row", frame.width,
        frame.height, frame.size, frame.bytesPerRow);
    return;
  }
  auto picture = std::make_shared<CameraPicture>();
  picture->width = frame.width;
  picture->height = frame.height;
  // Each row copies width×3 bytes from a source row bytesPerRow long, dropping any row padding.
  // For example, a frame 352 wide yields 1056 bytes per row.
  const std::size_t rowBytes = static_cast<std::size_t>(frame.width) * 3;
  picture->rgb.resize(rowBytes * static_cast<std::size_t>(frame.height));
  for (int row = 0; row < frame.height; ++row) {
    std::memcpy(picture->rgb.data() + rowBytes * static_cast<std::size_t>(row),
                frame.data + frame.bytesPerRow * static_cast<std::size_t>(row), rowBytes);
  }
  {
    // The old picture is let go of after the lock, by whoever holds it last.
    std::shared_ptr<const CameraPicture> old;
    std::lock_guard lock(mSlot->lock);
    old = std::exchange(mSlot->newest, std::move(picture));
  }
  if (mSlot->announced.exchange(true)) return;
  mLoop.post([slot = std::weak_ptr<Slot>(mSlot)] {
    const std::shared_ptr<Slot> live = slot.lock();
    if (!live) return;
    live->announced = false;
    std::function<void()> arrived;
    {
      std::lock_guard lock(live->lock);
      arrived = live->arrived;
    }
    if (arrived) arrived();
  });
}

}  // namespace qv::ui
