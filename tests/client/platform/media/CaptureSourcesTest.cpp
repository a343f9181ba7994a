// The system's sources on a machine without camera, microphone or sound
// server (as in CI): each must say no cleanly and leave nothing open.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "client/platform/media/PulseAudioSource.h"
#include "client/platform/media/PulseInputVolume.h"
#include "client/platform/media/V4l2VideoSource.h"
#include "tests/client/support/TempDir.h"

namespace qv {
namespace {

// A sound server address where none listens.
constexpr const char* kNoServer = "unix:/nonexistent/quaver-test/native";

TEST(V4l2VideoSourceTest, FindsNoCameraAmongNodesThatAreNotCameras) {
  testing::TempDir dev;
  V4l2VideoSource empty(dev.path().string());
  EXPECT_FALSE(empty.open({352, 288, 8}));

  // A character device that is no camera, a plain file, a folder and names
  // that only look like video nodes.
  std::filesystem::create_symlink("/dev/null", dev.path() / "video0");
  std::ofstream(dev.path() / "video1") << "not a device";
  std::filesystem::create_directory(dev.path() / "video2");
  std::ofstream(dev.path() / "video") << "";
  std::ofstream(dev.path() / "video3x") << "";
  V4l2VideoSource notCameras(dev.path().string());
  EXPECT_FALSE(notCameras.open({352, 288, 8}));
  notCameras.stop();

  V4l2VideoSource missingFolder((dev.path() / "gone").string());
  EXPECT_FALSE(missingFolder.open({352, 288, 8}));
}

TEST(PulseAudioSourceTest, SaysNoWithoutAServerOrForAFormatItCannotRecord) {
  struct Case {
    const char* name;
    AudioCaptureFormat format;
  };
  const Case cases[] = {
      {"no server", {44100, 2, 16}},
      {"24-bit samples", {44100, 2, 24}},
      {"no rate", {0, 2, 16}},
      {"no channels", {44100, 0, 16}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PulseAudioSource source(kNoServer);
    EXPECT_FALSE(source.open(c.format));
    source.stop();
  }
}

TEST(PulseInputVolumeTest, HasNoVolumeWithoutAServer) {
  PulseInputVolume volume(kNoServer);
  EXPECT_FALSE(volume.volume().has_value());
  EXPECT_FALSE(volume.setVolume(0.5f));
}

}  // namespace
}  // namespace qv
