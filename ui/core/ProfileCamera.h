#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "client/platform/media/CaptureSources.h"

namespace qv {
class IMainLoop;
}  // namespace qv

namespace qv::ui {

// One camera picture kept past its handler call: packed RGB24, rows
// top-down, width × 3 bytes each.
struct CameraPicture {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> rgb;
};

// A square inside a picture, in pixels from its top left.
struct SquareCrop {
  int x = 0;
  int y = 0;
  int side = 0;
  friend bool operator==(const SquareCrop&, const SquareCrop&) = default;
};

// The centred square of a picture: as high as a landscape picture, as wide
// as a portrait one. Empty for an empty picture.
SquareCrop centredSquare(int width, int height);

// The profile window's camera: prepared once (the device is looked for
// then), started and stopped by the photo panel. While it runs, the newest
// picture is kept under a lock on the capture thread, and the main loop
// hears that one arrived (once per batch, however many came meanwhile).
// Without a device, starting and stopping still change its state, and no
// picture comes. Main thread, but for the capture handler.
class ProfileCamera {
 public:
  // What the camera is asked for; it may settle on another size.
  static constexpr VideoCaptureFormat kFormat{352, 288, 15};

  // `source` is the camera (null: the machine has none); `source` and
  // `loop` must outlive this object.
  ProfileCamera(IVideoSource* source, IMainLoop& loop);
  // Stops the camera; no picture is kept or announced afterwards.
  ~ProfileCamera();
  ProfileCamera(const ProfileCamera&) = delete;
  ProfileCamera& operator=(const ProfileCamera&) = delete;

  // Looks for the device, the first time only. Whether there is one.
  bool prepare();
  bool isPrepared() const { return mPrepared; }
  bool hasDevice() const { return mHasDevice; }

  // Starts the pictures, forgetting the newest one of an earlier run;
  // `arrived` runs on the main loop after pictures came.
  void start(std::function<void()> arrived);
  // No picture arrives once this returns; the newest one stays.
  void stop();
  bool isRunning() const { return mRunning; }

  // The newest picture of the current or last run; null when none came.
  std::shared_ptr<const CameraPicture> newestPicture() const;

 private:
  struct Slot;
  void receive(const VideoFrame& frame);

  IVideoSource* const mSource;
  IMainLoop& mLoop;
  bool mPrepared = false;
  bool mHasDevice = false;
  bool mRunning = false;
  // Shared with the announcements on their way, which find it gone once
  // this camera is.
  std::shared_ptr<Slot> mSlot;
};

}  // namespace qv::ui
