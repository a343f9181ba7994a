#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "client/platform/media/CaptureSources.h"

namespace qv {

// The first camera among /dev/video*, read through libv4l2, which converts
// whatever the camera sends into RGB24 (libv4lconvert). Frames are read on a
// thread of the source's own.
class V4l2VideoSource final : public IVideoSource {
 public:
  // `deviceDirectory` holds the video device nodes (tests point it elsewhere).
  explicit V4l2VideoSource(std::string deviceDirectory = "/dev");
  ~V4l2VideoSource() override;
  V4l2VideoSource(const V4l2VideoSource&) = delete;
  V4l2VideoSource& operator=(const V4l2VideoSource&) = delete;

  bool open(const VideoCaptureFormat& format) override;
  void start(FrameHandler handler) override;
  void stop() override;

 private:
  void readLoop(FrameHandler handler);
  void closeDevice();

  const std::string mDeviceDirectory;
  int mFd = -1;
  int mWakeFd = -1;  // an eventfd that ends the read loop
  int mWidth = 0;
  int mHeight = 0;
  std::size_t mBytesPerRow = 0;
  std::vector<std::uint8_t> mFrame;  // used by the read thread while it runs
  std::atomic<bool> mStopping{false};
  std::thread mThread;
};

}  // namespace qv
