/*
 * Finds a camera, asks libv4l2 for RGB24 and reads frames on a thread of its own. open() scans the
 * videoN nodes in numeric order and keeps the first one that reports capture together with read or
 * streaming. It then sets the format and, if asked, the frame rate, sizes mFrame to one picture
 * and creates the eventfd that stop() writes to. readLoop tries a nonblocking read and, when no
 * frame is ready, polls both the device and the eventfd, so a stop wakes it at once.
 */
#include "client/platform/media/V4l2VideoSource.h"

#include <fcntl.h>
#include <libv4l2.h>
#include <linux/videodev2.h>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cassert>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <filesystem>
#include <string_view>

#include "client/platform/Log.h"

namespace qv {
namespace {

// How long the read loop waits for a frame before it looks at the stop flag
// again; a stop also wakes it at once through the eventfd.
constexpr int kPollTimeoutMs = 500;
// A driver that claims a larger picture is not believed (its buffer would be
// allocated from that claim).
constexpr std::uint32_t kMaxSide = 8192;

// The device nodes called videoN, in the order of N.
std::vector<std::string> videoNodes(const std::string& directory) {
  // Pairs of number and path, so the sort puts video10 after video2 rather than in text order.
  std::vector<std::pair<int, std::string>> nodes;
  std::error_code error;
  // The error_code form means a directory that cannot be opened gives an empty scan instead of an
  // exception.
  for (const auto& entry : std::filesystem::directory_iterator(directory, error)) {
    const std::string name = entry.path().filename().string();
    constexpr std::string_view kPrefix = "video";
    // At least one character must follow "video", and from_chars must consume all of them below,
    // so a name like "video0-x" is skipped.
    if (name.size() <= kPrefix.size() || name.compare(0, kPrefix.size(), kPrefix) != 0) continue;
    int number = 0;
    const char* first = name.data() + kPrefix.size();
    const char* last = name.data() + name.size();
    const auto [end, status] = std::from_chars(first, last, number);
    if (status != std::errc() || end != last) continue;
    nodes.emplace_back(number, entry.path().string());
  }
  std::sort(nodes.begin(), nodes.end());
  std::vector<std::string> paths;
  for (auto& node : nodes) paths.push_back(std::move(node.second));
  return paths;
}

// Retries a call that a signal interrupted, which would otherwise fail with EINTR.
int xioctl(int fd, unsigned long request, void* argument) {
  int result = 0;
  do {
    result = v4l2_ioctl(fd, request, argument);
  } while (result == -1 && errno == EINTR);
  return result;
}

bool isCaptureDevice(int fd) {
  v4l2_capability capability{};
  if (xioctl(fd, VIDIOC_QUERYCAP, &capability) != 0) return false;
  // device_caps, when the driver reports them, describe this node rather than the whole device.
  const std::uint32_t caps = (capability.capabilities & V4L2_CAP_DEVICE_CAPS) != 0
                                 ? capability.device_caps
                                 : capability.capabilities;
  return (caps & V4L2_CAP_VIDEO_CAPTURE) != 0 && (caps & (V4L2_CAP_READWRITE | V4L2_CAP_STREAMING)) != 0;
}

}  // namespace

V4l2VideoSource::V4l2VideoSource(std::string deviceDirectory)
    : mDeviceDirectory(std::move(deviceDirectory)) {}

V4l2VideoSource::~V4l2VideoSource() { stop(); }

bool V4l2VideoSource::open(const VideoCaptureFormat& format) {
  stop();
  std::string path;
  for (const std::string& node : videoNodes(mDeviceDirectory)) {
    // Opened nonblocking so that readLoop can fall back to poll when no frame is ready.
    const int fd = v4l2_open(node.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) continue;
    if (isCaptureDevice(fd)) {
      mFd = fd;
      path = node;
      break;
    }
    v4l2_close(fd);
  }
  // mFd is still -1 when no node opened as a capture device.
  if (mFd < 0) return false;

  v4l2_format wanted{};
  wanted.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
  // At least 1, so that a zero or negative request still asks for some size. The driver writes
  // back the size it will actually deliver.
  wanted.fmt.pix.width = static_cast<std::uint32_t>(std::max(format.width, 1));
  wanted.fmt.pix.height = static_cast<std::uint32_t>(std::max(format.height, 1));
  wanted.fmt.pix.pixelformat = V4L2_PIX_FMT_RGB24;
  wanted.fmt.pix.field = V4L2_FIELD_ANY;
  // S_FMT overwrites wanted with the format the driver chose. Any pixel format other than RGB24
  // there means the conversion is not available.
  if (xioctl(mFd, VIDIOC_S_FMT, &wanted) != 0 || wanted.fmt.pix.pixelformat != V4L2_PIX_FMT_RGB24) {
    Log("camera %s: cannot deliver RGB24 (%s)", path.c_str(), std::strerror(errno));
    closeDevice();
    return false;
  }
  const v4l2_pix_format& pix = wanted.fmt.pix;
  if (pix.width == 0 || pix.height == 0 || pix.width > kMaxSide || pix.height > kMaxSide ||
      pix.bytesperline > kMaxSide * 4) {
    Log("camera %s: unusable picture size %ux%u", path.c_str(), pix.width, pix.height);
    closeDevice();
    return false;
  }
  mWidth = static_cast<int>(pix.width);
  mHeight = static_cast<int>(pix.height);
  // A stride shorter than width × 3, zero included, is taken as tightly packed rows: a width of
  // 640 gives at least 1920 bytes per row.
  mBytesPerRow = std::max<std::size_t>(pix.bytesperline, static_cast<std::size_t>(pix.width) * 3);
  // At 640 × 480 with 1920 bytes per row, the buffer holds 921600 bytes.
  mFrame.assign(mBytesPerRow * mHeight, 0);

  // A rate of 0 or less keeps the camera's own rate. Otherwise the rate is asked for as a frame
  // period of 1/fps seconds.
  if (format.framesPerSecond > 0) {
    v4l2_streamparm parameters{};
    parameters.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    if (xioctl(mFd, VIDIOC_G_PARM, &parameters) == 0 &&
        (parameters.parm.capture.capability & V4L2_CAP_TIMEPERFRAME) != 0) {
      parameters.parm.capture.timeperframe.numerator = 1;
      parameters.parm.capture.timeperframe.denominator = static_cast<std::uint32_t>(format.framesPerSecond);
      // A camera that keeps its own rate is still usable.
      xioctl(mFd, VIDIOC_S_PARM, &parameters);
    }
  }
  mWakeFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (mWakeFd < 0) {
    Log("camera %s: no eventfd (%s)", path.c_str(), std::strerror(errno));
    closeDevice();
    return false;
  }
  return true;
}

void V4l2VideoSource::start(FrameHandler handler) {
  assert(mFd >= 0 && !mThread.joinable() && "started without a successful open");
  // Cleared before the thread starts, so the flag left by an earlier stop does not end the new
  // loop.
  mStopping.store(false);
  mThread = std::thread([this, handler = std::move(handler)] { readLoop(handler); });
}

void V4l2VideoSource::stop() {
  assert(mThread.get_id() != std::this_thread::get_id() && "stopped from its own frame handler");
  if (mThread.joinable()) {
    mStopping.store(true);
    // Wakes a poll in progress through the eventfd; the read itself never blocks.
    const std::uint64_t one = 1;
    if (write(mWakeFd, &one, sizeof(one)) < 0) {
      // The poll time-out still ends the loop.
    }
    mThread.join();
  }
  // Runs even when no thread was started, so a device that was opened but never started is still
  // released.
  closeDevice();
}

void V4l2VideoSource::closeDevice() {
  if (mFd >= 0) v4l2_close(mFd);
  if (mWakeFd >= 0) close(mWakeFd);
  mFd = -1;
  mWakeFd = -1;
}

void V4l2VideoSource::readLoop(FrameHandler handler) {
  pthread_setname_np(pthread_self(), "video capture");
  while (!mStopping.load()) {
    // Reading first also starts the camera streaming, which poll needs.
    const ssize_t got = v4l2_read(mFd, mFrame.data(), mFrame.size());
    if (got > 0) {
      // The frame points into mFrame, which the next read overwrites. Its size is what the read
      // returned.
      handler(VideoFrame{mFrame.data(), static_cast<std::size_t>(got), mWidth, mHeight, mBytesPerRow});
      continue;
    }
    // EAGAIN means no frame is ready yet and EINTR means a signal arrived; both go on to the poll.
    if (got == 0 || (errno != EAGAIN && errno != EINTR)) {
      Log("camera: reading stopped (%s)", got == 0 ? "no more frames" : std::strerror(errno));
      return;
    }
    pollfd waits[2] = {{mFd, POLLIN, 0}, {mWakeFd, POLLIN, 0}};
    // A time-out, or a poll interrupted by a signal, simply goes back to the stop check and
    // another read.
    if (poll(waits, 2, kPollTimeoutMs) < 0 && errno != EINTR) {
      Log("camera: waiting for a frame failed (%s)", std::strerror(errno));
      return;
    }
    if ((waits[0].revents & (POLLERR | POLLHUP | POLLNVAL)) != 0) {
      Log("camera: the device went away");
      return;
    }
  }
}

}  // namespace qv
