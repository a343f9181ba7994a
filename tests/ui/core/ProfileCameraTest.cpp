// The profile window's camera and texts: the newest picture kept across the
// capture thread, one announcement per batch, no device, and the cuts of the
// typed texts and the birthday text.
#include "ui/core/ProfileCamera.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "client/platform/ManualMainLoop.h"
#include "client/platform/media/ManualCaptureSources.h"
#include "ui/core/QMUserInfoWindowController.h"

namespace qv::ui {
namespace {

using C = QMUserInfoWindowController;

// A picture of one grey level.
struct GreyPicture {
  // Fills width × height × 3 bytes with the one level, three bytes per pixel, so a 4×2 picture
  // holds 24 bytes.
  GreyPicture(int width, int height, std::uint8_t level)
      : bytes(static_cast<std::size_t>(width * height * 3), level), width(width), height(height) {}
  // The row stride is width × 3, so the size exactly covers height rows; taking one byte off the
  // size makes the frame shorter than its rows claim.
  VideoFrame frame() const { return {bytes.data(), bytes.size(), width, height, static_cast<std::size_t>(width) * 3}; }
  std::vector<std::uint8_t> bytes;
  int width;
  int height;
};

// Each test gets a fresh manual loop and source. The camera's announcements wait on the loop until
// runPending, and arrivals counts how many reach the callback.
class ProfileCameraTest : public ::testing::Test {
 protected:
  ManualMainLoop loop;
  ManualVideoSource source;
  ProfileCamera camera{&source, loop};
  int arrivals = 0;
};

TEST_F(ProfileCameraTest, KeepsTheNewestPictureAndAnnouncesEachBatchOnce) {
  ASSERT_TRUE(camera.prepare());
  EXPECT_FALSE(source.isRunning()) << "preparing only looks for the device";
  camera.start([&] { ++arrivals; });
  ASSERT_TRUE(source.isRunning());
  EXPECT_EQ(camera.newestPicture(), nullptr);

  // Delivered on another thread, as the device does.
  std::thread capture([&] {
    // Three pictures, at levels 10, 20 and 30, arrive before the loop runs; only the last is kept
    // and one announcement covers all three.
    for (std::uint8_t level : {10, 20, 30}) source.deliver(GreyPicture(4, 2, level).frame());
  });
  capture.join();
  // Joining first means every delivery is queued before the loop runs, so arrivals goes from 0 to
  // 1, not 3.
  loop.runPending();
  EXPECT_EQ(arrivals, 1);
  const auto newest = camera.newestPicture();
  ASSERT_NE(newest, nullptr);
  EXPECT_EQ(newest->width, 4);
  EXPECT_EQ(newest->height, 2);
  // 4 × 2 pixels × 3 bytes gives 24 bytes, all at the newest level, 30.
  EXPECT_EQ(newest->rgb, std::vector<std::uint8_t>(24, 30));

  // A picture shorter than its rows claim is dropped unread.
  VideoFrame bad = GreyPicture(4, 2, 99).frame();
  // 23 bytes against 2 rows of stride 12 (24 bytes) is too short, so this frame is dropped without
  // being read.
  bad.size -= 1;
  source.deliver(bad);
  source.deliver(GreyPicture(2, 2, 40).frame());
  loop.runPending();
  // Only the good 2×2 picture counts: arrivals reaches 2, and its 12 bytes at level 40 replace the
  // kept picture.
  EXPECT_EQ(arrivals, 2);
  EXPECT_EQ(camera.newestPicture()->rgb, std::vector<std::uint8_t>(12, 40));

  camera.stop();
  EXPECT_FALSE(source.isRunning());
  EXPECT_NE(camera.newestPicture(), nullptr) << "the last picture stays to be taken";
  camera.start([&] { ++arrivals; });
  EXPECT_EQ(camera.newestPicture(), nullptr) << "a new run starts without an old picture";
}

// Each delivery leaves an announcement on the loop. Running the loop after stop, or after
// destruction, must call nothing, so arrivals stays 0 in both halves.
TEST_F(ProfileCameraTest, APictureAnnouncedAfterStopOrDestructionReachesNobody) {
  ASSERT_TRUE(camera.prepare());
  camera.start([&] { ++arrivals; });
  source.deliver(GreyPicture(2, 2, 1).frame());
  camera.stop();
  loop.runPending();
  EXPECT_EQ(arrivals, 0);

  auto other = std::make_unique<ProfileCamera>(&source, loop);
  ASSERT_TRUE(other->prepare());
  other->start([&] { ++arrivals; });
  source.deliver(GreyPicture(2, 2, 1).frame());
  // The camera is destroyed while its announcement is still queued; the later runPending must not
  // reach its callback.
  other.reset();
  loop.runPending();
  EXPECT_EQ(arrivals, 0);
}

// A failed prepare is remembered, so a device that appears later still reports false. start still
// marks the camera running, but the source never starts.
TEST_F(ProfileCameraTest, WithoutADeviceItRunsAndStopsWithoutPictures) {
  source.setAvailable(false);
  EXPECT_FALSE(camera.prepare());
  source.setAvailable(true);
  EXPECT_FALSE(camera.prepare()) << "the device is looked for once";
  camera.start([&] { ++arrivals; });
  EXPECT_TRUE(camera.isRunning());
  EXPECT_FALSE(source.isRunning());
  camera.stop();
  EXPECT_FALSE(camera.isRunning());

  // With a null source, prepare reports no device.
  ProfileCamera none(nullptr, loop);
  EXPECT_FALSE(none.prepare());
}

// The side is the smaller dimension and the offset is half the excess of the larger one. For
// 240×180 that is side 180 and x = (240 − 180) / 2 = 30. A zero dimension gives the empty crop.
TEST(ProfileGeometryTest, TheCentredSquareOfAPicture) {
  EXPECT_EQ(centredSquare(240, 180), (SquareCrop{30, 0, 180}));
  EXPECT_EQ(centredSquare(352, 288), (SquareCrop{32, 0, 288}));
  EXPECT_EQ(centredSquare(100, 100), (SquareCrop{0, 0, 100}));
  // 241 − 180 = 61, and integer halving gives a y offset of 30.
  EXPECT_EQ(centredSquare(180, 241), (SquareCrop{0, 30, 180}));
  EXPECT_EQ(centredSquare(0, 10), SquareCrop{});
}

// cutText gives nullopt for a text within its limit, and otherwise the longest prefix that fits.
// The limits counted here are 10, 20 and 200 UTF-16 units. Nine 'a' plus an emoji is 11 units, and
// because the pair cannot be split, only the 9 letters are kept.
TEST(ProfileTextTest, TypedTextsAreCutAtTheirLimitsWithoutSplittingACharacter) {
  const std::string emoji = "\xF0\x9F\x98\x80";  // two UTF-16 units
  struct Case {
    std::string text;
    C::Limit limit;
    std::optional<std::string> cut;
  };
  const std::vector<Case> cases = {
      {std::string(10, 'a'), C::kNicknameLimit, std::nullopt},
      {"一二三四五六七八九十壹", C::kNicknameLimit, "一二三四五六七八九十"},
      {std::string(20, 'm'), C::kMoodLimit, std::nullopt},
      {std::string(21, 'm'), C::kMoodLimit, std::string(20, 'm')},
      {std::string(200, 'i'), C::kIntroductionLimit, std::nullopt},
      {std::string(201, 'i'), C::kIntroductionLimit, std::string(200, 'i')},
      // The pair would straddle the cut: it goes whole.
      {std::string(9, 'a') + emoji, C::kNicknameLimit, std::string(9, 'a')},
      {std::string(8, 'a') + emoji + "b", C::kNicknameLimit, std::string(8, 'a') + emoji},
      {std::string(19, 'm') + emoji + emoji, C::kMoodLimit, std::string(19, 'm')},
      {std::string(199, 'i') + emoji, C::kIntroductionLimit, std::string(199, 'i')},
  };
  for (const Case& c : cases) EXPECT_EQ(C::cutText(c.text, c.limit), c.cut) << c.text;
}

// A day or month may have one digit or two. Only real calendar days pass: 2000-02-29 is a leap day
// but 1999-02-29 is not. Zeros, trailing characters, a missing part and a doubled dash all give
// nullopt.
TEST(ProfileTextTest, BirthdayTextsAreReadAsRealDays) {
  EXPECT_EQ(C::parseBirthday("1990-3-7"), (BirthDate{1990, 3, 7}));
  EXPECT_EQ(C::parseBirthday("2000-02-29"), (BirthDate{2000, 2, 29}));
  for (const char* bad : {"", "0-0-0", "1999-02-29", "1990-13-1", "1990-3", "1990-3-7x", "abc", "1990--3-7"}) {
    EXPECT_EQ(C::parseBirthday(bad), std::nullopt) << bad;
  }
}

}  // namespace
}  // namespace qv::ui
